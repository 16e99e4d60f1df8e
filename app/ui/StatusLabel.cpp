#include "app/ui/StatusLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <algorithm>

namespace folio::app {

TStatusLabel::TStatusLabel(QWidget* Parent) : QLabel(Parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  // As wide as the bar gives, whatever the text.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void TStatusLabel::SetStatus(const QString& Text, const QString& Details) {
  setText(Text);
  setToolTip(Details.isEmpty() ? Text : Text + QLatin1Char('\n') + Details);
}

QRect TStatusLabel::TextArea() const { return contentsRect().adjusted(margin(), margin(), -margin(), -margin()); }

QString TStatusLabel::ShownText() const {
  const QString& whole = text();
  const QFontMetrics metrics = fontMetrics();
  const int width = std::max(TextArea().width(), 0);
  if (metrics.horizontalAdvance(whole) <= width) return whole;
  // A quoted name (a path, mostly) gives way first, cut in its middle, when
  // what the text says around it then fits: the advice after a long path
  // stays whole. The longest such name is cut.
  qsizetype cutAt = -1, cutLength = 0;
  for (qsizetype open = whole.indexOf(QLatin1Char('"')); open >= 0;) {
    const qsizetype close = whole.indexOf(QLatin1Char('"'), open + 1);
    if (close < 0) break;
    if (close - open - 1 > cutLength) cutAt = open + 1, cutLength = close - open - 1;
    open = whole.indexOf(QLatin1Char('"'), close + 1);
  }
  if (cutAt >= 0) {
    const QString rest = whole.left(cutAt) + whole.mid(cutAt + cutLength);
    const int room = width - metrics.horizontalAdvance(rest);
    // Room for the name's ends at least, or it would say nothing.
    if (room >= 12 * metrics.averageCharWidth())
      return whole.left(cutAt) + metrics.elidedText(whole.mid(cutAt, cutLength), Qt::ElideMiddle, room) +
             whole.mid(cutAt + cutLength);
  }
  return metrics.elidedText(whole, Qt::ElideRight, width);
}

QSize TStatusLabel::minimumSizeHint() const {
  const QMargins frame = contentsMargins();
  return {frame.left() + frame.right() + 2 * margin(),
          fontMetrics().height() + frame.top() + frame.bottom() + 2 * margin()};
}

QSize TStatusLabel::sizeHint() const {
  QSize size = minimumSizeHint();
  size.rwidth() += fontMetrics().horizontalAdvance(text());
  return size;
}

void TStatusLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawFrame(&painter);
  style()->drawItemText(&painter, TextArea(), QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                        isEnabled(), ShownText(), foregroundRole());
}

}  // namespace folio::app
