// Loading a PDF file: the header and version, the object table from the
// file's cross-reference data (or from a scan of a damaged file), one record
// per object in use, the password of an encrypted file, the page tree, and
// whether the file is linearized.
#include <algorithm>
#include <exception>
#include <limits>
#include <unordered_map>

#include "pdf/content/CapturedPage.h"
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
    int32_t status = ParseSource(Password);
    // Junk before the header: once more without it.
    if (status == 2) {
      const size_t header = FSource.find("%PDF-");
      if (header != std::string::npos && header > 0) {
        std::string trimmed = FSource.substr(header);
        ResetForLoad();
        FSource = std::move(trimmed);
        status = ParseSource(Password);
      }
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
  FPageTree.reset();
  FAcroForm.reset();
  FormSearched = false;
  XMP.reset();
  CapturedPages.clear();
  FTables.clear();
  FTransparencyList.clear();
  FBlendModeList.clear();
  FOverprintList.clear();
  FSeparationColors.clear();
  ClearDocument();
  XRefObjLoaded.Clear();
  XRefTable.clear();
  XRefTableIndex = 0;
  XRefPosList.clear();
  FXRefPos = 0;
  FLinearized = false;
  FRepaired = false;
  FNoPagesDict = false;
  FUserPasswordBlank = false;
  // A loaded document cannot be switched to PDF/A; a failed load's reset
  // allows it again.
  FPDFAModePossible = false;
}

// ------------------------------------------------------------------- parse

int32_t TPDFDocument::ParseSource(const std::u16string& Password) {
  if (!ReadHeader()) return 2;
  LoadXRef();

  int32_t status = 2;
  const TPDFObject* encrypt = FTrailer->FindValueByKeyName("Encrypt");
  if (encrypt && (encrypt->SpyType == 'D' || encrypt->SpyType == 'I')) {
    AuthenticateForLoad(u"");
    FUserPasswordBlank = FIsUserPassword;
    AuthenticateForLoad(Password);
    status = FIsUserPassword || FIsOwnerPassword ? 2 : 1;
  }

  FNoPagesDict = false;
  TPDFDictionary* pages = status == 1 ? nullptr : GetPagesDict();
  if (!pages) {
    FNoPagesDict = true;
    return status;
  }
  FPageTree.reset();
  FPageTree = NewPageTree(pages);
  FPageTree->OnDeleteObj = [this](int32_t ObjNum, int32_t GenNum) { DeleteIndObj(ObjNum, GenNum); };
  FPageTree->OnDecrypt = [this](int32_t ObjNum, int32_t GenNum) { DecryptObjectTree(ObjNum, GenNum); };
  CheckLinearization();
  return 0;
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
  FXRefTrailerTaken = false;
  FXRefPendingFree.clear();
  FXRefHiddenPos = -1;
  XRefTable.clear();
  XRefTable.reserve(1000);
  XRefTableIndex = 0;
  bool ok = false;
  TTWKRawAnalyser analyser;
  {
    TLentSource lent(FSource);
    TPDFXRefReader reader(lent.Stream());
    reader.OnXRefItem = [this](int32_t O, int64_t N, int32_t G, char T) { XRefItem(O, N, G, T); };
    reader.OnXRefTrailer = [this](const std::string& Trailer) { XRefTrailer(Trailer); };
    reader.OnXRefRead = [this](int64_t Pos) { XRefRead(Pos); };
    FXRefPos = reader.FindXRefPos();
    ok = reader.ReadXRef(FXRefPos);
    if (!ok) analyser.LoadFromStream(lent.Stream());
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
    // Every header found, the last one of each number winning: later
    // updates stand later in the file.
    XRefTable.clear();
    std::unordered_map<int32_t, size_t> byNumber;
    for (int32_t i = 0; i < analyser.ObjectCount(); ++i) {
      TPDFXRefEntry entry;
      entry.ObjNum = analyser.GetObjNum(i);
      entry.GenNum = analyser.GetGenNum(i);
      entry.ObjPos = analyser.GetLocation(i);
      entry.InUse = true;
      FMaxObjNum = std::max(FMaxObjNum, entry.ObjNum);
      const auto [known, added] = byNumber.try_emplace(entry.ObjNum, XRefTable.size());
      if (added) {
        XRefTable.push_back(entry);
      } else {
        XRefTable[known->second] = entry;
      }
    }
    XRefTableIndex = static_cast<int32_t>(XRefTable.size());
    if (auto* trailer = dynamic_cast<TPDFDictionary*>(FStructure->Decode(analyser.Trailer()))) {
      // The trailer found may belong to an update; its section keys would
      // point into this file's old layout.
      RemoveSectionKeys(*trailer);
      trailer->DeleteEntryByKeyName("XRefStm");
      FTrailer = trailer;
    }
    FRepaired = true;
  }
  BuildIndObjList();
}

void TPDFDocument::XRefItem(int32_t O, int64_t N, int32_t G, char T) {
  FMaxObjNum = std::max(FMaxObjNum, O);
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
  // The hidden stream of a hybrid section belongs to that section: the
  // numbers its table lists as free are still open to it.
  if (Trailer.find("/XRefStm") != std::string::npos) {
    TPDFStructure scratch;
    if (const auto* dict = dynamic_cast<const TPDFDictionary*>(scratch.Decode(Trailer))) {
      const TPDFObject* hidden = dict->FindValueByKeyName("XRefStm");
      FXRefHiddenPos = hidden && hidden->SpyType == 'n' ? PDFNumberToInt64(hidden) : -1;
    }
  }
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
  if (Pos == FXRefHiddenPos) return;
  // An older section starts: what the newer ones freed is settled.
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
    if (entry.GenNum < 0) continue;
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
