// The document information dictionary, custom catalog entries, the XMP
// packet's Metadata stream, the file identifier and the MarkInfo flag.
#include <array>

#include <lcms2.h>

#include "pdf/core/Digest.h"
#include "pdf/core/Document.h"
#include "pdf/core/StringUtils.h"
#include "pdf/core/TextStrings.h"
#include "pdf/core/XMP.h"
#include "platform/DateTime.h"
#include "platform/Random.h"

namespace folio::pdf {
namespace {

// Keys that the listings leave out, each preceded by "/".
constexpr std::string_view kStandardInfoKeys = "/Author/Title/Subject/Keywords/Creator/Producer/CreationDate/ModDate";
constexpr std::string_view kStandardCatalogKeys =
    "/Type/Version/Pages/PageLabels/Names/Dests/ViewerPreferences/PageLayout/PageMode/Outlines/Threads"
    "/OpenAction/AA/URI/AcroForm/Metadata/StructTreeRoot/MarkInfo/Lang/SpiderInfo/OutputIntents/PieceInfo"
    "/OCProperties/Perms/Legal";

// A key counts as listed when "/" + key occurs anywhere in the list, so the
// beginning of a listed key ("Tit") counts too: the listings and the refusal
// lists of the facade read keys alike.
bool IsListedKey(std::string_view list, std::string_view key) {
  std::string slashed("/");
  slashed += key;
  return list.find(slashed) != std::string_view::npos;
}

// The keys of Dict missing from the list, each quoted and followed by a comma.
std::string CustomKeys(const TPDFDictionary& dict, std::string_view standardKeys) {
  std::string keys;
  for (const TPDFEntry& entry : dict.Entries) {
    if (!entry.Key || IsListedKey(standardKeys, entry.Key->Name())) continue;
    keys += '"';
    keys += entry.Key->Name();
    keys += "\",";
  }
  return keys;
}

// A string's bytes or a stream's decoded data (references followed).
std::string RawValue(const TPDFDictionary& dict, std::string_view key) {
  TPDFObject* value = dict.FindValueByKeyName(key, true);
  if (const auto* text = dynamic_cast<const TPDFString*>(value)) return text->AsString();
  if (auto* stream = dynamic_cast<TPDFStream*>(value)) return stream->GetDecodedStream();
  return {};
}

// Stores Value as a literal string: an existing string in place, while an
// existing stream is emptied and the entry gets a new string.
void StoreLiteral(TPDFStructure& structure, TPDFDictionary& dict, std::string_view key, std::string_view value) {
  TPDFObject* current = dict.FindValueByKeyName(key, true);
  if (auto* text = dynamic_cast<TPDFString*>(current)) {
    text->SetTo(value);
    return;
  }
  if (auto* stream = dynamic_cast<TPDFStream*>(current)) stream->SetTo({}, false);
  dict.Add(key, structure.NewString(value));
}

bool IsNamed(const TPDFDictionary& dict, std::string_view key, std::string_view name) {
  const auto* value = dynamic_cast<const TPDFName*>(dict.FindValueByKeyName(key, true));
  return value && value->Name() == name;
}

std::string UpperHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    hex += kDigits[value >> 4];
    hex += kDigits[value & 0x0F];
  }
  return hex;
}

// An Encrypt dictionary of any kind counts: a plain packet or entry written
// into a file that readers decipher would read as garbage.
bool IsEncryptedDocument(const TPDFDocument& document) { return document.GetEncrypted() != TPDFEncrypted::peDecrypted; }

}  // namespace

TPDFDictionary* TPDFDocument::InfoDict() {
  if (auto* info = dynamic_cast<TPDFDictionary*>(FTrailer->FindValueByKeyName("Info", true))) return info;
  TPDFDictionary* info = FStructure->NewDictionary();
  FTrailer->Add("Info", NewObjRef(info));
  return info;
}

std::string TPDFDocument::GetRawInfo(std::string_view Key) { return RawValue(*InfoDict(), Key); }

std::u16string TPDFDocument::GetInfo(std::string_view Key) { return PDFTextStringToWide(GetRawInfo(Key)); }

void TPDFDocument::SetRawInfo(std::string_view Key, std::string_view Value, TPDFStorageMode /*Mode*/) {
  StoreLiteral(*FStructure, *InfoDict(), Key, Value);
}

void TPDFDocument::SetInfo(std::string_view Key, std::u16string_view Value, TPDFStorageMode Mode) {
  TVeltranePDFLibraryXMP& xmp = *NeedXMP();
  SetRawInfo(Key, WideToPDFTextString(Value), Mode);
  if (Key == "Title") {
    xmp.SetTitle(Value);
  } else if (Key == "Author") {
    xmp.SetAuthor(Value);
  } else if (Key == "Subject") {
    xmp.SetSubject(Value);
  } else if (Key == "Keywords") {
    xmp.SetKeywords(Value);
  } else if (Key == "Creator") {
    xmp.SetCreator(Value);
  } else if (Key == "Producer") {
    xmp.SetProducer(Value);
  } else if (Key == "CreationDate") {
    xmp.SetCreationDate(Value);
  } else if (Key == "ModDate") {
    xmp.SetModDate(Value);
  }
}

void TPDFDocument::RemoveInfo(std::string_view Key) {
  if (IsEncryptedDocument(*this)) return;
  TPDFDictionary* info = InfoDict();
  if (auto* stream = dynamic_cast<TPDFStream*>(info->FindValueByKeyName(Key, true))) stream->SetTo({}, false);
  info->DeleteEntryByKeyName(Key);
}

std::string TPDFDocument::GetInfoKeys() {
  std::string keys = CustomKeys(*InfoDict(), kStandardInfoKeys);
  if (!keys.empty()) keys.pop_back();
  return keys;
}

std::string TPDFDocument::GetCatalogKeys() { return CustomKeys(*GetRootDict(), kStandardCatalogKeys); }

std::string TPDFDocument::GetRawCatalogInfo(std::string_view Key) { return RawValue(*GetRootDict(), Key); }

std::u16string TPDFDocument::GetCatalogInfo(std::string_view Key) {
  return PDFTextStringToWide(GetRawCatalogInfo(Key));
}

void TPDFDocument::SetCatalogInfo(std::string_view Key, std::u16string_view Value, TPDFStorageMode Mode) {
  SetRawCatalogInfo(Key, WideToPDFTextString(Value), Mode);
}

void TPDFDocument::SetRawCatalogInfo(std::string_view Key, std::string_view Value, TPDFStorageMode Mode) {
  if (IsEncryptedDocument(*this)) return;
  TPDFDictionary* catalog = GetRootDict();
  if (Value.empty()) {
    catalog->DeleteEntryByKeyName(Key);
    return;
  }
  if (Mode == TPDFStorageMode::smString) {
    StoreLiteral(*FStructure, *catalog, Key, Value);
    return;
  }
  const bool compress = Mode == TPDFStorageMode::smCompressedStream;
  if (auto* stream = dynamic_cast<TPDFStream*>(catalog->FindValueByKeyName(Key, true))) {
    stream->SetTo(Value, compress);
    return;
  }
  catalog->Add(Key, NewObjRef(FStructure->NewStream(Value, compress)));
}

std::string TPDFDocument::GetMetadata() {
  auto* stream = dynamic_cast<TPDFStream*>(GetRootDict()->FindValueByKeyName("Metadata", true));
  if (!stream) return {};
  const TPDFDictionary& dict = *stream->Dictionary();
  if (!IsNamed(dict, "Type", "Metadata")) return {};
  // SubType is a misspelling that some writers use.
  if (!IsNamed(dict, "Subtype", "XML") && !IsNamed(dict, "SubType", "XML")) return {};
  return stream->GetDecodedStream();
}

void TPDFDocument::SetMetadata(std::string_view XMPText) {
  if (IsEncryptedDocument(*this)) return;
  TPDFDictionary* catalog = GetRootDict();
  auto* stream = dynamic_cast<TPDFStream*>(catalog->FindValueByKeyName("Metadata", true));
  // Every save stores the packet: the same packet again changes nothing.
  if (stream && stream->Data() == XMPText) {
    const TPDFDictionary& dict = *stream->Dictionary();
    const auto* length = dynamic_cast<const TPDFNumeric*>(dict.FindValueByKeyName("Length"));
    const auto* subtype = dynamic_cast<const TPDFName*>(dict.FindValueByKeyName("Subtype"));
    if (length && length->AsDouble() == static_cast<double>(XMPText.size()) && dict.DictType() == "Metadata" &&
        subtype && subtype->Name() == "XML" && dict.FindIndexByKeyName("Filter") < 0 &&
        dict.FindIndexByKeyName("DecodeParms") < 0)
      return;
  }
  if (!stream) {
    stream = FStructure->NewStream(std::string_view(), false);
    catalog->Add("Metadata", NewObjRef(stream));
  }
  TPDFDictionary& dict = *stream->Dictionary();
  dict.Add("Type", FStructure->NewName("Metadata"));
  dict.Add("Subtype", FStructure->NewName("XML"));
  // The data are stored plain; parameters of a former filter would mislead readers.
  dict.DeleteEntryByKeyName("DecodeParms");
  stream->SetTo(XMPText, false);
}

TVeltranePDFLibraryXMP* TPDFDocument::NeedXMP() {
  if (!XMP) {
    XMP = std::make_unique<TVeltranePDFLibraryXMP>();
    XMP->LoadFromString(GetMetadata());
  }
  return XMP.get();
}

TPDFArray* TPDFDocument::GetID() {
  if (auto* id = dynamic_cast<TPDFArray*>(FTrailer->FindValueByKeyName("ID"))) return id;
  FTrailer->DeleteEntryByKeyName("ID");
  TPDFArray* id = NewIDArray();
  FTrailer->Add("ID", id);
  return id;
}

TPDFArray* TPDFDocument::NewIDArray() {
  // Random bytes beside the clock text keep documents made in the same
  // instant apart.
  std::string seed = FloatToStrAnsi(NowLocal());
  seed += SecureRandomString(16);
  TPDFString* digest = FStructure->NewString(MD5DigestToBytes(MD5OfString(seed)), TPDFStringMode::smHex);
  return FStructure->NewArray({digest, digest});
}

std::string TPDFDocument::GetDocID(int32_t Part, int32_t Options) {
  const TPDFArray* id = GetID();
  if (Part < 0 || Part > 1) return {};
  const auto* item = dynamic_cast<const TPDFString*>(id->GetItem(Part));
  if (!item) return {};
  return Options == 1 ? UpperHex(item->AsString()) : item->AsString();
}

namespace {

// An sRGB display profile (IEC 61966-2-1) as ICC bytes; empty when the
// colour library cannot make one.
std::string SRGBProfileBytes() {
  cmsHPROFILE profile = cmsCreate_sRGBProfile();
  if (!profile) return {};
  cmsUInt32Number size = 0;
  std::string bytes;
  if (cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
    bytes.resize(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
  }
  cmsCloseProfile(profile);
  return bytes;
}

}  // namespace

bool TPDFDocument::SetPDFAMode(int32_t NewMode) {
  if (NewMode != 2 || !FPDFAModePossible) return false;
  FPDFAMode = 2;
  NeedXMP()->SetPDFAID(u"1B");
  return true;
}

void TPDFDocument::AddOutputIntent(std::string_view /*ColorSpace*/) {
  TPDFDictionary* catalog = GetRootDict();
  auto* intents = dynamic_cast<TPDFArray*>(catalog->FindValueByKeyName("OutputIntents", true));
  if (!intents) {
    intents = FStructure->NewArray();
    catalog->PurgeKey("OutputIntents");
    catalog->Add("OutputIntents", intents);
  }
  TPDFStream* profile = FStructure->NewStream(SRGBProfileBytes(), false);
  profile->Dictionary()->Add("N", FStructure->NewNumeric(3));
  TPDFDictionary* intent = FStructure->NewDictionary();
  intent->Add("Type", FStructure->NewName("OutputIntent"));
  intent->Add("S", FStructure->NewName("GTS_PDFA1"));
  intent->Add("OutputConditionIdentifier", FStructure->NewString("sRGB"));
  intent->Add("DestOutputProfile", NewObjRef(profile));
  intents->Add(intent);
}

void TPDFDocument::SetMarkInfo(bool NewMarkInfo) {
  TPDFDictionary* catalog = GetRootDict();
  auto* markInfo = dynamic_cast<TPDFDictionary*>(catalog->FindValueByKeyName("MarkInfo", true));
  if (!markInfo) {
    markInfo = FStructure->NewDictionary();
    catalog->Add("MarkInfo", markInfo);
  }
  markInfo->Add("Marked", FStructure->NewBoolean(NewMarkInfo));
}

}  // namespace folio::pdf
