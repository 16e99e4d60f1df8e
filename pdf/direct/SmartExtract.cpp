// The direct-access document's page extraction, update writing, external
// streams and resource walks.
#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <unordered_map>

#include "pdf/direct/ObjectCopy.h"
#include "pdf/direct/SmartDocument.h"
#include "platform/Files.h"
#include "platform/WideFileStream.h"

namespace folio::pdf {

namespace {

// Every reference inside Obj, in the order the text names them.
std::vector<const TPDFIndRef*> ReferencesIn(TPDFObject* Obj) {
  std::vector<const TPDFIndRef*> found;
  std::vector<TPDFObject*> pending{Obj};
  while (!pending.empty()) {
    TPDFObject* next = pending.back();
    pending.pop_back();
    if (!next) continue;
    switch (next->SpyType) {
      case 'I':
        found.push_back(static_cast<const TPDFIndRef*>(next));
        break;
      case 'S':
        pending.push_back(static_cast<TPDFStream*>(next)->Dictionary());
        break;
      case 'D': {
        const auto& entries = static_cast<TPDFDictionary*>(next)->Entries;
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) pending.push_back(it->Value);
        break;
      }
      case 'A': {
        const auto& items = static_cast<TPDFArray*>(next)->Items;
        for (auto it = items.rbegin(); it != items.rend(); ++it) pending.push_back(*it);
        break;
      }
      default:
        break;
    }
  }
  return found;
}

// The attributes a page may take from the nodes above it.
constexpr std::string_view kInheritedPageKeys[] = {"Resources", "MediaBox", "CropBox", "Rotate"};

// RootPath joined with a "/" separated name that stays below it; empty
// for an absolute name, a drive prefix or a ".." component.
std::filesystem::path PathBelow(const std::filesystem::path& Root, const std::string& Name) {
  if (Name.empty() || Name[0] == '/' || Name[0] == '\\' || (Name.size() > 1 && Name[1] == ':')) return {};
  std::filesystem::path path = Root;
  size_t start = 0;
  while (start <= Name.size()) {
    const size_t end = std::min(Name.find_first_of("/\\", start), Name.size());
    const std::string part = Name.substr(start, end - start);
    if (part == "..") return {};
    if (!part.empty() && part != ".") path /= part;
    start = end + 1;
  }
  // A link below the root that leads out of it is refused as well.
  std::error_code error;
  const std::filesystem::path real = std::filesystem::weakly_canonical(path, error);
  const std::filesystem::path realRoot = std::filesystem::weakly_canonical(Root, error);
  if (error) return {};
  const std::string inside = real.string();
  const std::string rootText = realRoot.string();
  if (inside.size() <= rootText.size() || inside.compare(0, rootText.size(), rootText) != 0) return {};
  if (rootText.back() != '/' && inside[rootText.size()] != '/') return {};
  return real;
}

}  // namespace

// ------------------------------------------------------------ extraction

int32_t TSmartPDFDocument::GetEncryptionDictObjNum() const {
  const TPDFIndRef* ref = FReader.FindDictRef("Encrypt");
  return ref ? ref->ObjNum : 0;
}

int32_t TSmartPDFDocument::GetExtractObjectNumber(int32_t ExtractIndex) const {
  if (ExtractIndex < 1 || ExtractIndex > ExtractObjectCount()) return 0;
  return FExtractList[static_cast<size_t>(ExtractIndex - 1)];
}

void TSmartPDFDocument::ExtractObjects(const TTarnwickPageList& PageList, bool IgnoreOutlines) {
  if (!FRootDict || !FRootRef) return;
  UpdateObject(FRootRef->ObjNum, FRootDict);
  // An encrypted file's objects keep their keys: its Encrypt dictionary goes first.
  if (const int32_t encrypt = GetEncryptionDictObjNum(); encrypt > 0 && FReader.IsEncrypted()) {
    FExtractList.push_back(encrypt);
    FExtracted.insert(encrypt);
  }
  std::unordered_set<int32_t> selected;
  const auto n = static_cast<int32_t>(PageList.size());
  TPDFObject* kidsValue = FPagesDict ? FPagesDict->FindValueByKeyName("Kids") : nullptr;
  if (const TPDFIndRef* ref = AsRef(kidsValue)) kidsValue = GetObject(ref->ObjNum);
  if (FPagesDict && FPagesRef && dynamic_cast<TPDFArray*>(kidsValue)) {
    // The pages found first, while the tree is still the file's.
    std::vector<const TPDFIndRef*> pages;
    const TPDFIndRef* previous = nullptr;
    for (int32_t i = 0; i < n; ++i) {
      ReportExtractProgress(i * 33 / n);
      const int32_t page = PageList[static_cast<size_t>(i)];
      const TPDFIndRef* ref = i > 0 && previous && page == PageList[static_cast<size_t>(i - 1)] + 1
                                  ? GetNextPageRef(page, const_cast<TPDFIndRef*>(previous))
                                  : LocatePageRef(page);
      previous = ref;
      // A page the tree does not give is left out, and so is a node that
      // would bring pages the root does not count.
      if (ref && IsPage(ref)) pages.push_back(ref);
    }
    ReportExtractProgress(33);
    TPDFStructure& owner = *FLocalStructure;
    TPDFArray* kids = owner.NewArray();
    kids->ReserveItems(static_cast<int32_t>(pages.size()));
    // Inherited attributes are read for every page before any is moved.
    std::vector<std::vector<std::pair<std::string_view, TPDFObject*>>> inherited(pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
      TPDFDictionary* dict = GetPageDict(pages[i]);
      for (const std::string_view key : kInheritedPageKeys) {
        if (dict->FindIndexByKeyName(key) >= 0) continue;
        if (TPDFObject* value = ReadInheritedValue(dict, key)) inherited[i].emplace_back(key, value);
      }
    }
    for (size_t i = 0; i < pages.size(); ++i) {
      ReportExtractProgress(static_cast<int32_t>(i) * 33 / n + 33);
      int32_t number = pages[i]->ObjNum;
      TPDFDictionary* dict = GetPageDict(pages[i]);
      for (const auto& [key, value] : inherited[i]) dict->Add(key, value);
      if (!selected.insert(number).second) {
        // A page listed again becomes a copy of its own.
        auto* copy = dynamic_cast<TPDFDictionary*>(owner.Decode(dict->Output()));
        if (!copy) continue;
        if (Encrypted() && !FReader.IsCompact(number)) {
          const TSmartPDFReader::TNewNumber next = NewObjectNumber();
          FSmartInfo->DecryptObject(copy, number, GetGenNum(number));
          FSmartInfo->CryptObject(copy, next.ObjNum, next.GenNum);
        }
        dict = copy;
        number = AppendNewObject(copy)->ObjNum;
        selected.insert(number);
      }
      dict->SetEntry(dict->Owner()->NewCommonName("Parent"),
                     dict->Owner()->NewIndirectRef(FPagesRef->ObjNum, FPagesRef->GenNum));
      UpdateObject(number, dict);
      kids->Add(owner.NewIndirectRef(number, number == pages[i]->ObjNum ? pages[i]->GenNum : GetGenNum(number)));
    }
    FPagesDict->SetEntry(FPagesDict->Owner()->NewCommonName("Kids"), owner.Decode(kids->Output()));
    FPagesDict->SetEntry(FPagesDict->Owner()->NewCommonName("Count"),
                         FPagesDict->Owner()->NewNumeric(static_cast<double>(kids->Count())));
    // The page tree's inherited attributes now sit on the pages.
    UpdateObject(FPagesRef->ObjNum, FPagesDict);
  } else if (FPagesDict && FPagesRef) {
    // Without Kids the root holds no page, whatever the list asked for.
    FPagesDict->SetEntry(FPagesDict->Owner()->NewCommonName("Count"), FPagesDict->Owner()->NewNumeric(0));
    UpdateObject(FPagesRef->ObjNum, FPagesDict);
  }
  if (IgnoreOutlines && FRootDict->FindIndexByKeyName("Outlines") >= 0) FRootDict->DeleteEntryByKeyName("Outlines");
  CollectObjects(FRootRef->ObjNum, selected);
  ReportExtractProgress(88);
  if (FInfoRef) CollectObjects(FInfoRef->ObjNum, selected);
  ReportExtractProgress(100);
}

void TSmartPDFDocument::CollectObjects(int32_t ObjNum, const std::unordered_set<int32_t>& SelectedPages) {
  // Depth-first with an explicit stack: each frame holds the references
  // of one object still to be followed.
  struct TFrame {
    std::vector<int32_t> Numbers;
    size_t Next = 0;
  };
  std::vector<TFrame> stack;
  const auto visit = [&](int32_t Number) {
    if (Number < 1 || !FExtracted.insert(Number).second) return;
    FExtractList.push_back(Number);
    TPDFStructure temporary;
    TPDFObject* obj = GetObject(Number, &temporary);
    if (!obj) return;
    if (const auto* dict = dynamic_cast<const TPDFDictionary*>(obj);
        dict && dict->DictType() == "Page" && !SelectedPages.contains(Number)) {
      return;
    }
    TFrame frame;
    for (const TPDFIndRef* ref : ReferencesIn(obj)) frame.Numbers.push_back(ref->ObjNum);
    if (!frame.Numbers.empty()) stack.push_back(std::move(frame));
  };
  visit(ObjNum);
  while (!stack.empty()) {
    TFrame& top = stack.back();
    if (top.Next >= top.Numbers.size()) {
      stack.pop_back();
      continue;
    }
    visit(top.Numbers[top.Next++]);
  }
}

// ---------------------------------------------------------------- update

TPDFDictionary* TSmartPDFDocument::WriteNewObjects(TSmartPDFWriter& Writer) {
  int32_t highest = FReader.ObjectCount();
  for (size_t i = 0; i < FNewObjNums.size(); ++i) {
    const int32_t number = FNewObjNums[i];
    highest = std::max(highest, number);
    TPDFObject* obj = FNewObjects[i];
    // An object read from an object stream was deciphered with its stream:
    // written on its own in an encrypted file it takes its own key. A copy
    // is enciphered, so that the listed object stays plain for later reads
    // and for another write of the update.
    std::unique_ptr<TPDFStructure> scratch;
    const std::optional<TSmartPDFReader::TPDFXRefEntry> entry = FReader.Entry(number);
    if (obj && Encrypted() && entry && entry->T == 'c') {
      scratch = std::make_unique<TPDFStructure>();
      obj = CopyObjectInto(*scratch, *obj);
      FSmartInfo->CryptObject(obj, number, 0);
    }
    // A changed object keeps its generation, so that references to it and
    // its key in an encrypted file stay right. An update that lists a number
    // without an object replaces the older one with null.
    if (obj) {
      WriteSmartObject(Writer, number, GetGenNum(number), obj);
    } else {
      Writer.AddObject(number, GetGenNum(number), "null");
    }
  }
  TPDFDictionary* trailer = FReader.TrailerDict();
  if (!trailer) return nullptr;
  TPDFStructure& owner = *trailer->Owner();
  // Entries of a cross-reference stream do not belong in the update's trailer.
  for (const std::string_view key : {"DecodeParms", "Filter", "Length", "Type", "W", "Index", "XRefStm"}) {
    trailer->DeleteEntryByKeyName(key);
  }
  trailer->SetEntry(owner.NewCommonName("Size"), owner.NewNumeric(highest + 1.0));
  trailer->SetEntry(owner.NewCommonName("Prev"), owner.NewNumeric(static_cast<double>(FReader.LastXRefPos())));
  return trailer;
}

// -------------------------------------------------------- external files

bool TSmartPDFDocument::EmbedFileStreams(const std::u16string& RootPath) {
  bool found = false;
  const std::filesystem::path root = WidePathToNative(RootPath);
  TPDFStructure temporary;
  for (const int32_t n : ObjectNumbers()) {
    auto* stream = dynamic_cast<TPDFStream*>(GetObject(n, &temporary));
    if (!stream || !stream->Dictionary()) continue;
    TPDFDictionary* dict = stream->Dictionary();
    TPDFObject* file = dict->FindValueByKeyName("F");
    if (const TPDFIndRef* ref = AsRef(file)) file = GetObject(ref->ObjNum, &temporary);
    if (!file) continue;
    found = true;
    const std::string name = file->SpyType == 's' ? WideToUTF8(static_cast<TPDFString*>(file)->AsTextString()) : "";
    const std::filesystem::path path = PathBelow(root, name);
    if (path.empty() || !NativeFileExists(path.string())) continue;
    std::string data;
    try {
      folio::TWideFileStream in(NativePathToWide(path.string()), folio::fmOpenRead | folio::fmShareDenyWrite);
      data.resize(static_cast<size_t>(in.GetSize()));
      if (data.empty() ||
          in.Read(data.data(), static_cast<int64_t>(data.size())) != static_cast<int64_t>(data.size())) {
        continue;
      }
    } catch (const std::exception&) {
      continue;
    }
    auto* copy = dynamic_cast<TPDFDictionary*>(FLocalStructure->Decode(dict->Output()));
    if (!copy) continue;
    copy->DeleteEntryByKeyName("F");
    if (TPDFObject* filters = copy->FindValueByKeyName("FFilter")) {
      // A reference to an object the file lacks names no filter.
      if (const TPDFIndRef* ref = AsRef(filters)) {
        const TPDFObject* target = GetObject(ref->ObjNum, &temporary);
        filters = target ? FLocalStructure->Decode(target->Output()) : nullptr;
      }
      if (filters) copy->SetEntry(FLocalStructure->NewCommonName("Filter"), filters);
      copy->DeleteEntryByKeyName("FFilter");
    }
    copy->SetEntry(FLocalStructure->NewCommonName("Length"),
                   FLocalStructure->NewNumeric(static_cast<double>(data.size())));
    UpdateObject(n, FLocalStructure->NewStreamWithDict(std::move(data), copy));
  }
  return found;
}

// ---------------------------------------------------- resource closures

void TSmartPDFDocument::GetReferencedObjects(const TPDFDictionary* Resources, TTarnwickStringList& List,
                                             TTarnwickStringList& Searched) {
  if (!Resources) return;
  TPDFStructure temporary;
  TPDFObject* copy = temporary.Decode(Resources->Output());
  for (const TPDFIndRef* ref : ReferencesIn(copy)) GetReferencedObjects(ref, List, Searched);
}

void TSmartPDFDocument::GetReferencedObjects(const TPDFIndRef* Ref, TTarnwickStringList& List,
                                             TTarnwickStringList& Searched) {
  // An explicit stack, so that long chains of references do not recurse.
  std::vector<std::pair<int32_t, int32_t>> pending;
  if (Ref) pending.emplace_back(Ref->ObjNum, Ref->GenNum);
  while (!pending.empty()) {
    const auto [number, generation] = pending.back();
    pending.pop_back();
    const std::string key = std::to_string(number) + " " + std::to_string(generation) + " R";
    if (Searched.IndexOf(key) >= 0) continue;
    Searched.Add(key);
    TPDFStructure temporary;
    TPDFObject* obj = FReader.GetObject(number, &temporary);
    if (!obj || List.IndexOf(key) >= 0) continue;
    if (const auto* dict = dynamic_cast<const TPDFDictionary*>(obj)) {
      const std::string type = dict->DictType();
      if (type == "Page" || type == "Pages" || type == "Catalog") continue;
    }
    List.Add(key);
    const std::vector<const TPDFIndRef*> refs = ReferencesIn(obj);
    for (auto it = refs.rbegin(); it != refs.rend(); ++it) pending.emplace_back((*it)->ObjNum, (*it)->GenNum);
  }
}

}  // namespace folio::pdf
