#pragma once
// The console's text style: the font every tab uses and the colours of entries.

#include <QColor>
#include <QFont>
#include <initializer_list>

class QGridLayout;
class QLabel;
class QLineEdit;
class QWidget;

namespace lorvex::gui {

class Style {
 public:
  // "calibre" at `points`, style normal; the system's sans font where "calibre" is missing.
  static QFont textFont(int points = 15);
  // The family textFont() uses.
  static QString family();

  // Entries show blue text, red for a value that is not a number or is out of range.
  static QColor entryColour() { return QColor(Qt::blue); }
  static QColor errorColour() { return QColor(Qt::red); }
  static void setEntryValid(QLineEdit* entry, bool valid);

  // The pixel width of `chars` average characters in `font`, as a character-sized cell.
  static int charsWidth(const QFont& font, int chars);
  // A label with a sunken border of width 2, as the device table's cells.
  static QLabel* sunkenLabel(const QString& text, int widthChars, QWidget* parent = nullptr);
  // Gives `label` that look: the text font, the border, at least `widthChars` wide.
  static void makeSunken(QLabel* label, int widthChars);

  // A tab page's grid: the page in the text font, the grid on it aligned by `alignment`,
  // and the `spacerRows` (empty ones that keep the lines apart) `spacerHeight` high.
  static QGridLayout* pageGrid(QWidget* page, Qt::Alignment alignment, std::initializer_list<int> spacerRows,
                               int spacerHeight);
};

}  // namespace lorvex::gui
