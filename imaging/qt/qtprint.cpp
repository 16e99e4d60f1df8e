// Pages recorded as PDF by Qt's PDF writer, handed to the print service.
#include "imaging/qt/qtprint.h"

#include <QMarginsF>
#include <QPageSize>

namespace folio::imaging {

// Size, resolution and margins are set before the painter starts on the writer, since that opens
// the first page with the layout in force.
TPxPrintDocument::TPxPrintDocument(double PageWidth, double PageHeight, int Dpi) : fBuffer(&fData) {
  fBuffer.open(QIODevice::WriteOnly);
  fWriter = std::make_unique<QPdfWriter>(&fBuffer);
  fWriter->setResolution(Dpi);
  fWriter->setPageSize(QPageSize(QSizeF(PageWidth, PageHeight), QPageSize::Inch));
  fWriter->setPageMargins(QMarginsF(0, 0, 0, 0));
  fPainter = std::make_unique<QPainter>(fWriter.get());
}

TPxPrintDocument::~TPxPrintDocument() {
  // Ends a document that was never printed while its writer and buffer still exist; after Print
  // the painter is already inactive.
  if (fPainter->isActive()) fPainter->end();
}

void TPxPrintDocument::NewPage() {
  if (fPainter->isActive()) fWriter->newPage();
}

int32_t TPxPrintDocument::Print(const folio::TPrintRequest& Request, std::string& Error) {
  if (fPrinted || !fPainter->isActive()) {
    Error = fPrinted ? "The document was printed already" : "The document could not be drawn";
    return 0;
  }
  // Set before the job is sent, so a refused job counts as printed too and a second call returns
  // 0.
  fPrinted = true;
  fPainter->end();  // the writer completes the file
  return folio::SubmitPrintJob(Request, std::string_view(fData.constData(), static_cast<size_t>(fData.size())),
                               "application/pdf", Error);
}

}  // namespace folio::imaging
