#pragma once
// What the window asks of its surroundings, each replaceable: the program's
// services of the conversion core, the file choosers, the link opener and
// the engine. An empty chooser means the window's own dialog.
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/AppServices.h"
#include "app/pdflib/PDFLib.h"

namespace folio::app {

struct TWindowServices {
  // Program folder, Documents folder, clock and the folder opener. An empty
  // ConfirmOverwrite is answered by the window's own message box, and an
  // empty OpenFolder left to the window's own xdg-open, which says where
  // the PDFs went when no file browser shows them.
  TAppServices App;
  // The multi-file open dialog of "Add Image" offering Filter: full names,
  // empty when cancelled.
  std::function<QStringList(const QString& Filter)> ChooseImageFiles;
  // The save dialog of the save path ("PDF Document (*.pdf)").
  std::function<QString(const QString& Current)> ChooseSavePdf;
  // The folder browser of the save path; Title is its instruction text.
  std::function<QString(const QString& Title)> ChooseFolder;
  // The open dialog of the watermark image, offering Filter.
  std::function<QString(const QString& Filter)> ChooseWatermarkImage;
  // The profile dialogs: an existing profile to open, a name to save under.
  std::function<QString()> ChooseProfileToOpen;
  std::function<QString()> ChooseProfileToSave;
  // Opens a web page or a mail link; failures are not reported.
  std::function<void(const QUrl&)> OpenUrl;
  // Makes the engine wrapper of the window.
  std::function<std::unique_ptr<TPDFLibrary>()> MakeLibrary;
  // Threads of a run (0: one per core).
  int RunThreads = 0;
  // Bytes the pictures of a run may hold at once (0: the program's budget).
  int64_t RunMemoryBudget = 0;
};

// The program's own: DefaultAppServices, the desktop's link opener and the
// real engine.
TWindowServices DefaultWindowServices();

// The product's web page and the mail address for questions.
inline const QString kWebsiteUrl = QStringLiteral("https://folioforge.org/");
inline const QString kSupportMail = QStringLiteral("support@folioforge.org");

}  // namespace folio::app
