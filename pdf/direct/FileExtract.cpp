// Page extraction, analysis and metadata of whole files, without loading them.
#include <exception>
#include <memory>
#include <optional>

#include "pdf/core/StringUtils.h"
#include "pdf/direct/FileEncryption.h"
#include "pdf/direct/FileMerge.h"
#include "pdf/direct/ObjectCopy.h"
#include "pdf/direct/SmartDocument.h"
#include "platform/AtomicFile.h"
#include "platform/Files.h"
#include "platform/WideFileStream.h"

namespace folio::pdf {

namespace {

// The info's password set when the file is plain or Password is one of its
// own; false otherwise (a wrong one, or an encryption this layer cannot read).
bool Unlock(TSmartPDFInfo& Info, const std::u16string& Password) {
  if (Info.Encrypted() == TSmartPDFEncrypted::spDecrypted) {
    // A plain file ignores Password altogether: whatever the caller gave, the info gets the empty
    // one and the call succeeds.
    Info.SetPassword(std::string());
    return true;
  }
  if (Info.Encrypted() != TSmartPDFEncrypted::spEncrypted) return false;
  const std::optional<std::string> encoded = Info.EncodedPassword(Password);
  // The encoded form is tested before it is set, so a text that cannot be encoded or a wrong
  // password leaves the info's password as it was.
  if (!encoded || !Info.CheckPassword(*encoded)) return false;
  Info.SetPassword(*encoded);
  return true;
}

}  // namespace

// Works in three stages: unlock and check the file, let the document collect the objects the
// chosen pages need, then write these one by one under their old numbers. A wrong password is not
// refused at once, only when the file has objects in enciphered object streams.
TFileMergeResult ExtractPDFPagesFromStream(folio::TStream& Input, const std::u16string& Password,
                                           folio::TStream& Output, const std::u16string& RangeList,
                                           const TFileMergeProgress& Progress) {
  try {
    TSmartPDFReader reader(Input);
    if (reader.ErrorCode() != TSmartPDFErrorCode::ecNone) return TFileMergeResult::fmBadStructure;
    TSmartPDFInfo info(reader, std::string(), false);
    // Without the password the objects are copied as stored.
    const bool unlocked = Unlock(info, Password);
    // The basic facts are read only once Unlock has set the password, the order the other
    // functions here keep too.
    if (unlocked) info.GetBasic();
    // Unlock also succeeds on a plain file, so unlocked alone does not say that objects must be
    // enciphered on the way out.
    const bool encrypted = unlocked && info.Encrypted() == TSmartPDFEncrypted::spEncrypted;
    // Objects kept in an enciphered object stream cannot be read without
    // the password, nor copied as stored into a classic table.
    if (!unlocked && reader.IsEncrypted()) {
      for (const int32_t n : reader.ObjectNumbers()) {
        if (reader.IsCompact(n)) return TFileMergeResult::fmWrongPassword;
      }
    }
    reader.FixTrailer();
    TSmartPDFDocument doc(reader);
    doc.SetSmartInfo(&info);
    // Without a catalog and a sound page tree there are no pages to take.
    if (!NamesCatalog(reader.TrailerDict(), [&](int32_t ObjNum) { return doc.GetObject(ObjNum); }) || !doc.RootDict() ||
        !doc.PageTreeIsSound()) {
      return TFileMergeResult::fmBadStructure;
    }
    // Pages are numbered and found by the counts of the tree: counts the
    // file got wrong are made right first.
    doc.RecountPages();
    // The upper bound is the recounted number of pages, so this must follow RecountPages.
    const TTarnwickPageList pages =
        ParsePageRange(WideToAnsi(RangeList), 1, doc.PageCount(), false, false, false, true, false);
    // An empty selection writes nothing at all.
    if (pages.empty()) return TFileMergeResult::fmNoPages;
    // Output is first used here: every refusal above leaves the caller's stream untouched.
    TSmartPDFWriter writer(Output);
    writer.New(RaisedVersion(reader.Version(), "1.4"));
    // Collecting and writing take half of the progress each: position 50 of the second half stands
    // for 50 * 0.5 + 50 = 75 overall.
    if (Progress.Phase) Progress.Phase(0.5, 0);
    doc.OnProgress = Progress.Report;
    doc.ExtractObjects(pages, true);
    if (Progress.Phase) Progress.Phase(0.5, 50);
    const int32_t count = doc.ExtractObjectCount();

    auto scratch = std::make_unique<TPDFStructure>();
    int32_t parsed = 0;
    // The collected objects are counted from 1, and a count of zero skips the loop, so the
    // division by count below is never by zero.
    for (int32_t i = 1; i <= count; ++i) {
      // Widened to 64 bits because (i - 1) * 100 would overflow 32 bits beyond some 21 million
      // objects. For i = 26 of 50 it reports 25 * 100 / 50 = 50.
      if (Progress.Report) Progress.Report(static_cast<int32_t>(static_cast<int64_t>(i - 1) * 100 / count));
      const int32_t number = doc.GetExtractObjectNumber(i);
      TPDFObject* obj = NamedAsCopied(reader, doc.GetObject(number, scratch.get()), *scratch);
      // A page's object that cannot be read refuses the file, as a damaged one.
      if (!obj && !MayLeaveOut(&reader, number)) return TFileMergeResult::fmBadStructure;
      // Objects of object streams are plain: enciphered for their own numbers.
      if (obj && encrypted && reader.IsCompact(number)) {
        // An object the scratch structure does not own belongs elsewhere, and enciphering changes
        // it in place, so a copy is parsed from its text and enciphered instead.
        if (obj->Owner() != scratch.get()) obj = scratch->Decode(obj->Output());
        if (obj) info.CryptObject(obj, number, doc.GetGenNum(number));
      }
      WriteSmartObject(writer, number, doc.GetGenNum(number), obj);
      // The scratch structure is replaced now and then so that memory does not grow with the file.
      // This has to come after the write, since obj may live in the structure being freed.
      if (obj && ++parsed > kScratchObjectLimit) {
        scratch = std::make_unique<TPDFStructure>();
        parsed = 0;
      }
    }
    if (Progress.Report) Progress.Report(100);
    EndSmartCopy(writer, reader);
  } catch (const std::exception&) {
    // Read and parse errors raised on the way end here as well, not just failed writes.
    return TFileMergeResult::fmWriteFailed;
  }
  return TFileMergeResult::fmDone;
}

// Opens the input, refuses an output that is the input itself or a folder, then extracts into an
// atomic writer, so the stream version's partial output never reaches the destination.
TFileMergeResult ExtractPDFPages(const std::u16string& InputFileName, const std::u16string& Password,
                                 const std::u16string& OutputFileName, const std::u16string& RangeList,
                                 const TFileMergeProgress& Progress) {
  std::unique_ptr<folio::TWideFileStream> input;
  try {
    input = std::make_unique<folio::TWideFileStream>(InputFileName, folio::fmOpenRead | folio::fmShareDenyWrite);
  } catch (const std::exception&) {
    return TFileMergeResult::fmInputUnreadable;
  }
  const std::string inputName = WidePathToNative(InputFileName);
  const std::string outputName = WidePathToNative(OutputFileName);
  if (NativeSameFile(inputName, outputName) || NativeDirectoryExists(outputName)) {
    return TFileMergeResult::fmOutputNotReplaced;
  }
  folio::TAtomicFileWriter output;
  if (!output.Open(outputName, {inputName})) return TFileMergeResult::fmWriteFailed;
  const TFileMergeResult result = ExtractPDFPagesFromStream(*input, Password, output.Stream(), RangeList, Progress);
  // Returning without Commit drops what was written and leaves an existing output file as it was.
  if (result != TFileMergeResult::fmDone) return result;
  return output.Commit() ? TFileMergeResult::fmDone : TFileMergeResult::fmWriteFailed;
}

// The facts are gathered in a local list and moved to Items at the very end, so a refusal or an
// exception leaves Items empty.
TFileMergeResult AnalysePDFStream(folio::TStream& Input, const std::u16string& FullPath, const std::u16string& Password,
                                  std::vector<std::string>& Items) {
  Items.clear();
  TSmartPDFReader reader(Input);
  if (reader.ErrorCode() != TSmartPDFErrorCode::ecNone) return TFileMergeResult::fmBadStructure;
  TSmartPDFInfo info(reader, std::string(), false);
  if (!Unlock(info, Password)) return TFileMergeResult::fmWrongPassword;
  info.GetBasic();
  // Places that get no value stay empty strings: 12, 16 to 19 and 32 to 40, and 15 too when there
  // are no usage rights.
  std::vector<std::string> items(kAnalysisItemCount);
  items[0] = WideToUTF8(FullPath);
  // The whole size: files above 4 GB are not cut to their low 32 bits.
  items[1] = std::to_string(Input.GetSize());
  const char* const keys[] = {"Author", "Title", "Subject", "Keywords", "Creator", "Producer"};
  // The six keys fill items 2 (Author) to 7 (Producer); a seventh would land on the version at 8.
  for (size_t i = 0; i < std::size(keys); ++i) items[2 + i] = WideToUTF8(info.GetInfoValue(keys[i]));
  items[8] = reader.Version();
  items[9] = std::to_string(info.PageCount());
  items[10] = WideToUTF8(info.GetInfoValue("CreationDate"));
  items[11] = WideToUTF8(info.GetInfoValue("ModDate"));
  if (info.Encrypted() == TSmartPDFEncrypted::spDecrypted) {
    items[13] = "None";
  } else {
    // Unlock has already accepted the password, so one that is not the owner's is the user's.
    items[13] = info.IsOwnerPassword() ? "Owner" : "User";
  }
  const bool rights = info.ContainsUsageRights();
  items[14] = rights ? "Yes" : "No";
  if (rights) items[15] = WideToUTF8(info.GetUsageRightsName());
  for (int32_t code = 0; code <= 10; ++code) items[static_cast<size_t>(20 + code)] = info.SecurityInfo(code);
  items[31] = std::to_string(info.FormFieldCount());
  // The security codes are split: 0 to 10 went to items 20 to 30, while 11 to 13 go to 41 to 43,
  // the last places of the 44.
  for (int32_t code = 11; code <= 13; ++code) items[static_cast<size_t>(30 + code)] = info.SecurityInfo(code);
  Items = std::move(items);
  return TFileMergeResult::fmDone;
}

TFileMergeResult AnalysePDFFile(const std::u16string& InputFileName, const std::u16string& Password,
                                std::vector<std::string>& Items) {
  Items.clear();
  if (!WideFileExists(InputFileName)) return TFileMergeResult::fmInputUnreadable;
  try {
    folio::TWideFileStream input(InputFileName, folio::fmOpenRead | folio::fmShareDenyWrite);
    return AnalysePDFStream(input, WideExpandFileName(InputFileName), Password, Items);
  } catch (const std::exception&) {
    // Covers a failure to open as well as read errors raised during the analysis, which the stream
    // version lets through.
    return TFileMergeResult::fmInputUnreadable;
  }
}

TFileMergeResult GetPDFFileMetadata(const std::u16string& InputFileName, const std::u16string& Password,
                                    std::string& Metadata) {
  Metadata.clear();
  try {
    folio::TWideFileStream input(InputFileName, folio::fmOpenRead | folio::fmShareDenyWrite);
    TSmartPDFReader reader(input);
    if (reader.ErrorCode() != TSmartPDFErrorCode::ecNone) return TFileMergeResult::fmBadStructure;
    TSmartPDFInfo info(reader, std::string(), false);
    // Unlike extraction, reading metadata needs the password: there is no fallback to the data as
    // stored.
    if (!Unlock(info, Password)) return TFileMergeResult::fmWrongPassword;
    info.GetBasic();
    Metadata = info.GetMetadata();
    return TFileMergeResult::fmDone;
  } catch (const std::exception&) {
    return TFileMergeResult::fmInputUnreadable;
  }
}

}  // namespace folio::pdf
