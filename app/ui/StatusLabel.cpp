#include "app/ui/StatusLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <vector>

namespace folio::app {
namespace {

// The most lines the label takes.
constexpr int kMostLines = 2;

// A quoted name of a text: where its characters start, how many there are,
// and how wide they are shown whole.
struct TQuotedName {
  qsizetype At = 0;
  qsizetype Length = 0;
  int Width = 0;
};

std::vector<TQuotedName> QuotedNames(const QString& Text, const QFontMetrics& Metrics) {
  std::vector<TQuotedName> names;
  for (qsizetype open = Text.indexOf(QLatin1Char('"')); open >= 0;) {
    const qsizetype close = Text.indexOf(QLatin1Char('"'), open + 1);
    if (close < 0) break;
    names.push_back({open + 1, close - open - 1, Metrics.horizontalAdvance(Text.mid(open + 1, close - open - 1))});
    open = Text.indexOf(QLatin1Char('"'), close + 1);
  }
  return names;
}

// Text with each of its Names wider than Most cut in its middle to Most
// ("…" alone where nothing more fits).
QString WithNamesCut(const QString& Text, const std::vector<TQuotedName>& Names, int Most,
                     const QFontMetrics& Metrics) {
  QString shown;
  qsizetype from = 0;
  for (const TQuotedName& name : Names) {
    shown += Text.mid(from, name.At - from);
    const QString whole = Text.mid(name.At, name.Length);
    const QString cut = name.Width <= Most ? whole : Metrics.elidedText(whole, Qt::ElideMiddle, Most);
    shown += cut.isEmpty() ? QString(QChar(0x2026)) : cut;
    from = name.At + name.Length;
  }
  return shown + Text.mid(from);
}

// The widest the names of Text may be for its line to fit Width: those
// narrower keep their width, the others share what is left alike (0 when
// the rest alone does not fit).
int NameRoom(const QString& Text, const std::vector<TQuotedName>& Names, int Width, const QFontMetrics& Metrics) {
  int left = Width - Metrics.horizontalAdvance(WithNamesCut(Text, Names, 0, Metrics)) +
             static_cast<int>(Names.size()) * Metrics.horizontalAdvance(QChar(0x2026));
  std::vector<int> widths;
  for (const TQuotedName& name : Names) widths.push_back(name.Width);
  std::sort(widths.begin(), widths.end());
  for (size_t i = 0; i < widths.size(); ++i) {
    const int share = left / static_cast<int>(widths.size() - i);
    if (widths[i] > share) return std::max(share, 0);
    left -= widths[i];
  }
  return widths.empty() ? 0 : widths.back();
}

// The length of the first sentence of Text: up to its first full stop
// followed by a space, outside quotes; the whole text without one.
qsizetype FirstSentenceLength(const QString& Text) {
  bool quoted = false;
  for (qsizetype i = 0; i + 1 < Text.size(); ++i) {
    if (Text[i] == QLatin1Char('"')) quoted = !quoted;
    if (!quoted && Text[i] == QLatin1Char('.') && Text[i + 1] == QLatin1Char(' ')) return i + 1;
  }
  return Text.size();
}

}  // namespace

TStatusLabel::TStatusLabel(QWidget* Parent) : QLabel(Parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  // As wide as the bar gives, whatever the text; as high as its lines.
  QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void TStatusLabel::SetStatus(const QString& Text, const QString& Details) {
  setText(Text);
  setToolTip(Details.isEmpty() ? Text : Text + QLatin1Char('\n') + Details);
}

QRect TStatusLabel::TextArea() const { return contentsRect().adjusted(margin(), margin(), -margin(), -margin()); }

int TStatusLabel::FrameWidth() const {
  const QMargins frame = contentsMargins();
  return frame.left() + frame.right() + 2 * margin();
}

int TStatusLabel::FrameHeight() const {
  const QMargins frame = contentsMargins();
  return frame.top() + frame.bottom() + 2 * margin();
}

QStringList TStatusLabel::Wrapped(const QString& Text, int TextWidth) const {
  QTextLayout layout(Text, font(), const_cast<TStatusLabel*>(this));
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(TextWidth);
    lines.append(Text.mid(line.textStart(), line.textLength()).trimmed());
  }
  layout.endLayout();
  return lines;
}

QStringList TStatusLabel::Lines(int TextWidth) const {
  const QString& whole = text();
  const QFontMetrics metrics = fontMetrics();
  const int width = std::max(TextWidth, 1);
  if (metrics.horizontalAdvance(whole) <= width) return {whole};
  const std::vector<TQuotedName> names = QuotedNames(whole, metrics);
  const auto shownAt = [&](int Most) { return WithNamesCut(whole, names, Most, metrics); };
  // One line, where the names keep their ends at least: cut with less of
  // them, they would say nothing.
  const int least = 12 * metrics.averageCharWidth();
  const int room = NameRoom(whole, names, width, metrics);
  if (!names.empty() && room >= least) return {shownAt(room)};
  int widest = 0;
  for (const TQuotedName& name : names) widest = std::max(widest, name.Width);
  // The widest the names may be, from Low up, for Fits to hold (halving);
  // -1 where it does not hold at Low.
  const auto widestFitting = [&](int Low, const auto& Fits) {
    if (!Fits(Low)) return -1;
    int high = std::max(widest, Low);
    while (Low < high) {
      const int middle = Low + (high - Low + 1) / 2;
      if (Fits(middle)) {
        Low = middle;
      } else {
        high = middle - 1;
      }
    }
    return Low;
  };
  // Two lines for the whole text, the names keeping their ends.
  const auto wholeFits = [&](int Most) { return Wrapped(shownAt(Most), width).size() <= kMostLines; };
  if (const int most = widestFitting(std::min(least, widest), wholeFits); most >= 0)
    return Wrapped(shownAt(most), width);
  // Else what is wrong, the first sentence, stays whole on two lines while
  // the names shrink as far as that needs, and the advice after it is cut.
  const auto firstSentenceFits = [&](int Most) {
    const QString shown = shownAt(Most);
    return Wrapped(shown.left(FirstSentenceLength(shown)), width).size() <= kMostLines;
  };
  const int most = std::max(widestFitting(0, firstSentenceFits), 0);
  QStringList lines = Wrapped(shownAt(most), width);
  if (lines.size() <= kMostLines) return lines;
  const QString last = lines.mid(kMostLines - 1).join(QLatin1Char(' '));
  lines = lines.mid(0, kMostLines - 1);
  lines.append(metrics.elidedText(last, Qt::ElideRight, width));
  return lines;
}

QString TStatusLabel::ShownText() const { return Lines(TextArea().width()).join(QLatin1Char('\n')); }

int TStatusLabel::heightForWidth(int Width) const {
  const auto lines = static_cast<int>(Lines(Width - FrameWidth()).size());
  return std::max(lines, 1) * fontMetrics().lineSpacing() + FrameHeight();
}

QSize TStatusLabel::minimumSizeHint() const { return {FrameWidth(), fontMetrics().height() + FrameHeight()}; }

QSize TStatusLabel::sizeHint() const {
  // The width of its text on one line; the height of its lines at the
  // width it has.
  const int lines = static_cast<int>(Lines(TextArea().width()).size());
  return {FrameWidth() + fontMetrics().horizontalAdvance(text()),
          std::max(lines, 1) * fontMetrics().lineSpacing() + FrameHeight()};
}

void TStatusLabel::resizeEvent(QResizeEvent* Event) {
  QLabel::resizeEvent(Event);
  // Another width may take another number of lines.
  if (Lines(Event->oldSize().width() - FrameWidth()).size() != Lines(TextArea().width()).size()) updateGeometry();
}

void TStatusLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawFrame(&painter);
  const QRect area = TextArea();
  const int spacing = fontMetrics().lineSpacing();
  const QStringList lines = Lines(area.width());
  for (int i = 0; i < static_cast<int>(lines.size()); ++i)
    style()->drawItemText(&painter, QRect(area.left(), area.top() + i * spacing, area.width(), spacing),
                          QStyle::visualAlignment(layoutDirection(), alignment()), palette(), isEnabled(), lines[i],
                          foregroundRole());
}

}  // namespace folio::app
