// The facade's door to the direct-access layer: files opened without
// loading them, handles for the files and for the pages and captured pages
// of each, whole-file saves and appended updates, and the pages of an open
// file handed to the page renderer and the text collector. Everything
// inside a file is the direct-access document's work (pdf/direct).
#include <cstdint>
#include <limits>
#include <unordered_set>

#include "metafile/EmfCanvas.h"
#include "pdf/api/Tarnwick.h"
#include "pdf/core/ImageList.h"
#include "pdf/core/TextStrings.h"
#include "pdf/direct/SmartRender.h"
#include "platform/AtomicFile.h"
#include "platform/Codepage.h"
#include "platform/Files.h"

namespace folio::pdf {

namespace {

// Each call turns the ids it is given back into live objects of one open file, has that file's
// TSmartPDFDocument do the work, and answers 0, an empty string or a similar fallback when an id
// does not resolve. Opening a file adds a TDAOpenFile to FOpenFiles; it holds the link, the
// objects whose ids were handed out, and the captures made from the file. Page, capture and image
// list ids count only together with the handle of the file they came from. The order is therefore
// open, find or make pages, work on them, then save, append or close. A successful save or append
// also closes the file, and its handle and ids resolve to nothing afterwards.
TTarnwickError OpenErrorOf(const std::string& Problem) {
  if (Problem == "CouldNotOpen") return teInputUnreadable;
  if (Problem == "BadPassword") return teWrongPassword;
  if (Problem == "BadStructure") return teDamagedStructure;
  if (Problem == "FileNotFound") return teInputNotFound;
  // A security handler the engine cannot use fails without a word.
  return teNone;
}

// Keeps an index outside 1 to 5 from reaching the document: 0 and 6 are answered by the page box
// calls themselves.
bool BoxIndexValid(int32_t BoxIndex) { return BoxIndex >= 1 && BoxIndex <= 5; }

// The field dictionaries of the form, depth-first through "Kids" in the
// order stored; a field met again and trees deeper than the frame's cap end
// the walk there.
void CollectFields(TSmartPDFDocument& Doc, const TPDFArray* List, int32_t Depth, std::unordered_set<int32_t>& Seen,
                   std::vector<TPDFIndRef*>& Fields) {
  // A field without a "Kids" array arrives here as a null List, because the dynamic_cast at the
  // recursive call fails, so a leaf ends its branch without a test of its own. Depth starts at 0
  // and a list at exactly kMaxTreeDepth is still walked.
  if (!List || Depth > TSmartPDFDocument::kMaxTreeDepth) return;
  for (TPDFObject* item : List->Items) {
    auto* ref = dynamic_cast<TPDFIndRef*>(item);
    // The object number is noted before the object is read, so a kid that points back to its own
    // ancestor is skipped instead of being descended into again. Seen is shared by the whole walk,
    // which also means a field listed under two parents counts once. An entry stored directly has
    // no number to note and is passed over.
    if (!ref || !Seen.insert(ref->ObjNum).second) continue;
    auto* field = dynamic_cast<TPDFDictionary*>(Doc.GetObject(ref->ObjNum));
    if (!field) continue;
    // Only a node with its own "T" takes an index, but the kids of a nameless node are still
    // walked. A parent comes before its kids: for A with a name and kids B (named) and C
    // (nameless), the result is A, B, so B has index 2.
    if (field->FindValueByKeyName("T")) Fields.push_back(ref);
    TPDFObject* kids = field->FindValueByKeyName("Kids");
    // The kids array may sit in the field itself or behind a reference; both must end as an array
    // before the walk goes deeper.
    if (const auto* kidsRef = dynamic_cast<TPDFIndRef*>(kids)) kids = Doc.GetObject(kidsRef->ObjNum);
    CollectFields(Doc, dynamic_cast<TPDFArray*>(kids), Depth + 1, Seen, Fields);
  }
}

// Walks the whole form anew at each call, so an index is a position in the form as it stands now
// and not a lasting id. A loop over all fields pays for a full walk each time.
TPDFIndRef* FieldAt(TSmartPDFDocument& Doc, int32_t FieldIndex) {
  if (!Doc.HasFields() || FieldIndex < 1) return nullptr;
  std::vector<TPDFIndRef*> fields;
  std::unordered_set<int32_t> seen;
  CollectFields(Doc, Doc.FieldsArray(), 0, seen, fields);
  // The conversion to size_t is sound because values below 1 have already been turned away; a
  // negative index would otherwise become a huge one. With three fields, index 3 reads element 2
  // and index 4 gives null.
  return static_cast<size_t>(FieldIndex) <= fields.size() ? fields[static_cast<size_t>(FieldIndex - 1)] : nullptr;
}

// The full name or the value of the field at FieldIndex (1-based); empty
// without a form or out of range.
std::u16string FieldText(TSmartPDFDocument& Doc, int32_t FieldIndex, bool Value) {
  TPDFIndRef* field = FieldAt(Doc, FieldIndex);
  if (!field) return {};
  return Value ? Doc.GetFieldValue(field) : Doc.GetFieldName(field);
}

}  // namespace

// ------------------------------------------------------------ handles

TTarnwick::TDAOpenFile* TTarnwick::OpenFileEntry(TTarnwickID FileHandle) const {
  // A live id is not enough, since page and image list ids come out of the same lookup. Comparing
  // the object with the link of each open file lets only file handles through.
  TObject* object = ObjectForID(FileHandle);
  if (!object) return nullptr;
  for (const auto& file : FOpenFiles)
    if (file->Link.get() == object) return file.get();
  return nullptr;
}

// For calls that need no more than the document. Those that also need Handed, Captures, the
// password or the read-only flag take the whole entry from OpenFileEntry.
TSmartPDFLink* TTarnwick::OpenFileForID(TTarnwickID FileHandle) const {
  TDAOpenFile* file = OpenFileEntry(FileHandle);
  return file ? file->Link.get() : nullptr;
}

// Pages, captures and image lists get their ids through here, because the entry in Handed serves
// two later steps: DAPageForID accepts only recorded references, and CloseOpenFile forgets the id
// of each recorded object. An id made without this record would outlive its object.
TTarnwickID TTarnwick::DAObjectID(TDAOpenFile& File, TObject* Object) {
  if (!Object) return 0;
  File.Handed.insert(Object);
  return IDForObject(Object);
}

// Resolves a page id for one particular file. An id obtained from file A and given with the handle
// of file B yields null, even though both files are open and the id is alive.
TPDFIndRef* TTarnwick::DAPageForID(TSmartPDFLink& File, TTarnwickID PageRef) const {
  auto* ref = dynamic_cast<TPDFIndRef*>(ObjectForID(PageRef));
  if (!ref) return nullptr;
  for (const auto& file : FOpenFiles) {
    if (file->Link.get() != &File) continue;
    // IsPage is asked at every use, since Handed also holds captures, which are references of the
    // same type. Handed is tested first, so the document is only asked about references that came
    // from it.
    return file->Handed.count(ref) && File.Doc()->IsPage(ref) ? ref : nullptr;
  }
  return nullptr;
}

// Captures is narrower than Handed: a page id passed where a capture is expected gives null,
// although both are a TPDFIndRef.
TPDFIndRef* TTarnwick::DACaptureForID(const TDAOpenFile& File, TTarnwickID CaptureID) const {
  auto* ref = dynamic_cast<TPDFIndRef*>(ObjectForID(CaptureID));
  return ref && File.Captures.count(ref) ? ref : nullptr;
}

// Here the document itself is asked whether it holds the list, so a list of another file is
// refused.
TPDFImageList* TTarnwick::DAImageListForID(TSmartPDFLink& File, TTarnwickID ImageListID) const {
  auto* list = dynamic_cast<TPDFImageList*>(ObjectForID(ImageListID));
  return list && File.Doc()->HasImageList(list) ? list : nullptr;
}

// The common end of the three ways to open. Entry arrives with what only the caller knows, such as
// the name or stream and the password, and the link is added here. When the link is not okay it is
// destroyed on return and FOpenFiles stays as it was.
TTarnwickID TTarnwick::OpenLink(std::unique_ptr<TSmartPDFLink> Link, TDAOpenFile Entry) {
  if (!Link->Okay()) {
    const TTarnwickError code = OpenErrorOf(Link->OpenProblem());
    // A problem without a code of its own leaves FLastErrorCode as it stood, so the returned 0 is
    // the sign of failure, not the code.
    if (code != teNone) FLastErrorCode = code;
    return 0;
  }
  Entry.Link = std::move(Link);
  // The flag is set when the caller asked for reading only or when the link reports that this is
  // all it got. DAAppendFile relies on it. The link must already be in Entry, as it is read from
  // there.
  Entry.ReadOnly = Entry.ReadOnly || Entry.Link->ReadOnlyAccess();
  // Each entry lives in its own allocation, so a TDAOpenFile pointer stays good while other files
  // are added or removed.
  FOpenFiles.push_back(std::make_unique<TDAOpenFile>(std::move(Entry)));
  const TTarnwickID handle = IDForObject(FOpenFiles.back()->Link.get());
  // Without an id the caller could neither use nor close the file, so the entry is taken out again
  // and 0 is returned.
  if (handle == 0) FOpenFiles.pop_back();
  return handle;
}

// Ends the life of the link and of what it owns. Callers must not touch the link, or a page,
// capture or list of it, after this call. A link that is not among the open files changes nothing.
void TTarnwick::CloseOpenFile(TSmartPDFLink* Link) {
  for (auto it = FOpenFiles.begin(); it != FOpenFiles.end(); ++it) {
    if ((*it)->Link.get() != Link) continue;
    // Every id of the file becomes a tombstone before its objects are freed.
    for (const TObject* object : (*it)->Handed) ForgetObject(object);
    ForgetObject(Link);
    // Erasing destroys the entry with its link and leaves the iterator unusable, so the function
    // returns at once instead of going round the loop again.
    FOpenFiles.erase(it);
    return;
  }
}

// ------------------------------------------------- opening and closing

TTarnwickID TTarnwick::DAOpenFile(const std::u16string& InputFileName, const std::u16string& Password) {
  return Trap(
      [&] {
        TDAOpenFile entry;
        // The name is kept so that DASaveAsFile can refuse to write over the file being read.
        entry.InputName = folio::WidePathToNative(InputFileName);
        // The password is needed again after the open: rendering to a stream and text extraction
        // are both given this UTF-8 copy.
        entry.Password = WideToUTF8(Password);
        return OpenLink(std::make_unique<TSmartPDFLink>(InputFileName, Password, false), std::move(entry));
      },
      0);
}

TTarnwickID TTarnwick::DAOpenFileReadOnly(const std::u16string& InputFileName, const std::u16string& Password) {
  return Trap(
      [&] {
        TDAOpenFile entry;
        entry.InputName = folio::WidePathToNative(InputFileName);
        entry.Password = WideToUTF8(Password);
        // Set before OpenLink, which only ever adds to the flag, so DAAppendFile answers 2 for
        // this file whatever access the link reports.
        entry.ReadOnly = true;
        return OpenLink(std::make_unique<TSmartPDFLink>(InputFileName, Password, true), std::move(entry));
      },
      0);
}

TTarnwickID TTarnwick::DAOpenFromStream(folio::TStream& InStream, const std::u16string& Password) {
  return Trap(
      [&] {
        TDAOpenFile entry;
        // Only the address is kept, so the caller's stream must outlive the open file;
        // DAAppendFile writes its update to it. InputName stays empty, as there is no path to
        // protect in DASaveAsFile.
        entry.Input = &InStream;
        entry.Password = WideToUTF8(Password);
        return OpenLink(std::make_unique<TSmartPDFLink>(InStream, Password), std::move(entry));
      },
      0);
}

// Writes nothing: changes made since the open have to go through one of the save calls or
// DAAppendFile first. A second close of the same handle finds no file and answers 0.
int32_t TTarnwick::DACloseFile(TTarnwickID FileHandle) {
  return Trap(
      [&]() -> int32_t {
        TSmartPDFLink* link = OpenFileForID(FileHandle);
        if (!link) return 0;
        CloseOpenFile(link);
        return 1;
      },
      0);
}

// --------------------------------------------------------------- saving

bool TTarnwick::WriteWholeFile(TSmartPDFLink& Link, folio::TStream& Output, const std::string& Version) {
  TSmartPDFDocument& doc = *Link.Doc();
  // The progress fields belong to the facade and may still describe an earlier job. They are set
  // to a single piece that covers the whole range before the first report.
  FSubProgressScale = 1.0;
  FSubProgressOffset = 0;
  FSubProgressPiece = 1;
  FSubProgressCount = 1;
  FLastProgress = -1;
  ReportProgress(0);
  // A date set by the caller through DASetInformation is kept; otherwise the current time replaces
  // the stored one. This has to happen before the rewrite for the date to be in the output. The
  // document in memory keeps the new date even if the writing then fails.
  if (!doc.UserModDate()) doc.SetInformation("ModDate", folio::AnsiToWide(CurrentPDFDate()));
  TSmartPDFWriter writer(Output);
  // A file whose catalog cannot be read is not copied: no reader would open the copy.
  if (!RewriteSmartDocument(
          doc, writer, [this](int32_t Position) { ReportProgress(Position); }, Version)) {
    // Leaves before the closing progress report, so completion is only announced for a full copy.
    // Clearing away partial output is left to the caller, since DASaveAsFile discards a file while
    // DASaveToStream has to shorten a stream.
    return false;
  }
  ReportProgressDone();
  return true;
}

int32_t TTarnwick::DASaveAsFile(TTarnwickID FileHandle, const std::u16string& OutputFileName) {
  return Trap(
      [&]() -> int32_t {
        FLastErrorCode = teNone;
        TDAOpenFile* file = OpenFileEntry(FileHandle);
        if (!file) {
          FLastErrorCode = teUnknownFileHandle;
          return 0;
        }
        // The output is made beside the target and replaces it only when
        // complete, so a failed save leaves no file; the input itself is never a
        // target, since replacing it would lose the only copy of the data read.
        folio::TAtomicFileWriter writer;
        std::vector<std::string> inputs;
        // A file opened from a stream has no name, so the list stays empty and no path is barred.
        if (!file->InputName.empty()) inputs.push_back(file->InputName);
        // A target that cannot be opened has its own error code, apart from a failure while
        // writing. In both cases the input stays open, and the caller can try again with the same
        // handle.
        if (!writer.Open(folio::WidePathToNative(OutputFileName), inputs)) {
          FLastErrorCode = teOutputNotReplaced;
          return 0;
        }
        TSmartPDFLink& link = *file->Link;
        // Commit runs only after the copy is complete, and inside the same Trap, so a failure of
        // either one ends in Discard. The copy keeps the version of the file read, whereas
        // DASaveToStream asks for "1.4".
        const bool written = Trap(
            [&] { return WriteWholeFile(link, writer.Stream(), link.Reader()->Version()) && writer.Commit(); }, false);
        if (!written) {
          writer.Discard();
          FLastErrorCode = teOutputWriteFailed;
          return 0;
        }
        // Comes last because the copy reads from this link until it is written. The reference
        // dangles from here on.
        CloseOpenFile(&link);
        return 1;
      },
      0);
}

int32_t TTarnwick::DASaveToStream(TTarnwickID FileHandle, folio::TStream& OutStream) {
  return Trap(
      [&]() -> int32_t {
        FLastErrorCode = teNone;
        TDAOpenFile* file = OpenFileEntry(FileHandle);
        if (!file) {
          FLastErrorCode = teUnknownFileHandle;
          return 0;
        }
        TSmartPDFLink& link = *file->Link;
        // A refused copy takes back what it wrote at the stream's end.
        const int64_t start = Trap([&] { return OutStream.Seek(0, folio::TSeekOrigin::soCurrent); }, int64_t{-1});
        // Cutting back is allowed only when the stream stood at its end. With position and size
        // both 100, shortening to 100 removes just the new bytes; with a size of 250 it would also
        // take bytes the caller already had. A position that could not be read is -1 and counts as
        // not at the end.
        const bool atEnd = start >= 0 && Trap([&] { return OutStream.GetSize() == start; }, false);
        const bool written = Trap([&] { return WriteWholeFile(link, OutStream, "1.4"); }, false);
        if (!written) {
          if (atEnd) {
            // The result is ignored on purpose: if the stream cannot be shortened, the answer is
            // still 0 with teOutputWriteFailed. The seek puts the position back to where the
            // caller had it.
            Trap(
                [&] {
                  OutStream.SetSize(start);
                  OutStream.Seek(start, folio::TSeekOrigin::soBeginning);
                  return true;
                },
                false);
          }
          FLastErrorCode = teOutputWriteFailed;
          return 0;
        }
        CloseOpenFile(&link);
        return 1;
      },
      0);
}

// Builds the whole update in memory and then writes it behind the input's last byte, so the
// existing bytes are not rewritten and a failure while building comes before any output. Answers 1
// when appended, 2 for a file open for reading only and 0 for anything else.
int32_t TTarnwick::DAAppendFile(TTarnwickID FileHandle) {
  return Trap(
      [&]() -> int32_t {
        TDAOpenFile* file = OpenFileEntry(FileHandle);
        if (!file) return 0;
        // A file opened for reading only, asked for or fallen back to, cannot take an update.
        if (file->ReadOnly) return 2;
        TSmartPDFLink& link = *file->Link;
        // The caller's own stream if the file was opened from one, otherwise the stream the link
        // holds.
        folio::TStream* input = file->Input ? file->Input : link.Stream();
        if (!input) return 0;
        // The old length is used three times: as the place to write, as the offset given to the
        // trailer and as the length to return to after a failure. If it cannot be read, nothing is
        // attempted.
        const int64_t offset = Trap([&] { return input->GetSize(); }, int64_t{-1});
        if (offset < 0) return 0;
        const bool appended = Trap(
            [&] {
              TSmartPDFDocument& doc = *link.Doc();
              if (!doc.UserModDate()) doc.SetInformation("ModDate", folio::AnsiToWide(CurrentPDFDate()));
              folio::TMemoryStream update;
              TSmartPDFWriter writer(update);
              link.Reader()->FixTrailer();
              TPDFDictionary* trailer = doc.WriteNewObjects(writer);
              // No trailer means no usable update. Up to this point only the memory stream has
              // been written, so the input still has its old content.
              if (!trailer) return false;
              // The reader never reports cross-reference streams, so the update
              // always ends with a classic table.
              writer.AddTrailer(*trailer, offset, false);
              // Reading objects from the same stream may have moved its position, so the seek
              // stands directly before the write.
              input->Seek(offset, folio::TSeekOrigin::soBeginning);
              const std::string& bytes = update.DataString();
              // A short write counts as a failure, since part of an update without its closing
              // table is of no use; the input is then cut back to its old length.
              if (input->Write(bytes.data(), static_cast<int64_t>(bytes.size())) != static_cast<int64_t>(bytes.size()))
                return false;
              return true;
            },
            false);
        if (!appended) {
          // The file goes back to its old length: no half-written update stays.
          Trap(
              [&] {
                input->SetSize(offset);
                return true;
              },
              false);
          return 0;
        }
        // The handle ends with a successful append. To continue with the updated file the caller
        // opens it again.
        CloseOpenFile(&link);
        return 1;
      },
      0);
}

// ------------------------------------------------------- document level

int32_t TTarnwick::DAGetObjectCount(TTarnwickID FileHandle) {
  TSmartPDFLink* link = OpenFileForID(FileHandle);
  return link ? Trap([&] { return link->Doc()->ObjectCount(); }, 0) : 0;
}

std::string TTarnwick::DAGetObjectToString(TTarnwickID FileHandle, int32_t ObjectNumber) {
  TSmartPDFLink* link = OpenFileForID(FileHandle);
  if (!link) return {};
  return Trap(
      [&] {
        TPDFObject* object = link->Doc()->GetObject(ObjectNumber);
        // An object number that gives no object answers like an unknown handle, with an empty
        // string.
        return object ? object->Output() : std::string();
      },
      std::string());
}

std::u16string TTarnwick::DAGetInformation(TTarnwickID FileHandle, const std::u16string& Key) {
  TSmartPDFLink* link = OpenFileForID(FileHandle);
  if (!link) return {};
  return Trap([&] { return link->Doc()->GetInformation(folio::WideToAnsiLossy(Key)); }, std::u16string());
}

int32_t TTarnwick::DASetInformation(TTarnwickID FileHandle, const std::u16string& Key, const std::u16string& NewValue) {
  return Trap(
      [&]() -> int32_t {
        TSmartPDFLink* link = OpenFileForID(FileHandle);
        if (!link) return 0;
        // The key is narrowed exactly as in DAGetInformation, so a key set here is found again
        // there.
        const std::string key = folio::WideToAnsiLossy(Key);
        return Trap(
            [&] {
              link->Doc()->SetInformation(key, NewValue);
              // Marks the date as the caller's, which stops the saves and DAAppendFile from
              // replacing it with the current time. It is set only after the value is stored, and
              // the comparison is exact: "moddate" leaves the automatic date in force.
              if (key == "ModDate") link->Doc()->SetUserModDate(true);
              return 1;
            },
            0);
      },
      0);
}

int32_t TTarnwick::DARemoveUsageRights(TTarnwickID FileHandle) {
  TSmartPDFLink* link = OpenFileForID(FileHandle);
  return link ? Trap([&] { return link->Doc()->RemoveUsageRights() ? 1 : 0; }, 0) : 0;
}

// Whether any stream named an outside file is no failure: the answer is 1
// unless the work itself failed.
int32_t TTarnwick::DAEmbedFileStreams(TTarnwickID FileHandle, const std::u16string& RootPath) {
  TSmartPDFLink* link = OpenFileForID(FileHandle);
  return link ? Trap(
                    [&] {
                      link->Doc()->EmbedFileStreams(RootPath);
                      return 1;
                    },
                    0)
              : 0;
}

int32_t TTarnwick::DAGetFormFieldCount(TTarnwickID FileHandle) {
  return Trap(
      [&]() -> int32_t {
        TSmartPDFLink* link = OpenFileForID(FileHandle);
        if (!link || !link->Doc()->HasFields()) return 0;
        return Trap(
            [&] {
              std::vector<TPDFIndRef*> fields;
              std::unordered_set<int32_t> seen;
              // The same walk as in FieldAt, so this count is also the highest index that
              // DAGetFormFieldTitle and DAGetFormFieldValue accept.
              CollectFields(*link->Doc(), link->Doc()->FieldsArray(), 0, seen, fields);
              return static_cast<int32_t>(fields.size());
            },
            0);
      },
      0);
}

// An empty answer can mean an unknown handle, an index out of range or a field whose name is
// empty. DAGetFormFieldCount helps to tell these apart.
std::u16string TTarnwick::DAGetFormFieldTitle(TTarnwickID FileHandle, int32_t FieldIndex) {
  TSmartPDFLink* link = OpenFileForID(FileHandle);
  return link ? Trap([&] { return FieldText(*link->Doc(), FieldIndex, false); }, std::u16string()) : std::u16string();
}

// Uses the numbering of DAGetFormFieldTitle, so one index gives the name and the value of the same
// field as long as the form does not change in between.
std::u16string TTarnwick::DAGetFormFieldValue(TTarnwickID FileHandle, int32_t FieldIndex) {
  TSmartPDFLink* link = OpenFileForID(FileHandle);
  return link ? Trap([&] { return FieldText(*link->Doc(), FieldIndex, true); }, std::u16string()) : std::u16string();
}

// ----------------------------------------------------------------- pages

int32_t TTarnwick::DAGetPageCount(TTarnwickID FileHandle) {
  TSmartPDFLink* link = OpenFileForID(FileHandle);
  // The pages the tree holds, not the root's claim.
  return link ? Trap([&] { return link->Doc()->TreePageCount(); }, 0) : 0;
}

TTarnwickID TTarnwick::DAFindPage(TTarnwickID FileHandle, int32_t Page) {
  return Trap(
      [&]() -> TTarnwickID {
        TDAOpenFile* file = OpenFileEntry(FileHandle);
        if (!file) return 0;
        // The id stands for the page object and not for its position, so it still names the same
        // page after DAMovePage has changed the order. A page that is not found becomes 0 in
        // DAObjectID.
        return Trap([&] { return DAObjectID(*file, file->Link->Doc()->FindPage(Page)); }, 0);
      },
      0);
}

TTarnwickID TTarnwick::DANewPage(TTarnwickID FileHandle) {
  return Trap(
      [&]() -> TTarnwickID {
        TDAOpenFile* file = OpenFileEntry(FileHandle);
        if (!file) return 0;
        // The new page is recorded like a found one, so its id can be used at once, for example as
        // the destination of a captured page.
        return Trap([&] { return DAObjectID(*file, file->Link->Doc()->NewPage()); }, 0);
      },
      0);
}

int32_t TTarnwick::DANewPages(TTarnwickID FileHandle, int32_t PageCount) {
  TSmartPDFLink* link = OpenFileForID(FileHandle);
  if (!link) return 0;
  return Trap(
      [&] {
        link->Doc()->NewPages(PageCount);
        // The answer is the document's page count after the addition, not the number of pages
        // added. No ids are handed out for the new pages; DAFindPage supplies them.
        return link->Doc()->PageCount();
      },
      0);
}

int32_t TTarnwick::DAHidePage(TTarnwickID FileHandle, TTarnwickID PageRef) {
  TSmartPDFLink* link = OpenFileForID(FileHandle);
  TPDFIndRef* page = link ? DAPageForID(*link, PageRef) : nullptr;
  if (!page) return 0;
  return Trap(
      [&] {
        // The page's id is not forgotten here. Whether later calls accept it depends on what
        // IsPage says of the reference then.
        link->Doc()->HidePage(page);
        return 1;
      },
      0);
}

int32_t TTarnwick::DAMovePage(TTarnwickID FileHandle, TTarnwickID PageRef, TTarnwickID TargetPageRef, int32_t Options) {
  TSmartPDFLink* link = OpenFileForID(FileHandle);
  if (!link) return 0;
  TPDFIndRef* page = DAPageForID(*link, PageRef);
  // Both pages are looked up in the same file, so a page cannot be moved next to one of another
  // open file.
  TPDFIndRef* target = DAPageForID(*link, TargetPageRef);
  if (!page || !target) return 0;
  // Options is reduced to a yes or no: 0 passes true, and every other value passes false.
  return Trap([&] { return link->Doc()->MovePage(page, target, Options == 0) ? 1 : 0; }, 0);
}

double TTarnwick::DAGetPageWidth(TTarnwickID FileHandle, TTarnwickID PageRef) {
  TSmartPDFLink* link = OpenFileForID(FileHandle);
  TPDFIndRef* page = link ? DAPageForID(*link, PageRef) : nullptr;
  return page ? Trap([&] { return link->Doc()->GetPageWidth(page); }, 0.0) : 0.0;
}

double TTarnwick::DAGetPageHeight(TTarnwickID FileHandle, TTarnwickID PageRef) {
  TSmartPDFLink* link = OpenFileForID(FileHandle);
  TPDFIndRef* page = link ? DAPageForID(*link, PageRef) : nullptr;
  return page ? Trap([&] { return link->Doc()->GetPageHeight(page); }, 0.0) : 0.0;
}

int32_t TTarnwick::DASetPageSize(TTarnwickID FileHandle, TTarnwickID PageRef, double PntWidth, double PntHeight) {
  TSmartPDFLink* link = OpenFileForID(FileHandle);
  TPDFIndRef* page = link ? DAPageForID(*link, PageRef) : nullptr;
  if (!page) return 0;
  return Trap(
      [&] {
        link->Doc()->SetPageSize(page, PntWidth, PntHeight);
        return 1;
      },
      0);
}

int32_t TTarnwick::DAPageRotation(TTarnwickID FileHandle, TTarnwickID PageRef) {
  TSmartPDFLink* link = OpenFileForID(FileHandle);
  TPDFIndRef* page = link ? DAPageForID(*link, PageRef) : nullptr;
  return page ? Trap([&] { return link->Doc()->GetPageRotation(page); }, 0) : 0;
}

int32_t TTarnwick::DARotatePage(TTarnwickID FileHandle, TTarnwickID PageRef, int32_t Angle, int32_t Options) {
  // Refused before any lookup. Zero and negative quarter turns pass, since -90 % 90 is 0, while 45
  // leaves 45 and -45 leaves -45.
  if (Angle % 90 != 0) return 0;
  TSmartPDFLink* link = OpenFileForID(FileHandle);
  TPDFIndRef* page = link ? DAPageForID(*link, PageRef) : nullptr;
  return page ? Trap([&] { return link->Doc()->SetPageRotation(page, Angle, Options) ? 1 : 0; }, 0) : 0;
}

double TTarnwick::DAGetPageBox(TTarnwickID FileHandle, TTarnwickID PageRef, int32_t BoxIndex, int32_t Dimension) {
  return Trap(
      [&]() -> double {
        // Dimension is checked before the cast, so only 0 to 5 ever become a TPDFDimension. The
        // 0.0 given on refusal may also be a true coordinate; DAHasPageBox can be asked first
        // where the difference matters.
        if (!BoxIndexValid(BoxIndex) || Dimension < 0 || Dimension > 5) return 0.0;
        TSmartPDFLink* link = OpenFileForID(FileHandle);
        TPDFIndRef* page = link ? DAPageForID(*link, PageRef) : nullptr;
        if (!page) return 0.0;
        return Trap([&] { return link->Doc()->GetPageBox(page, BoxIndex, static_cast<TPDFDimension>(Dimension)); },
                    0.0);
      },
      0.0);
}

int32_t TTarnwick::DAHasPageBox(TTarnwickID FileHandle, TTarnwickID PageRef, int32_t BoxIndex) {
  return Trap(
      [&]() -> int32_t {
        if (!BoxIndexValid(BoxIndex)) return 0;
        TSmartPDFLink* link = OpenFileForID(FileHandle);
        TPDFIndRef* page = link ? DAPageForID(*link, PageRef) : nullptr;
        // A missing box and a page id that does not resolve both answer 0.
        return page ? Trap([&] { return link->Doc()->HasPageBox(page, BoxIndex) ? 1 : 0; }, 0) : 0;
      },
      0);
}

int32_t TTarnwick::DASetPageBox(TTarnwickID FileHandle, TTarnwickID PageRef, int32_t BoxIndex, double X1, double Y1,
                                double X2, double Y2) {
  return Trap(
      [&]() -> int32_t {
        if (!BoxIndexValid(BoxIndex)) return 0;
        TSmartPDFLink* link = OpenFileForID(FileHandle);
        TPDFIndRef* page = link ? DAPageForID(*link, PageRef) : nullptr;
        if (!page) return 0;
        return Trap(
            [&] {
              link->Doc()->SetPageBox(page, BoxIndex, X1, Y1, X2, Y2);
              return 1;
            },
            0);
      },
      0);
}

std::string TTarnwick::DAGetPageContentToString(TTarnwickID FileHandle, TTarnwickID PageRef) {
  TSmartPDFLink* link = OpenFileForID(FileHandle);
  TPDFIndRef* page = link ? DAPageForID(*link, PageRef) : nullptr;
  return page ? Trap([&] { return link->Doc()->GetPageContents(page); }, std::string()) : std::string();
}

int32_t TTarnwick::DAGetAnnotationCount(TTarnwickID FileHandle, TTarnwickID PageRef) {
  TSmartPDFLink* link = OpenFileForID(FileHandle);
  TPDFIndRef* page = link ? DAPageForID(*link, PageRef) : nullptr;
  return page ? Trap([&] { return link->Doc()->GetAnnotationCount(page); }, 0) : 0;
}

// -------------------------------------------------------- captured pages

TTarnwickID TTarnwick::DACapturePage(TTarnwickID FileHandle, TTarnwickID PageRef) {
  return DACapturePageEx(FileHandle, PageRef, 0);
}

TTarnwickID TTarnwick::DACapturePageEx(TTarnwickID FileHandle, TTarnwickID PageRef, int32_t Options) {
  return Trap(
      [&]() -> TTarnwickID {
        TDAOpenFile* file = OpenFileEntry(FileHandle);
        TPDFIndRef* page = file ? DAPageForID(*file->Link, PageRef) : nullptr;
        if (!page) return 0;
        return Trap(
            [&] {
              TPDFIndRef* capture = file->Link->Doc()->CapturePage(page, Options);
              // A capture is recorded twice, for different ends: Captures lets DACaptureForID
              // recognise it, and the entry made in Handed by DAObjectID lets CloseOpenFile forget
              // its id. A failed capture enters neither and gives 0.
              if (capture) file->Captures.insert(capture);
              return DAObjectID(*file, capture);
            },
            0);
      },
      0);
}

// Does the lookups that both ways of drawing a capture share. Draw runs only when the file, the
// destination and the capture have all been resolved, and all three belong to the same file.
int32_t TTarnwick::DADrawCapture(
    TTarnwickID FileHandle, TTarnwickID DACaptureID, TTarnwickID DestPageRef,
    const std::function<void(TSmartPDFLink&, TPDFIndRef* Dest, TPDFIndRef* Capture)>& Draw) {
  return Trap(
      [&] {
        TDAOpenFile* file = OpenFileEntry(FileHandle);
        if (!file) return 0;
        TPDFIndRef* dest = DAPageForID(*file->Link, DestPageRef);
        // The capture is looked up only once the destination is known, so the single null test
        // below covers both.
        TPDFIndRef* capture = dest ? DACaptureForID(*file, DACaptureID) : nullptr;
        if (!capture) return 0;
        // Draw returns nothing, so 1 means that it ran to its end.
        Draw(*file->Link, dest, capture);
        return 1;
      },
      0);
}

int32_t TTarnwick::DADrawCapturedPage(TTarnwickID FileHandle, TTarnwickID DACaptureID, TTarnwickID DestPageRef,
                                      double PntLeft, double PntBottom, double PntWidth, double PntHeight) {
  // The coordinates are captured by reference, which holds because the callback runs before
  // DADrawCapture returns. It must not be stored for later.
  return DADrawCapture(FileHandle, DACaptureID, DestPageRef,
                       [&](TSmartPDFLink& Link, TPDFIndRef* Dest, TPDFIndRef* Capture) {
                         Link.Doc()->DrawCapturedPage(Dest, Capture, PntLeft, PntBottom, PntWidth, PntHeight);
                       });
}

int32_t TTarnwick::DADrawRotatedCapturedPage(TTarnwickID FileHandle, TTarnwickID DACaptureID, TTarnwickID DestPageRef,
                                             double PntLeft, double PntBottom, double PntWidth, double PntHeight,
                                             double Angle) {
  return DADrawCapture(
      FileHandle, DACaptureID, DestPageRef, [&](TSmartPDFLink& Link, TPDFIndRef* Dest, TPDFIndRef* Capture) {
        Link.Doc()->DrawRotatedCapturedPage(Dest, Capture, PntLeft, PntBottom, PntWidth, PntHeight, Angle);
      });
}

// ------------------------------------------------ rendering and text

int32_t TTarnwick::DARenderPageToStream(TTarnwickID FileHandle, TTarnwickID PageRef, int32_t Options, double DPI,
                                        folio::TStream& Target) {
  return Trap(
      [&]() -> int32_t {
        // Cleared first so that a reason left by an earlier call is not taken for this one's. A
        // page id that does not resolve therefore gives 0 with an empty reason.
        FLastRenderError.clear();
        TDAOpenFile* file = OpenFileEntry(FileHandle);
        TPDFIndRef* page = file ? DAPageForID(*file->Link, PageRef) : nullptr;
        if (!page) return 0;
        TRenderSettings settings;
        if (!ScaledRenderSettings(DPI, Options, settings)) return 0;
        // A failed render answers 0 with its reason, never a success.
        return Trap(
            [&] {
              TSmartPDFDocument& doc = *file->Link->Doc();
              // The bytes carry the document with the box chosen by FRenderCropType in place. An
              // empty result is accepted for type 2 alone, and the renderer is then given the
              // empty string.
              std::string bytes = SmartDocumentBytesWithBox(doc, page, FRenderCropType);
              // Another box than the crop box that cannot be put in its place
              // fails: the crop box drawn instead would be the wrong picture.
              if (bytes.empty() && FRenderCropType != 2) {
                FLastRenderError = "The page box to render cannot be set";
                return 0;
              }
              return RenderSmartPageToStream(doc, page, settings, Target, FLastRenderError, file->Password,
                                             std::move(bytes))
                         ? 1
                         : 0;
            },
            0);
      },
      0);
}

std::string TTarnwick::DARenderPageToString(TTarnwickID FileHandle, TTarnwickID PageRef, int32_t Options, double DPI) {
  return Trap(
      [&]() -> std::string {
        folio::TMemoryStream stream;
        // Whatever a failed render had already written is dropped with the local stream, so the
        // caller gets an empty string and not part of a picture. The reason stays in
        // FLastRenderError.
        if (!DARenderPageToStream(FileHandle, PageRef, Options, DPI, stream)) return {};
        return stream.TakeDataString();
      },
      std::string());
}

int32_t TTarnwick::DARenderPageToFile(TTarnwickID FileHandle, TTarnwickID PageRef, int32_t Options, double DPI,
                                      const std::u16string& FileName) {
  return Trap(
      [&]() -> int32_t {
        TDAOpenFile* file = OpenFileEntry(FileHandle);
        // The ids are tested here although DARenderPageToStream tests them again, so that a wrong
        // id is turned away before RenderToFile deals with the output file.
        if (!file || !DAPageForID(*file->Link, PageRef)) return 0;
        return RenderToFile(FileName, [&](folio::TStream& Target) {
          return DARenderPageToStream(FileHandle, PageRef, Options, DPI, Target) != 0;
        });
      },
      0);
}

int32_t TTarnwick::DARenderPageToDC(TTarnwickID FileHandle, TTarnwickID PageRef, double DPI, intptr_t DC) {
  return Trap(
      [&]() -> int32_t {
        FLastRenderError.clear();
        TDAOpenFile* file = OpenFileEntry(FileHandle);
        TPDFIndRef* page = file ? DAPageForID(*file->Link, PageRef) : nullptr;
        if (!page) return 0;
        TRenderSettings settings;
        metafile::TCanvasDC dc = 0;
        // Drawing to a device takes no format from the caller, so the settings are always made for
        // roBMP. Both the settings and the handle must be good before anything is drawn.
        if (!ScaledRenderSettings(DPI, roBMP, settings) || !CanvasHandle(DC, dc)) return 0;
        TSmartPDFDocument& doc = *file->Link->Doc();
        return Trap(
            [&] {
              // FUseCairo chooses the renderer. The two branches differ only in the library name
              // or GDI+ settings they pass; the offsets and the erase flag are the same for both.
              // Of the settings made above, only the DPI is used.
              const bool drawn =
                  FUseCairo ? RenderSmartPageToCairoDC(doc, page, settings.DPI, FCairoFileName, dc, FLastRenderError,
                                                       FRenderDCOffsetX, FRenderDCOffsetY, FRenderDCErasePage)
                            : RenderSmartPageToDC(doc, page, settings.DPI, FGDIPlusSettings, dc, FLastRenderError,
                                                  FRenderDCOffsetX, FRenderDCOffsetY, FRenderDCErasePage);
              return drawn ? 1 : 0;
            },
            0);
      },
      0);
}

std::u16string TTarnwick::DAExtractPageText(TTarnwickID FileHandle, TTarnwickID PageRef, int32_t Options) {
  return Trap(
      [&]() -> std::u16string {
        FLastRenderError.clear();
        TDAOpenFile* file = OpenFileEntry(FileHandle);
        TPDFIndRef* page = file ? DAPageForID(*file->Link, PageRef) : nullptr;
        if (!page) return {};
        return Trap(
            [&] {
              // Options applies to this call, while FDATextExtractOptions is kept in the facade
              // between calls. A page without text and a failure can both give an empty string;
              // FLastRenderError is where a reason would be found.
              return ExtractSmartPageText(*file->Link->Doc(), page, Options, FDATextExtractOptions, file->Password, {},
                                          FLastRenderError);
            },
            std::u16string());
      },
      std::u16string());
}

// ------------------------------------------------------------ image lists

TTarnwickID TTarnwick::DAGetPageImageList(TTarnwickID FileHandle, TTarnwickID PageRef) {
  return Trap(
      [&]() -> TTarnwickID {
        FLastRenderError.clear();
        TDAOpenFile* file = OpenFileEntry(FileHandle);
        TPDFIndRef* page = file ? DAPageForID(*file->Link, PageRef) : nullptr;
        if (!page) return 0;
        TPDFImageList* list = Trap([&] { return file->Link->Doc()->GetPageImages(page, FLastRenderError); },
                                   static_cast<TPDFImageList*>(nullptr));
        // No list gives id 0. A list that is handed out remains usable until DAReleaseImageList or
        // the closing of the file.
        return DAObjectID(*file, list);
      },
      0);
}

int32_t TTarnwick::DAGetImageListCount(TTarnwickID FileHandle, TTarnwickID ImageListID) {
  return Trap(
      [&]() -> int32_t {
        TSmartPDFLink* link = OpenFileForID(FileHandle);
        TPDFImageList* list = link ? DAImageListForID(*link, ImageListID) : nullptr;
        return list ? link->Doc()->GetImageListCount(list) : 0;
      },
      0);
}

int32_t TTarnwick::DAGetImageIntProperty(TTarnwickID FileHandle, TTarnwickID ImageListID, int32_t ImageIndex,
                                         int32_t PropertyID) {
  return Trap(
      [&]() -> int32_t {
        TSmartPDFLink* link = OpenFileForID(FileHandle);
        TPDFImageList* list = link ? DAImageListForID(*link, ImageListID) : nullptr;
        // Only the file and the list are checked here; ImageIndex and PropertyID go to the
        // document as they are.
        return list ? link->Doc()->GetImageIntProperty(list, ImageIndex, PropertyID) : 0;
      },
      0);
}

double TTarnwick::DAGetImageDblProperty(TTarnwickID FileHandle, TTarnwickID ImageListID, int32_t ImageIndex,
                                        int32_t PropertyID) {
  return Trap(
      [&]() -> double {
        TSmartPDFLink* link = OpenFileForID(FileHandle);
        TPDFImageList* list = link ? DAImageListForID(*link, ImageListID) : nullptr;
        return list ? link->Doc()->GetImageDblProperty(list, ImageIndex, PropertyID) : 0.0;
      },
      0.0);
}

std::string TTarnwick::DAGetImageDataToString(TTarnwickID FileHandle, TTarnwickID ImageListID, int32_t ImageIndex) {
  return Trap(
      [&]() -> std::string {
        TSmartPDFLink* link = OpenFileForID(FileHandle);
        TPDFImageList* list = link ? DAImageListForID(*link, ImageListID) : nullptr;
        // The string carries raw bytes and may hold zeros, so its size gives the length, not a
        // terminator.
        return list ? link->Doc()->GetImageData(list, ImageIndex) : std::string();
      },
      std::string());
}

int32_t TTarnwick::DASaveImageDataToFile(TTarnwickID FileHandle, TTarnwickID ImageListID, int32_t ImageIndex,
                                         const std::u16string& ImageFileName) {
  return Trap(
      [&]() -> int32_t {
        // The image passes through memory as a whole before it is written.
        return SaveDataToFile(DAGetImageDataToString(FileHandle, ImageListID, ImageIndex), ImageFileName);
      },
      0);
}

int32_t TTarnwick::DAReleaseImageList(TTarnwickID FileHandle, TTarnwickID ImageListID) {
  return Trap(
      [&]() -> int32_t {
        TDAOpenFile* file = OpenFileEntry(FileHandle);
        TPDFImageList* list = file ? DAImageListForID(*file->Link, ImageListID) : nullptr;
        if (!list) return 0;
        // The id dies with the list, so that it never names freed memory.
        ForgetObject(list);
        // Must come before the release: CloseOpenFile would otherwise pass the address of a freed
        // list to ForgetObject, and a later object placed at that address would look as if it had
        // been handed out.
        file->Handed.erase(list);
        return file->Link->Doc()->ReleaseImageList(list) ? 1 : 0;
      },
      0);
}

}  // namespace folio::pdf
