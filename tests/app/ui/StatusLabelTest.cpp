// The status bar's label: how a text wider than the label is shown. Widths
// are counted in the label's own average characters, so that the cases
// hold whatever font the platform gives.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QString>
#include <QStringList>

#include "app/ui/StatusLabel.h"

using folio::app::TStatusLabel;

namespace {

// Text without its spaces and line breaks: lines broken at a hyphen or
// inside a path lose no character.
QString Letters(QString Text) { return Text.remove(QLatin1Char(' ')).remove(QLatin1Char('\n')); }

}  // namespace

TEST(StatusLabel, PathsGiveWayBeforeTheWordsAroundThemAndTheEndGoesLast) {
  TStatusLabel label;
  const QFontMetrics metrics = label.fontMetrics();
  label.resize(120 * metrics.averageCharWidth(), 3 * metrics.lineSpacing());
  const QString path = QStringLiteral(
      "/home/someone/a-folder-with-a-rather-long-name/and-another-one-below-it/"
      "program/default.xml");
  const QString advice = QStringLiteral("Create PDF can make no PDF until the profile sets it.");
  // What is wrong, longer than a line of the label by itself.
  const QString fault = QStringLiteral(
      "its PageSetting gives no PageSizePredefined paper and its PageSizeCustWidth 0 and PageSizeCustHeight 0 are "
      "below the least page size (9.9021 mm)");
  ASSERT_GT(metrics.horizontalAdvance(fault), label.contentsRect().width());
  const struct {
    const char* Name;
    QString Text;
    int Lines;
    QStringList Whole;  // words shown whole
    bool PathCut;
    bool EndCut;
  } cases[] = {
      {"a text that fits",
       QStringLiteral("The profile \"/p/default.xml\" is missing."),
       1,
       {QStringLiteral("The profile \"/p/default.xml\" is missing.")},
       false,
       false},
      // The path cut in its middle keeps its ends; the advice stays whole.
      {"a long path before advice",
       "Images cannot be added: the profile \"" + path +
           "\" is missing. Put a profile there and start Folioforge again.",
       1,
       {QStringLiteral("Images cannot be added: the profile \"/home"),
        QStringLiteral("xml\" is missing. Put a profile there and start Folioforge again.")},
       true,
       false},
      // A fault too long for one line takes two, the path giving way to it
      // as far as that needs, the advice cut at its end.
      {"a long fault",
       "The profile \"" + path + "\" sets no page size: " + fault + ". " + advice,
       2,
       {QStringLiteral("The profile \""), "\" sets no page size: " + fault + "."},
       true,
       true},
      // Without names, a text two lines cannot hold is cut at its end.
      {"a text without names",
       QString(QStringLiteral("word ")).repeated(60),
       2,
       {QStringLiteral("word word")},
       false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    label.SetStatus(c.Text);
    EXPECT_EQ(label.text(), c.Text);
    EXPECT_EQ(label.toolTip(), c.Text);
    const QString shown = label.ShownText();
    const QStringList lines = shown.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.size(), c.Lines) << shown.toStdString();
    for (const QString& line : lines)
      EXPECT_LE(metrics.horizontalAdvance(line), label.contentsRect().width()) << line.toStdString();
    for (const QString& words : c.Whole) EXPECT_TRUE(Letters(shown).contains(Letters(words))) << shown.toStdString();
    EXPECT_EQ(!shown.contains(path) && c.Text.contains(path), c.PathCut) << shown.toStdString();
    EXPECT_EQ(shown.endsWith(QChar(0x2026)), c.EndCut) << shown.toStdString();
    // As high as its lines.
    EXPECT_EQ(label.heightForWidth(label.width()),
              c.Lines * metrics.lineSpacing() + label.height() - label.contentsRect().height());
  }
}
