#pragma once
// A label whose text breaks into lines once it is wider than the label, so a value
// without blanks (the store drops them), such as a long release text, stays readable
// whole in a column narrower than the text. Lines break after a ':' (between the
// fields of a release text) where one fits, anywhere else otherwise. It asks the
// layout for the height its width needs; held to a maximum width, its size hint is
// the one of that width.

#include <QLabel>

class QTextLayout;

namespace lorvex::gui {

class WrappingLabel : public QLabel {
 public:
  explicit WrappingLabel(const QString& text, QWidget* parent = nullptr);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The frame and margins around the text.
  QSize chrome() const;
  // Lays the text out in lines at most `width` wide; the size the lines take.
  QSizeF layOut(QTextLayout& layout, qreal width) const;
};

}  // namespace lorvex::gui
