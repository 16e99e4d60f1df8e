// Encryption fingerprints: one document's whole encryption state (O, U,
// the numbers, the ID, the file key, OE, UE, Perms) as a hexadecimal token,
// and its application to another, unencrypted document, which then opens
// with the same passwords. A token is checked before it is applied: one
// whose key does not open its own O and U (or Perms) would make a file
// nobody can open.
#include <algorithm>
#include <exception>

#include "pdf/core/AES.h"
#include "pdf/core/Encrypt.h"
#include "pdf/core/StringUtils.h"

namespace folio::pdf {

namespace {

constexpr std::string_view kTag = "TarnwickFingerprint";
// Enciphers tokens both ways; only this engine reads its tokens.
constexpr std::string_view kTokenKey = "TarnwickToken";

void AppendNumber(std::string& Out, uint32_t Value) { Out += IntToHexAnsi(Value, 8); }

void AppendBytes(std::string& Out, std::string_view Bytes) {
  AppendNumber(Out, static_cast<uint32_t>(Bytes.size()));
  Out.append(Bytes);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads the fields of a deciphered token; any field cut short or a number
// that is not eight hexadecimal digits makes it unreadable.
class TTokenReader {
public:
  explicit TTokenReader(std::string_view Text) : FText(Text) {}

  bool Number(uint32_t& Value) {
    if (FText.size() - FPos < 8) return false;
    Value = 0;
    for (size_t i = 0; i < 8; ++i) {
      const int digit = HexValue(FText[FPos + i]);
      if (digit < 0) return false;
      Value = (Value << 4) | static_cast<uint32_t>(digit);
    }
    FPos += 8;
    return true;
  }

  bool Bytes(std::string& Value) {
    uint32_t length = 0;
    if (!Number(length) || FText.size() - FPos < length) return false;
    Value.assign(FText.substr(FPos, length));
    FPos += length;
    return true;
  }

  bool Tag() {
    if (!FText.starts_with(kTag)) return false;
    FPos = kTag.size();
    return true;
  }

private:
  std::string_view FText;
  size_t FPos = 0;
};

// The key length in bytes of an RC4 key of Length bits (40 to 128 in
// steps of 8), else 0.
size_t RC4KeyBytes(int32_t Length) { return Length >= 40 && Length <= 128 && Length % 8 == 0 ? Length / 8 : 0; }

// Whether a state opens with its own passwords: a kind the handler reads,
// values of the right lengths, and a key that O and U (or Perms) confirm.
bool IsUsableState(const TPDFEncryption& E, std::string_view Key, std::string_view ID0) {
  const bool aes256 = E.Algorithm == TPDFEncryptionAlgorithm::eaAES256;
  if (aes256) {
    if (E.V != 5 || (E.R != 5 && E.R != 6) || Key.size() != 32) return false;
    if (E.O.size() != 48 || E.U.size() != 48 || E.OE.size() != 32 || E.UE.size() != 32 || E.Perms.size() != 16) {
      return false;
    }
    const std::optional<uint32_t> p = AES256PermsP(Key, E.Perms);
    return p && *p == E.P;
  }
  if (E.O.size() != 32 || E.U.size() != 32) return false;
  if (E.Algorithm == TPDFEncryptionAlgorithm::eaAES128) {
    if (E.V != 4 || E.R != 4 || E.Length != 128 || Key.size() != 16) return false;
  } else {
    const bool kind = (E.V == 1 && E.R == 2 && E.Length == 40) || (E.V == 2 && E.R == 2 && E.Length == 40) ||
                      ((E.V == 1 || E.V == 2) && E.R == 3) || (E.V == 4 && E.R == 4);
    if (!kind || RC4KeyBytes(E.Length) == 0 || Key.size() != RC4KeyBytes(E.Length)) return false;
  }
  const bool revision3 = E.R >= 3;
  const size_t compared = RC4UserValueCheckedBytes(revision3);
  return RC4UserValue(Key, ID0, revision3).compare(0, compared, E.U, 0, compared) == 0;
}

// An ID a token can carry: an array of strings.
bool IsUsableID(const TPDFObject* ID) {
  const auto* id = dynamic_cast<const TPDFArray*>(ID);
  return id && id->Count() > 0 && std::all_of(id->Items.begin(), id->Items.end(), [](const TPDFObject* item) {
           return item && item->SpyType == 's';
         });
}

// Whether the empty password is the user password of a usable state.
bool EmptyPasswordOpens(const TPDFEncryption& E, std::string_view ID0) {
  if (E.Algorithm == TPDFEncryptionAlgorithm::eaAES256) {
    return E.U.size() >= 48 &&
           E.U.compare(0, 32, AES256PasswordHash(E.R, {}, std::string_view(E.U).substr(32, 8), {})) == 0;
  }
  const size_t length = E.Algorithm == TPDFEncryptionAlgorithm::eaAES128 ? 16 : RC4KeyBytes(E.Length);
  const bool revision3 = E.R >= 3;
  const std::string key = RC4FileKey({}, E.O, E.P, ID0, E.EncryptMetadata, length, revision3);
  const size_t compared = RC4UserValueCheckedBytes(revision3);
  return E.U.size() >= compared && RC4UserValue(key, ID0, revision3).compare(0, compared, E.U, 0, compared) == 0;
}

}  // namespace

std::string TPDFDocument::EncryptionFingerprint() {
  if (!FEncryption.Extracted) ExtractEncryption();
  if (!FEncryption.DictionaryPresent) return {};
  // The token carries the file key: only a document whose key is known makes
  // one. It has no field for EncryptMetadata false, which the key depends on.
  if (!CanDecrypt() || !FEncryption.EncryptMetadata) return {};
  const TPDFObject* id = FTrailer->FindValueByKeyName("ID");
  if (!IsUsableID(id) || !IsUsableState(FEncryption, EncryptionKey, FirstIDBytes())) return {};

  const TPDFEncryption& e = FEncryption;
  std::string plain(kTag);
  AppendBytes(plain, e.O);
  AppendBytes(plain, e.U);
  AppendNumber(plain, static_cast<uint32_t>(e.Length));
  AppendNumber(plain, e.P);
  AppendNumber(plain, static_cast<uint32_t>(e.V));
  AppendNumber(plain, static_cast<uint32_t>(e.R));
  AppendBytes(plain, id->Output());
  AppendBytes(plain, EncryptionKey);
  AppendNumber(plain, static_cast<uint32_t>(e.Algorithm));
  AppendBytes(plain, e.UE);
  AppendBytes(plain, e.OE);
  AppendBytes(plain, e.Perms);
  const std::string cipher = RC4CryptString(kTokenKey, plain);
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string token;
  token.reserve(cipher.size() * 2);
  for (const char c : cipher) {
    token += kDigits[static_cast<uint8_t>(c) >> 4];
    token += kDigits[static_cast<uint8_t>(c) & 15];
  }
  return token;
}

bool TPDFDocument::EncryptWithFingerprint(std::string_view Fingerprint) {
  if (!FEncryption.Extracted) ExtractEncryption();
  // Objects of an encrypted document are not all plain.
  if (GetEncrypted() != TPDFEncrypted::peDecrypted) return false;

  // Digits in either case; spaces, line breaks and other bytes between them
  // do not count; a last single digit is dropped.
  std::string cipher;
  int high = -1;
  for (const char c : Fingerprint) {
    const int digit = HexValue(c);
    if (digit < 0) continue;
    if (high < 0) {
      high = digit;
    } else {
      cipher += static_cast<char>((high << 4) | digit);
      high = -1;
    }
  }
  const std::string plain = RC4CryptString(kTokenKey, cipher);

  TTokenReader reader(plain);
  TPDFEncryption e;
  uint32_t length = 0, v = 0, r = 0, algorithm = 0;
  std::string idText, key;
  if (!reader.Tag() || !reader.Bytes(e.O) || !reader.Bytes(e.U) || !reader.Number(length) || !reader.Number(e.P) ||
      !reader.Number(v) || !reader.Number(r) || !reader.Bytes(idText) || !reader.Bytes(key) ||
      !reader.Number(algorithm) || !reader.Bytes(e.UE) || !reader.Bytes(e.OE) || !reader.Bytes(e.Perms)) {
    return false;
  }
  if (algorithm > 2) return false;
  e.Length = static_cast<int32_t>(length);
  e.V = static_cast<int32_t>(v);
  e.R = static_cast<int32_t>(r);
  e.Algorithm = static_cast<TPDFEncryptionAlgorithm>(algorithm);

  // The ID must be an array of strings; it is checked in a scratch
  // structure before the document takes it.
  {
    TPDFStructure scratch;
    const TPDFObject* id = scratch.Decode(idText);
    if (!IsUsableID(id)) return false;
    const std::string& id0 = static_cast<const TPDFString*>(static_cast<const TPDFArray*>(id)->GetItem(0))->AsString();
    if (!IsUsableState(e, key, id0)) return false;
  }

  EncryptionKey = key;
  auto* id = static_cast<TPDFArray*>(FStructure->Decode(idText));
  FTrailer->Add("ID", id);
  // The second string tells this document apart from the source.
  if (id->Count() == 2) {
    id->Delete(1);
    id->Add(NewIDArray()->GetItem(0));
  }
  ApplyEncryption(e);
  return true;
}

void TPDFDocument::ApplyEncryption(const TPDFEncryption& Encryption) {
  FEncryption = Encryption;
  FEncryption.DictionaryPresent = true;
  FEncryption.Extracted = true;
  OwnerKey = FEncryption.O;
  UserKey = FEncryption.U;
  DecodePermissions(FEncryption.P);
  FEncryptionStrength = FEncryption.Length == 40 ? TPDFEncryptionStrength::esStd : TPDFEncryptionStrength::es128Bit;
  if (FEncryption.Algorithm == TPDFEncryptionAlgorithm::eaAES128 && FEncryption.V == 4 && FEncryption.R == 4) {
    FEncryptionStrength = TPDFEncryptionStrength::esAES128Bit;
  } else if (FEncryption.Algorithm == TPDFEncryptionAlgorithm::eaAES256) {
    FEncryptionStrength = TPDFEncryptionStrength::esAES256Bit;
  }
  IndObjEncKey = EncryptionKey;
  // This session holds the file key, as after Encrypt: saves encipher,
  // Decrypt and fingerprints work.
  FIsOwnerPassword = true;
  FIsUserPassword = false;
  EncryptAllObjects(false);

  TPDFStructure& s = *FStructure;
  TPDFDictionary* dict = s.NewDictionary();
  const auto hex = [&](const std::string& Bytes) { return s.NewString(Bytes, TPDFStringMode::smHex); };
  dict->Add("Filter", s.NewName("Standard"));
  dict->Add("V", s.NewNumeric(FEncryption.V));
  dict->Add("R", s.NewNumeric(FEncryption.R));
  dict->Add("Length", s.NewNumeric(FEncryption.Length));
  dict->Add("O", hex(FEncryption.O));
  dict->Add("U", hex(FEncryption.U));
  dict->Add("P", s.NewNumeric(static_cast<int32_t>(FEncryption.P)));
  switch (FEncryptionStrength) {
    case TPDFEncryptionStrength::esAES128Bit:
      AddStandardCryptFilter(*dict, 16, "AESV2");
      break;
    case TPDFEncryptionStrength::esAES256Bit:
      AddStandardCryptFilter(*dict, 32, "AESV3");
      dict->Add("OE", hex(FEncryption.OE));
      dict->Add("UE", hex(FEncryption.UE));
      dict->Add("Perms", hex(FEncryption.Perms));
      break;
    default:
      // A version 4 dictionary names its RC4 filter, with the key's length.
      if (FEncryptionStrength == TPDFEncryptionStrength::es128Bit || FEncryption.V == 4) {
        AddStandardCryptFilter(*dict, FEncryption.Length / 8, "V2");
      }
      break;
  }
  InstallEncryptDictionary(dict);
  FUserPasswordBlank = EmptyPasswordOpens(FEncryption, FirstIDBytes());
}

void TPDFDocument::EncryptAllObjects(bool Recode) {
  // The document is plain in memory (EncryptWithFingerprint takes only
  // unencrypted documents); its objects are enciphered when written.
  for (size_t i = 0; i < FIndObjList.size(); ++i) {
    TPDFIndObj& record = *FIndObjList[i];
    record.FDecrypted = true;
    if (!Recode) continue;
    try {
      record.Recode();
    } catch (const std::exception&) {
      // That object stays as it was; the others go on.
    }
  }
}

}  // namespace folio::pdf
