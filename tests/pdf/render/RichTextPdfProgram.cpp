// Writes HTML pages as Qt prints rich text into a PDF, a page for each
// file, as a Qt program a user has would print them: the text tests read
// lines of both directions as Qt lays out and names them.
//
//   rich_text_pdf OUT.pdf PAGE.html...
//
// Exit status 0 when the PDF is written, 1 otherwise.
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <QTextDocument>

int main(int argc, char** argv) {
  if (argc < 3) return 1;
  QGuiApplication application(argc, argv);
  QPdfWriter writer(QString::fromLocal8Bit(argv[1]));
  // Points as device units: the page's text at the sizes the HTML names.
  writer.setResolution(72);
  QPainter painter;
  if (!painter.begin(&writer)) return 1;
  for (int i = 2; i < argc; ++i) {
    QFile page(QString::fromLocal8Bit(argv[i]));
    if (!page.open(QIODevice::ReadOnly)) return 1;
    QTextDocument document;
    document.setTextWidth(writer.width());
    document.setHtml(QString::fromUtf8(page.readAll()));
    if (i > 2 && !writer.newPage()) return 1;
    document.drawContents(&painter);
  }
  return painter.end() ? 0 : 1;
}
