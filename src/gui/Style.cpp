#include "Style.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>

namespace lorvex::gui {

// The first call fills the static, so it must come after the QGuiApplication exists.
QString Style::family() {
  // Looked up once: the font list does not change during a run.
  static const QString chosen = [] {
    const QString wanted = QStringLiteral("calibre");
    for (const QString& f : QFontDatabase::families())
      if (f.compare(wanted, Qt::CaseInsensitive) == 0) return f;
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  }();
  return chosen;
}

QFont Style::textFont(int points) {
  QFont font(family(), points, QFont::Normal, false);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

void Style::setEntryValid(QLineEdit* entry, bool valid) {
  // Works on a copy of the entry's palette, so only the text colour changes.
  QPalette palette = entry->palette();
  palette.setColor(QPalette::Text, valid ? entryColour() : errorColour());
  entry->setPalette(palette);
}

int Style::charsWidth(const QFont& font, int chars) {
  // A character cell is the width of "0", as character-sized widgets measure it.
  return QFontMetrics(font).horizontalAdvance(QLatin1Char('0')) * chars;
}

QLabel* Style::sunkenLabel(const QString& text, int widthChars, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  makeSunken(label, widthChars);
  return label;
}

void Style::makeSunken(QLabel* label, int widthChars) {
  label->setFont(textFont());
  label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  label->setLineWidth(2);
  // Read after the frame style and line width are set, since frameWidth() depends on them. With a
  // line width of 2 and no margin this adds 8 pixels.
  const int frame = 2 * label->frameWidth() + 2 * label->margin() + 4;
  label->setMinimumWidth(charsWidth(label->font(), widthChars) + frame);
}

QGridLayout* Style::pageGrid(QWidget* page, Qt::Alignment alignment, std::initializer_list<int> spacerRows,
                             int spacerHeight) {
  page->setFont(textFont());
  auto* grid = new QGridLayout(page);
  grid->setAlignment(alignment);
  for (int row : spacerRows) grid->setRowMinimumHeight(row, spacerHeight);
  return grid;
}

}  // namespace lorvex::gui
