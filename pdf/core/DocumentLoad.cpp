// Loading a PDF file: the header and version, the object table from the
// file's cross-reference data (or from a scan of a damaged file), one record
// per object in use, the password of an encrypted file, the page tree, and
// whether the file is linearized.
#include <algorithm>
#include <exception>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "pdf/core/ContentWriter.h"
#include "pdf/core/Document.h"
#include "pdf/core/PageTree.h"
#include "pdf/core/Rebuild.h"
#include "pdf/core/StringUtils.h"
#include "pdf/core/TextStrings.h"
#include "pdf/core/XMP.h"
#include "pdf/core/XRef.h"
#include "platform/HandleStream.h"

namespace folio::pdf {

namespace {

// Lends the document's bytes to a memory stream while the cross-reference
// data are read, without a copy of the whole file.
class TLentSource {
public:
  explicit TLentSource(std::string& Source) : FSource(Source), FStream(std::move(Source)) {}
  ~TLentSource() { FSource = FStream.TakeDataString(); }
  TLentSource(const TLentSource&) = delete;
  TLentSource& operator=(const TLentSource&) = delete;
  folio::TMemoryStream& Stream() { return FStream; }

private:
  std::string& FSource;
  folio::TMemoryStream FStream;
};

// The bookkeeping of a cross-reference section, which a document's trailer
// must not carry on.
void RemoveSectionKeys(TPDFDictionary& Trailer) {
  for (const char* key : {"Prev", "Type", "W", "Index", "Length", "Filter"}) Trailer.DeleteEntryByKeyName(key);
}

// The version after a header keyword: the leading run of digits and points
// of the 10 bytes that follow; empty when that is no decimal number.
std::string VersionAfter(std::string_view Source, size_t Pos) {
  const std::string_view bytes = Pos < Source.size() ? Source.substr(Pos, 10) : std::string_view();
  const size_t run = bytes.find_first_not_of("0123456789.");
  const std::string_view version = bytes.substr(0, run);
  // An empty run would write a header without a version on the next save.
  return !version.empty() && IsDecimalStr(version) ? std::string(version) : std::string();
}

// One item of the position-sorted list that gives each object its byte
// range: an object entry, or the start of a cross-reference section.
struct TRangeItem {
  int64_t Pos = 0;
  bool Section = false;
  int32_t ObjNum = 0;
  size_t Entry = 0;  // index into XRefTable for an entry
};

}  // namespace

// ------------------------------------------------------------------- entry

TTWKLoadResult TPDFDocument::LoadFromFile(const std::u16string& FileName, const std::u16string& Password) {
  std::unique_ptr<TTarnwickWideFileStream> file;
  try {
    file = std::make_unique<TTarnwickWideFileStream>(FileName, folio::fmOpenRead | folio::fmShareDenyWrite);
  } catch (const std::exception&) {
    ResetForLoad();
    ClearDocument();
    return TTWKLoadResult::lrError;
  }
  SourceFileName = FileName;
  return LoadFromStream(*file, Password);
}

TTWKLoadResult TPDFDocument::LoadFromStream(folio::TStream& InStream, const std::u16string& Password) {
  std::string bytes;
  try {
    InStream.SetPosition(0);
    bytes = InStream.ReadToEnd();
  } catch (const std::exception&) {
    ResetForLoad();
    ClearDocument();
    return TTWKLoadResult::lrError;
  }
  return LoadFromString(std::move(bytes), Password);
}

TTWKLoadResult TPDFDocument::LoadFromString(std::string Source, const std::u16string& Password) {
  try {
    ResetForLoad();
    SourceFileSize = static_cast<int64_t>(Source.size());
    FSource = std::move(Source);
    int32_t status = ParseSource(Password, false);
    // A header beyond the first kilobyte: once more without what stands
    // before it.
    if (status == kNoHeader) {
      const size_t header = FSource.find("%PDF-");
      if (header != std::string::npos && header > 0) {
        std::string trimmed = FSource.substr(header);
        ResetForLoad();
        FSource = std::move(trimmed);
        status = ParseSource(Password, false);
      }
    }
    // No header at all: the objects a scan finds may still make a document.
    if (status == kNoHeader) {
      std::string source = std::move(FSource);
      ResetForLoad();
      FSource = std::move(source);
      status = ParseSource(Password, true);
    }
    if (status == 0) return TTWKLoadResult::lrOkay;
    ClearDocument();
    return status == 1 ? TTWKLoadResult::lrWrongPassword : TTWKLoadResult::lrError;
  } catch (const std::exception&) {
    ClearDocument();
    return TTWKLoadResult::lrError;
  }
}

TTWKLoadResult TPDFDocument::Reload() {
  if (FTempFileName.empty()) return TTWKLoadResult::lrOkay;
  std::string saved = SaveToString();
  if (saved.empty()) return TTWKLoadResult::lrError;
  const std::u16string password = FPassword;
  const std::u16string spool = FTempFileName;
  // Everything that points into the structure goes before it.
  ResetForLoad();
  CloseSpool();
  if (WideFileExists(spool)) WideDeleteFile(spool);
  InitDocument();
  ClearDocument();
  return LoadFromString(std::move(saved), password);
}

void TPDFDocument::ResetForLoad() {
  ClearDocument();
  XRefObjLoaded.Clear();
  XRefTable.clear();
  XRefTableIndex = 0;
  XRefPosList.clear();
  FXRefPos = 0;
  FLinearized = false;
  FRepaired = false;
  FRepairLog.clear();
  FNoPagesDict = false;
  FUserPasswordBlank = false;
  // A loaded document cannot be switched to PDF/A; a failed load's reset
  // allows it again.
  FPDFAModePossible = false;
}

void TPDFDocument::NoteRepair(std::string What) {
  FRepaired = true;
  LogRepair(std::move(What));
}

void TPDFDocument::LogRepair(std::string What) {
  // A hostile file could repeat one damage without end.
  constexpr size_t kMaxLogLines = 1000;
  if (FRepairLog.size() < kMaxLogLines) FRepairLog.push_back(std::move(What));
}

void TPDFDocument::NoteDamagedNumbers(int64_t Count, std::string_view Where) {
  if (Count <= 0) return;
  std::string what(Where);
  what.append(": ").append(std::to_string(Count));
  what.append(" damaged number token(s) such as \"+-1\" or a lone sign read as null or 0");
  // A token read leniently is no rebuild of the file: the document stays
  // unrepaired, so that reading an object later cannot change what a load
  // reported.
  LogRepair(std::move(what));
}

// ------------------------------------------------------------------- parse

int32_t TPDFDocument::ParseSource(const std::u16string& Password, bool Headerless) {
  if (Headerless) {
    // The version every reader assumes; the save writes a header.
    FVersion = "1.4";
    NoteRepair("no header: the objects found by scanning the file");
    RebuildXRefByScan();
  } else {
    if (!ReadHeader()) return kNoHeader;
    LoadXRef();
  }
  int32_t status = AuthenticateSource(Password);

  FNoPagesDict = false;
  TPDFDictionary* pages = nullptr;
  if (status != 1) {
    // Objects of object streams that a rebuild found are readable now that
    // their containers can be deciphered.
    if (FRebuiltByScan) RecoverCompressedObjects();
    pages = PagesOfRoot();
    if (!pages && !FRebuiltByScan) {
      // Tables that read but lead to no page tree are stale or damaged.
      RebuildXRefByScan();
      status = AuthenticateSource(Password);
      if (status != 1) {
        RecoverCompressedObjects();
        pages = PagesOfRoot();
      }
    }
    if (status != 1 && !pages) pages = FindPagesByScan();
  }
  if (!pages) {
    FNoPagesDict = true;
    return status;
  }
  RepairTrailerID();
  // Readers take the catalog only as an indirect object.
  if (auto* root = dynamic_cast<TPDFDictionary*>(FTrailer->FindValueByKeyName("Root")); root && !root->IsIndirect()) {
    FTrailer->Add("Root", NewObjRef(root));
  }
  // The page count is what the tree holds, whatever its Counts say.
  RepairPageTree(pages);
  FPageTree.reset();
  FPageTree = NewPageTree(pages);
  FPageTree->OnDeleteObj = [this](int32_t ObjNum, int32_t GenNum) { DeleteIndObj(ObjNum, GenNum); };
  FPageTree->OnDecrypt = [this](int32_t ObjNum, int32_t GenNum) { DecryptObjectTree(ObjNum, GenNum); };
  CheckLinearization();
  return 0;
}

int32_t TPDFDocument::AuthenticateSource(const std::u16string& Password) {
  // The trailer may be another after a rebuild.
  FEncryption.Extracted = false;
  const TPDFObject* encrypt = FTrailer->FindValueByKeyName("Encrypt");
  if (!encrypt || (encrypt->SpyType != 'D' && encrypt->SpyType != 'I')) return 2;
  AuthenticateForLoad(u"");
  FUserPasswordBlank = FIsUserPassword;
  AuthenticateForLoad(Password);
  if (!FIsUserPassword && !FIsOwnerPassword) return 1;
  StateRC4KeyLength();
  return 2;
}

void TPDFDocument::RepairTrailerID() {
  const bool encrypted = FTrailer->FindIndexByKeyName("Encrypt") >= 0;
  const TPDFObject* value = FTrailer->FindValueByKeyName("ID", true);
  if (!value && !encrypted) return;
  const auto* id = dynamic_cast<const TPDFArray*>(value);
  if (id && id->Count() >= 2 && dynamic_cast<const TPDFString*>(id->GetItem(0)) &&
      dynamic_cast<const TPDFString*>(id->GetItem(1))) {
    return;
  }
  // The keys of an encrypted file hang on the first string as the file
  // key was made from it (empty when there was none): it stays, and the
  // second is fresh.
  const std::string first = FirstIDBytes();
  const auto* fresh = static_cast<const TPDFString*>(NewIDArray()->GetItem(1));
  TPDFString* opening = FStructure->NewString(encrypted ? first : fresh->AsString(), TPDFStringMode::smHex);
  FTrailer->Add("ID", FStructure->NewArray({opening, FStructure->NewString(fresh->AsString(), TPDFStringMode::smHex)}));
  NoteRepair("trailer ID that is no pair of strings replaced");
}

void TPDFDocument::StateRC4KeyLength() {
  // RC4 keys of versions 1 and 2 take their length from the dictionary; the
  // key that opened the file may have another (a /Length in bytes, absent,
  // beyond 128): a saved copy states it, so that every reader agrees.
  const int32_t version = FEncryption.V;
  if (version != 1 && version != 2) return;
  TPDFObject* value = FTrailer->FindValueByKeyName("Encrypt");
  if (auto* ref = dynamic_cast<TPDFIndRef*>(value)) {
    TPDFIndObj* record = FindObj(ref->ObjNum);
    value = record && !record->FCompact ? record->GetObj() : nullptr;
  }
  auto* dict = dynamic_cast<TPDFDictionary*>(value);
  if (!dict) return;
  const auto bits = static_cast<int32_t>(IndObjEncKey.size() * 8);
  const auto* length = dynamic_cast<const TPDFNumeric*>(dict->FindValueByKeyName("Length"));
  if (version == 1 && bits == 40) {
    if (length && length->AsDouble() != 40) dict->Add("Length", FStructure->NewNumeric(40));
    return;
  }
  if (length && length->AsDouble() == bits) return;
  // Longer keys than 40 bits need version 2, which reads /Length.
  if (version == 1) dict->Add("V", FStructure->NewNumeric(2));
  dict->Add("Length", FStructure->NewNumeric(bits));
}

TPDFDictionary* TPDFDocument::PagesOfRoot() const {
  const auto* root = dynamic_cast<const TPDFDictionary*>(FTrailer->FindValueByKeyName("Root", true));
  auto* pages = root ? dynamic_cast<TPDFDictionary*>(root->FindValueByKeyName("Pages", true)) : nullptr;
  // Another kind of dictionary (a font, a page) is no root: the tree's
  // repair would turn it into one.
  return pages && IsPageTreeNode(*pages) ? pages : nullptr;
}

bool TPDFDocument::IsPageTreeNode(const TPDFDictionary& Dict) {
  const std::string type = Dict.DictType();
  return type == "Pages" || (type.empty() && Dict.FindIndexByKeyName("Kids") >= 0);
}

void TPDFDocument::AuthenticateForLoad(const std::u16string& Password) { Authenticate(Password); }

bool TPDFDocument::ReadHeader() {
  const std::string_view head = std::string_view(FSource).substr(0, 1024);
  const size_t pdf = head.find("%PDF-");
  const size_t ps = head.find("%!PS-Adobe-");
  bool stored = false;
  if (pdf != std::string_view::npos) {
    if (std::string version = VersionAfter(FSource, pdf + 5); !version.empty()) {
      FVersion = std::move(version);
      stored = true;
    }
  }
  if (ps != std::string_view::npos) {
    const std::string_view after = std::string_view(FSource).substr(ps + 11, 20);
    if (const size_t marker = after.find("PDF-"); marker != std::string_view::npos) {
      if (std::string version = VersionAfter(FSource, ps + 11 + marker + 4); !version.empty()) {
        FVersion = std::move(version);
        stored = true;
      }
    }
  }
  return stored;
}

void TPDFDocument::CheckLinearization() {
  FLinearized = false;
  const std::string_view head = std::string_view(FSource).substr(0, 1024);
  if (head.find("/Linearized") == std::string_view::npos) return;
  const size_t keyword = head.find(" obj");
  if (keyword == std::string_view::npos) return;
  // Back over "n g" before the keyword.
  size_t i = keyword;
  const auto skipWhite = [&] {
    while (i > 0 && IsPDFWhitespace(head[i - 1])) --i;
  };
  const auto digitsBefore = [&] {
    const size_t end = i;
    while (i > 0 && IsDecimalDigit(head[i - 1])) --i;
    return head.substr(i, end - i);
  };
  skipWhite();
  if (digitsBefore().empty()) return;
  skipWhite();
  int32_t number = 0;
  if (!TryStrToIntAnsi(digitsBefore(), number)) return;
  // An object missing from the table is not looked at.
  TPDFIndObj* record = FindObj(number);
  if (!record) return;
  auto* dict = dynamic_cast<TPDFDictionary*>(record->GetObj());
  if (!dict || dict->FindIndexByKeyName("Linearized") < 0) return;
  FLinearized = true;
  // A saved copy carries no stale linearization data.
  dict->RemoveKeys();
}

// --------------------------------------------------------- cross-reference

void TPDFDocument::LoadXRef() {
  FRebuiltByScan = false;
  FXRefTrailerTaken = false;
  FXRefPendingFree.clear();
  FXRefListed.clear();
  XRefTable.clear();
  XRefTable.reserve(1000);
  XRefTableIndex = 0;
  bool ok = false;
  {
    TLentSource lent(FSource);
    TPDFXRefReader reader(lent.Stream());
    reader.OnXRefItem = [this](int32_t O, int64_t N, int32_t G, char T) { XRefItem(O, N, G, T); };
    reader.OnXRefTrailer = [this](const std::string& Trailer) { XRefTrailer(Trailer); };
    reader.OnXRefRead = [this](int64_t Pos) { XRefRead(Pos); };
    FXRefPos = reader.FindXRefPos();
    ok = reader.ReadXRef(FXRefPos);
    NoteDamagedNumbers(reader.DamagedNumbers(), "trailer");
  }
  XRefTable.resize(static_cast<size_t>(XRefTableIndex));

  // Tables whose first subsection claims object 1 while their lines start
  // with the free entry of object 0 are numbered one too high.
  if (!XRefTable.empty() && XRefTable.front().ObjNum == 2) {
    const auto* size = dynamic_cast<const TPDFNumeric*>(FTrailer->FindValueByKeyName("Size"));
    const int64_t position = XRefTable.front().ObjPos;
    if (size && size->AsDouble() == static_cast<double>(XRefTable.size()) + 1 && position >= 0 &&
        static_cast<uint64_t>(position) + 7 <= FSource.size() &&
        FSource.compare(static_cast<size_t>(position), 7, "1 0 obj") == 0) {
      for (TPDFXRefEntry& entry : XRefTable) --entry.ObjNum;
      --FMaxObjNum;
    }
  }

  if (!ok) {
    RebuildXRefByScan();
    return;
  }
  ShiftForLeadingBytes();
  if (RepairXRefEntries()) NoteRepair("cross-reference entries corrected from a scan of the file");
  BuildIndObjList();
}

namespace {

// Where each object header the scan found last stands: the newest
// definition of its number.
std::unordered_map<int32_t, int32_t> LastHeaders(const TTWKRawAnalyser& Analyser) {
  std::unordered_map<int32_t, int32_t> last;
  for (int32_t i = 0; i < Analyser.ObjectCount(); ++i) last[Analyser.GetObjNum(i)] = i;
  return last;
}

// The dictionary at the start of an object's text, parsed into Scratch, or
// nil; the text must hold Marker before it is parsed at all.
TPDFDictionary* LeadingDictionary(TPDFStructure& Scratch, std::string_view Text, std::string_view Marker) {
  // Headers and dictionaries of the objects sought are short.
  const std::string_view head = Text.substr(0, 4096);
  if (head.find(Marker) == std::string_view::npos) return nullptr;
  const size_t keyword = head.find("obj");
  if (keyword == std::string_view::npos) return nullptr;
  return dynamic_cast<TPDFDictionary*>(Scratch.Decode(Text.substr(keyword + 3)));
}

}  // namespace

bool TPDFDocument::HeaderAt(int64_t Pos, int32_t ObjNum, int32_t GenNum) const {
  if (Pos <= 0 || static_cast<uint64_t>(Pos) >= FSource.size()) return false;
  // The header must stand at the offset itself, white space at most before
  // its number: an offset a few bytes early (into the object before) would
  // otherwise pass and cut that object short.
  const std::optional<TObjectHeader> header =
      ObjectHeaderAt(std::string_view(FSource).substr(static_cast<size_t>(Pos), 64));
  return header && header->ObjNum == ObjNum && header->GenNum == GenNum;
}

void TPDFDocument::ShiftForLeadingBytes() {
  // Bytes added before the header (a mail or download wrapper) move every
  // object by their count while the offsets count from the header.
  const size_t header = FSource.find("%PDF-");
  if (header == 0 || header == std::string::npos) return;
  const auto shift = static_cast<int64_t>(header);
  size_t exact = 0, shifted = 0;
  for (const TPDFXRefEntry& entry : XRefTable) {
    if (!entry.InUse || entry.Compact) continue;
    if (HeaderAt(entry.ObjPos, entry.ObjNum, entry.GenNum)) ++exact;
    if (HeaderAt(entry.ObjPos + shift, entry.ObjNum, entry.GenNum)) ++shifted;
  }
  if (shifted <= exact) return;
  for (TPDFXRefEntry& entry : XRefTable) {
    if (entry.InUse && !entry.Compact) entry.ObjPos += shift;
  }
  for (int64_t& position : XRefPosList) {
    if (position > 0) position += shift;
  }
  FXRefPos += shift;
  NoteRepair("offsets counted from the header, " + std::to_string(shift) + " bytes after the file's start");
}

bool TPDFDocument::RepairXRefEntries() {
  // Entries that miss their object's header, and numbers below the largest
  // in use that no section lists at all, mean a damaged table.
  std::vector<size_t> wrong;
  int32_t largest = 0;
  for (size_t i = 0; i < XRefTable.size(); ++i) {
    const TPDFXRefEntry& entry = XRefTable[i];
    if (!entry.InUse || entry.Compact) continue;
    largest = std::max(largest, entry.ObjNum);
    if (!HeaderAt(entry.ObjPos, entry.ObjNum, entry.GenNum)) wrong.push_back(i);
  }
  std::sort(FXRefListed.begin(), FXRefListed.end());
  FXRefListed.erase(std::unique(FXRefListed.begin(), FXRefListed.end()), FXRefListed.end());
  const auto listedBelow = std::upper_bound(FXRefListed.begin(), FXRefListed.end(), largest) -
                           std::lower_bound(FXRefListed.begin(), FXRefListed.end(), 1);
  if (wrong.empty() && listedBelow >= largest) return false;

  // The scan tells where the headers really are.
  TTWKRawAnalyser analyser;
  {
    TLentSource lent(FSource);
    analyser.LoadFromStream(lent.Stream());
  }
  const std::unordered_map<int32_t, int32_t> last = LastHeaders(analyser);
  bool changed = false;
  for (const size_t i : wrong) {
    TPDFXRefEntry& entry = XRefTable[i];
    const auto found = last.find(entry.ObjNum);
    if (found == last.end()) continue;
    entry.ObjPos = analyser.GetLocation(found->second);
    entry.GenNum = analyser.GetGenNum(found->second);
    changed = true;
  }
  // Objects no section lists, free or in use, come from the scan.
  for (int32_t i = 0; i < analyser.ObjectCount(); ++i) {
    const int32_t number = analyser.GetObjNum(i);
    if (number < 1 || last.at(number) != i || std::binary_search(FXRefListed.begin(), FXRefListed.end(), number)) {
      continue;
    }
    TPDFXRefEntry entry;
    entry.ObjNum = number;
    entry.GenNum = analyser.GetGenNum(i);
    entry.ObjPos = analyser.GetLocation(i);
    entry.InUse = true;
    XRefTable.push_back(entry);
    FMaxObjNum = std::max(FMaxObjNum, number);
    changed = true;
  }
  XRefTableIndex = static_cast<int32_t>(XRefTable.size());
  return changed;
}

void TPDFDocument::RebuildXRefByScan() {
  TTWKRawAnalyser analyser;
  {
    TLentSource lent(FSource);
    analyser.LoadFromStream(lent.Stream());
  }
  // Every header found, the last one of each number winning: later updates
  // stand later in the file.
  XRefTable.clear();
  XRefPosList.clear();
  const std::unordered_map<int32_t, int32_t> last = LastHeaders(analyser);
  for (int32_t i = 0; i < analyser.ObjectCount(); ++i) {
    const int32_t number = analyser.GetObjNum(i);
    FMaxObjNum = std::max(FMaxObjNum, number);
    if (last.at(number) != i) continue;
    TPDFXRefEntry entry;
    entry.ObjNum = number;
    entry.GenNum = analyser.GetGenNum(i);
    entry.ObjPos = analyser.GetLocation(i);
    entry.InUse = true;
    XRefTable.push_back(entry);
  }
  std::sort(XRefTable.begin(), XRefTable.end(),
            [](const TPDFXRefEntry& a, const TPDFXRefEntry& b) { return a.ObjPos < b.ObjPos; });
  XRefTableIndex = static_cast<int32_t>(XRefTable.size());

  // The trailer: the last trailer dictionary, or the dictionary of the last
  // cross-reference stream when that comes later; keys the one lacks come
  // from the other.
  // The damaged number tokens of each dictionary are counted as it is
  // parsed: they are noted when it gives the trailer entries.
  TPDFStructure scratch;
  TPDFDictionary* streamDict = nullptr;
  int64_t streamPos = -1;
  int64_t streamDamage = 0;
  for (auto it = XRefTable.rbegin(); it != XRefTable.rend() && !streamDict; ++it) {
    const std::string_view text = std::string_view(FSource).substr(static_cast<size_t>(it->ObjPos));
    const int64_t damaged = scratch.DamagedNumbers();
    TPDFDictionary* dict = LeadingDictionary(scratch, text, "/XRef");
    if (dict && dict->DictType() == "XRef") {
      streamDict = dict;
      streamPos = it->ObjPos;
      streamDamage = scratch.DamagedNumbers() - damaged;
    }
  }
  const int64_t damaged = scratch.DamagedNumbers();
  auto* tableDict = dynamic_cast<TPDFDictionary*>(scratch.Decode(analyser.Trailer()));
  if (analyser.Trailer().empty()) tableDict = nullptr;
  const int64_t tableDamage = tableDict ? scratch.DamagedNumbers() - damaged : 0;
  TPDFDictionary* newer = streamPos > analyser.TrailerPos() ? streamDict : tableDict;
  TPDFDictionary* older = newer == streamDict ? tableDict : streamDict;
  const auto damageOf = [&](const TPDFDictionary* dict) { return dict == streamDict ? streamDamage : tableDamage; };
  if (newer) {
    auto* trailer = dynamic_cast<TPDFDictionary*>(FStructure->Decode(newer->Output()));
    if (trailer) {
      int64_t trailerDamage = damageOf(newer);
      bool olderUsed = false;
      for (const char* key : {"Root", "Info", "ID", "Encrypt"}) {
        const TPDFObject* value = older ? older->FindValueByKeyName(key) : nullptr;
        if (trailer->FindIndexByKeyName(key) < 0 && value) {
          trailer->Add(key, FStructure->Decode(value->Output()));
          olderUsed = true;
        }
      }
      if (olderUsed) trailerDamage += damageOf(older);
      // The section keys would point into this file's old layout.
      RemoveSectionKeys(*trailer);
      for (const char* key : {"XRefStm", "DecodeParms"}) trailer->DeleteEntryByKeyName(key);
      FTrailer = trailer;
      NoteDamagedNumbers(trailerDamage, "trailer");
    }
  }
  FObjectStreams.clear();
  NoteRepair("object table rebuilt by scanning the file");
  FRebuiltByScan = true;
  BuildIndObjList();
}

void TPDFDocument::RecoverCompressedObjects() {
  // The containers in file order, so that a later one's objects win.
  std::vector<std::pair<int64_t, TPDFIndObj*>> containers;
  TPDFStructure scratch;
  for (const auto& record : FIndObjList) {
    if (record->FCompact || FindObj(record->FObjNum) != record.get()) continue;
    const std::string_view text = SourceText(*record);
    // Every container has First; its Type may be wrong.
    TPDFDictionary* dict = LeadingDictionary(scratch, text, "/First");
    if (dict && IsObjectStreamDictionary(*dict)) containers.emplace_back(record->FPosition, record.get());
  }
  if (containers.empty()) return;
  std::sort(containers.begin(), containers.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::unordered_set<int32_t> containerNumbers;
  for (const auto& [position, record] : containers) containerNumbers.insert(record->FObjNum);
  // Where the definition that serves each number stands.
  std::unordered_map<int32_t, int64_t> servedAt;
  for (const auto& record : FIndObjList) {
    if (!record->FCompact) servedAt[record->FObjNum] = record->FPosition;
  }
  for (const auto& [position, container] : containers) {
    const TPDFObjectStream* objects = ObjectStreamOf(container->FObjNum);
    if (!objects || !objects->IndexArray) continue;
    const TPDFArray& pairs = *objects->IndexArray;
    const int32_t n = std::min(objects->N, pairs.Count() / 2);
    for (int32_t k = 0; k < n; ++k) {
      const int64_t number = PDFNumberToInt64(pairs.GetItem(2 * k));
      if (number < 1 || number > std::numeric_limits<int32_t>::max()) continue;
      const auto objNum = static_cast<int32_t>(number);
      if (containerNumbers.contains(objNum)) continue;
      const auto served = servedAt.find(objNum);
      if (served != servedAt.end() && served->second > position) continue;
      servedAt[objNum] = position;
      auto record = std::make_unique<TPDFIndObj>(this);
      record->FObjNum = objNum;
      record->FCompact = true;
      record->FObjStrNum = container->FObjNum;
      record->FObjStrIndex = k;
      // The last record added for a number is the one that serves.
      FIndObjList.push_back(std::move(record));
      FMaxObjNum = std::max(FMaxObjNum, objNum);
    }
  }
  RebuildIndObjIndex();
}

TPDFDictionary* TPDFDocument::FindPagesByScan() {
  // The last catalog with a page tree, by where it stands in the file; the
  // last catalog at all; the first tree root; the pages.
  TPDFIndObj* best = nullptr;
  int64_t bestPos = -1;
  TPDFIndObj* lastCatalog = nullptr;
  TPDFIndObj* rootNode = nullptr;
  std::vector<TPDFIndObj*> pages;
  for (size_t i = 0; i < FIndObjList.size(); ++i) {
    TPDFIndObj* record = FIndObjList[i].get();
    if (FindObj(record->FObjNum) != record) continue;
    const std::string compressed = record->FCompact ? record->Source() : std::string();
    const std::string_view text = record->FCompact ? std::string_view(compressed) : SourceText(*record);
    const bool catalog = text.find("/Catalog") != std::string::npos;
    if (!catalog && text.find("/Page") == std::string::npos) continue;
    auto* dict = dynamic_cast<TPDFDictionary*>(record->GetObj());
    if (!dict) continue;
    int64_t position = record->FPosition;
    if (record->FCompact) {
      const TPDFIndObj* container = FindObj(record->FObjStrNum);
      position = container ? container->FPosition : 0;
    }
    const std::string type = dict->DictType();
    if (catalog && type == "Catalog") {
      const auto* tree = FollowedValue<TPDFDictionary>(dict, "Pages");
      if (tree && IsPageTreeNode(*tree) && position >= bestPos) {
        best = record;
        bestPos = position;
      }
      lastCatalog = record;
    } else if (!rootNode && type == "Pages" && dict->FindIndexByKeyName("Parent") < 0) {
      rootNode = record;
    } else if (type == "Page") {
      pages.push_back(record);
    }
  }
  if (best) {
    FTrailer->Add("Root", FStructure->NewIndirectRef(best->FObjNum, best->FGenNum));
    NoteRepair("catalog found by scanning the objects");
    return PagesOfRoot();
  }
  TPDFIndRef* tree = nullptr;
  if (rootNode) {
    tree = FStructure->NewIndirectRef(rootNode->FObjNum, rootNode->FGenNum);
    NoteRepair("page tree root found by scanning the objects");
  } else if (!pages.empty()) {
    // No tree is left: a new root holds the pages found, in file order;
    // the tree's repair sets their Parent.
    TPDFDictionary* root = FStructure->NewDictionary();
    root->Add("Type", FStructure->NewCommonName("Pages"));
    TPDFArray* kids = FStructure->NewArray();
    for (const TPDFIndObj* page : pages) kids->Add(FStructure->NewIndirectRef(page->FObjNum, page->FGenNum));
    root->Add("Kids", kids);
    root->Add("Count", FStructure->NewNumeric(static_cast<double>(pages.size())));
    tree = NewObjRef(root);
    NoteRepair("new page tree root made of the " + std::to_string(pages.size()) + " pages found by scanning");
  } else {
    return nullptr;
  }
  auto* catalog = lastCatalog ? dynamic_cast<TPDFDictionary*>(lastCatalog->GetObj()) : nullptr;
  if (catalog) {
    // The catalog keeps its other entries; what its Pages named is left
    // alone.
    catalog->Add("Pages", tree);
    FTrailer->Add("Root", FStructure->NewIndirectRef(lastCatalog->FObjNum, lastCatalog->FGenNum));
  } else {
    catalog = FStructure->NewDictionary();
    catalog->Add("Type", FStructure->NewCommonName("Catalog"));
    catalog->Add("Pages", tree);
    FTrailer->Add("Root", NewObjRef(catalog));
  }
  return PagesOfRoot();
}

void TPDFDocument::XRefItem(int32_t O, int64_t N, int32_t G, char T) {
  FMaxObjNum = std::max(FMaxObjNum, O);
  if (T == 'n' || T == 'c' || T == 'f') FXRefListed.push_back(O);
  if (T == 'f') {
    // A number a newer section frees must not come back from an older one.
    if (!XRefObjLoaded.Contains(O)) FXRefPendingFree.push_back(O);
    return;
  }
  if ((T != 'n' && T != 'c') || !XRefObjLoaded.AddUnique(O)) return;
  TPDFXRefEntry entry;
  entry.ObjNum = O;
  entry.InUse = true;
  if (T == 'n') {
    entry.GenNum = G;
    entry.ObjPos = N;
  } else {
    entry.Compact = true;
    entry.ObjStrNum = static_cast<int32_t>(std::clamp<int64_t>(N, -1, std::numeric_limits<int32_t>::max()));
    entry.ObjStrIndex = G;
  }
  XRefTable.push_back(entry);
  XRefTableIndex = static_cast<int32_t>(XRefTable.size());
}

void TPDFDocument::XRefTrailer(const std::string& Trailer) {
  if (FXRefTrailerTaken) return;
  auto* dict = dynamic_cast<TPDFDictionary*>(FStructure->Decode(Trailer));
  if (!dict) return;
  RemoveSectionKeys(*dict);
  FTrailer = dict;
  FXRefTrailerTaken = true;
}

void TPDFDocument::XRefRead(int64_t Pos) {
  if (Pos == std::numeric_limits<int64_t>::min()) return;
  if (Pos < 0) {
    // A section that failed: it bounds no object's text.
    std::replace(XRefPosList.begin(), XRefPosList.end(), -Pos, int64_t{0});
    return;
  }
  XRefPosList.push_back(Pos);
  // An older section starts (or the hidden stream of a hybrid section,
  // whose table's free entries come after it): what the newer ones freed
  // is settled.
  for (const int32_t number : FXRefPendingFree) XRefObjLoaded.AddUnique(number);
  FXRefPendingFree.clear();
}

void TPDFDocument::BuildIndObjList() {
  // Each object's text reaches to the next object or section start.
  std::vector<TRangeItem> items;
  items.reserve(XRefPosList.size() + XRefTable.size());
  for (const int64_t position : XRefPosList) items.push_back({position, true, 0, 0});
  for (size_t i = 0; i < XRefTable.size(); ++i) {
    const TPDFXRefEntry& entry = XRefTable[i];
    if (entry.InUse) items.push_back({entry.ObjPos, false, entry.ObjNum, i});
  }
  // At one position entries go first, ordered by number, so that a
  // cross-reference stream object never takes its section's bytes as text.
  std::sort(items.begin(), items.end(), [](const TRangeItem& a, const TRangeItem& b) {
    if (a.Pos != b.Pos) return a.Pos < b.Pos;
    if (a.Section != b.Section) return !a.Section;
    return a.ObjNum < b.ObjNum;
  });

  FIndObjList.clear();
  FIndObjList.reserve(XRefTable.size());
  const auto sourceSize = static_cast<int64_t>(FSource.size());
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].Section) continue;
    const TPDFXRefEntry& entry = XRefTable[items[i].Entry];
    // Number 0 heads the free list: no saved copy can hold an object of it,
    // so a header or entry that names one (or a number past the digits a
    // number takes) gives no object.
    if (entry.GenNum < 0 || entry.ObjNum < 1) continue;
    auto record = std::make_unique<TPDFIndObj>(this);
    record->FObjNum = entry.ObjNum;
    record->FGenNum = entry.GenNum;
    record->FCompact = entry.Compact;
    record->FObjStrNum = entry.ObjStrNum;
    record->FObjStrIndex = entry.ObjStrIndex;
    record->FPosition = entry.ObjPos;
    const int64_t next = i + 1 < items.size() ? items[i + 1].Pos : sourceSize;
    record->FLength = next - entry.ObjPos;
    FIndObjList.push_back(std::move(record));
  }
  RebuildIndObjIndex();
}

}  // namespace folio::pdf
