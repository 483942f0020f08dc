#pragma once
// Keeps a notebook from repainting itself whole for every text change on its pages.
// A label whose text changes asks for a new layout; the request climbs through the
// page and the page stack to the notebook, and QTabWidget answers each one by laying
// out its tab bar and stack again and repainting all it holds, although a value
// changing its digits changes none of the notebook's sizes. Such requests are dropped;
// one that comes with a new size hint, tab bar or size goes through as before. The
// changed label itself is still repainted.

class QTabWidget;

namespace lorvex::gui {

// Watches `book` for as long as it exists.
void keepNotebookLayout(QTabWidget* book);

}  // namespace lorvex::gui
