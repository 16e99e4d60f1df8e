#include "app/ui/StatusLabel.h"

#include <QPainter>
#include <QStyle>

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
  return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(TextArea().width(), 0));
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
