// The facade's documents: making, selecting, removing, loading, saving and
// merging them, and reading or replacing their objects one by one.
#include <exception>

#include "pdf/api/Tarnwick.h"
#include "pdf/content/Image.h"
#include "pdf/content/Painter.h"
#include "pdf/core/Buffer.h"
#include "pdf/core/PageTree.h"
#include "pdf/core/TextStrings.h"
#include "platform/Codepage.h"

namespace folio::pdf {

// ------------------------------------------------------------------- list

std::unique_ptr<TPDFDocument> TTarnwick::MakeBlankDocument() const {
  // The document stays local until every entry is set, so a failure on the way destroys it and
  // leaves FDocs and the selection as they were.
  auto doc = std::make_unique<TPDFDocument>();
  InstallPainterFactory(*doc);
  doc->CreateBlank();
  // The clock is read once, so that CreationDate and ModDate of a new document are equal.
  const std::u16string now = folio::AnsiToWide(CurrentPDFDate());
  doc->SetInfo("Producer", kTarnwickBanner);
  doc->SetInfo("Creator", kTarnwickBanner);
  doc->SetInfo("CreationDate", now);
  doc->SetInfo("ModDate", now);
  return doc;
}

// Takes ownership of Doc, gives it a handle and selects it. Callers hand over only a finished
// document, because from here on it is listed and current. The plain pointer is taken before the
// move, which empties Doc but leaves the object at its address.
TTarnwickID TTarnwick::AdoptDocument(std::unique_ptr<TPDFDocument> Doc, bool SelectFirstPage) {
  TPDFDocument* doc = Doc.get();
  FDocs.push_back(std::move(Doc));
  const TTarnwickID id = IDForObject(doc);
  SelectDocument(id);
  if (SelectFirstPage) SelectPage(1);
  return id;
}

TTarnwickID TTarnwick::NewDocument() {
  return Trap(
      [&]() -> TTarnwickID {
        FLastErrorCode = teNone;
        // The inner Trap turns a failure while making the document into null, so nothing half made
        // is adopted. The outer one covers the adoption.
        std::unique_ptr<TPDFDocument> doc = Trap([this] { return MakeBlankDocument(); }, nullptr);
        if (!doc) return 0;
        return AdoptDocument(std::move(doc), true);
      },
      0);
}

// Keeps the list from ever becoming empty: the last document goes only after a blank one has
// joined it.
int32_t TTarnwick::RemoveDocument(TTarnwickID DocumentID) {
  return Trap(
      [&]() -> int32_t {
        TPDFDocument* doc = DocumentForID(DocumentID);
        if (!doc) return 0;
        // NewDocument also selects the blank document, so the neighbour step below has nothing to
        // do in this case. If it fails, nothing is removed.
        if (FDocs.size() == 1 && NewDocument() == 0) return 0;
        int32_t position = DocumentPosition(doc);
        // The selection must leave doc before doc is destroyed, or FSelDoc would dangle. Position
        // 0 passes it to index 1, and position 3 to index 2. Index 1 exists, since at least two
        // documents are listed here.
        if (doc == FSelDoc)
          SelectDocument(IDForObject(FDocs[static_cast<size_t>(position == 0 ? 1 : position - 1)].get()));
        // The document's handle and the handles of everything it owns die with it.
        ForgetDocumentObjects(doc);
        // The key is the document's address, which a later document may get again, so the entry
        // must not outlive this one.
        FChosenStreams.erase(doc);
        position = DocumentPosition(doc);
        // This erase destroys the document, so doc must not be used after it.
        FDocs.erase(FDocs.begin() + position);
        return 1;
      },
      0);
}

TTarnwickID TTarnwick::GetDocumentID(int32_t Index) {
  return Trap(
      [&]() -> TTarnwickID {
        // Index counts from 1: 1 names FDocs[0], and 0 or DocumentCount() + 1 answers 0.
        if (Index < 1 || Index > DocumentCount()) return 0;
        return IDForObject(FDocs[static_cast<size_t>(Index - 1)].get());
      },
      0);
}

// ---------------------------------------------------------------- loading

int32_t TTarnwick::LoadDocument(const std::function<TTWKLoadResult(TPDFDocument&)>& Load) {
  // The shared path of the loaders: Load fills a fresh document that joins FDocs only on lrOkay.
  // After any other result it is destroyed, and the list and the selection stay as they were.
  FLastErrorCode = teNone;
  auto doc = std::make_unique<TPDFDocument>();
  InstallPainterFactory(*doc);
  // An exception from Load counts as lrError and so ends as teInputUnreadable below.
  const TTWKLoadResult result = Trap([&] { return Load(*doc); }, TTWKLoadResult::lrError);
  if (result == TTWKLoadResult::lrWrongPassword) {
    FLastErrorCode = teWrongPassword;
    return 0;
  }
  if (result != TTWKLoadResult::lrOkay) {
    FLastErrorCode = teInputUnreadable;
    return 0;
  }
  AdoptDocument(std::move(doc), false);
  return 1;
}

int32_t TTarnwick::LoadFromStream(folio::TStream& InStream, const std::u16string& Password) {
  return Trap(
      [&]() -> int32_t {
        // Capturing by reference is enough, because LoadDocument runs the callable before it
        // returns.
        return LoadDocument([&](TPDFDocument& Doc) { return Doc.LoadFromStream(InStream, Password); });
      },
      0);
}

int32_t TTarnwick::LoadFromString(const std::string& Source, const std::u16string& Password) {
  return Trap(
      [&]() -> int32_t {
        return LoadDocument([&](TPDFDocument& Doc) { return Doc.LoadFromString(Source, Password); });
      },
      0);
}

int32_t TTarnwick::LoadFromFile(const std::u16string& FileName, const std::u16string& Password) {
  return Trap(
      [&]() -> int32_t {
        std::unique_ptr<TTarnwickWideFileStream> file = OpenWideFileForReading(FileName);
        if (!file) return 0;
        if (LoadFromStream(*file, Password) == 0) return 0;
        // A successful load has just selected its document, so FSelDoc is the one read from
        // FileName.
        FSelDoc->SourceFileName = FileName;
        return 1;
      },
      0);
}

// ----------------------------------------------------------------- saving

void TTarnwick::StampModDate() {
  // A modification date marked by FUserModDate is kept. Otherwise a save changes the document in
  // memory too, not just its output.
  if (!FSelDoc->FUserModDate) FSelDoc->SetInfo("ModDate", folio::AnsiToWide(CurrentPDFDate()));
}

int32_t TTarnwick::SaveToFile(const std::u16string& FileName, const std::atomic<bool>* Stop) {
  FLastErrorCode = teNone;
  return Trap(
      [&] {
        // The date goes in before the writing starts, so the saved file carries it.
        StampModDate();
        return FSelDoc->SaveToFile(FileName, Stop) ? 1 : 0;
      },
      0);
}

std::string TTarnwick::SaveToString() {
  FLastErrorCode = teNone;
  return Trap(
      [this] {
        StampModDate();
        return FSelDoc->SaveToString();
      },
      std::string());
}

int32_t TTarnwick::SaveToStream(folio::TStream& OutStream) {
  // The whole file is built in memory first, so a failed save, seen as an empty string, writes
  // nothing to OutStream.
  const std::string file = SaveToString();
  if (file.empty()) return 0;
  return Trap(
      [&] {
        OutStream.WriteString(file);
        return 1;
      },
      0);
}

// ---------------------------------------------------------------- merging

int32_t TTarnwick::MergeDocument(TTarnwickID DocumentID) {
  FLastErrorCode = teNone;
  // A failure after the merge itself still answers 1: the pages are there.
  int32_t result = 0;
  Trap(
      [&] {
        TPDFDocument* other = DocumentForID(DocumentID);
        // The selected document cannot be merged into itself: it would be removed below while
        // still in use.
        if (!other || other == FSelDoc || !FSelDoc->Merge(*other)) return false;
        result = 1;
        // The other document's handle is invalid from here on. As it is not the selected one, its
        // removal leaves FSelDoc in place.
        RemoveDocument(DocumentID);
        FSelDoc->SetInfo("Producer", kTarnwickBanner);
        FSelDoc->ResetForm();
        return true;
      },
      false);
  return result;
}

// ------------------------------------------------------------------ facts

int32_t TTarnwick::Linearized() {
  return Trap(
      [&]() -> int32_t {
        FLastErrorCode = teNone;
        return FSelDoc->Linearized() ? 1 : 0;
      },
      0);
}

int32_t TTarnwick::GetDocumentRepaired() {
  return Trap([&]() -> int32_t { return FSelDoc->Repaired() ? 1 : 0; }, 0);
}

std::u16string TTarnwick::GetDocumentFileName() { return FSelDoc->SourceFileName; }

int64_t TTarnwick::GetDocumentFileSize() { return FSelDoc->SourceFileSize; }

std::u16string TTarnwick::GetDocumentIdentifier(int32_t Part, int32_t Options) {
  return Trap([&]() -> std::u16string { return folio::AnsiToWide(FSelDoc->GetDocID(Part, Options)); },
              std::u16string());
}

std::u16string TTarnwick::GetDocumentResourceList() {
  return Trap([&]() -> std::u16string { return folio::AnsiToWide(FSelDoc->GetResourceList()); }, std::u16string());
}

// ---------------------------------------------------------------- objects

int32_t TTarnwick::GetObjectCount() {
  return Trap([&]() -> int32_t { return FSelDoc->GetObjCount(); }, 0);
}

int32_t TTarnwick::GetMaxObjectNumber() {
  return Trap(
      [&]() -> int32_t {
        // The sorted number index ends with the highest number in use.
        return FSelDoc->FIndObjIndex.empty() ? 0 : FSelDoc->FIndObjIndex.back();
      },
      0);
}

std::string TTarnwick::GetObjectToString(int32_t ObjectNumber) {
  return Trap(
      [&]() -> std::string {
        // Flushed first, so that the text does not miss what the layer still held back.
        Tree().FlushLayer();
        return FSelDoc->GetObjectSource(ObjectNumber);
      },
      std::string());
}

int32_t TTarnwick::SetObjectFromString(int32_t ObjectNumber, const std::string& Source) {
  return Trap(
      [&]() -> int32_t {
        // With 12 as the highest number, 0 and 13 are refused: this replaces objects and does not
        // add them.
        if (ObjectNumber < 1 || ObjectNumber > GetMaxObjectNumber()) return 0;
        // The flush comes before the replacement, since a later one could write over the new
        // source.
        Tree().FlushLayer();
        FSelDoc->SetObjectSource(ObjectNumber, Source);
        // The page may have been replaced under the painter: read it again.
        Tree().ForgetPages();
        Tree().SetPage(Tree().Page());
        return 1;
      },
      0);
}

int32_t TTarnwick::CreateNewObject() {
  return Trap([&] { return FSelDoc->CreateNewObject(); }, 0);
}

int32_t TTarnwick::CheckObjects() {
  return Trap(
      [&]() -> int32_t {
        // The answer 1 means that the check ran to its end, not what it found.
        FSelDoc->CheckObjects();
        return 1;
      },
      0);
}

}  // namespace folio::pdf
