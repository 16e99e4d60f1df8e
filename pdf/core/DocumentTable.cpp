// The document's life and its table of indirect objects: numbering, lookup,
// replacement and deletion of records, the structure's two events, the
// catalog accessors, the spool of recoded objects and the listings.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

#include "pdf/core/ContentWriter.h"
#include "pdf/core/Document.h"
#include "pdf/core/Encrypt.h"
#include "pdf/core/PageTree.h"
#include "pdf/core/StringUtils.h"
#include "pdf/core/XMP.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"

namespace folio::pdf {

TPDFDocument::TPDFDocument() {
  InitDocument();
  ClearDocument();
}

TPDFDocument::~TPDFDocument() {
  // Everything that points into the structure goes before it.
  FShaders.clear();
  FTilingPatterns.clear();
  FTables.clear();
  FObjectStreams.clear();
  FPageTree.reset();
  FAcroForm.reset();
  XMP.reset();
  FImages.clear();
  FImageLists.clear();
  FFonts.clear();
  CapturedPages.clear();
  FIndObjList.clear();
  FStructure.reset();
  CloseSpool();
  if (!FTempFileName.empty()) WideDeleteFile(FTempFileName);
}

void TPDFDocument::InitDocument() {
  OutlinesChanged();
  CloseSpool();
  FillSet = false;
  FChanged = false;
  FUserModDate = false;
  IndexCount = 0;
  FPassword.clear();
  FSource.clear();
  // A document saved before anything set its version still gets a header.
  FVersion = "1.4";
  FSpool.SetLastDataPos(0);
  FStructure = std::make_unique<TPDFStructure>();
  FStructure->OnIndObjLookup = [this](TObject* Sender, int32_t ObjNum, int32_t GenNum, TPDFObject*& Obj) {
    DoIndObjLookup(Sender, ObjNum, GenNum, Obj);
  };
  FStructure->OnNewIndObj = [this](TObject* Sender, int32_t& ObjNum, int32_t& GenNum, TPDFObject* Obj) {
    DoNewIndObj(Sender, ObjNum, GenNum, Obj);
  };
  FIndObjList.clear();
  FImages.clear();
  FImageLists.clear();
  FFonts.clear();
  CapturedPages.clear();
  XRefObjLoaded.Clear();
  FormSearched = false;
  FAcroForm.reset();
  FScale = 1;
  FOrigin = 0;
  FCompressImages = 0;
  FCompressFonts = 0;
  FUseExistingFonts = 0;
  FJavaScriptMode = TPDFStorageMode::smString;
  FUseUnsafeLayers = false;
  FTempFileName.clear();
  XRefTable.clear();
  FRepaired = false;
}

void TPDFDocument::ClearDocument() {
  OutlinesChanged();
  FShaders.clear();
  FTilingPatterns.clear();
  // These records point into the structure and the font list freed below.
  FTransparencyList.clear();
  FBlendModeList.clear();
  FOverprintList.clear();
  FSeparationColors.clear();
  FLastImageFontList.clear();
  // The tree, the form, the captured pages and the decoded object streams
  // point into the structure.
  FPageTree.reset();
  FAcroForm.reset();
  FormSearched = false;
  CapturedPages.clear();
  FTables.clear();
  FObjectStreams.clear();
  FStructure->Clear();
  FTrailer = FStructure->NewDictionary();
  FIndObjList.clear();
  FIndObjIndex.clear();
  FIndObjKey.clear();
  FLargestObjNum = 0;
  FMaxObjNum = 0;
  FSource.clear();
  FPageTree = NewPageTree(nullptr);
  FImages.clear();
  FImageLists.clear();
  // The HTML fonts and the styles name fonts of the list.
  HTMLFont.fill(nullptr);
  FHasDefaultHTMLFonts = false;
  FStyles.clear();
  FFonts.clear();
  FPassword.clear();
  FIsUserPassword = false;
  FIsOwnerPassword = false;
  FPDFAModePossible = true;
  FEncryption = TPDFEncryption{};
  // A reused document must not carry the previous one's packet into its saves.
  XMP.reset();
}

// ------------------------------------------------------------------ index

void TPDFDocument::RebuildIndObjIndex() {
  OutlinesChanged();
  const size_t count = FIndObjList.size();
  std::vector<std::pair<int32_t, int32_t>> pairs(count);
  for (size_t i = 0; i < count; ++i) pairs[i] = {FIndObjList[i]->FObjNum, static_cast<int32_t>(i)};
  // Equal numbers stay in list order, so lookups and saves agree on the
  // record that serves: the last one added.
  std::sort(pairs.begin(), pairs.end());
  FIndObjIndex.resize(count);
  FIndObjKey.resize(count);
  for (size_t i = 0; i < count; ++i) {
    FIndObjIndex[i] = pairs[i].first;
    FIndObjKey[i] = pairs[i].second;
  }
  FLargestObjNum = count ? std::max(FIndObjIndex.back(), 0) : 0;
}

TPDFIndObj* TPDFDocument::FindObj(int32_t ObjNum, int32_t /*GenNum*/) const {
  const auto after = std::upper_bound(FIndObjIndex.begin(), FIndObjIndex.end(), ObjNum);
  if (after == FIndObjIndex.begin() || *(after - 1) != ObjNum) return nullptr;
  const auto position = static_cast<size_t>(FIndObjKey[static_cast<size_t>(after - 1 - FIndObjIndex.begin())]);
  return position < FIndObjList.size() ? FIndObjList[position].get() : nullptr;
}

TPDFIndObj* TPDFDocument::IndObj(int32_t Index) const {
  if (Index < 0 || static_cast<size_t>(Index) >= FIndObjList.size()) return nullptr;
  return FIndObjList[static_cast<size_t>(Index)].get();
}

// ------------------------------------------------------------ new objects

TPDFIndObj* TPDFDocument::AddIndObj(TPDFObject* Obj) {
  if (!ObjectNumberLeft()) throw folio::Exception("No object number is left for a new object");
  return AddIndObjAt(FLargestObjNum + 1, Obj);
}

TPDFIndObj* TPDFDocument::AddIndObjAt(int32_t ObjNum, TPDFObject* Obj) {
  if (ObjNum <= FLargestObjNum || ObjNum >= std::numeric_limits<int32_t>::max()) {
    throw folio::Exception("An object number must be above every number in use");
  }
  auto* size = dynamic_cast<TPDFNumeric*>(FTrailer->FindValueByKeyName("Size"));
  if (!size) {
    size = FStructure->NewNumeric(1);
    FTrailer->Add("Size", size);
  }
  if (!Obj) Obj = FStructure->NewNull();
  // A reference to the new number led nowhere until now.
  OutlinesChanged();
  auto record = std::make_unique<TPDFIndObj>(this);
  record->FObjNum = ObjNum;
  record->FGenNum = 0;
  record->FObj = Obj;
  record->FDecoded = true;
  record->FDecrypted = true;
  Obj->Own(ObjNum, 0);
  // The new number is the largest, so the index stays sorted by appending.
  FIndObjIndex.push_back(ObjNum);
  FIndObjKey.push_back(static_cast<int32_t>(FIndObjList.size()));
  FIndObjList.push_back(std::move(record));
  FLargestObjNum = ObjNum;
  FMaxObjNum = ObjNum + 1;
  size->SetTo(ObjNum + 1.0);
  FStructure->NoteChange();
  return FIndObjList.back().get();
}

TPDFIndRef* TPDFDocument::NewObjRef(TPDFObject* AObj) {
  const TPDFIndObj* record = AddIndObj(AObj);
  return FStructure->NewIndirectRef(record->FObjNum, 0);
}

TPDFIndRef* TPDFDocument::NewEmptyDictRef() { return NewObjRef(FStructure->NewDictionary()); }

int32_t TPDFDocument::CreateNewObject() { return AddIndObj(FStructure->NewNull())->FObjNum; }

int32_t TPDFDocument::NewStream(std::string_view D, std::string_view S) {
  TPDFStream* stream = FStructure->NewStream(S, false);
  if (auto* dict = dynamic_cast<TPDFDictionary*>(FStructure->Decode(D))) {
    stream->SetDict(dict);
    // The given dictionary's Length may be wrong or missing; the data decide.
    stream->SetStream(std::string(stream->Stream()));
  }
  return AddIndObj(stream)->FObjNum;
}

void TPDFDocument::ReserveIndObj(int32_t Count) {
  if (Count <= 0) return;
  const size_t wanted = FIndObjList.size() + static_cast<size_t>(Count);
  FIndObjList.reserve(wanted);
  FIndObjIndex.reserve(wanted);
  FIndObjKey.reserve(wanted);
}

void TPDFDocument::ReplaceObj(int32_t ObjNum, int32_t GenNum, TPDFObject* NewObject) {
  TPDFIndObj* record = FindObj(ObjNum, GenNum);
  if (!record) return;
  OutlinesChanged();
  FStructure->NoteChange();
  record->FObj = NewObject;
  record->FDecoded = true;
  record->FCompact = false;
  // An object made in memory is plain text: it must never be deciphered.
  record->FDecrypted = true;
  if (NewObject) NewObject->Own(record->FObjNum, record->FGenNum);
  // The object may be a page or a Contents array.
  if (FPageTree) FPageTree->ContentsChanged();
}

void TPDFDocument::DeleteIndObj(int32_t ObjNum, int32_t GenNum) {
  const auto found = std::find_if(FIndObjList.begin(), FIndObjList.end(), [&](const auto& record) {
    return record->FObjNum == ObjNum && record->FGenNum == GenNum;
  });
  if (found != FIndObjList.end()) {
    FIndObjList.erase(found);
    FStructure->NoteChange();
  }
  RebuildIndObjIndex();
}

// ------------------------------------------------------------- accessors

TPDFDictionary* TPDFDocument::GetRootDict() {
  if (auto* root = dynamic_cast<TPDFDictionary*>(FTrailer->FindValueByKeyName("Root", true))) return root;
  TPDFDictionary* root = FStructure->NewDictionary();
  FTrailer->Add("Root", NewObjRef(root));
  return root;
}

TPDFDictionary* TPDFDocument::GetPagesDict() {
  return dynamic_cast<TPDFDictionary*>(GetRootDict()->FindValueByKeyName("Pages", true));
}

int32_t TPDFDocument::GetPageCount() const { return FPageTree ? FPageTree->GetPageCount() : 0; }

void TPDFDocument::CheckObjects() {
  // GetObj may add records (a repaired page), so walk by index.
  for (size_t i = 0; i < FIndObjList.size(); ++i) {
    if (!FIndObjList[i]->Decoded()) FIndObjList[i]->GetObj();
  }
}

std::string TPDFDocument::GetObjectSource(int32_t ObjNum) {
  TPDFIndObj* record = FindObj(ObjNum);
  if (!record) return {};
  const TPDFObject* obj = record->GetObj();
  return obj ? obj->Output() : std::string();
}

void TPDFDocument::Compact() {
  for (const auto& record : FIndObjList) record->Recode();
}

// ------------------------------------------------------------------ events

void TPDFDocument::DoIndObjLookup(TObject*, int32_t ObjNum, int32_t GenNum, TPDFObject*& Obj) {
  TPDFIndObj* record = FindObj(ObjNum, GenNum);
  Obj = record ? record->GetObj() : nullptr;
}

void TPDFDocument::DoNewIndObj(TObject*, int32_t& ObjNum, int32_t& GenNum, TPDFObject* Obj) {
  const TPDFIndObj* record = AddIndObj(Obj);
  ObjNum = record->FObjNum;
  GenNum = record->FGenNum;
}

// ---------------------------------------------------------------- security

TPDFEncrypted TPDFDocument::GetEncrypted() const {
  if (FTrailer->FindIndexByKeyName("Encrypt") < 0) return TPDFEncrypted::peDecrypted;
  // A record not read yet is read without being kept: this query changes
  // nothing.
  const int32_t v = FEncryption.Extracted ? FEncryption.V : ReadEncryptionDictionary(*this).V;
  return v != 0 ? TPDFEncrypted::peEncrypted : TPDFEncrypted::peUnknownEncryption;
}

bool TPDFDocument::CanDecrypt() const {
  return GetEncrypted() == TPDFEncrypted::peEncrypted && (FIsUserPassword || FIsOwnerPassword);
}

void TPDFDocument::SetVersion(std::string_view Value) {
  FVersion.assign(Value);
  FChanged = true;
  FStructure->NoteChange();
}

// ------------------------------------------------------------------- spool

bool TPDFDocument::SetTempFileName(const std::u16string& FN) {
  // Spooled texts live in the current file: bring them back first.
  for (const auto& record : FIndObjList) {
    if (record->FSpooled) {
      record->FNewSource = record->Source();
      record->FSpooled = false;
    }
  }
  CloseSpool();
  FTempFileName.clear();
  if (FN.empty()) return false;
  if (WideFileExists(FN)) {
    if (!WideDeleteFile(FN) || WideFileExists(FN)) return false;
  }
  // Created afresh, never through a link someone put in its place.
  const int fd = ::open(WidePathToNative(FN).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  ::close(fd);
  FTempFileName = FN;
  return true;
}

bool TPDFDocument::OpenSpool() {
  if (FMainFS) return true;
  if (FTempFileName.empty()) return false;
  const int fd = ::open(WidePathToNative(FTempFileName).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  ::close(fd);
  try {
    FMainFS = std::make_unique<TTarnwickWideFileStream>(FTempFileName, fmOpenReadWrite);
  } catch (const folio::Exception&) {
    return false;
  }
  FSpool.SetStream(FMainFS.get());
  return true;
}

void TPDFDocument::CloseSpool() {
  FSpool.SetStream(nullptr);
  FMainFS.reset();
}

bool TPDFDocument::StoreData(int32_t ObjNum, std::string_view Data, int64_t* RecordPos) {
  if (Data.empty() || !OpenSpool()) return false;
  try {
    const int64_t position = FMainFS->GetSize();
    if (position < 0) return false;
    FSpool.StoreData(ObjNum, Data);
    if (RecordPos) *RecordPos = position;
    return true;
  } catch (const folio::Exception&) {
    return false;
  }
}

std::string TPDFDocument::GetData(int32_t ObjNum) {
  if (!OpenSpool()) return {};
  return FSpool.GetData(ObjNum);
}

// ------------------------------------------------------------- listings

std::string TPDFDocument::IndObjects() const {
  std::string out;
  for (const auto& record : FIndObjList) {
    out += std::to_string(record->FObjNum);
    out += ' ';
    out += std::to_string(record->FGenNum);
    out += " obj\r\n";
  }
  return out;
}

namespace {

// One line's glimpse of an object's written text.
std::string SummariseObjectText(std::string_view Text) {
  const size_t obj = Text.find("obj");
  std::string_view rest =
      obj == std::string_view::npos ? std::string_view() : Text.substr(std::min(Text.size(), obj + 4));
  rest = rest.substr(0, rest.find('\0'));
  std::string summary(rest.substr(0, 80));
  std::replace(summary.begin(), summary.end(), '\n', ' ');
  return summary;
}

}  // namespace

std::u16string TPDFDocument::IndObjSummary() {
  std::string out;
  for (const auto& record : FIndObjList) {
    out += std::to_string(record->FObjNum);
    out += ' ';
    out += record->FDecoded ? "Decoded " : "------- ";
    out += record->FDecrypted ? "Decrypted " : "--------  ";
    out += record->FRecoded ? "Recoded " : "------- ";
    if (record->FDecoded) {
      out += SummariseObjectText(record->Output());
    } else if (record->FRecoded) {
      out += SummariseObjectText(record->Source());
    }
    out += "\r\n";
  }
  return AnsiToUnicodeRaw(out);
}

}  // namespace folio::pdf
