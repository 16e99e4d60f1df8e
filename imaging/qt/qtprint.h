#pragma once
// Printing pictures: pages drawn through a QPainter at a printer's
// resolution and sent to the system's print service (CUPS) as one PDF
// document, each picture in it without loss.
#include <QBuffer>
#include <QByteArray>
#include <QPainter>
#include <QPdfWriter>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/PrintJobs.h"

namespace folio::imaging {

class TPxPrintDocument {
public:
  // Pages of PageWidth x PageHeight inches; the canvas counts Dpi pixels per
  // inch from the top-left corner of the paper.
  TPxPrintDocument(double PageWidth, double PageHeight, int Dpi);
  ~TPxPrintDocument();
  TPxPrintDocument(const TPxPrintDocument&) = delete;
  TPxPrintDocument& operator=(const TPxPrintDocument&) = delete;

  // The current page's canvas; inactive once the document is printed.
  QPainter& Canvas() { return *fPainter; }
  // Ends the current page and begins the next.
  void NewPage();
  // Ends the document and sends it as one job; the job's id, or 0 with
  // Error when the service refuses it or the document cannot be sent (it
  // was printed already, or its canvas never began).
  int32_t Print(const folio::TPrintRequest& Request, std::string& Error);

private:
  QByteArray fData;
  QBuffer fBuffer;
  std::unique_ptr<QPdfWriter> fWriter;
  std::unique_ptr<QPainter> fPainter;
  bool fPrinted = false;
};

}  // namespace folio::imaging
