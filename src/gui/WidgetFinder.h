#pragma once
// The test hook's generic widget commands: find a widget on the shown pages by its
// caption, the label beside it or its object name, act on it as a user would, and
// list what the pages show. Pure functions over widget trees, so any tab can be
// driven without hook code of its own.
//
// Commands (LABEL, CAPTION and MENU may be written in double quotes, and must be when
// they hold spaces and more words follow; "\n" written as backslash-n is a line break):
//   press CAPTION           clicks the shown, enabled button with that text (or object name:
//                           buttons without text, or several with one caption)
//   set LABEL TEXT          types TEXT into the entry beside the label LABEL (or named
//                           LABEL), then presses Enter in it
//   check CAPTION on|off    clicks the check box or radio button if its state differs
//   choose MENU ITEM        picks ITEM in the menu beside the label MENU (or named MENU)
//   texts                   one line per shown label, entry, button and menu (below)
//
// `texts` answers, per page, "tab CAPTION" and then one line per widget in creation order:
//   KIND WHERE ATTRS TEXT
// KIND: label, entry, combo, spin, button, check, radio, text. WHERE: the object name, else
// rROWcCOL in its grid, else iINDEX in its layout, else "-". ATTRS: comma-separated
// #rrggbb (a text colour other than the default), disabled, checked / unchecked (check
// boxes, radio and checkable buttons), or "-" when none. TEXT: the rest of the line, with
// line breaks as \n and backslashes as \\.

#include <QString>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QComboBox;
class QWidget;

namespace lorvex::gui::widgets {

// A page the commands search: the notebook's caption and its current page.
struct Page {
  QString caption;
  QWidget* root = nullptr;
};

// A widget found, or why none fits (for an error line).
template <class W>
struct Found {
  W* widget = nullptr;
  std::string error;
};

// "\n" written as two characters becomes a line break.
QString unescape(const QString& text);
// Line breaks and backslashes written as \n and \\, so that a text stays on one line.
QString escape(const QString& text);

// Splits "LABEL REST": LABEL is the first word, or the text between double quotes;
// REST follows after one space and may be empty. Nothing when a quote is not closed
// or LABEL is empty.
std::optional<std::pair<QString, QString>> splitFirst(const QString& text);

// The shown, enabled button with `caption` (a mnemonic's '&' ignored) or named so; `checkable`
// restricts to check boxes, radio and checkable buttons.
Found<QAbstractButton> findButton(const std::vector<Page>& pages, const QString& caption, bool checkable = false);
// The shown entry (line edit, editable menu, spin box) named `label`, or the nearest
// to the right of the shown QLabel with that text in the same grid row (or its buddy).
Found<QWidget> findEntry(const std::vector<Page>& pages, const QString& label);
// The shown menu named `label` or beside the label `label`.
Found<QComboBox> findMenu(const std::vector<Page>& pages, const QString& label);

// Types `text` into `entry` as a user would (textEdited), then presses Enter in it
// (returnPressed, editingFinished); an error text, or empty.
std::string typeAndEnter(QWidget* entry, const QString& text);
// Picks the item whose text (or data) is `item` and emits what a user's pick emits.
std::string pick(QComboBox* menu, const QString& item);
// Clicks `button` unless it already is `on`; an error when the click does not get it there.
std::string setChecked(QAbstractButton* button, bool on);

// The `texts` lines for `pages`, without the final "ok".
std::vector<std::string> describe(const std::vector<Page>& pages);

// Runs one of the commands above; its answer lines ending in "ok" or "error WHY",
// or nothing when `line` is none of them.
std::optional<std::vector<std::string>> command(const std::vector<Page>& pages, const std::string& line);

}  // namespace lorvex::gui::widgets
