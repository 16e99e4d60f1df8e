// The blank document, the version and saving: every indirect object in
// table order, one classic cross-reference table, the trailer.
#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "pdf/core/Digest.h"
#include "pdf/core/Document.h"
#include "pdf/core/PageTree.h"
#include "pdf/core/StringUtils.h"
#include "pdf/core/XMP.h"
#include "pdf/core/XRefLayout.h"
#include "platform/AtomicFile.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Random.h"

namespace folio::pdf {

namespace {

// Offsets are written as ten decimal digits.
constexpr int64_t kLargestXRefOffset = 9'999'999'999;
// The largest object number a save writes: readers refuse more objects
// than this.
constexpr int32_t kLargestSavedObjNum = 8'388'607;

class TSaveFailed : public std::exception {};

// Appends Value as exactly Width decimal digits (Value fits them).
void AppendDigits(std::string& Out, int64_t Value, int Width) {
  const size_t end = Out.size() + static_cast<size_t>(Width);
  Out.resize(end);
  for (size_t i = end; i-- > end - static_cast<size_t>(Width);) {
    Out[i] = static_cast<char>('0' + Value % 10);
    Value /= 10;
  }
}

void Write(folio::TStream& Stream, std::string_view Bytes) {
  if (Stream.Write(Bytes.data(), static_cast<int64_t>(Bytes.size())) != static_cast<int64_t>(Bytes.size())) {
    throw TSaveFailed();
  }
}

int64_t PositionOf(folio::TStream& Stream) {
  const int64_t position = Stream.GetPosition();
  if (position < 0 || position > kLargestXRefOffset) throw TSaveFailed();
  return position;
}

// The digit value of a version byte, -1 for anything else.
int VersionDigit(char c) { return IsDecimalDigit(c) ? c - '0' : -1; }

}  // namespace

// ------------------------------------------------------------ blank document

bool TPDFDocument::CreateBlank() {
  ClearDocument();
  FVersion = "1.4";
  TPDFStructure& s = *FStructure;
  TPDFDictionary* info = s.NewDictionary();
  TPDFDictionary* catalog = s.NewDictionary();
  TPDFDictionary* pages = s.NewDictionary();
  TPDFDictionary* page = s.NewDictionary();
  TPDFDictionary* resources = s.NewDictionary();

  TPDFIndRef* pagesRef = NewObjRef(pages);
  page->Add("Type", s.NewName("Page"));
  page->Add("Parent", pagesRef);
  page->Add("MediaBox", s.NewIntArray({0, 0, 612, 792}));
  page->Add("CropBox", s.NewIntArray({0, 0, 612, 792}));
  page->Add("Resources", resources);
  resources->Add("ProcSet", s.NewArray({s.NewName("PDF"), s.NewName("Text"), s.NewName("ImageB"), s.NewName("ImageC"),
                                        s.NewName("ImageI")}));
  pages->Add("Type", s.NewName("Pages"));
  pages->Add("Count", s.NewNumeric(1));
  pages->Add("Kids", s.NewArray({NewObjRef(page)}));
  catalog->Add("Type", s.NewName("Catalog"));
  catalog->Add("Pages", pagesRef);

  FTrailer->Add("Root", NewObjRef(catalog));
  FTrailer->Add("Info", NewObjRef(info));
  FTrailer->Add("ID", NewIDArray());

  FPageTree = NewPageTree(pages);
  FPageTree->OnDecrypt = [this](int32_t ObjNum, int32_t GenNum) { DecryptObjectTree(ObjNum, GenNum); };
  FPDFAMode = 0;
  return true;
}

// ------------------------------------------------------------------ version

void TPDFDocument::SetMinimumVersion(std::string_view MinVer) {
  if (MinVer.size() != 3 || MinVer[1] != '.') return;
  const int major = VersionDigit(MinVer[0]);
  const int minor = VersionDigit(MinVer[2]);
  if (major < 0 || minor < 0) return;
  const int wanted = major * 10 + minor;
  int current = 0;
  if (FVersion.size() >= 3 && VersionDigit(FVersion[0]) >= 0 && VersionDigit(FVersion[2]) >= 0) {
    current = VersionDigit(FVersion[0]) * 10 + VersionDigit(FVersion[2]);
  }
  if (wanted > 0 && current < wanted) SetVersion(MinVer);
}

void TPDFDocument::SetOldFormat() { FStructure->OldFormat = true; }

// ------------------------------------------------------------- compression

bool TPDFDocument::Compress() {
  const int32_t count = GetPageCount();
  for (int32_t page = 1; page <= count; ++page) {
    CompressPage(page);
    if (FOnProgress) FOnProgress(static_cast<int32_t>(static_cast<int64_t>(page) * 100 / count));
  }
  return true;
}

void TPDFDocument::CompressPage(int32_t PageNumber) {
  if (!FPageTree) return;
  FPageTree->SetPage(PageNumber);
  FPageTree->Compress();
}

// ------------------------------------------------------------------- saving

void TPDFDocument::RenumberAboveLimit() {
  const auto above = [](const std::unique_ptr<TPDFIndObj>& Record) { return Record->FObjNum > kLargestSavedObjNum; };
  if (std::none_of(FIndObjList.begin(), FIndObjList.end(), above)) return;
  // Every object is parsed (and deciphered) under its old number first.
  std::unordered_set<int32_t> used;
  for (const auto& record : FIndObjList) {
    if (record->FObjNum < 1 || FindObj(record->FObjNum) != record.get()) continue;
    record->GetObj();
    used.insert(record->FObjNum);
    if (record->FObjStrNum > 0) used.insert(record->FObjStrNum);
  }
  // The lowest free numbers, in the order of the old ones.
  std::vector<int32_t> high;
  for (const int32_t number : used) {
    if (number > kLargestSavedObjNum) high.push_back(number);
  }
  std::sort(high.begin(), high.end());
  std::unordered_map<int32_t, int32_t> renumbered;
  int32_t next = 1;
  for (const int32_t number : high) {
    while (next <= kLargestSavedObjNum && used.contains(next)) ++next;
    if (next > kLargestSavedObjNum) throw TSaveFailed();
    renumbered[number] = next++;
  }
  // Older copies of a high number would serve again under it. They are
  // chosen before any goes: the lookup reads the list.
  std::unordered_set<const TPDFIndObj*> older;
  for (const auto& record : FIndObjList) {
    if (above(record) && FindObj(record->FObjNum) != record.get()) older.insert(record.get());
  }
  std::erase_if(FIndObjList, [&](const std::unique_ptr<TPDFIndObj>& Record) { return older.contains(Record.get()); });
  const auto renumber = [&](TPDFObject* Top) {
    std::unordered_set<const TPDFObject*> seen;
    std::vector<std::pair<TPDFObject*, int>> pending{{Top, 0}};
    while (!pending.empty()) {
      auto [obj, depth] = pending.back();
      pending.pop_back();
      if (!obj || depth > TPDFObject::kMaxOutputDepth || !seen.insert(obj).second) continue;
      if (obj->SpyType == 'I') {
        auto* ref = static_cast<TPDFIndRef*>(obj);
        if (const auto found = renumbered.find(ref->ObjNum); found != renumbered.end()) {
          ref->ObjNum = found->second;
          ref->GenNum = 0;
        }
      } else if (obj->SpyType == 'A') {
        for (TPDFObject* item : static_cast<TPDFArray*>(obj)->Items) pending.emplace_back(item, depth + 1);
      } else if (obj->SpyType == 'D') {
        for (const TPDFEntry& entry : static_cast<TPDFDictionary*>(obj)->Entries)
          pending.emplace_back(entry.Value, depth + 1);
      } else if (obj->SpyType == 'S') {
        pending.emplace_back(static_cast<TPDFStream*>(obj)->Dictionary(), depth + 1);
      }
    }
  };
  renumber(FTrailer);
  for (const auto& record : FIndObjList) {
    renumber(record->FObj);
    if (const auto found = renumbered.find(record->FObjStrNum); found != renumbered.end()) {
      record->FObjStrNum = found->second;
    }
    if (const auto found = renumbered.find(record->FObjNum); found != renumbered.end()) {
      record->FObjNum = found->second;
      record->FGenNum = 0;
      if (record->FObj) record->FObj->Own(found->second, 0);
    }
  }
  RebuildIndObjIndex();
  FStructure->NoteChange();
  NoteRepair(std::to_string(high.size()) + " objects numbered above " + std::to_string(kLargestSavedObjNum) +
             " renumbered for saving");
}

bool TPDFDocument::SaveToStream(folio::TStream& Stream, const std::atomic<bool>* Stop) {
  return WriteFile(Stream, true, Stop);
}

bool TPDFDocument::WriteFile(folio::TStream& Stream, bool SelectPageAgain, const std::atomic<bool>* Stop) {
  // What the writer holds reaches its layer (made now if the page had none
  // yet) before the object list is read.
  if (FPageTree) FPageTree->FlushLayer();
  // Spooled objects that the save parses (the page tree check reads every
  // page) go back to the spool afterwards, so that a save holds no more
  // than the run before it.
  std::vector<TPDFIndObj*> spooled;
  for (const auto& record : FIndObjList)
    if (record->FSpooled && !record->FDecoded) spooled.push_back(record.get());
  // Counts are written as the tree holds them. The check reads one page at
  // a time: a page that was spooled goes back right after it is checked,
  // with the references parsed with it (only the check has seen them).
  const std::unordered_set<const TPDFIndObj*> wasSpooled(spooled.begin(), spooled.end());
  bool respooled = false;
  const auto respoolPage = [&](TPDFDictionary* Page) {
    TPDFIndObj* record = Page->IsIndirect() ? FindObj(Page->IndObjNum()) : nullptr;
    if (record && record->FObj == Page && wasSpooled.contains(record)) respooled = record->Spool(true) || respooled;
  };
  // The repair may give a page listed twice a copy, sharing its streams.
  if (FPageTree && RepairPageTree(FPageTree->PagesDict(), respoolPage)) {
    FPageTree->ForgetPages();
    FPageTree->ContentsChanged();
  }
  if (XMP) SetMetadata(XMP->SaveToString());
  const int32_t currentPage = FPageTree ? FPageTree->Page() : 0;
  XRefTable.clear();
  bool ok = true;
  try {
    RenumberAboveLimit();
    std::string text = "%PDF-";
    text += FVersion;
    text += "\n%\xE2\xE3\xCF\xD3\n";
    Write(Stream, text);

    std::vector<int32_t> numbers;
    std::unordered_set<int32_t> containers;
    for (const auto& record : FIndObjList) {
      if (record->FObjNum > 0) numbers.push_back(record->FObjNum);
      if (record->FObjStrNum > 0) containers.insert(record->FObjStrNum);
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    if (!numbers.empty() && numbers.back() > kLargestSavedObjNum) throw TSaveFailed();
    // Only object streams are left out. A damaged table may name any object
    // (the page tree, a page) as the container of a compressed entry: that
    // object is written like every other.
    std::erase_if(containers, [&](int32_t Number) {
      TPDFIndObj* container = FindObj(Number);
      const auto* stream = container ? dynamic_cast<const TPDFStream*>(container->GetObj()) : nullptr;
      return !stream || !IsObjectStreamDictionary(*stream->Dictionary());
    });
    // Entries in number order: object 0, each number held, and the unused
    // numbers between two of them unless the run is long.
    XRefTable.push_back(TPDFXRefEntry{0, 65535});
    for (const auto& [first, count] : TableSubsections(numbers)) {
      for (int32_t number = std::max(first, 1); number < first + count; ++number) {
        XRefTable.push_back(TPDFXRefEntry{number});
      }
    }
    const auto entryOf = [this](int32_t Number) -> TPDFXRefEntry& {
      return *std::lower_bound(XRefTable.begin(), XRefTable.end(), Number,
                               [](const TPDFXRefEntry& Entry, int32_t Value) { return Entry.ObjNum < Value; });
    };

    if (!FEncryption.Extracted) ExtractEncryption();
    const bool encrypted = GetEncrypted() == TPDFEncrypted::peEncrypted;
    // Without the file key, plain objects cannot be enciphered.
    if (encrypted && !CanDecrypt()) throw TSaveFailed();
    for (size_t i = 0; i < FIndObjList.size(); ++i) {
      if (Stop && Stop->load()) throw TSaveFailed();
      TPDFIndObj& record = *FIndObjList[i];
      const int32_t number = record.FObjNum;
      // Containers are not written; of several records with one number only
      // the last added (the one lookups find) is.
      if (number < 1 || containers.contains(number) || FindObj(number) != &record) continue;
      if (record.FCompact && !record.FDecoded) record.DecodeObject();
      text.clear();
      std::string_view data, tail;
      // A recoded text is what writing the object gives: copied, not
      // parsed. A spool that cannot be read leaves it to the parse.
      if (!encrypted && record.FRecoded && !record.FDecoded) text = record.Source();
      if (!text.empty()) {
        // Written as it is.
      } else if (encrypted) {
        // Cipher text is made while writing; the objects stay plain.
        OutputEncryptedTo(record, text);
      } else {
        // A stream's data go from where they lie to the file.
        data = record.OutputSplitTo(text, tail);
      }
      if (text.empty()) continue;
      if (tail.empty() && text.back() != '\n' && text.back() != '\r') text += '\n';
      TPDFXRefEntry& entry = entryOf(number);
      entry.ObjPos = PositionOf(Stream);
      entry.GenNum = std::max(record.FGenNum, 0);
      entry.InUse = true;
      Write(Stream, text);
      if (!tail.empty()) {
        if (const auto* stream = dynamic_cast<const TPDFStream*>(record.FObj); stream && stream->Spooled()) {
          stream->CopySpooledDataTo(Stream);
        } else {
          Write(Stream, data);
        }
        Write(Stream, tail);
      }
    }

    if (Stop && Stop->load()) throw TSaveFailed();
    const int64_t xref = PositionOf(Stream);
    text = "xref\n";
    for (size_t i = 0; i < XRefTable.size(); ++i) {
      const TPDFXRefEntry& entry = XRefTable[i];
      if (i == 0 || entry.ObjNum != XRefTable[i - 1].ObjNum + 1) {
        size_t end = i + 1;
        while (end < XRefTable.size() && XRefTable[end].ObjNum == XRefTable[end - 1].ObjNum + 1) ++end;
        text += std::to_string(entry.ObjNum);
        text += ' ';
        text += std::to_string(end - i);
        text += '\n';
      }
      AppendDigits(text, entry.ObjPos, 10);
      text += ' ';
      AppendDigits(text, std::min(entry.GenNum, 99999), 5);
      text += entry.InUse ? " n \n" : " f \n";
      if (text.size() >= 64 * 1024) {
        Write(Stream, text);
        text.clear();
      }
    }
    Write(Stream, text);

    FTrailer->DeleteEntryByKeyName("XRefStm");
    // The trailer's Size must match the table just written.
    const double size = static_cast<double>(XRefTable.back().ObjNum) + 1;
    if (auto* number = dynamic_cast<TPDFNumeric*>(FTrailer->FindValueByKeyName("Size"))) {
      number->SetTo(size);
    } else {
      FTrailer->Add("Size", FStructure->NewNumeric(size));
    }
    text = "trailer\n";
    FTrailer->OutputTo(text);
    if (text.back() != '\n') text += '\n';
    text += "startxref\n";
    text += std::to_string(xref);
    text += "\n%%EOF\n";
    Write(Stream, text);
  } catch (const std::exception&) {
    // A refused write, an offset beyond the table's digits, no memory.
    ok = false;
  }
  try {
    SourceFileSize = Stream.GetSize();
  } catch (const std::exception&) {
    SourceFileSize = 0;
  }
  for (TPDFIndObj* record : spooled) {
    if (record->FDecoded) respooled = record->Spool() || respooled;
  }
  // The tree may have found pages that went back to the spool.
  if (FPageTree && respooled) FPageTree->ForgetPages();
  if (FPageTree && currentPage > 0 && SelectPageAgain) FPageTree->SetPage(currentPage);
  return ok;
}

bool TPDFDocument::SaveToFile(const std::u16string& FileName, const std::atomic<bool>* Stop) {
  std::vector<std::string> inputs;
  // Replacing the spool file would lose the spooled objects.
  if (!FTempFileName.empty()) inputs.push_back(folio::WidePathToNative(FTempFileName));
  folio::TAtomicFileWriter writer;
  if (!writer.Open(folio::WidePathToNative(FileName), inputs)) return false;
  // The writer removes its temporary file when it is not committed.
  if (!SaveToStream(writer.Stream(), Stop)) return false;
  // Committing syncs the whole file to the disk: not for a save stopped.
  if (Stop && Stop->load()) return false;
  return writer.Commit();
}

std::string TPDFDocument::SaveToString() {
  folio::TMemoryStream stream;
  if (!SaveToStream(stream)) return {};
  return stream.TakeDataString();
}

std::string TPDFDocument::HandOffBytes() {
  // Room for what the last save (or the loaded file) took, and a little
  // more, so that a large document is not copied over and over as it grows.
  folio::TMemoryStream stream;
  stream.Reserve(std::clamp<int64_t>(SourceFileSize + SourceFileSize / 8, 0, int64_t{1} << 30));
  if (!WriteFile(stream, false)) return {};
  return stream.TakeDataString();
}

}  // namespace folio::pdf
