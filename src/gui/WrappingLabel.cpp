#include "WrappingLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace lorvex::gui {

namespace {

// Wide enough for any one line a label shows.
constexpr qreal kUnbounded = 1 << 20;

// The text as laid out: a zero-width space after each ':' offers a break there.
QString breakable(const QString& text) {
  QString out = text;
  out.replace(QLatin1Char(':'), QStringLiteral(":\u200B"));
  return out;
}

}  // namespace

WrappingLabel::WrappingLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

QSize WrappingLabel::chrome() const {
  const QMargins m = contentsMargins();
  return {m.left() + m.right() + 2 * margin(), m.top() + m.bottom() + 2 * margin()};
}

QSizeF WrappingLabel::layOut(QTextLayout& layout, qreal width) const {
  layout.setText(breakable(text()));
  layout.setFont(font());
  QTextOption option(QStyle::visualAlignment(layoutDirection(), alignment() & Qt::AlignHorizontal_Mask));
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  qreal height = 0;
  qreal widest = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max<qreal>(width, 1));
    line.setPosition(QPointF(0, height));
    height += line.height();
    widest = std::max(widest, line.naturalTextWidth());
  }
  layout.endLayout();
  // An empty value still takes a line, as a plain label does.
  return {widest, std::max<qreal>(height, QFontMetrics(font()).height())};
}

int WrappingLabel::heightForWidth(int width) const {
  QTextLayout layout;
  return static_cast<int>(std::ceil(layOut(layout, width - chrome().width()).height())) + chrome().height();
}

QSize WrappingLabel::sizeHint() const {
  // Held to a width, it asks for the lines that width takes: a layout aligned to the
  // top gives a row no more than its hint, whatever heightForWidth says.
  const bool held = maximumWidth() < QWIDGETSIZE_MAX;
  const qreal room = held ? maximumWidth() - chrome().width() : kUnbounded;
  QTextLayout layout;
  return layOut(layout, room).toSize().grownBy(QMargins(0, 0, 1, 1)) + chrome();
}

QSize WrappingLabel::minimumSizeHint() const {
  // Narrower than the text is fine: it takes more lines.
  const QFontMetrics metrics(font());
  return QSize(metrics.horizontalAdvance(QLatin1Char('0')), metrics.height()) + chrome();
}

void WrappingLabel::paintEvent(QPaintEvent* event) {
  // The frame as any label draws it; the text here, because a label breaks lines
  // only between words.
  QFrame::paintEvent(event);
  const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  QTextLayout layout;
  const QSizeF used = layOut(layout, room.width());
  qreal top = room.top();
  if (alignment() & Qt::AlignVCenter) top += std::max<qreal>(0, (room.height() - used.height()) / 2);
  if (alignment() & Qt::AlignBottom) top += std::max<qreal>(0, room.height() - used.height());
  QPainter painter(this);
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
  layout.draw(&painter, QPointF(room.left(), top));
}

}  // namespace lorvex::gui
