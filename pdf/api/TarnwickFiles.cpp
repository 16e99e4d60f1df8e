// The facade's file-level operations through the direct-access layer:
// encryption and decryption of whole files, file lists and merging, page
// extraction, analysis and metadata, and their progress.
#include <algorithm>
#include <cmath>

#include "pdf/api/Tarnwick.h"
#include "pdf/core/StringUtils.h"
#include "pdf/core/TextStrings.h"
#include "pdf/direct/FileEncryption.h"
#include "platform/ByteStrings.h"
#include "platform/Codepage.h"

namespace folio::pdf {

namespace {

// Translates a crypt result into the facade's error code. Results without a case of their own,
// fcWriteFailed among them, become teOutputWriteFailed. That is also where an exception ends, as
// both callers use fcWriteFailed as their fallback.
TTarnwickError ErrorOf(TFileCryptResult Result) {
  switch (Result) {
    case TFileCryptResult::fcDone:
      return teNone;
    case TFileCryptResult::fcInputUnreadable:
      return teInputUnreadable;
    case TFileCryptResult::fcOutputNotReplaced:
      return teOutputNotReplaced;
    case TFileCryptResult::fcWrongPassword:
      return teWrongPassword;
    case TFileCryptResult::fcNotEncrypted:
      return teInputNotEncrypted;
    case TFileCryptResult::fcAlreadyEncrypted:
      return teInputEncrypted;
    case TFileCryptResult::fcBadStructure:
      return teDamagedStructure;
    case TFileCryptResult::fcPasswordNotEncodable:
      return teEncryptionFailed;
    default:
      return teOutputWriteFailed;
  }
}

}  // namespace

// Maps a position within one phase of one piece to a percentage of the whole job. With scale 0.5,
// offset 50 and piece 2 of 4, position 50 is scaled to 75, and 75 / 4 + 100 / 4 gives 18 + 25 =
// 43.
void TTarnwick::ReportProgress(int32_t Position) {
  if (!OnProgress) return;
  // Halves round to even, as the rest of the facade rounds.
  const auto scaled = static_cast<int32_t>(std::nearbyint(Position * FSubProgressScale + FSubProgressOffset));
  // Both divisions drop their remainder, so the sum can stay just below the exact share: piece 3
  // of 3 at 100 gives 33 + 66 = 99. FSubProgressCount must not be 0 here, which the Piece callback
  // in MergeProgress sees to.
  const int32_t value = scaled / FSubProgressCount + (FSubProgressPiece - 1) * 100 / FSubProgressCount;
  // Many positions fall on the same percentage, and the callback hears only of changes. Operations
  // set FLastProgress to -1 first, so that a 0 at their start is not taken for a repeat.
  if (value == FLastProgress) return;
  FLastProgress = value;
  OnProgress(value);
}

void TTarnwick::ReportProgressDone() {
  // Goes straight to the callback, past the scaling and the check for repeats, and leaves
  // FLastProgress alone.
  if (OnProgress) OnProgress(100);
}

int32_t TTarnwick::EncryptFile(const std::u16string& InputFileName, const std::u16string& OutputFileName,
                               const std::u16string& Owner, const std::u16string& User, int32_t Strength,
                               int32_t Permissions) {
  return Trap(
      [&]() -> int32_t {
        FLastErrorCode = teNone;
        // Strength is cast to the enumeration further down, so its range has to be settled here.
        // Both argument checks come before any file is opened and have error codes of their own.
        if (Strength < 0 || Strength > 3) {
          FLastErrorCode = teFileEncryptionStrength;
          return 0;
        }
        if (!PermissionValueChecked(Permissions)) {
          FLastErrorCode = teFilePermissionCheck;
          return 0;
        }
        // Bits 0 to 3: print, copy, change, add notes; 4 to 7: fill fields,
        // copy for accessibility, assemble, print in full quality.
        TSmartPDFPermissions perm;
        // For example, Permissions 21 is 16 + 4 + 1 and allows printing, changing and filling
        // fields, and nothing else.
        perm[static_cast<size_t>(TSmartPDFPermission::spCanPrint)] = (Permissions & 1) != 0;
        perm[static_cast<size_t>(TSmartPDFPermission::spCanCopy)] = (Permissions & 2) != 0;
        perm[static_cast<size_t>(TSmartPDFPermission::spCanChange)] = (Permissions & 4) != 0;
        perm[static_cast<size_t>(TSmartPDFPermission::spCanAddNotes)] = (Permissions & 8) != 0;
        TSmartPDFExtraPermissions extra;
        extra[static_cast<size_t>(TSmartPDFExtraPermission::spCanFillFields)] = (Permissions & 16) != 0;
        extra[static_cast<size_t>(TSmartPDFExtraPermission::spCanCopyAccess)] = (Permissions & 32) != 0;
        extra[static_cast<size_t>(TSmartPDFExtraPermission::spCanAssemble)] = (Permissions & 64) != 0;
        extra[static_cast<size_t>(TSmartPDFExtraPermission::spCanPrintFull)] = (Permissions & 128) != 0;
        // Scale and offset are members that a merge may have left at other values. With 1.0 and 0
        // a position passes through the first step of ReportProgress unchanged.
        FSubProgressScale = 1.0;
        FSubProgressOffset = 0;
        FLastProgress = -1;
        const TFileCryptResult result = Trap(
            [&] {
              return EncryptPDFFile(InputFileName, OutputFileName, Owner, User,
                                    static_cast<TSmartPDFEncryptionStrength>(Strength), perm, extra,
                                    [this](int32_t Position) { ReportProgress(Position); });
            },
            TFileCryptResult::fcWriteFailed);
        // Set after Trap has returned, so the code always follows from result, whether the call
        // finished or threw.
        FLastErrorCode = ErrorOf(result);
        return result == TFileCryptResult::fcDone ? 1 : 0;
      },
      0);
}

int32_t TTarnwick::DecryptFile(const std::u16string& InputFileName, const std::u16string& OutputFileName,
                               const std::u16string& Password) {
  return Trap(
      [&]() -> int32_t {
        FLastErrorCode = teNone;
        // The same preparation as in EncryptFile: a scale or offset left by an earlier merge would
        // shift the percentages of this run.
        FSubProgressScale = 1.0;
        FSubProgressOffset = 0;
        FLastProgress = -1;
        const TFileCryptResult result = Trap(
            [&] {
              return DecryptPDFFile(InputFileName, OutputFileName, Password,
                                    [this](int32_t Position) { ReportProgress(Position); });
            },
            TFileCryptResult::fcWriteFailed);
        FLastErrorCode = ErrorOf(result);
        return result == TFileCryptResult::fcDone ? 1 : 0;
      },
      0);
}

}  // namespace folio::pdf

namespace folio::pdf {

// ----------------------------------------------------------- file lists

TTarnwick::TFileList* TTarnwick::FindFileList(const std::u16string& ListName) {
  // Lists are found by the upper-case form of their name, so "Jobs" and "JOBS" are one list. The
  // pointer returned points into FFileLists and is good only until a list is added or erased.
  const std::string key = folio::UpperCaseCodePage(WideToAnsi(ListName));
  for (TFileList& list : FFileLists) {
    if (list.Key == key) return &list;
  }
  return nullptr;
}

int32_t TTarnwick::AddToFileList(const std::u16string& ListName, const std::u16string& FileName) {
  return Trap(
      [&]() -> int32_t {
        TFileList* list = FindFileList(ListName);
        // A list comes into being with its first file. Its key must be built exactly as
        // FindFileList builds it, or the list would not be found again.
        if (!list) list = &FFileLists.emplace_back(TFileList{folio::UpperCaseCodePage(WideToAnsi(ListName)), {}});
        // Names are kept in order and repeats are not filtered out: a file added twice is listed
        // twice. They are stored as UTF-8, and readers turn them back into wide strings.
        list->Names.push_back(WideToUTF8(FileName));
        return 1;
      },
      0);
}

int32_t TTarnwick::ClearFileList(const std::u16string& ListName) {
  return Trap(
      [&]() -> int32_t {
        const TFileList* list = FindFileList(ListName);
        if (!list) return 0;
        // The distance from the start of the array is the list's index. The list itself goes, not
        // just its names, so it then counts as unknown until a file is added again.
        FFileLists.erase(FFileLists.begin() + (list - FFileLists.data()));
        return 1;
      },
      0);
}

int32_t TTarnwick::FileListCount(const std::u16string& ListName) {
  return Trap(
      [&]() -> int32_t {
        const TFileList* list = FindFileList(ListName);
        // An unknown list counts 0 rather than being an error.
        return list ? static_cast<int32_t>(list->Names.size()) : 0;
      },
      0);
}

std::u16string TTarnwick::FileListItem(const std::u16string& ListName, int32_t Index) {
  return Trap(
      [&]() -> std::u16string {
        const TFileList* list = FindFileList(ListName);
        // Index counts from 1: in a list of three names 1 to 3 are valid, and 0 or 4 gives the
        // empty string.
        if (!list || Index < 1 || Index > static_cast<int32_t>(list->Names.size())) return {};
        return UTF8OrUTF16BEToWide(list->Names[static_cast<size_t>(Index - 1)]);
      },
      std::u16string());
}

// --------------------------------------------------------------- merging

TFileMergeProgress TTarnwick::MergeProgress() {
  // Connects the direct-access layer to the progress members: Phase and Piece set the factors, and
  // Report sends a position through them. The callbacks hold this, so they must not outlive the
  // facade.
  TFileMergeProgress progress;
  progress.Phase = [this](double Scale, int32_t Offset) {
    FSubProgressScale = Scale;
    FSubProgressOffset = Offset;
  };
  progress.Piece = [this](int32_t Piece, int32_t Count) {
    FSubProgressPiece = Piece;
    // ReportProgress divides by this count, so it is kept at 1 or more, even for a job that
    // announces no pieces.
    FSubProgressCount = std::max(Count, 1);
  };
  progress.Report = [this](int32_t Position) { ReportProgress(Position); };
  return progress;
}

// Sets a code for failures only. fmDone falls to the default and leaves FLastErrorCode alone, so a
// code cleared beforehand stays teNone after success.
void TTarnwick::SetFileMergeError(TFileMergeResult Result) {
  switch (Result) {
    case TFileMergeResult::fmInputUnreadable:
      FLastErrorCode = teInputUnreadable;
      break;
    case TFileMergeResult::fmOutputNotReplaced:
      FLastErrorCode = teOutputNotReplaced;
      break;
    case TFileMergeResult::fmWriteFailed:
      FLastErrorCode = teOutputWriteFailed;
      break;
    case TFileMergeResult::fmWrongPassword:
      FLastErrorCode = teWrongPassword;
      break;
    case TFileMergeResult::fmBadStructure:
      FLastErrorCode = teDamagedStructure;
      break;
    case TFileMergeResult::fmEncrypted:
      FLastErrorCode = teMergeInputEncrypted;
      break;
    case TFileMergeResult::fmNoPages:
      FLastErrorCode = teRangeNamesNoPage;
      break;
    default:
      break;
  }
}

int32_t TTarnwick::MergeStreams(folio::TStream& FirstStream, folio::TStream& SecondStream,
                                folio::TStream& OutputStream) {
  return Trap(
      [&]() -> int32_t {
        // The fallback result and the error code handed to Trap agree, since SetFileMergeError
        // turns fmWriteFailed into teOutputWriteFailed too.
        const TFileMergeResult result =
            Trap([&] { return MergePDFStreams(FirstStream, SecondStream, OutputStream, MergeProgress()); },
                 TFileMergeResult::fmWriteFailed, teOutputWriteFailed);
        SetFileMergeError(result);
        return result == TFileMergeResult::fmDone ? 1 : 0;
      },
      0);
}

int32_t TTarnwick::MergeFiles(const std::u16string& FirstFileName, const std::u16string& SecondFileName,
                              const std::u16string& OutputFileName) {
  return Trap(
      [&]() -> int32_t {
        FLastErrorCode = teNone;
        // Without this, a first percentage equal to the last one of an earlier job would be
        // dropped as a repeat.
        FLastProgress = -1;
        const TFileMergeResult result =
            Trap([&] { return MergePDFFiles(FirstFileName, SecondFileName, OutputFileName, MergeProgress()); },
                 TFileMergeResult::fmWriteFailed, teOutputWriteFailed);
        SetFileMergeError(result);
        return result == TFileMergeResult::fmDone ? 1 : 0;
      },
      0);
}

int32_t TTarnwick::MergeFileList(const std::u16string& ListName, const std::u16string& OutputFileName) {
  return Trap(
      [&]() -> int32_t {
        // The merge below is given FTempPath, so the path is tested before anything else is done.
        if (TestTempPath() != 1) return 0;
        const TFileList* list = FindFileList(ListName);
        if (!list || list->Names.empty()) return 0;
        std::vector<std::u16string> names;
        // The names are copied out as wide strings, so the merge itself does not depend on the
        // stored list.
        for (const std::string& name : list->Names) names.push_back(UTF8OrUTF16BEToWide(name));
        FLastErrorCode = teNone;
        FLastProgress = -1;
        int32_t merged = 0;
        const TFileMergeResult result =
            Trap([&] { return MergePDFFileList(names, OutputFileName, FTempPath, MergeProgress(), merged); },
                 TFileMergeResult::fmWriteFailed, teOutputWriteFailed);
        SetFileMergeError(result);
        // The count comes from the merge call through merged, but it is passed on only for fmDone.
        // Any other result answers 0, whatever was counted by then.
        return result == TFileMergeResult::fmDone ? merged : 0;
      },
      0);
}

int32_t TTarnwick::MergeFileListFast(const std::u16string& ListName, const std::u16string& OutputFileName) {
  return Trap(
      [&]() -> int32_t {
        FLastErrorCode = teNone;
        FLastProgress = -1;
        // The status lines of the merge go to a list of their own: for "Jobs" it is "JobsResult",
        // which FileListItem can read like any other.
        const std::u16string resultList = ListName + u"Result";
        // Cleared before the input list is looked up, because erasing a list moves the ones behind
        // it and would spoil the pointer. It also keeps lines of an earlier run out of this one,
        // even when the input list turns out to be unknown.
        ClearFileList(resultList);
        const TFileList* list = FindFileList(ListName);
        if (!list) return 0;
        // The names have to be copied before the merge: AddToFileList below may enlarge
        // FFileLists, after which list no longer points to anything valid.
        std::vector<std::u16string> names;
        for (const std::string& name : list->Names) names.push_back(UTF8OrUTF16BEToWide(name));
        std::vector<std::string> status;
        int32_t merged = 0;
        const TFileMergeResult result =
            Trap([&] { return MergePDFFileListFast(names, OutputFileName, MergeProgress(), status, merged); },
                 TFileMergeResult::fmWriteFailed, teOutputWriteFailed);
        // Stored whatever the result is, so the lines can be read after a failure as well.
        for (const std::string& line : status) AddToFileList(resultList, AsciiToWideString(line));
        // Back to one piece of one, or the next job would be squeezed into the last share: left at
        // piece 4 of 4, its position 0 would show as 75.
        FSubProgressPiece = 1;
        FSubProgressCount = 1;
        // Only a failure of the output becomes an error code here. Other failures show in the
        // return value 0.
        if (result == TFileMergeResult::fmOutputNotReplaced || result == TFileMergeResult::fmWriteFailed) {
          SetFileMergeError(result);
        }
        return result == TFileMergeResult::fmDone ? merged : 0;
      },
      0);
}

// ------------------------------------------------ analysis and extraction

TTarnwickID TTarnwick::AnalyseFile(const std::u16string& InputFileName, const std::u16string& Password) {
  return Trap(
      [&]() -> TTarnwickID {
        FLastErrorCode = teNone;
        std::vector<std::string> items;
        // Nothing is written here, so an exception counts as unreadable input and not as a failed
        // write.
        const TFileMergeResult result = Trap([&] { return AnalysePDFFile(InputFileName, Password, items); },
                                             TFileMergeResult::fmInputUnreadable, teInputUnreadable);
        if (result != TFileMergeResult::fmDone) {
          SetFileMergeError(result);
          return 0;
        }
        auto list = std::make_unique<TTarnwickStringList>();
        for (const std::string& item : items) list->Add(item);
        // Without a handle the list could never be reached, so it is dropped when the function
        // returns. Otherwise FAnalysisInfo owns it until DeleteAnalysis, and the move keeps its
        // address, to which the handle belongs.
        const TTarnwickID id = IDForObject(list.get());
        if (id == 0) return 0;
        FAnalysisInfo.push_back(std::move(list));
        return id;
      },
      0);
}

std::u16string TTarnwick::GetAnalysisInfo(TTarnwickID AnalysisID, int32_t AnalysisItem) {
  return Trap(
      [&]() -> std::u16string {
        const auto* list = dynamic_cast<const TTarnwickStringList*>(ObjectForID(AnalysisID));
        // The cast gives null for a handle of another kind of object. Items count from 0, unlike
        // those of FileListItem: with five items, 0 to 4 are valid.
        if (!list || AnalysisItem < 0 || AnalysisItem >= list->Count()) return {};
        return UTF8OrUTF16BEToWide(list->GetString(AnalysisItem));
      },
      std::u16string());
}

int32_t TTarnwick::DeleteAnalysis(TTarnwickID AnalysisID) {
  return Trap(
      [&]() -> int32_t {
        auto* list = dynamic_cast<TTarnwickStringList*>(ObjectForID(AnalysisID));
        if (!list) return 0;
        for (auto it = FAnalysisInfo.begin(); it != FAnalysisInfo.end(); ++it) {
          // The handle leads only to a plain pointer, so the entry that owns the list is searched
          // for by address.
          if (it->get() != list) continue;
          // The handle goes first, while the list still exists; the erase destroys it. The erase
          // also invalidates the iterator, which is why the loop ends at once.
          ForgetObject(list);
          FAnalysisInfo.erase(it);
          break;
        }
        return 1;
      },
      0);
}

int32_t TTarnwick::ExtractFilePages(const std::u16string& InputFileName, const std::u16string& Password,
                                    const std::u16string& OutputFileName, const std::u16string& RangeList) {
  return Trap(
      [&]() -> int32_t {
        FLastErrorCode = teNone;
        FLastProgress = -1;
        // An earlier merge may have left other piece numbers. Extraction is a single piece, so its
        // positions must not be divided.
        FSubProgressPiece = 1;
        FSubProgressCount = 1;
        const TFileMergeResult result =
            Trap([&] { return ExtractPDFPages(InputFileName, Password, OutputFileName, RangeList, MergeProgress()); },
                 TFileMergeResult::fmWriteFailed, teOutputWriteFailed);
        // Only a finished extraction announces 100, so after a failure the callback gets no final
        // report from here.
        if (result == TFileMergeResult::fmDone) ReportProgressDone();
        // A range list that selects no page arrives here as fmNoPages and becomes
        // teRangeNamesNoPage.
        SetFileMergeError(result);
        return result == TFileMergeResult::fmDone ? 1 : 0;
      },
      0);
}

std::u16string TTarnwick::GetFileMetadata(const std::u16string& InputFileName, const std::u16string& Password) {
  return Trap(
      [&]() -> std::u16string {
        FLastErrorCode = teNone;
        std::string metadata;
        const TFileMergeResult result = Trap([&] { return GetPDFFileMetadata(InputFileName, Password, metadata); },
                                             TFileMergeResult::fmInputUnreadable, teInputUnreadable);
        SetFileMergeError(result);
        // A failure answers the empty string, and so does a finished read that yielded no bytes.
        // FLastErrorCode tells the two apart, since it keeps teNone after fmDone.
        return result == TFileMergeResult::fmDone ? folio::AnsiToWide(metadata) : std::u16string();
      },
      std::u16string());
}

}  // namespace folio::pdf
