#include "pdf/direct/FileMerge.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pdf/core/Buffer.h"
#include "pdf/core/StringUtils.h"
#include "pdf/direct/FileEncryption.h"
#include "pdf/direct/ObjectCopy.h"
#include "pdf/direct/SmartDocument.h"
#include "platform/AtomicFile.h"
#include "platform/Files.h"
#include "platform/WideFileStream.h"

namespace folio::pdf {

namespace {

std::unique_ptr<folio::TWideFileStream> OpenInput(const std::u16string& FileName) {
  try {
    return std::make_unique<folio::TWideFileStream>(FileName, folio::fmOpenRead | folio::fmShareDenyWrite);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Opens the all-or-nothing output: never over an input (on Linux unlinking
// an open file succeeds, and the only copy would go) nor over a folder.
TFileMergeResult OpenOutput(folio::TAtomicFileWriter& Output, const std::u16string& OutputFileName,
                            const std::vector<std::u16string>& Inputs) {
  const std::string outputName = WidePathToNative(OutputFileName);
  std::vector<std::string> inputNames;
  for (const std::u16string& input : Inputs) {
    inputNames.push_back(WidePathToNative(input));
    if (NativeSameFile(inputNames.back(), outputName)) return TFileMergeResult::fmOutputNotReplaced;
  }
  if (NativeDirectoryExists(outputName)) return TFileMergeResult::fmOutputNotReplaced;
  return Output.Open(outputName, inputNames) ? TFileMergeResult::fmDone : TFileMergeResult::fmWriteFailed;
}

void Report(const TFileMergeProgress& Progress, int32_t Position) {
  if (Progress.Report) Progress.Report(Position);
}

void Phase(const TFileMergeProgress& Progress, double Scale, int32_t Offset) {
  if (Progress.Phase) Progress.Phase(Scale, Offset);
}

void Piece(const TFileMergeProgress& Progress, int32_t Number, int32_t Count) {
  if (Progress.Piece) Progress.Piece(Number, Count);
}

// The greater of two header versions, at least 1.4.
std::string MergedVersion(const std::string& A, const std::string& B) {
  const std::string first = RaisedVersion(A, "1.4");
  return RaisedVersion(B, first);
}

// A file a merge can take: unencrypted, readable, with a catalog and a page-tree root.
struct TMergeInput {
  explicit TMergeInput(folio::TStream& Stream) : Reader(Stream) {
    if (Reader.ErrorCode() != TSmartPDFErrorCode::ecNone) return;
    Info = std::make_unique<TSmartPDFInfo>(Reader, std::string(), false);
    Doc = std::make_unique<TSmartPDFDocument>(Reader);
    Doc->SetSmartInfo(Info.get());
  }
  bool Encrypted() const { return Reader.IsEncrypted() || (Info && Info->SecurityInfo(0) != "0"); }
  bool Sound() const {
    return Doc && Doc->RootDict() && Doc->RootRef() && Doc->PagesDict() && Doc->PagesRef() && Doc->ObjectCount() > 0 &&
           Doc->PageTreeIsSound();
  }

  TSmartPDFReader Reader;
  std::unique_ptr<TSmartPDFInfo> Info;
  std::unique_ptr<TSmartPDFDocument> Doc;
};

// Writes Doc's objects, each under its new number with every reference
// renumbered alike; false at an object the file holds but that cannot be
// read (see CopySmartObjects).
bool CopyDocumentObjects(TSmartPDFDocument& Doc, TSmartPDFWriter& Writer, const TObjectRenumbering& Numbers,
                         const std::function<void(int32_t)>& Progress) {
  TSmartObjectCopy copy;
  copy.Source = [&](int32_t ObjNum, TPDFStructure& Scratch) { return Doc.GetObject(ObjNum, &Scratch); };
  copy.GenNum = [&](int32_t ObjNum) { return Doc.GetGenNum(ObjNum); };
  if (!Numbers.IsIdentity()) copy.Transform = [&Numbers](TPDFObject* Obj, int32_t, int32_t) { Numbers.Apply(Obj); };
  copy.Progress = Progress;
  copy.Renumbering = Numbers;
  copy.Count = Doc.ObjectCount();
  copy.Reader = &Doc.Reader();
  return CopySmartObjects(Writer, Doc.ObjectNumbers(), copy);
}

// Hangs Second's page tree under First's root: First's references to
// Second are renumbered with Second's objects, Second's to First lowered
// by the offset.
void GraftPages(TSmartPDFDocument& First, TSmartPDFDocument& Second, const TObjectRenumbering& Numbers) {
  Second.FixPages();
  const TPDFIndRef& root = *First.PagesRef();
  Second.SetPagesParent(Numbers.Lowered(root.ObjNum), First.Reader().CopiedGenNum(root.ObjNum, root.GenNum));
}

// The numbers of a file (Numbers, ascending) merged after objects that
// take the numbers in Taken, the highest below Offset, of a first file
// whose reader is First: moved up by Offset where that stays within the
// highest number a table holds, else onto the lowest numbers neither taken
// nor named by the first file. Taken gains the numbers given.
TObjectRenumbering NumbersAfter(int64_t Offset, const std::vector<int32_t>& Numbers, TPagedFlagSet& Taken,
                                const TSmartPDFReader& First) {
  if (Numbers.empty() || Numbers.back() + Offset <= TObjectRenumbering::kMaxObjectNumber) {
    for (const int32_t number : Numbers) Taken.Insert(static_cast<uint32_t>(number + Offset));
    return TObjectRenumbering(Offset);
  }
  return TObjectRenumbering::Compact(Offset, Numbers, Taken, [&First](int32_t Number) { return First.Names(Number); });
}

TPagedFlagSet NumbersTaken(const TSmartPDFDocument& Doc) {
  TPagedFlagSet taken;
  for (const int32_t number : Doc.ObjectNumbers()) taken.Insert(static_cast<uint32_t>(number));
  return taken;
}

std::string PagesText(int32_t Count) {
  return "File merged successfully, " + std::to_string(Count) + " page" + (Count == 1 ? "" : "s");
}

// A new empty file of mode 0600 in Folder, made exclusively, never through
// a link; its name, or nothing when none could be made.
std::optional<std::u16string> ReserveTemporaryFile(const std::u16string& Folder, std::string_view Stem) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::u16string name = Folder + AsciiToWideString(std::string(Stem) + GenerateUniqueID() + ".dat");
    const int handle =
        ::open(WidePathToNative(name).c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (handle >= 0) {
      ::close(handle);
      return name;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// ------------------------------------------------------------ two inputs

TFileMergeResult MergePDFStreams(folio::TStream& First, folio::TStream& Second, folio::TStream& Output,
                                 const TFileMergeProgress& Progress) {
  TMergeInput a(First);
  TMergeInput b(Second);
  if (a.Encrypted() || b.Encrypted()) return TFileMergeResult::fmEncrypted;
  if (!a.Sound() || !b.Sound()) return TFileMergeResult::fmBadStructure;
  a.Reader.FixTrailer();
  b.Reader.FixTrailer();
  TSmartPDFDocument& docA = *a.Doc;
  TSmartPDFDocument& docB = *b.Doc;
  if (!NamesCatalog(a.Reader.TrailerDict(), [&](int32_t ObjNum) { return docA.GetObject(ObjNum); })) {
    return TFileMergeResult::fmBadStructure;
  }
  TSmartPDFWriter writer(Output);
  writer.New(MergedVersion(a.Reader.Version(), b.Reader.Version()));
  docA.AddAcroForm();
  TPagedFlagSet taken = NumbersTaken(docA);
  const TObjectRenumbering numbers = NumbersAfter(docA.ObjectCount(), docB.ObjectNumbers(), taken, a.Reader);
  // The joined tree counts the pages it holds, whatever the inputs' counts said.
  docA.RecountPages();
  const int32_t pagesB = docB.RecountPages();
  GraftPages(docA, docB, numbers);
  const TPDFIndRef& rootB = *docB.PagesRef();
  docA.AddPages(numbers.Of(rootB.ObjNum), b.Reader.CopiedGenNum(rootB.ObjNum, rootB.GenNum), pagesB);
  if (docB.HasFields()) {
    docA.AddFields(docB.FieldsArray(), docB.COArray(), numbers, docB.FormNeedAppearances());
    // The joined fields name their fonts in the form's resources: without
    // them a viewer cannot draw the later file's field values as they were.
    docA.AddFieldFonts(docB.AcroFormFonts(), numbers);
  }
  if (docB.HasOutline()) {
    if (docA.HasOutline()) {
      docA.AppendOutline(docB, numbers);
    } else {
      docA.SetOutline(docB.GetOutlineRef(), numbers);
    }
  }
  const auto report = [&](int32_t Position) { Report(Progress, Position); };
  Phase(Progress, 0.75, 0);
  // A file whose objects cannot all be read is refused, as a damaged one.
  if (!CopyDocumentObjects(docA, writer, {}, report)) return TFileMergeResult::fmBadStructure;
  Report(Progress, 100);
  Phase(Progress, 0.25, 75);
  if (!CopyDocumentObjects(docB, writer, numbers, report)) return TFileMergeResult::fmBadStructure;
  Report(Progress, 100);
  EndSmartCopy(writer, a.Reader);
  return TFileMergeResult::fmDone;
}

TFileMergeResult MergePDFFiles(const std::u16string& FirstFileName, const std::u16string& SecondFileName,
                               const std::u16string& OutputFileName, const TFileMergeProgress& Progress) {
  const auto first = OpenInput(FirstFileName);
  const auto second = first ? OpenInput(SecondFileName) : nullptr;
  if (!first || !second) return TFileMergeResult::fmInputUnreadable;
  folio::TAtomicFileWriter output;
  if (const TFileMergeResult opened = OpenOutput(output, OutputFileName, {FirstFileName, SecondFileName});
      opened != TFileMergeResult::fmDone) {
    return opened;
  }
  TFileMergeResult result = TFileMergeResult::fmWriteFailed;
  try {
    result = MergePDFStreams(*first, *second, output.Stream(), Progress);
  } catch (const std::exception&) {
    result = TFileMergeResult::fmWriteFailed;
  }
  // A refused merge leaves no file behind, not even an empty one.
  if (result != TFileMergeResult::fmDone) return result;
  return output.Commit() ? TFileMergeResult::fmDone : TFileMergeResult::fmWriteFailed;
}

bool CopyWholeFile(const std::u16string& Source, const std::u16string& Destination) {
  if (!WideFileExists(Source)) return false;
  const auto input = OpenInput(Source);
  if (!input) return false;
  try {
    const std::string sourceName = WidePathToNative(Source);
    if (NativeSameFile(sourceName, WidePathToNative(Destination))) return false;
    return folio::WriteFileAtomically(
        WidePathToNative(Destination),
        [&](folio::TStream& Out) {
          std::string buffer(1 << 16, '\0');
          int64_t copied = 0;
          for (int64_t got; (got = input->Read(buffer.data(), static_cast<int64_t>(buffer.size()))) > 0;) {
            Out.WriteBuffer(buffer.data(), got);
            copied += got;
          }
          return copied == input->GetSize();
        },
        {sourceName});
  } catch (const std::exception&) {
    return false;
  }
}

// ---------------------------------------------------------------- lists

TFileMergeResult MergePDFFileList(const std::vector<std::u16string>& FileNames, const std::u16string& OutputFileName,
                                  const std::u16string& TempFolder, const TFileMergeProgress& Progress,
                                  int32_t& Merged) {
  Merged = 0;
  if (FileNames.empty()) return TFileMergeResult::fmNothingToMerge;
  const auto done = [&] {
    Piece(Progress, 1, 1);
    Phase(Progress, 1.0, 0);
    Report(Progress, 100);
  };
  if (FileNames.size() == 1) {
    if (!CopyWholeFile(FileNames[0], OutputFileName)) return TFileMergeResult::fmNothingToMerge;
    Merged = 1;
    done();
    return TFileMergeResult::fmDone;
  }
  // The second name is made first.
  const std::optional<std::u16string> second = ReserveTemporaryFile(TempFolder, "TarnwickMergeTemp2");
  const std::optional<std::u16string> first =
      second ? ReserveTemporaryFile(TempFolder, "TarnwickMergeTemp1") : std::nullopt;
  if (!first || !second) {
    if (second) WideDeleteFile(*second);
    return TFileMergeResult::fmNothingToMerge;
  }
  const auto count = static_cast<int32_t>(FileNames.size());
  Piece(Progress, 1, count - 1);
  // Each step merges what was merged so far with the next name; the two
  // files take turns as input and output.
  std::u16string merged = *first;
  std::u16string spare = *second;
  TFileMergeResult result = MergePDFFiles(FileNames[0], FileNames[1], merged, Progress);
  for (int32_t k = 3; k <= count && result == TFileMergeResult::fmDone; ++k) {
    Piece(Progress, k - 1, count - 1);
    result = MergePDFFiles(merged, FileNames[static_cast<size_t>(k - 1)], spare, Progress);
    if (result == TFileMergeResult::fmDone) std::swap(merged, spare);
  }
  if (result == TFileMergeResult::fmDone && !CopyWholeFile(merged, OutputFileName)) {
    result = TFileMergeResult::fmWriteFailed;
  }
  WideDeleteFile(*first);
  WideDeleteFile(*second);
  // Only a written output counts as files merged.
  if (result == TFileMergeResult::fmDone) Merged = count;
  done();
  return result;
}

namespace {

// What the one-pass merge records of each usable file while examining it.
struct TPDFMergeData {
  int32_t FileNameIndex = 0;
  int32_t ObjectCount = 0;
  // The numbers of its objects, ascending.
  std::vector<int32_t> Numbers;
  int32_t PagesRefObjNum = 0;
  int32_t PagesRefGenNum = 0;
  int32_t PageCount = 0;
  std::string FieldsArray;
  std::string FieldsCOArray;
  bool FormNeedAppearances = false;
  std::string AcroFormFonts;
  std::string Version;
};

// The status line of one file; Data filled when it is usable.
std::string ExamineFile(const std::u16string& FileName, bool FirstUsable, std::optional<TPDFMergeData>& Data) {
  Data.reset();
  if (!WideFileExists(FileName)) return "File does not exist";
  try {
    const auto stream = OpenInput(FileName);
    if (!stream) return "File could not be opened";
    TMergeInput input(*stream);
    if (input.Encrypted() || input.Reader.ErrorCode() != TSmartPDFErrorCode::ecNone) {
      return "File is encrypted or may be corrupt";
    }
    if (!input.Sound()) return "File is corrupt";
    TSmartPDFDocument& doc = *input.Doc;
    if (FirstUsable) doc.AddAcroForm();
    TPDFMergeData data;
    data.ObjectCount = doc.ObjectCount();
    data.Numbers = doc.ObjectNumbers();
    data.PagesRefObjNum = doc.PagesRef()->ObjNum;
    data.PagesRefGenNum = doc.Reader().CopiedGenNum(doc.PagesRef()->ObjNum, doc.PagesRef()->GenNum);
    data.PageCount = doc.RecountPages();
    data.Version = input.Reader.Version();
    if (doc.HasFields()) {
      if (const TPDFArray* fields = doc.FieldsArray()) data.FieldsArray = fields->Output();
      if (const TPDFArray* order = doc.COArray()) data.FieldsCOArray = order->Output();
      data.FormNeedAppearances = doc.FormNeedAppearances();
      if (const TPDFDictionary* fonts = doc.AcroFormFonts()) data.AcroFormFonts = fonts->Output();
    }
    Data = std::move(data);
    return PagesText(Data->PageCount);
  } catch (const std::exception&) {
    return "File could not be opened";
  }
}

// The one-name list: a file that exists is copied whatever it holds, its
// page count read when it is plain and sound; a missing one adds no line.
TFileMergeResult CopySingleFile(const std::u16string& FileName, const std::u16string& OutputFileName,
                                std::vector<std::string>& Status, int32_t& Merged) {
  if (!WideFileExists(FileName)) return TFileMergeResult::fmNothingToMerge;
  int32_t pages = 0;
  try {
    if (const auto stream = OpenInput(FileName)) {
      TMergeInput input(*stream);
      if (!input.Encrypted() && input.Doc && input.Doc->ObjectCount() > 0) pages = input.Doc->RecountPages();
    }
  } catch (const std::exception&) {
    pages = 0;
  }
  if (!CopyWholeFile(FileName, OutputFileName)) {
    Status.push_back("File does not exist");
    return TFileMergeResult::fmWriteFailed;
  }
  Status.push_back(PagesText(pages));
  Merged = 1;
  return TFileMergeResult::fmDone;
}

// Writes the merge of the usable files into a new output, all or nothing.
// Corrupt receives the places in Usable of the files whose copy an object
// that cannot be read would leave without something it refers to (see
// CopySmartObjects): every file is still copied, so that one pass finds
// them all, but the output is not kept then.
TFileMergeResult WriteListMerge(const std::vector<std::u16string>& FileNames, const std::vector<TPDFMergeData>& Usable,
                                const std::u16string& OutputFileName, const TFileMergeProgress& Progress,
                                std::vector<size_t>& Corrupt) {
  Corrupt.clear();
  folio::TAtomicFileWriter output;
  if (const TFileMergeResult opened = OpenOutput(output, OutputFileName, FileNames);
      opened != TFileMergeResult::fmDone) {
    return opened;
  }
  const auto nameOf = [&](const TPDFMergeData& Data) { return FileNames[static_cast<size_t>(Data.FileNameIndex)]; };
  try {
    const auto stream = OpenInput(nameOf(Usable[0]));
    if (!stream) return TFileMergeResult::fmWriteFailed;
    TMergeInput first(*stream);
    if (first.Encrypted() || !first.Sound()) return TFileMergeResult::fmWriteFailed;
    TSmartPDFDocument& doc = *first.Doc;
    first.Reader.FixTrailer();
    if (!NamesCatalog(first.Reader.TrailerDict(), [&](int32_t ObjNum) { return doc.GetObject(ObjNum); })) {
      return TFileMergeResult::fmWriteFailed;
    }
    TSmartPDFWriter writer(output.Stream());
    std::string version = "1.4";
    for (const TPDFMergeData& data : Usable) version = MergedVersion(version, data.Version);
    doc.AddAcroForm();
    doc.RecountPages();
    // Each later file's numbers follow the object counts before it.
    TPagedFlagSet taken = NumbersTaken(doc);
    std::vector<TObjectRenumbering> numbers(Usable.size());
    int64_t offset = doc.ObjectCount();
    TPDFStructure scratch;
    for (size_t i = 1; i < Usable.size(); ++i) {
      const TPDFMergeData& data = Usable[i];
      numbers[i] = NumbersAfter(offset, data.Numbers, taken, first.Reader);
      doc.AddPages(numbers[i].Of(data.PagesRefObjNum), data.PagesRefGenNum, data.PageCount);
      const auto* fields = dynamic_cast<const TPDFArray*>(scratch.Decode(data.FieldsArray));
      const auto* order = dynamic_cast<const TPDFArray*>(scratch.Decode(data.FieldsCOArray));
      if (fields) doc.AddFields(fields, order, numbers[i], data.FormNeedAppearances);
      doc.AddFieldFonts(dynamic_cast<const TPDFDictionary*>(scratch.Decode(data.AcroFormFonts)), numbers[i]);
      offset += data.ObjectCount;
    }
    writer.New(version);
    if (!CopyDocumentObjects(doc, writer, {}, {})) Corrupt.push_back(0);
    Phase(Progress, 1.0, 0);
    for (size_t i = 1; i < Usable.size(); ++i) {
      const TPDFMergeData& data = Usable[i];
      Piece(Progress, static_cast<int32_t>(i), static_cast<int32_t>(Usable.size()) - 1);
      const auto later = OpenInput(nameOf(data));
      if (!later) return TFileMergeResult::fmWriteFailed;
      TMergeInput input(*later);
      // A file that changed since it was examined would break the numbering.
      if (input.Encrypted() || !input.Sound() || input.Doc->ObjectCount() != data.ObjectCount ||
          input.Doc->ObjectNumbers() != data.Numbers) {
        return TFileMergeResult::fmWriteFailed;
      }
      input.Doc->RecountPages();
      GraftPages(doc, *input.Doc, numbers[i]);
      if (!CopyDocumentObjects(*input.Doc, writer, numbers[i], [&](int32_t Position) { Report(Progress, Position); })) {
        Corrupt.push_back(i);
      }
    }
    if (!Corrupt.empty()) return TFileMergeResult::fmDone;
    EndSmartCopy(writer, first.Reader);
  } catch (const std::exception&) {
    return TFileMergeResult::fmWriteFailed;
  }
  return output.Commit() ? TFileMergeResult::fmDone : TFileMergeResult::fmWriteFailed;
}

// The line of a file that could be merged but is not in a written output.
constexpr const char* kNotMerged = "File could not be merged";

}  // namespace

TFileMergeResult MergePDFFileListFast(const std::vector<std::u16string>& FileNames,
                                      const std::u16string& OutputFileName, const TFileMergeProgress& Progress,
                                      std::vector<std::string>& Status, int32_t& Merged) {
  Status.clear();
  Merged = 0;
  if (FileNames.size() == 1) return CopySingleFile(FileNames[0], OutputFileName, Status, Merged);
  std::vector<TPDFMergeData> usable;
  for (size_t i = 0; i < FileNames.size(); ++i) {
    std::optional<TPDFMergeData> data;
    Status.push_back(ExamineFile(FileNames[i], usable.empty(), data));
    if (!data) continue;
    data->FileNameIndex = static_cast<int32_t>(i);
    usable.push_back(std::move(*data));
  }
  // A file whose objects cannot all be copied is left out as corrupt, and
  // the others merged again: the first pass finds every such file, so a
  // list is written at most twice.
  TFileMergeResult result = TFileMergeResult::fmNothingToMerge;
  for (std::vector<size_t> corrupt; usable.size() >= 2;) {
    result = WriteListMerge(FileNames, usable, OutputFileName, Progress, corrupt);
    if (result != TFileMergeResult::fmDone || corrupt.empty()) break;
    for (auto place = corrupt.rbegin(); place != corrupt.rend(); ++place) {
      Status[static_cast<size_t>(usable[*place].FileNameIndex)] = "File is corrupt";
      usable.erase(usable.begin() + static_cast<std::ptrdiff_t>(*place));
    }
    result = TFileMergeResult::fmNothingToMerge;
  }
  Piece(Progress, 1, 1);
  if (result != TFileMergeResult::fmDone) {
    // No line says a file was merged into an output that was not written.
    for (const TPDFMergeData& data : usable) Status[static_cast<size_t>(data.FileNameIndex)] = kNotMerged;
    return result;
  }
  Merged = static_cast<int32_t>(usable.size());
  return TFileMergeResult::fmDone;
}

}  // namespace folio::pdf
