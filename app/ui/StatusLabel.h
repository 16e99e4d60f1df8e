#pragma once
// The text of the window's status bar.
#include <QLabel>
#include <QStringList>

namespace folio::app {

// A label of one line, or two where one cannot hold its text: a text wider
// than the label first has its quoted names (paths) cut in their middles,
// the longest most, keeping at least their ends, so that it fits one line;
// where it still does not, it takes a second line and the names shrink
// further, down to "…" alone, so that the words around them (what is wrong
// and the advice after it) stay whole; only a text that two lines cannot
// hold even then is cut at its end. The tip holds it whole (with the
// details under it, when there are any). text() is the whole text, taken as
// plain text.
class TStatusLabel : public QLabel {
public:
  explicit TStatusLabel(QWidget* Parent = nullptr);
  void SetStatus(const QString& Text, const QString& Details = {});
  // The text as it is painted at the label's width: its lines, joined by
  // "\n".
  QString ShownText() const;
  // The height of the label at Width.
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int Width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

private:
  QRect TextArea() const;
  // The lines of the text as shown in TextWidth.
  QStringList Lines(int TextWidth) const;
  // The text laid out in TextWidth, word by word (a path anywhere).
  QStringList Wrapped(const QString& Text, int TextWidth) const;
  int FrameWidth() const;
  int FrameHeight() const;
};

}  // namespace folio::app
