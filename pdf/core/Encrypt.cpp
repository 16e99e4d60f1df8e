// The standard security handler's state and its work on objects: reading
// the Encrypt dictionary, the permission value, protecting a document and
// removing the protection, deciphering whole documents, and writing
// enciphered copies when saving, so that the objects in memory stay plain.
// The per-object keys and cipher are in EncryptObjects.cpp.
#include "pdf/core/Encrypt.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pdf/core/AES.h"
#include "pdf/core/Digest.h"
#include "pdf/core/ObjectWalk.h"
#include "pdf/core/XRef.h"

namespace folio::pdf {

namespace {

// An object of the table as parsed, never deciphered; nil for one inside an
// object stream, which reading would decipher.
const TPDFObject* UndecipheredObject(const TPDFDocument& Document, int32_t ObjNum) {
  TPDFIndObj* record = Document.FindObj(ObjNum);
  if (!record || record->FCompact) return nullptr;
  if (!record->FDecoded) record->DecodeObject();
  return record->FObj;
}

// A value of the dictionary, a reference followed to an undeciphered
// object: reading the Encrypt dictionary must never decipher another object,
// and the objects it may refer to (crypt filters, numbers) hold nothing
// enciphered.
template <typename T>
const T* PlainValue(const TPDFDocument& Document, const TPDFDictionary& Dict, std::string_view Key) {
  const TPDFObject* value = Dict.FindValueByKeyName(Key);
  if (value && value->SpyType == 'I')
    value = UndecipheredObject(Document, static_cast<const TPDFIndRef*>(value)->ObjNum);
  return dynamic_cast<const T*>(value);
}

int32_t PlainInteger(const TPDFDocument& Document, const TPDFDictionary& Dict, std::string_view Key) {
  const auto* number = PlainValue<TPDFNumeric>(Document, Dict, Key);
  return number ? number->AsInteger() : 0;
}

std::string PlainString(const TPDFDocument& Document, const TPDFDictionary& Dict, std::string_view Key) {
  const auto* string = PlainValue<TPDFString>(Document, Dict, Key);
  return string ? string->AsString() : std::string();
}

std::string PlainName(const TPDFDocument& Document, const TPDFDictionary& Dict, std::string_view Key) {
  const auto* name = PlainValue<TPDFName>(Document, Dict, Key);
  return name ? name->Name() : std::string();
}

// What the crypt filters of a version 4 or 5 dictionary say: the method
// strings and streams share (empty when they use different ones, or one
// the handler does not know), its Length in bits when it gives one, and
// which of the two are left plain (the filter Identity).
struct TCryptFilters {
  std::string Method;
  std::optional<int32_t> BitLength;
  bool StringsPlain = false;
  bool StreamsPlain = false;
};

TCryptFilters ReadCryptFilters(const TPDFDocument& Document, const TPDFDictionary& Dict) {
  TCryptFilters result;
  const auto* filters = PlainValue<TPDFDictionary>(Document, Dict, "CF");
  // A filter's method and length; the name Identity (and a name missing, its
  // default) leaves the data plain.
  const auto method = [&](std::string_view Key, bool& Plain, std::optional<int32_t>& BitLength) -> std::string {
    const std::string name = Dict.FindIndexByKeyName(Key) < 0 ? "Identity" : PlainName(Document, Dict, Key);
    Plain = name == "Identity";
    if (Plain) return "Identity";
    const auto* filter = filters ? PlainValue<TPDFDictionary>(Document, *filters, name) : nullptr;
    if (!filter) return {};
    if (const auto* length = PlainValue<TPDFNumeric>(Document, *filter, "Length")) {
      BitLength = static_cast<int32_t>(std::clamp<int64_t>(
          int64_t{8} * length->AsInteger(), std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    }
    return PlainName(Document, *filter, "CFM");
  };
  std::optional<int32_t> stringLength, streamLength;
  const std::string strings = method("StrF", result.StringsPlain, stringLength);
  const std::string streams = method("StmF", result.StreamsPlain, streamLength);
  if (result.StringsPlain && result.StreamsPlain) return result;
  if (result.StringsPlain || strings == streams) {
    result.Method = streams;
    result.BitLength = streamLength;
  } else if (result.StreamsPlain) {
    result.Method = strings;
    result.BitLength = stringLength;
  }
  return result;
}

// The trailer's Encrypt dictionary, parsed but never deciphered: it is the
// key to the others. ObjNum receives its object number when the trailer
// refers to it. A dictionary inside an object stream is not allowed, and
// reading one would decipher its container.
const TPDFDictionary* EncryptDictionaryOf(const TPDFDocument& Document, int32_t& ObjNum) {
  ObjNum = 0;
  const TPDFObject* value = Document.Trailer()->FindValueByKeyName("Encrypt");
  if (value && value->SpyType == 'I') {
    ObjNum = static_cast<const TPDFIndRef*>(value)->ObjNum;
    value = UndecipheredObject(Document, ObjNum);
  }
  return dynamic_cast<const TPDFDictionary*>(value);
}

}  // namespace

// ------------------------------------------------------ the dictionary

TPDFEncryption ReadEncryptionDictionary(const TPDFDocument& Document) {
  TPDFEncryption e;
  e.Extracted = true;
  e.DictionaryPresent = Document.Trailer()->FindIndexByKeyName("Encrypt") >= 0;
  if (!e.DictionaryPresent) return e;
  const TPDFDictionary* dict = EncryptDictionaryOf(Document, e.DictionaryObjNum);
  if (!dict || PlainName(Document, *dict, "Filter") != "Standard") return e;
  const int32_t v = PlainInteger(Document, *dict, "V");
  const int32_t r = PlainInteger(Document, *dict, "R");
  const auto store = [&] {
    e.V = v;
    e.R = r;
    e.O = PlainString(Document, *dict, "O");
    e.U = PlainString(Document, *dict, "U");
    e.P = static_cast<uint32_t>(PDFNumberToInt64(dict->FindValueByKeyName("P")));
  };
  if ((v == 1 || v == 2) && (r == 2 || r == 3)) {
    store();
    e.Length = 40;
    const auto* length = PlainValue<TPDFNumeric>(Document, *dict, "Length");
    if (length && (v == 2 || r == 3)) e.Length = length->AsInteger();
    return e;
  }
  if (!(v == 4 && r == 4) && !(v == 5 && (r == 5 || r == 6))) return e;
  if (const auto* flag = PlainValue<TPDFBoolean>(Document, *dict, "EncryptMetadata"))
    e.EncryptMetadata = flag->AsBoolean();
  const TCryptFilters filters = ReadCryptFilters(Document, *dict);
  const std::optional<int32_t> length = filters.BitLength;
  e.StringsPlain = filters.StringsPlain;
  e.StreamsPlain = filters.StreamsPlain;
  if (v == 4 && (filters.Method == "AESV2" || filters.Method.empty()) && filters.StringsPlain && filters.StreamsPlain) {
    // Nothing is enciphered, but the password still opens the file.
    store();
    e.Length = 128;
  } else if (v == 4 && filters.Method == "AESV2") {
    store();
    e.Length = length.value_or(128);
    e.Algorithm = TPDFEncryptionAlgorithm::eaAES128;
  } else if (v == 4 && filters.Method == "V2") {
    store();
    e.Length = length.value_or(40);
  } else if (v == 5 && filters.Method == "AESV3") {
    store();
    e.Length = length.value_or(128);
    e.Algorithm = TPDFEncryptionAlgorithm::eaAES256;
    e.OE = PlainString(Document, *dict, "OE");
    e.UE = PlainString(Document, *dict, "UE");
    e.Perms = PlainString(Document, *dict, "Perms");
  }
  return e;
}

void TPDFDocument::ExtractEncryption() {
  FEncryption = ReadEncryptionDictionary(*this);
  if (FEncryption.Algorithm == TPDFEncryptionAlgorithm::eaAES128) {
    FEncryptionStrength = TPDFEncryptionStrength::esAES128Bit;
  } else if (FEncryption.Algorithm == TPDFEncryptionAlgorithm::eaAES256) {
    FEncryptionStrength = TPDFEncryptionStrength::esAES256Bit;
  }
  // The permissions come from P whatever the kind of the dictionary.
  int32_t number = 0;
  if (const TPDFDictionary* dict = EncryptDictionaryOf(*this, number)) {
    DecodePermissions(static_cast<uint32_t>(PDFNumberToInt64(dict->FindValueByKeyName("P"))));
  }
}

// ------------------------------------------------------------ permissions

namespace {

struct TPermissionBit {
  size_t Index;  // enumerator value
  uint32_t Bit;
};
constexpr TPermissionBit kPermissionBits[] = {
    {static_cast<size_t>(TPDFPermission::ppCanPrint), 4},
    {static_cast<size_t>(TPDFPermission::ppCanChange), 8},
    {static_cast<size_t>(TPDFPermission::ppCanCopy), 16},
    {static_cast<size_t>(TPDFPermission::ppCanAddNotes), 32},
};
constexpr TPermissionBit kExtraPermissionBits[] = {
    {static_cast<size_t>(TPDFExtraPermission::ppCanFillFields), 256},
    {static_cast<size_t>(TPDFExtraPermission::ppCanCopyAccess), 512},
    {static_cast<size_t>(TPDFExtraPermission::ppCanAssemble), 1024},
    {static_cast<size_t>(TPDFExtraPermission::ppCanPrintFull), 2048},
};

}  // namespace

void TPDFDocument::ComputePermKey() {
  uint32_t key = 0xFFFFFFFC;
  for (const TPermissionBit& bit : kPermissionBits) {
    if (!FPermissions[bit.Index]) key &= ~bit.Bit;
  }
  // Revision 2 knows only the first four permissions.
  if (FEncryptionStrength != TPDFEncryptionStrength::esStd) {
    for (const TPermissionBit& bit : kExtraPermissionBits) {
      if (!FExtraPermissions[bit.Index]) key &= ~bit.Bit;
    }
  }
  PermKey = key;
}

void TPDFDocument::DecodePermissions(uint32_t P) {
  PermKey = P;
  MalformedPermKey = (P >> 16) == 0;
  for (const TPermissionBit& bit : kPermissionBits) FPermissions[bit.Index] = (P & bit.Bit) != 0;
  for (const TPermissionBit& bit : kExtraPermissionBits) FExtraPermissions[bit.Index] = (P & bit.Bit) != 0;
}

// ---------------------------------------------------------------- queries

int32_t TPDFDocument::EncryptionStrength() {
  if (!FEncryption.Extracted) ExtractEncryption();
  return FEncryption.V != 0 ? FEncryption.Length : 0;
}

int32_t TPDFDocument::EncryptionAlgorithm() {
  if (!FEncryption.Extracted) ExtractEncryption();
  return FEncryption.V != 0 ? static_cast<int32_t>(FEncryption.Algorithm) + 1 : 0;
}

bool TPDFDocument::HasOwnerPassword() {
  if (!FEncryption.Extracted) ExtractEncryption();
  return GetEncrypted() == TPDFEncrypted::peEncrypted;
}

bool TPDFDocument::HasUserPassword() { return HasOwnerPassword() && !FUserPasswordBlank; }

std::string TPDFDocument::FirstIDBytes() {
  const auto* id = dynamic_cast<const TPDFArray*>(FTrailer->FindValueByKeyName("ID"));
  const auto* first = id ? dynamic_cast<const TPDFString*>(id->GetItem(0)) : nullptr;
  return first ? first->AsString() : std::string();
}

// --------------------------------------------------- protect and unprotect

bool TPDFDocument::Encrypt(std::string_view Owner, std::string_view User, TPDFEncryptionStrength Strength,
                           TPDFPermissions Perm, TPDFExtraPermissions ExtraPerm) {
  switch (Strength) {
    case TPDFEncryptionStrength::esStd:
    case TPDFEncryptionStrength::es128Bit:
    case TPDFEncryptionStrength::esAES128Bit:
    case TPDFEncryptionStrength::esAES256Bit:
      break;
    default:
      return false;
  }
  if (!FEncryption.Extracted) ExtractEncryption();
  const TPDFEncrypted state = GetEncrypted();
  if (state == TPDFEncrypted::peUnknownEncryption) return false;
  // Objects still in the old cipher text become plain before the new keys
  // take over; the old dictionary goes.
  if (state == TPDFEncrypted::peEncrypted && !Decrypt()) return false;

  FEncryption = TPDFEncryption{};
  FEncryption.Extracted = true;
  FOwnerPassword.assign(Owner);
  FUserPassword.assign(User);
  FPermissions = Perm;
  FExtraPermissions = ExtraPerm;
  FIsOwnerPassword = true;
  FIsUserPassword = false;
  // The password that opens it with every right, for a reload.
  FPassword = DecodePassword(Owner.empty() ? User : Owner, RevisionOfStrength(Strength));
  FUserPasswordBlank = User.empty();
  OwnerKey.clear();
  UserKey.clear();
  FEncryptionStrength = Strength;
  MalformedPermKey = false;
  // The keys of revisions 2 to 4 hang on the ID's first string.
  const TPDFArray* id = GetID();
  if (!dynamic_cast<const TPDFString*>(id->GetItem(0))) FTrailer->Add("ID", NewIDArray());

  ComputePermKey();
  ComputeKeys();
  IndObjEncKey = EncryptionKey;
  for (const auto& record : FIndObjList) record->FDecrypted = true;

  TPDFStructure& s = *FStructure;
  TPDFDictionary* dict = s.NewDictionary();
  const auto hex = [&](const std::string& Bytes) { return s.NewString(Bytes, TPDFStringMode::smHex); };
  dict->Add("Filter", s.NewName("Standard"));
  switch (Strength) {
    case TPDFEncryptionStrength::esStd:
      dict->Add("V", s.NewNumeric(1));
      dict->Add("R", s.NewNumeric(2));
      break;
    case TPDFEncryptionStrength::es128Bit:
      dict->Add("V", s.NewNumeric(2));
      dict->Add("R", s.NewNumeric(3));
      dict->Add("Length", s.NewNumeric(128));
      break;
    case TPDFEncryptionStrength::esAES128Bit:
      dict->Add("V", s.NewNumeric(4));
      dict->Add("R", s.NewNumeric(4));
      dict->Add("Length", s.NewNumeric(128));
      AddStandardCryptFilter(*dict, 16, "AESV2");
      break;
    default:
      dict->Add("V", s.NewNumeric(5));
      dict->Add("R", s.NewNumeric(RevisionOfStrength(Strength)));
      dict->Add("Length", s.NewNumeric(256));
      AddStandardCryptFilter(*dict, 32, "AESV3");
      break;
  }
  dict->Add("O", hex(OwnerKey));
  dict->Add("U", hex(UserKey));
  if (Strength == TPDFEncryptionStrength::esAES256Bit) {
    dict->Add("OE", hex(OwnerEncKey));
    dict->Add("UE", hex(UserEncKey));
    dict->Add("Perms", hex(PermsKey));
  }
  dict->Add("P", s.NewNumeric(static_cast<int32_t>(PermKey)));
  InstallEncryptDictionary(dict);
  return true;
}

void AddStandardCryptFilter(TPDFDictionary& Dict, int32_t Bytes, std::string_view Method) {
  TPDFStructure& s = *Dict.Owner();
  TPDFDictionary* standard = s.NewDictionary();
  standard->Add("AuthEvent", s.NewName("DocOpen"));
  standard->Add("Length", s.NewNumeric(Bytes));
  standard->Add("CFM", s.NewName(Method));
  TPDFDictionary* filters = s.NewDictionary();
  filters->Add("StdCF", standard);
  Dict.Add("StrF", s.NewName("StdCF"));
  Dict.Add("StmF", s.NewName("StdCF"));
  Dict.Add("CF", filters);
}

void TPDFDocument::InstallEncryptDictionary(TPDFDictionary* Dict) {
  FTrailer->PurgeKey("Encrypt");
  TPDFIndRef* ref = NewObjRef(Dict);
  FTrailer->Add("Encrypt", ref);
  // Read back at once, so that the algorithm and the strength are those
  // of the dictionary before anything is enciphered.
  ExtractEncryption();
}

bool TPDFDocument::Decrypt() {
  if (!FEncryption.Extracted) ExtractEncryption();
  if (GetEncrypted() != TPDFEncrypted::peEncrypted || !(FIsUserPassword || FIsOwnerPassword)) return false;
  DecryptAllObjects(false);
  if (TPDFObject* value = FTrailer->FindValueByKeyName("Encrypt")) {
    FTrailer->DeleteEntryByKeyName("Encrypt");
    if (value->SpyType == 'I') {
      const int32_t number = static_cast<TPDFIndRef*>(value)->ObjNum;
      FStructure->RemoveObject(value);
      if (const TPDFIndObj* record = FindObj(number); record && record->FObj && record->FObj->SpyType == 'D') {
        DeleteIndObj(record->FObjNum, record->FGenNum);
      }
    }
  }
  ExtractEncryption();
  return true;
}

// --------------------------------------------------------- while writing

namespace {

// Copies one object tree into a scratch structure with every string and
// stream enciphered. The copy writes as the original would after
// enciphering in place, but the original stays as it is, and an object held
// in two places is enciphered once for each.
template <typename TCipher, typename TExempt>
class TEncipheredCopy {
public:
  TEncipheredCopy(TPDFStructure& Scratch, TCipher Cipher, TExempt Exempt)
      : FScratch(Scratch), FCipher(std::move(Cipher)), FExempt(std::move(Exempt)) {}

  TPDFObject* Copy(const TPDFObject* Obj, int Depth, bool Encipher) {
    if (!Obj) return nullptr;
    const char kind = Obj->SpyType;
    // The writer writes no container this deep: its kind is all that counts.
    if (Depth > TPDFObject::kMaxOutputDepth && (kind == 'A' || kind == 'D' || kind == 'S')) return FScratch.NewArray();
    switch (kind) {
      case 'N':
        return FScratch.NewName(static_cast<const TPDFName*>(Obj)->Name());
      case 'B':
        return FScratch.NewBoolean(static_cast<const TPDFBoolean*>(Obj)->AsBoolean());
      case 'n':
        return FScratch.NewNumeric(static_cast<const TPDFNumeric*>(Obj)->AsDouble());
      case 'I': {
        const auto* ref = static_cast<const TPDFIndRef*>(Obj);
        return FScratch.NewIndirectRef(ref->ObjNum, ref->GenNum);
      }
      case 's': {
        const auto* string = static_cast<const TPDFString*>(Obj);
        return FScratch.NewString(Encipher ? FCipher(string->AsString(), true) : string->AsString(),
                                  string->StringMode);
      }
      case 'A': {
        TPDFArray* copy = FScratch.NewArray();
        const auto& items = static_cast<const TPDFArray*>(Obj)->Items;
        std::vector<TPDFObject*> copies;
        copies.reserve(items.size());
        for (const TPDFObject* item : items) copies.push_back(Copy(item, Depth + 1, Encipher));
        copy->FillNew(copies.begin(), copies.end());
        return copy;
      }
      case 'D':
        return CopyDictionary(static_cast<const TPDFDictionary*>(Obj), Depth, Encipher);
      case 'S': {
        const auto* stream = static_cast<const TPDFStream*>(Obj);
        const bool encipher = Encipher && !FExempt(*stream);
        TPDFDictionary* dict = CopyDictionary(stream->Dictionary(), Depth + 1, encipher);
        if (!encipher) return FScratch.NewStreamWithDict(std::string(stream->Data()), dict);
        TPDFStream* copy = FScratch.NewStreamWithDict(std::string(), dict);
        // Length follows the cipher text.
        copy->SetStream(FCipher(stream->Data(), false));
        return copy;
      }
      default:
        return FScratch.NewNull();
    }
  }

private:
  TPDFDictionary* CopyDictionary(const TPDFDictionary* Dict, int Depth, bool Encipher) {
    TPDFDictionary* copy = FScratch.NewDictionary();
    if (!Dict) return copy;
    std::vector<TPDFEntry> copies;
    copies.reserve(Dict->Entries.size());
    for (const TPDFEntry& entry : Dict->Entries) {
      copies.push_back(
          {entry.Key ? FScratch.NewName(entry.Key->Name()) : nullptr, Copy(entry.Value, Depth + 1, Encipher)});
    }
    copy->FillNew(copies.begin(), copies.end());
    return copy;
  }

  TPDFStructure& FScratch;
  TCipher FCipher;
  TExempt FExempt;
};

}  // namespace

void TPDFDocument::OutputEncryptedTo(TPDFIndObj& Record, std::string& Out) {
  const TPDFObject* obj = Record.GetObj();
  const std::string key = GetObjectKey(Record.FObjNum, Record.FGenNum);
  // An object that is not plain in memory is written as it stands.
  if (!obj || !Record.FDecrypted || key.empty() || GetEncrypted() != TPDFEncrypted::peEncrypted) {
    Record.OutputTo(Out);
    return;
  }
  TPDFStructure scratch;
  scratch.SetPDFPrecNum(FStructure->PDFPrecNum);
  scratch.OldFormat = FStructure->OldFormat;
  TEncipheredCopy copier(
      scratch, [&](std::string_view Bytes, bool String) { return CipherObjectBytes(key, Bytes, true, String); },
      [this](const TPDFStream& Stream) { return IsExemptStream(Stream); });
  TPDFIndObj copy(this);
  copy.FObjNum = Record.FObjNum;
  copy.FGenNum = Record.FGenNum;
  copy.FDecoded = true;
  copy.FDecrypted = true;
  copy.FObj = copier.Copy(obj, 0, true);
  copy.OutputTo(Out);
}

// ------------------------------------------------------- whole documents

void TPDFDocument::DecryptAllObjects(bool Recode) {
  // The spool file stays as it is: spooled records still read their text
  // from it.
  // GetObj may add records (a repaired page), so walk by index.
  for (size_t i = 0; i < FIndObjList.size(); ++i) {
    TPDFIndObj& record = *FIndObjList[i];
    if (record.FCompact) continue;
    try {
      record.GetObj();
      if (Recode) record.Recode();
    } catch (const std::exception&) {
      // That object stays as it was; the others go on.
    }
  }
  for (const auto& record : FIndObjList) record->FDecrypted = false;
}

void TPDFDocument::DecryptObjectTree(int32_t ObjNum, int32_t GenNum) {
  if (!CanDecrypt()) return;
  TPDFIndObj* record = FindObj(ObjNum, GenNum);
  if (!record || record->FDecrypted) return;
  // Fetching deciphers.
  DecryptReferences(record->GetObj());
}

void TPDFDocument::DecryptReferences(TPDFObject* Obj) {
  if (!CanDecrypt() || !Obj) return;
  // Each object is fetched once, and objects already deciphered end the
  // walk, so reference cycles and long chains are no danger to the stack.
  std::vector<TPDFObject*> pending{Obj};
  std::unordered_set<int32_t> visited;
  while (!pending.empty()) {
    TPDFObject* next = pending.back();
    pending.pop_back();
    std::vector<std::pair<int32_t, int32_t>> refs;
    WalkDirect(next, [&](TPDFObject* obj) {
      if (obj->SpyType == 'I') {
        const auto* ref = static_cast<const TPDFIndRef*>(obj);
        refs.emplace_back(ref->ObjNum, ref->GenNum);
      }
      return true;
    });
    for (const auto& [number, generation] : refs) {
      TPDFIndObj* record = FindObj(number, generation);
      if (!record || record->FDecrypted || !visited.insert(number).second) continue;
      if (TPDFObject* obj = record->GetObj()) pending.push_back(obj);
    }
  }
}

}  // namespace folio::pdf
