#pragma once
// The text of the window's status bar.
#include <QLabel>

namespace folio::app {

// A label of one line, however long its text: a text wider than the label
// is shown cut with "…", its longest quoted name in the middle where the
// rest then fits, else at its end; the tip holds it whole (with the details
// under it, when there are any). text() is the whole text, taken as plain
// text.
class TStatusLabel : public QLabel {
public:
  explicit TStatusLabel(QWidget* Parent = nullptr);
  void SetStatus(const QString& Text, const QString& Details = {});
  // The text as it is painted: cut to the label's width.
  QString ShownText() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent* Event) override;

private:
  QRect TextArea() const;
};

}  // namespace folio::app
