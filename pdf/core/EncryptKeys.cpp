// The standard security handler's keys: password bytes, the file key and
// the O and U values of revisions 2 to 4 (ISO 32000-1 algorithms 2 to 7),
// the AES-256 values of revision 6 (ISO 32000-2 algorithms 2.A, 2.B, 8 to
// 11; revision 5 reads the same with a single SHA-256), and the password
// checks that loading runs.
#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include "pdf/core/AES.h"
#include "pdf/core/Digest.h"
#include "pdf/core/Encrypt.h"
#include "pdf/core/PDFDocEncoding.h"
#include "pdf/core/TextStrings.h"
#include "platform/Random.h"

namespace folio::pdf {

namespace {

// Turns passwords into file keys and the dictionary values that prove them, in both directions:
// for a document about to be saved and for one being opened. The free functions are pure apart
// from the random bytes of AES-256, and the TPDFDocument methods at the end feed them from the
// Encrypt dictionary's fields and keep the results. When opening, Authenticate tries the password
// as the user's, then as the owner's; RC4 checks run through a list of key shapes until U confirms
// one, while AES-256 has a single path. When writing, ComputeKeys derives O first, then the file
// key from O, then U from the file key, and that order cannot change.
constexpr char kPad[] =
    "\x28\xBF\x4E\x5E\x4E\x75\x8A\x41\x64\x00\x4E\x56\xFF\xFA\x01\x08"
    "\x2E\x2E\x00\xB6\xD0\x68\x3E\x80\x2F\x0C\xA9\xFE\x64\x53\x69\x7A";
// The length is given because the tenth byte is zero: a view made from the pointer alone would
// stop after 9 bytes.
constexpr std::string_view kPadBytes(kPad, 32);

// AES-256 passwords count by their first 127 bytes.
constexpr size_t kAES256PasswordLimit = 127;
// The revision new AES-256 encryption is written with.
constexpr int32_t kWrittenAES256Revision = 6;
// One AES block long. It serves the Perms block and the enciphered file keys, for which the format
// stores no initialization vector.
const std::string kZeroIV(16, '\0');

std::string MD5Bytes(std::string_view Bytes) { return MD5DigestToBytes(MD5OfString(Bytes)); }

// Little-endian, whatever the machine: 0xFFFFFFD4 with Count 4 gives D4 FF FF FF, and object
// number 300 (0x12C) with Count 3 gives 2C 01 00. Count must not exceed 4, since a shift by 32
// bits or more is undefined.
std::string LowOrderBytes(uint32_t Value, size_t Count) {
  std::string bytes;
  for (size_t i = 0; i < Count; ++i) bytes.push_back(static_cast<char>((Value >> (8 * i)) & 0xFF));
  return bytes;
}

// Every byte of Key XORed with Value.
std::string XorKey(std::string_view Key, uint8_t Value) {
  std::string key(Key);
  for (char& c : key) c = static_cast<char>(static_cast<uint8_t>(c) ^ Value);
  return key;
}

// RC4 with the key, then with the key XOR 1 ... XOR 19.
std::string RC4TwentyPasses(std::string_view Key, std::string_view Data) {
  std::string value = RC4CryptString(Key, Data);
  for (uint8_t i = 1; i <= 19; ++i) value = RC4CryptString(XorKey(Key, i), value);
  return value;
}

// The key length in bytes the handler uses for a strength.
size_t KeyLengthOf(TPDFEncryptionStrength Strength, int32_t Length) {
  switch (Strength) {
    case TPDFEncryptionStrength::esStd:
    case TPDFEncryptionStrength::es48Bit:
      return 5;
    case TPDFEncryptionStrength::esVariable:
      // Length is in bits and the division rounds down: 64 gives 8 bytes and 60 gives 7. The clamp
      // keeps 0 or a negative value at 5 bytes and anything large at 16.
      return static_cast<size_t>(std::clamp(Length / 8, 5, 16));
    case TPDFEncryptionStrength::esAES256Bit:
      return 32;
    default:
      return 16;
  }
}

// The cut counts bytes, not characters, so it may split a UTF-8 sequence. That does no harm as
// long as making and checking a hash both cut here.
std::string CutAES256Password(std::string_view Password) {
  return std::string(Password.substr(0, kAES256PasswordLimit));
}

// Bytes From to From + Count of Value, or zeros when Value is shorter than
// Needed (a damaged dictionary's values).
std::string SliceOrZeros(const std::string& Value, size_t Needed, size_t From, size_t Count) {
  // The result has Count bytes when Needed covers the slice, so callers can hash it without
  // checking the size again.
  return Value.size() >= Needed ? Value.substr(From, Count) : std::string(Count, '\0');
}

}  // namespace

std::vector<TRC4KeyShape> RC4KeyShapes(const TRC4KeyShape& Declared, int32_t Revision) {
  // The common lengths first.
  constexpr size_t kLengths[] = {16, 5, 7, 8, 10, 12, 6, 9, 11, 13, 14, 15};
  // Declared stays in front, so a well-formed file is normally settled by the first try.
  std::vector<TRC4KeyShape> shapes{Declared};
  // When both rules are equal the second pass adds nothing: a declared 5-byte key under revision 2
  // gives 12 shapes. A declared 16-byte key under the revision-3 rules in a file of revision 2
  // gives 24.
  for (const bool revision3 : {Declared.Revision3, Revision >= 3}) {
    for (const size_t length : kLengths) {
      const TRC4KeyShape shape{length, revision3};
      // Duplicates are left out because each shape tried under the revision-3 rules costs dozens
      // of MD5 and RC4 rounds.
      if (std::find(shapes.begin(), shapes.end(), shape) == shapes.end()) shapes.push_back(shape);
    }
  }
  return shapes;
}

// --------------------------------------------------------------- passwords

int32_t RevisionOfStrength(TPDFEncryptionStrength Strength) {
  switch (Strength) {
    case TPDFEncryptionStrength::esStd:
      return 2;
    case TPDFEncryptionStrength::esAES128Bit:
      return 4;
    case TPDFEncryptionStrength::esAES256Bit:
      return kWrittenAES256Revision;
    default:
      return 3;
  }
}

// An empty password encodes to an empty string, which is a valid result and differs from nullopt.
// Callers must test the optional, not the string's size.
std::optional<std::string> EncodePassword(std::u16string_view Password, int32_t Revision) {
  std::string bytes;
  if (Revision >= 5) {
    // An unpaired surrogate stops the conversion.
    if (!ConvertUTF16ToUTF8(Password, bytes, kFormUTF16, kErrorStop, kMarkKeep)) return std::nullopt;
    return bytes;
  }
  bytes.reserve(Password.size());
  for (const char16_t ch : Password) {
    const int code = UnicodeToPDFDocCode(ch);
    // U+FFFD stands for the codes without a character; it has no code itself.
    if (code < 0 || ch == 0xFFFD) return std::nullopt;
    bytes.push_back(static_cast<char>(code));
  }
  return bytes;
}

std::optional<std::string> EncodePassword(std::u16string_view Password, TPDFEncryptionStrength Strength) {
  return EncodePassword(Password, RevisionOfStrength(Strength));
}

std::u16string DecodePassword(std::string_view Bytes, int32_t Revision) {
  if (Revision >= 5) return UTF8ToWide(Bytes);
  const TPDFDocEncodingTable& table = PDFDocEncodingTable();
  std::u16string text;
  text.reserve(Bytes.size());
  // The cast matters: where char is signed, bytes from 0x80 up would otherwise index before the
  // table.
  for (const char c : Bytes) text.push_back(table[static_cast<uint8_t>(c)]);
  return text;
}

// ---------------------------------------------------- revisions 2 to 4

std::string PadPassword(std::string_view Password) {
  // The result is 32 bytes for any input: an empty password gives the whole pad, one of 5 bytes is
  // followed by the first 27 pad bytes, and one of 32 or more gets none.
  std::string padded(Password.substr(0, 32));
  padded.append(kPadBytes.substr(0, 32 - padded.size()));
  return padded;
}

std::string RC4OwnerPasswordKey(std::string_view OwnerPassword, size_t KeyLength, bool Revision3Rules) {
  // An MD5 digest has 16 bytes, so a longer key cannot come out of it.
  const size_t length = std::clamp<size_t>(KeyLength, 1, 16);
  std::string hash = MD5Bytes(PadPassword(OwnerPassword));
  // Each round hashes the key's bytes of the one before, as qpdf and
  // poppler do; for 128-bit keys that is the whole digest.
  if (Revision3Rules) {
    for (int i = 0; i < 50; ++i) hash = MD5Bytes(std::string_view(hash).substr(0, length));
  }
  return hash.substr(0, length);
}

std::string RC4OwnerValue(std::string_view OwnerPasswordKey, std::string_view UserPassword, bool Revision3Rules) {
  const std::string padded = PadPassword(UserPassword);
  return Revision3Rules ? RC4TwentyPasses(OwnerPasswordKey, padded) : RC4CryptString(OwnerPasswordKey, padded);
}

std::string RC4UserPasswordOf(std::string_view OwnerPasswordKey, std::string_view O, bool Revision3Rules) {
  if (!Revision3Rules) return RC4CryptString(OwnerPasswordKey, O);
  std::string value(O);
  // RC4 is its own inverse, so running the same twenty keys again opens what RC4TwentyPasses made.
  // The counter is signed so that the loop can end below 0, and i = 0 is the key unchanged.
  for (int i = 19; i >= 0; --i) value = RC4CryptString(XorKey(OwnerPasswordKey, static_cast<uint8_t>(i)), value);
  return value;
}

std::string RC4FileKey(std::string_view UserPassword, std::string_view O, uint32_t P, std::string_view ID0,
                       bool EncryptMetadata, size_t KeyLength, bool Revision3Rules) {
  const size_t length = std::clamp<size_t>(KeyLength, 1, 16);
  // The order of the pieces is fixed by the format: padded password, O, P, first ID string, then
  // the metadata mark. A change in any of them gives another key, so O must be final before this
  // runs.
  std::string input = PadPassword(UserPassword);
  input.append(O);
  input += LowOrderBytes(P, 4);
  input.append(ID0);
  // Only a document that leaves its metadata in the clear adds these bytes; the usual case adds
  // nothing.
  if (!EncryptMetadata) input.append(4, '\xFF');
  std::string hash = MD5Bytes(input);
  if (Revision3Rules) {
    // Only the first length bytes go into the next round, so a 5-byte key is not the start of the
    // 16-byte key made from the same input.
    for (int i = 0; i < 50; ++i) hash = MD5Bytes(std::string_view(hash).substr(0, length));
  }
  return hash.substr(0, length);
}

std::string RC4UserValue(std::string_view FileKey, std::string_view ID0, bool Revision3Rules) {
  if (!Revision3Rules) return RC4CryptString(FileKey, kPadBytes);
  std::string input(kPadBytes);
  input.append(ID0);
  // The digest is 16 bytes and RC4 keeps the length, so the zeros below bring the value to the 32
  // bytes of a U entry.
  std::string value = RC4TwentyPasses(FileKey, MD5Bytes(input));
  value.append(16, '\0');
  return value;
}

// Under the revision-3 rules the second half of U is filler that writers may choose freely, so
// comparing it would refuse correct passwords.
size_t RC4UserValueCheckedBytes(bool Revision3Rules) { return Revision3Rules ? 16 : 32; }

std::string PerObjectKey(std::string_view FileKey, int32_t ObjNum, int32_t GenNum, bool AES128) {
  std::string input(FileKey);
  input += LowOrderBytes(static_cast<uint32_t>(ObjNum), 3);
  input += LowOrderBytes(static_cast<uint32_t>(GenNum), 2);
  if (AES128) input += "sAlT";
  // The 5 stands for the number and generation bytes; the AES mark does not count. A 5-byte file
  // key gives a 10-byte object key, and a 16-byte one gives 16 rather than 21.
  return MD5Bytes(input).substr(0, std::min<size_t>(FileKey.size() + 5, 16));
}

// ------------------------------------------------------------- AES-256

std::string AES256PasswordHash(int32_t Revision, std::string_view Password, std::string_view Salt,
                               std::string_view UserValue) {
  const std::string password = CutAES256Password(Password);
  std::string input = password;
  input.append(Salt);
  input.append(UserValue);
  std::string k = SHA256OfBytes(input);
  if (Revision < 6) return k;
  // Algorithm 2.B: at least 64 rounds; from round 64 on, the last byte of E
  // decides, so the loop ends by round 288 at the latest.
  std::string k1;
  for (int32_t round = 1;; ++round) {
    std::string block = password;
    block += k;
    block.append(UserValue);
    k1.clear();
    k1.reserve(block.size() * 64);
    // Sixty-four copies make the length a multiple of the 16-byte AES block whatever the
    // password's size. With an empty password, a 32-byte k and no UserValue, k1 is 2048 bytes.
    for (int i = 0; i < 64; ++i) k1 += block;
    // k is 32, 48 or 64 bytes depending on the digest of the round before, so the key and the
    // vector can both be taken from its first 32.
    const std::string e =
        AESEncryptCBCForHash(std::string_view(k).substr(0, 16), std::string_view(k).substr(16, 16), k1);
    // Guards the reads below, which need 16 bytes and a last one, should the cipher return less.
    if (e.size() < 16) return k.substr(0, 32);
    // The first 16 bytes as a big-endian number modulo 3: 256 is 1 modulo 3.
    unsigned sum = 0;
    for (int i = 0; i < 16; ++i) sum += static_cast<uint8_t>(e[static_cast<size_t>(i)]);
    switch (sum % 3) {
      case 0:
        k = SHA256OfBytes(e);
        break;
      case 1:
        k = SHA384OfBytes(e);
        break;
      default:
        k = SHA512OfBytes(e);
        break;
    }
    // The last byte is compared as unsigned. At round 64 a value of 32 or less ends the loop,
    // while 33 asks for another round, whose own last byte is then held against 33.
    if (round >= 64 && static_cast<int32_t>(static_cast<uint8_t>(e.back())) <= round - 32) break;
  }
  // The last digest may have been SHA-384 or SHA-512, so the result is cut to the 32 bytes of an
  // AES-256 key.
  return k.substr(0, 32);
}

std::string AES256PermsValue(std::string_view FileKey, uint32_t P, bool EncryptMetadata) {
  std::string block = LowOrderBytes(P, 4);
  block.append(4, '\xFF');
  block += EncryptMetadata ? 'T' : 'F';
  block += "adb";
  block += SecureRandomString(4);
  // The parts add up to one block (4 + 4 + 1 + 3 + 4 bytes). For a single block, CBC with a zero
  // vector equals the plain block cipher that the format asks for.
  return AESEncryptCBCString(FileKey, kZeroIV, block);
}

std::optional<uint32_t> AES256PermsP(std::string_view FileKey, std::string_view Perms) {
  const std::string block = AESDecryptCBCString(FileKey, kZeroIV, Perms);
  // The mark sits after P, the four 0xFF bytes and the metadata letter, at offset 9, and the size
  // test makes sure it is complete. A wrong key leaves noise there and no P is reported.
  if (block.size() < 12 || block.find("adb") != 9) return std::nullopt;
  uint32_t p = 0;
  for (size_t i = 0; i < 4; ++i) p |= static_cast<uint32_t>(static_cast<uint8_t>(block[i])) << (8 * i);
  return p;
}

namespace {

// The hash value (hash, validation and key salts) and the file key
// enciphered with the password's key, for one password.
std::pair<std::string, std::string> AES256PasswordValues(int32_t Revision, std::string_view Password,
                                                         std::string_view FileKey, std::string_view UserValue) {
  // The first 8 bytes are the validation salt and the last 8 the key salt. Two salts keep the
  // stored hash from giving away the key that enciphers the file key.
  const std::string salts = SecureRandomString(16);
  // 32 hash bytes and 16 salt bytes make the 48-byte U or O; the second member becomes UE or OE.
  return {AES256PasswordHash(Revision, Password, salts.substr(0, 8), UserValue) + salts,
          AESEncryptCBCString(AES256PasswordHash(Revision, Password, salts.substr(8, 8), UserValue), kZeroIV, FileKey)};
}

}  // namespace

TAES256Values NewAES256Values(int32_t Revision, std::string_view User, std::string_view Owner, uint32_t P) {
  TAES256Values values;
  values.FileKey = SecureRandomString(32);
  std::tie(values.U, values.UE) = AES256PasswordValues(Revision, User, values.FileKey, {});
  // U must be complete by now, because the owner's hashes take all 48 bytes of it. Changing U
  // later would make O and OE useless.
  std::tie(values.O, values.OE) =
      AES256PasswordValues(Revision, Owner.empty() ? User : Owner, values.FileKey, values.U);
  values.Perms = AES256PermsValue(values.FileKey, P, true);
  return values;
}

std::optional<std::string> AES256OpenFileKey(int32_t Revision, std::string_view Password, const std::string& Hashed,
                                             const std::string& EncryptedKey, std::string_view UserValue) {
  // Hashed holds the hash in bytes 0 to 31, the validation salt in 32 to 39 and the key salt in 40
  // to 47.
  const std::string hash = AES256PasswordHash(Revision, Password, SliceOrZeros(Hashed, 48, 32, 8), UserValue);
  if (Hashed.size() < 32 || Hashed.compare(0, 32, hash) != 0) return std::nullopt;
  // Same password, other salt: this hash is never stored and serves only to open the file key.
  const std::string intermediate = AES256PasswordHash(Revision, Password, SliceOrZeros(Hashed, 48, 40, 8), UserValue);
  std::string key = AESDecryptCBCString(intermediate, kZeroIV, EncryptedKey);
  // A key that is no AES-256 key would decipher nothing.
  if (key.size() != 32) return std::nullopt;
  return key;
}

// ------------------------------------------------------ the document's keys

void TPDFDocument::ComputeKeys() {
  if (FEncryptionStrength == TPDFEncryptionStrength::esAES256Bit) {
    FEncryption.Algorithm = TPDFEncryptionAlgorithm::eaAES256;
    ComputeAES256Keys();
    return;
  }
  const size_t length = KeyLengthOf(FEncryptionStrength, FEncryption.Length);
  const bool revision3 = FEncryptionStrength != TPDFEncryptionStrength::esStd || FEncryption.R >= 3;
  const std::string id0 = FirstIDBytes();
  // Without an owner password the user password locks the O value.
  const std::string& owner = FOwnerPassword.empty() ? FUserPassword : FOwnerPassword;
  OwnerKey = RC4OwnerValue(RC4OwnerPasswordKey(owner, length, revision3), FUserPassword, revision3);
  // Must come before the file key is derived, since CheckUserPasswordWith masks P the same way
  // when it rebuilds the key. 0xFFFFFFD4 becomes 0x0000FFD4.
  if (MalformedPermKey) PermKey &= 0xFFFF;
  EncryptionKey = RC4FileKey(FUserPassword, OwnerKey, PermKey, id0, FEncryption.EncryptMetadata, length, revision3);
  UserKey = RC4UserValue(EncryptionKey, id0, revision3);
}

void TPDFDocument::ComputeAES256Keys() {
  // The file key and salts are random, so each call gives a new set. The six values belong
  // together and must be replaced as one.
  TAES256Values values = NewAES256Values(kWrittenAES256Revision, FUserPassword, FOwnerPassword, PermKey);
  EncryptionKey = std::move(values.FileKey);
  UserKey = std::move(values.U);
  UserEncKey = std::move(values.UE);
  OwnerKey = std::move(values.O);
  OwnerEncKey = std::move(values.OE);
  PermsKey = std::move(values.Perms);
}

// ------------------------------------------------------------- the checks

void TPDFDocument::SetStrengthFromDictionary() {
  // Length is in bits: 40 selects the 5-byte key, 64 the variable strength, and anything below 40
  // or from 128 up the 128-bit one. An AES algorithm then overrides the choice, whatever Length
  // says.
  const int32_t length = FEncryption.Length;
  if (length == 40) {
    FEncryptionStrength = TPDFEncryptionStrength::esStd;
  } else if (length > 40 && length < 128) {
    FEncryptionStrength = TPDFEncryptionStrength::esVariable;
  } else {
    FEncryptionStrength = TPDFEncryptionStrength::es128Bit;
  }
  if (FEncryption.Algorithm == TPDFEncryptionAlgorithm::eaAES128) {
    FEncryptionStrength = TPDFEncryptionStrength::esAES128Bit;
  } else if (FEncryption.Algorithm == TPDFEncryptionAlgorithm::eaAES256) {
    FEncryptionStrength = TPDFEncryptionStrength::esAES256Bit;
  }
}

bool TPDFDocument::CheckUserPassword(const std::u16string& Password) {
  if (!FEncryption.Extracted) ExtractEncryption();
  const TPDFEncrypted state = GetEncrypted();
  // A document without encryption accepts the empty password only.
  if (state == TPDFEncrypted::peDecrypted) return Password.empty();
  if (state != TPDFEncrypted::peEncrypted) return false;
  // The revision picks the encoding, so the dictionary must have been read first. A character
  // without a code there counts as a wrong password.
  const std::optional<std::string> bytes = EncodePassword(Password, FEncryption.R);
  return bytes && CheckUserPasswordBytes(*bytes);
}

bool TPDFDocument::CheckOwnerPassword(const std::u16string& Password) {
  if (!FEncryption.Extracted) ExtractEncryption();
  const TPDFEncrypted state = GetEncrypted();
  if (state == TPDFEncrypted::peDecrypted) return Password.empty();
  if (state != TPDFEncrypted::peEncrypted) return false;
  const std::optional<std::string> bytes = EncodePassword(Password, FEncryption.R);
  return bytes && CheckOwnerPasswordBytes(*bytes);
}

std::vector<TRC4KeyShape> TPDFDocument::RC4KeyShapes() const {
  const size_t declared = KeyLengthOf(FEncryptionStrength, FEncryption.Length);
  const bool declaredRules = FEncryptionStrength != TPDFEncryptionStrength::esStd || FEncryption.R >= 3;
  return folio::pdf::RC4KeyShapes({declared, declaredRules}, FEncryption.R);
}

bool TPDFDocument::CheckUserPasswordBytes(const std::string& Password) {
  SetStrengthFromDictionary();
  if (FEncryption.Algorithm == TPDFEncryptionAlgorithm::eaAES256) return CheckAES256Password(Password, false);
  for (const TRC4KeyShape& shape : RC4KeyShapes()) {
    if (!CheckUserPasswordWith(Password, shape)) continue;
    // From now on the length is the key's.
    FEncryption.Length = static_cast<int32_t>(shape.Length * 8);
    return true;
  }
  return false;
}

bool TPDFDocument::CheckUserPasswordWith(const std::string& Password, const TRC4KeyShape& Shape) {
  const std::string id0 = FirstIDBytes();
  // These members are overwritten for every shape tried, matching or not; EncryptionKey changes
  // only on a match. After a failed check FUserPassword, OwnerKey and UserKey hold the last
  // attempt.
  FUserPassword = Password;
  FOwnerPassword.clear();
  OwnerKey = FEncryption.O;
  const uint32_t p = MalformedPermKey ? (PermKey & 0xFFFF) : PermKey;
  std::string key = RC4FileKey(Password, OwnerKey, p, id0, FEncryption.EncryptMetadata, Shape.Length, Shape.Revision3);
  UserKey = RC4UserValue(key, id0, Shape.Revision3);
  // The rules of revision 2 compare all of U, those of revision 3 its first half.
  const size_t compared = RC4UserValueCheckedBytes(Shape.Revision3);
  const std::string& u = FEncryption.U;
  // The size test comes first so that a U that is too short fails instead of matching on fewer
  // bytes.
  if (u.size() < compared || UserKey.compare(0, compared, u, 0, compared) != 0) return false;
  EncryptionKey = std::move(key);
  return true;
}

bool TPDFDocument::CheckOwnerPasswordBytes(const std::string& Password) {
  SetStrengthFromDictionary();
  if (FEncryption.Algorithm == TPDFEncryptionAlgorithm::eaAES256) return CheckAES256Password(Password, true);
  for (const TRC4KeyShape& shape : RC4KeyShapes()) {
    const std::string ownerKey = RC4OwnerPasswordKey(Password, shape.Length, shape.Revision3);
    const std::string user = RC4UserPasswordOf(ownerKey, FEncryption.O, FEncryption.R >= 3);
    // The password opened from O is already padded to 32 bytes, and PadPassword leaves such a
    // string as it is, so it can go through the user check directly.
    if (CheckUserPasswordWith(user, shape)) {
      // Set only after the check, which clears FOwnerPassword.
      FOwnerPassword = Password;
      return true;
    }
  }
  return false;
}

bool TPDFDocument::CheckAES256Password(const std::string& Password, bool Owner) {
  const TPDFEncryption& e = FEncryption;
  // The owner's hashes cover the whole 48-byte U; the user's take an empty value.
  const std::string userValue = Owner ? SliceOrZeros(e.U, 48, 0, 48) : std::string();
  std::optional<std::string> opened =
      AES256OpenFileKey(e.R, Password, Owner ? e.O : e.U, Owner ? e.OE : e.UE, userValue);
  if (!opened) return false;
  std::string key = std::move(*opened);
  // Perms is enciphered with the file key while P stands in the clear, so the P inside Perms wins
  // when the two differ. If Perms does not open, P stays as read.
  if (const std::optional<uint32_t> p = AES256PermsP(key, e.Perms); p && *p != FEncryption.P) FEncryption.P = *p;
  EncryptionKey = std::move(key);
  // An owner match leaves FUserPassword alone: unlike the RC4 scheme, AES-256 stores nothing from
  // which the user password could be recovered.
  if (Owner) {
    FOwnerPassword = Password;
  } else {
    FUserPassword = Password;
    FOwnerPassword.clear();
  }
  return true;
}

void TPDFDocument::Authenticate(const std::u16string& Password) {
  if (!FEncryption.Extracted) ExtractEncryption();
  FIsUserPassword = false;
  FIsOwnerPassword = false;
  // The user check comes first, so a password that serves as both is reported as the user's. An
  // empty password on an unencrypted document also takes this branch.
  if (CheckUserPassword(Password)) {
    FIsUserPassword = true;
  } else if (CheckOwnerPassword(Password)) {
    FIsOwnerPassword = true;
  } else {
    FPassword.clear();
    IndObjEncKey.clear();
    return;
  }
  FPassword = Password;
  // Objects get their key only after a successful check; the failing branch above empties it, so
  // no key from an earlier call stays in use.
  IndObjEncKey = EncryptionKey;
}

}  // namespace folio::pdf
