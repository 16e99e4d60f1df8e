// The security handler's per-object cipher: the key of each indirect object
// and enciphering or deciphering the strings and streams inside one object
// in place. It stands apart from the rest of the handler (Encrypt.cpp), so
// that the object table, which deciphers each object as it is fetched, and
// the handler, which walks the table, do not depend on each other.
#include <algorithm>
#include <string>
#include <string_view>

#include "pdf/core/AES.h"
#include "pdf/core/Digest.h"
#include "pdf/core/Document.h"
#include "pdf/core/Encrypt.h"
#include "pdf/core/ObjectWalk.h"

namespace folio::pdf {

// ------------------------------------------------------------ object keys

std::string TPDFDocument::GetObjectKey(int32_t ObjNum, int32_t GenNum) const {
  // The Encrypt dictionary itself is never enciphered.
  if (FEncryption.DictionaryObjNum > 0 && ObjNum == FEncryption.DictionaryObjNum) return {};
  if (FEncryption.Algorithm == TPDFEncryptionAlgorithm::eaAES256) return EncryptionKey;
  return PerObjectKey(IndObjEncKey, ObjNum, GenNum, FEncryptionStrength == TPDFEncryptionStrength::esAES128Bit);
}

std::string TPDFDocument::CipherBytes(std::string_view Key, std::string_view Bytes, bool Encipher) const {
  if (FEncryption.Algorithm == TPDFEncryptionAlgorithm::eaRC4) return RC4CryptString(Key, Bytes);
  return Encipher ? AESEncryptPadded(Key, Bytes) : AESDecryptPadded(Key, Bytes);
}

std::string TPDFDocument::CipherObjectBytes(std::string_view Key, std::string_view Bytes, bool Encipher,
                                            bool String) const {
  // The filter Identity leaves strings or streams plain.
  if (String ? FEncryption.StringsPlain : FEncryption.StreamsPlain) return std::string(Bytes);
  return CipherBytes(Key, Bytes, Encipher);
}

namespace {

// The crypt filter a stream names for itself (the first of its filters),
// with the filter Identity for one that names none; empty without one.
std::string OwnCryptFilter(const TPDFStream& Stream) {
  const TPDFDictionary* dict = Stream.Dictionary();
  TPDFObject* filter = dict->FindValueByKeyName("Filter");
  TPDFObject* parms = dict->FindValueByKeyName("DecodeParms");
  if (auto* list = dynamic_cast<TPDFArray*>(filter)) {
    filter = list->GetItem(0);
    if (auto* parmsList = dynamic_cast<TPDFArray*>(parms)) parms = parmsList->GetItem(0);
  }
  const auto* name = dynamic_cast<const TPDFName*>(filter);
  if (!name || name->Name() != "Crypt") return {};
  const auto* parmsDict = dynamic_cast<const TPDFDictionary*>(parms);
  const auto* filterName = parmsDict ? dynamic_cast<const TPDFName*>(parmsDict->FindValueByKeyName("Name")) : nullptr;
  return filterName ? filterName->Name() : "Identity";
}

}  // namespace

bool TPDFDocument::IsExemptStream(const TPDFStream& Stream) const {
  const std::string type = Stream.Dictionary()->DictType();
  // Cross-reference streams are never enciphered; the metadata stays plain
  // when the dictionary says so, and so does a stream whose own crypt
  // filter is Identity.
  return type == "XRef" || (type == "Metadata" && !FEncryption.EncryptMetadata) || OwnCryptFilter(Stream) == "Identity";
}

// ------------------------------------------------------ in place, per object

namespace {

// Every string and stream inside Obj through Cipher, in place; exempt
// streams keep their data and their dictionaries.
template <typename TCipher, typename TExempt>
void CipherInPlace(TPDFObject* Obj, TCipher Cipher, TExempt Exempt) {
  WalkDirect(Obj, [&](TPDFObject* obj) {
    if (obj->SpyType == 's') {
      auto* string = static_cast<TPDFString*>(obj);
      string->SetTo(Cipher(string->AsString(), true));
    } else if (obj->SpyType == 'S') {
      auto* stream = static_cast<TPDFStream*>(obj);
      if (Exempt(*stream)) return false;
      stream->SetStream(Cipher(stream->Data(), false));
    }
    return true;
  });
}

}  // namespace

void CipherObjectInPlace(TPDFObject* Obj, const TObjectCipher& Cipher, const TStreamExempt& Exempt) {
  CipherInPlace(Obj, Cipher, Exempt);
}

void TPDFDocument::EncryptObject(std::string_view Key, TPDFObject* Obj) {
  CipherInPlace(
      Obj, [&](std::string_view Bytes, bool String) { return CipherObjectBytes(Key, Bytes, true, String); },
      [this](const TPDFStream& Stream) { return IsExemptStream(Stream); });
}

void TPDFDocument::DecryptObject(std::string_view Key, TPDFObject* Obj) {
  if (!FIsUserPassword && !FIsOwnerPassword) return;
  CipherInPlace(
      Obj, [&](std::string_view Bytes, bool String) { return CipherObjectBytes(Key, Bytes, false, String); },
      [this](const TPDFStream& Stream) { return IsExemptStream(Stream); });
}

}  // namespace folio::pdf
