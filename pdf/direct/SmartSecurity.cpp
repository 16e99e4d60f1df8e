/*
 * Reads and writes the password security of a PDF file opened for direct access. TSmartPDFInfo
 * turns the Encrypt dictionary into parameters and builds a TSmartPDFCrypt from them, which tests
 * passwords, derives keys and ciphers values. Testing a password may overwrite EncryptionKey, so
 * objects are ciphered with IndObjEncKey, which changes only when a password is accepted or new
 * encryption is set up. The dictionary has to be read before the crypt object is built, and a
 * password set before enciphered values are read. The rest reads the catalogue, information
 * values, metadata and form field names.
 */
#include "pdf/direct/SmartSecurity.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_set>
#include <vector>

#include "pdf/core/AES.h"
#include "pdf/core/Encrypt.h"
#include "pdf/core/TextStrings.h"
#include "pdf/core/XRef.h"

namespace folio::pdf {

namespace {

// Bits of the permission word (ISO 32000-1 table 22, counted from 0).
constexpr uint32_t kBitPrint = 1u << 2;
// Counted from 0, so 1u << 3 is what the standard's table calls bit 4. A set bit grants the
// permission.
constexpr uint32_t kBitChange = 1u << 3;
constexpr uint32_t kBitCopy = 1u << 4;
constexpr uint32_t kBitAddNotes = 1u << 5;
// This bit and the three below mean something from revision 3 on. The 40-bit strength leaves them
// out, both when P is encoded and when permissions are reported.
constexpr uint32_t kBitFillFields = 1u << 8;
constexpr uint32_t kBitCopyAccess = 1u << 9;
constexpr uint32_t kBitAssemble = 1u << 10;
// With kBitPrint set and this bit clear, printing is allowed in low quality only.
constexpr uint32_t kBitPrintFull = 1u << 11;

// A null dictionary, a missing key and a value of another type all give nullptr, so callers need a
// single test.
const TPDFName* NameValue(const TPDFDictionary* Dict, std::string_view Key) {
  return Dict ? dynamic_cast<const TPDFName*>(Dict->FindValueByKeyName(Key)) : nullptr;
}

// A missing string reads as empty; an empty U is then too short to fit any RC4 password.
std::string StringBytes(const TPDFDictionary& Dict, std::string_view Key) {
  const auto* value = dynamic_cast<const TPDFString*>(Dict.FindValueByKeyName(Key));
  return value ? value->AsString() : std::string();
}

// 0 stands for missing as well, so an Encrypt dictionary without V is taken as unknown encryption.
int32_t NumberValue(const TPDFDictionary* Dict, std::string_view Key) {
  const TPDFObject* value = Dict ? Dict->FindValueByKeyName(Key) : nullptr;
  return value && value->SpyType == 'n' ? static_cast<const TPDFNumeric*>(value)->AsInteger() : 0;
}

// The key length in bits that an Encrypt dictionary of version V and
// revision R declares for RC4, as qpdf reads it: 40 for version 1 of
// revision 2; for version 4 the crypt filter's Length (in bytes, or in bits
// where a writer put more than 16 there), else the dictionary's; otherwise
// the dictionary's. A Length that is no whole multiple of 8 from 40 to 128
// (absent, misspelt, no number) counts as none, and with none the key has
// 128 bits.
int32_t DeclaredRC4KeyBits(int32_t V, int32_t R, const TPDFDictionary& Dict, const TPDFDictionary* Filter) {
  if (V == 1 && R == 2) return 40;
  const auto valid = [](const TPDFDictionary* Holder, bool Bytes) -> std::optional<int32_t> {
    const auto* number = Holder ? dynamic_cast<const TPDFNumeric*>(Holder->FindValueByKeyName("Length")) : nullptr;
    // Refuses a missing Length, one that is no number and one with a fraction, such as 40.5.
    if (!number || number->AsDouble() != std::trunc(number->AsDouble())) return std::nullopt;
    int64_t bits = PDFNumberToInt64(number);
    // Up to 16 the filter's number is taken as bytes: 5 becomes 40 and 16 becomes 128. 128 is
    // already in bits and stays, while 17 stays 17 and is refused below.
    if (Bytes && bits >= 0 && bits <= 16) bits *= 8;
    if (bits < 40 || bits > 128 || bits % 8 != 0) return std::nullopt;
    return static_cast<int32_t>(bits);
  };
  if (V == 4) {
    // An unusable filter Length is not an error; the dictionary's own Length gets its turn, and
    // after it the 128.
    if (const std::optional<int32_t> bits = valid(Filter, true)) return *bits;
  }
  return valid(&Dict, false).value_or(128);
}

}  // namespace

// =========================================================== TSmartPDFCrypt

TSmartPDFCrypt::TSmartPDFCrypt(const TSmartPDFEncryption& Parm, TSmartPDFEncrypted Encrypted, std::string FileID)
    : FEncryption(Parm), FEncrypted(Encrypted), FFileID(std::move(FileID)) {
  // Fills both permission sets from P. No key exists yet: OwnerKey and UserKey hold the file's O
  // and U values, and EncryptionKey comes with the first password tested.
  SetPermKey(Parm.P);
  OwnerKey = Parm.O;
  UserKey = Parm.U;
}

void TSmartPDFCrypt::SetPermKey(uint32_t P) {
  PermKey = P;
  // Set when the upper 16 bits are all zero: 0x0000FFFC counts as malformed, 0xFFFFFFFC does not.
  MalformedPermKey = (P & 0xFFFF0000u) == 0;
  FPermissions.reset();
  FExtraPermissions.reset();
  // Spreads the bits over the two sets. P as -4 (0xFFFFFFFC) grants everything, while -12
  // (0xFFFFFFF4) has bit 3 clear and refuses changes alone.
  FPermissions[static_cast<size_t>(TSmartPDFPermission::spCanPrint)] = (P & kBitPrint) != 0;
  FPermissions[static_cast<size_t>(TSmartPDFPermission::spCanChange)] = (P & kBitChange) != 0;
  FPermissions[static_cast<size_t>(TSmartPDFPermission::spCanCopy)] = (P & kBitCopy) != 0;
  FPermissions[static_cast<size_t>(TSmartPDFPermission::spCanAddNotes)] = (P & kBitAddNotes) != 0;
  FExtraPermissions[static_cast<size_t>(TSmartPDFExtraPermission::spCanFillFields)] = (P & kBitFillFields) != 0;
  FExtraPermissions[static_cast<size_t>(TSmartPDFExtraPermission::spCanCopyAccess)] = (P & kBitCopyAccess) != 0;
  FExtraPermissions[static_cast<size_t>(TSmartPDFExtraPermission::spCanAssemble)] = (P & kBitAssemble) != 0;
  FExtraPermissions[static_cast<size_t>(TSmartPDFExtraPermission::spCanPrintFull)] = (P & kBitPrintFull) != 0;
}

// Derives the strength from Algorithm and Length, whose unit depends on the method: RC4 counts
// bits, while AES-256 is marked by 32, its key's bytes. Both ReadEncryptionDict and
// SetupEncryption store it that way. For RC4, 40 gives ssStd, 56 gives ssVariable and 128 gives
// ss128Bit.
void TSmartPDFCrypt::SetStrengthFromParameters() {
  const int32_t length = FEncryption.Length;
  if (FEncryption.Algorithm == TSmartPDFEncryptionAlgorithm::eaAES) {
    // Anything but 32 is AES-128, so a length given as 16 bytes and one given as 128 bits come to
    // the same.
    FEncryptionStrength =
        length == 32 ? TSmartPDFEncryptionStrength::ssAES256Bit : TSmartPDFEncryptionStrength::ssAES128Bit;
  } else if (length == 40) {
    FEncryptionStrength = TSmartPDFEncryptionStrength::ssStd;
  } else if (length > 40 && length < 128) {
    FEncryptionStrength = TSmartPDFEncryptionStrength::ssVariable;
  } else {
    FEncryptionStrength = TSmartPDFEncryptionStrength::ss128Bit;
  }
}

// In bytes, and for the keys derived by the RC4 rules, which AES-128 shares. AES-256 would get the
// default 5 here, but its keys are made without this method.
size_t TSmartPDFCrypt::KeyLength() const {
  switch (FEncryptionStrength) {
    case TSmartPDFEncryptionStrength::ss128Bit:
    case TSmartPDFEncryptionStrength::ssAES128Bit:
      return 16;
    case TSmartPDFEncryptionStrength::ssVariable:
      // A Length of 56 bits gives 7 bytes; the clamp keeps the result between 5 and 16.
      return static_cast<size_t>(std::clamp(FEncryption.Length / 8, 5, 16));
    default:
      return 5;
  }
}

// A 40-bit key does not by itself mean the old rules: with R 3 it still follows those of revision
// 3.
bool TSmartPDFCrypt::Revision3Rules() const {
  return FEncryptionStrength != TSmartPDFEncryptionStrength::ssStd || FEncryption.R > 2;
}

// Makes O, the file key and U for the passwords and permissions at hand. The order is fixed: the
// file key takes in O, and U is made with the file key. PermKey must be final before this runs,
// because it goes into the file key too.
void TSmartPDFCrypt::ComputeKeys() {
  const size_t length = KeyLength();
  const bool revision3 = Revision3Rules();
  // Without an owner password the user password locks the O value.
  const std::string& owner = FOwnerPassword.empty() ? FUserPassword : FOwnerPassword;
  OwnerKey = RC4OwnerValue(RC4OwnerPasswordKey(owner, length, revision3), FUserPassword, revision3);
  const uint32_t p = MalformedPermKey ? (PermKey & 0xFFFFu) : PermKey;
  EncryptionKey = RC4FileKey(FUserPassword, OwnerKey, p, FFileID, FEncryption.EncryptMetadata, length, revision3);
  UserKey = RC4UserValue(EncryptionKey, FFileID, revision3);
}

// The six values belong together, since UE, OE and Perms are bound to the file key made with them.
// Replacing one on its own would leave a file that does not open.
void TSmartPDFCrypt::ComputeAES256Keys() {
  TAES256Values values = NewAES256Values(kWrittenAES256Revision, FUserPassword, FOwnerPassword, PermKey);
  EncryptionKey = std::move(values.FileKey);
  UserKey = std::move(values.U);
  UserEncKey = std::move(values.UE);
  OwnerKey = std::move(values.O);
  OwnerEncKey = std::move(values.OE);
  PermsKey = std::move(values.Perms);
}

bool TSmartPDFCrypt::CheckAES256(const std::string& Password, bool Owner) {
  const TSmartPDFEncryption& e = FEncryption;
  // An owner password is hashed together with the 48 bytes of U, a user password is not. The cut
  // drops padding that a file may carry after them.
  const std::string userValue = Owner ? e.U.substr(0, 48) : std::string();
  std::optional<std::string> key = AES256OpenFileKey(e.R, Password, Owner ? e.O : e.U, Owner ? e.OE : e.UE, userValue);
  // A password that does not fit leaves the key and permissions as they were.
  if (!key) return false;
  // Perms holds an enciphered copy of the permissions. Where it can be read with the key and
  // differs from P, the copy wins, and SetPermKey brings the permission sets into line.
  if (const std::optional<uint32_t> p = AES256PermsP(*key, e.Perms); p && *p != PermKey) SetPermKey(*p);
  EncryptionKey = std::move(*key);
  return true;
}

// Derives the file key this password would give, makes the U value from it and compares that with
// the file's U. The key is stored in EncryptionKey before the comparison, so after a failure it
// holds a wrong key and must not be used.
bool TSmartPDFCrypt::UserPasswordFits(const std::string& Password, const TRC4KeyShape& Shape) {
  const uint32_t p = MalformedPermKey ? (PermKey & 0xFFFFu) : PermKey;
  EncryptionKey =
      RC4FileKey(Password, FEncryption.O, p, FFileID, FEncryption.EncryptMetadata, Shape.Length, Shape.Revision3);
  const std::string u = RC4UserValue(EncryptionKey, FFileID, Shape.Revision3);
  // Not all of U need count: under the revision 3 rules the standard leaves its second half
  // arbitrary, and comparing it would refuse right passwords.
  const size_t checked = RC4UserValueCheckedBytes(Shape.Revision3);
  // A missing or short U fits no password.
  return FEncryption.U.size() >= checked && FEncryption.U.compare(0, checked, u, 0, checked) == 0;
}

// Lists the combinations of key length and rules a password is tried with. For RC4 the declared
// one is handed to RC4KeyShapes together with R to make the candidates.
std::vector<TRC4KeyShape> TSmartPDFCrypt::KeyShapes() const {
  const TRC4KeyShape declared{KeyLength(), Revision3Rules()};
  // An AES-128 key has 16 bytes whatever the dictionary says.
  if (FEncryption.Algorithm == TSmartPDFEncryptionAlgorithm::eaAES) return {declared};
  return RC4KeyShapes(declared, FEncryption.R);
}

// Keeps the shape under which a password fitted, so that later checks, the reported strength and
// the key length agree with the real key. Shape.Length is in bytes: 5 is stored as 40, and the
// strength then becomes ssStd.
void TSmartPDFCrypt::TakeKeyShape(const TRC4KeyShape& Shape) {
  if (FEncryption.Algorithm == TSmartPDFEncryptionAlgorithm::eaAES) return;
  // From now on the length is the key's.
  FEncryption.Length = static_cast<int32_t>(Shape.Length * 8);
  // Has to follow the new Length, which it reads.
  SetStrengthFromParameters();
}

bool TSmartPDFCrypt::IsUserPassword(const std::string& Password) {
  // A plain file accepts the empty password alone, and a file of unknown encryption accepts none.
  if (FEncrypted == TSmartPDFEncrypted::spDecrypted) return Password.empty();
  if (FEncrypted != TSmartPDFEncrypted::spEncrypted) return false;
  // The strength is refreshed first, as it decides between the AES-256 check and the RC4
  // derivation.
  SetStrengthFromParameters();
  if (FEncryptionStrength == TSmartPDFEncryptionStrength::ssAES256Bit) return CheckAES256(Password, false);
  if (FEncryption.R < 2 || FEncryption.R > 4) return false;
  // The first shape that fits ends the search and is kept. When none does, EncryptionKey is left
  // at the last one tried.
  for (const TRC4KeyShape& shape : KeyShapes()) {
    if (!UserPasswordFits(Password, shape)) continue;
    TakeKeyShape(shape);
    return true;
  }
  return false;
}

// For AES-256 the owner password opens the file key itself. Under the older rules it opens O,
// which yields the user password, and that one is then tested like any other. After a success
// EncryptionKey is the same file key a user password gives.
bool TSmartPDFCrypt::IsOwnerPassword(const std::string& Password) {
  if (FEncrypted == TSmartPDFEncrypted::spDecrypted) return Password.empty();
  if (FEncrypted != TSmartPDFEncrypted::spEncrypted) return false;
  SetStrengthFromParameters();
  if (FEncryptionStrength == TSmartPDFEncryptionStrength::ssAES256Bit) return CheckAES256(Password, true);
  if (FEncryption.R < 2 || FEncryption.R > 4) return false;
  for (const TRC4KeyShape& shape : KeyShapes()) {
    // Depends on the shape, so the user password is worked out anew for each candidate. A wrong
    // owner password gives meaningless bytes here, which the check against U then refuses.
    const std::string user =
        RC4UserPasswordOf(RC4OwnerPasswordKey(Password, shape.Length, shape.Revision3), FEncryption.O, shape.Revision3);
    if (!UserPasswordFits(user, shape)) continue;
    TakeKeyShape(shape);
    return true;
  }
  return false;
}

void TSmartPDFCrypt::SetPassword(const std::string& NewPassword) {
  // The user password is tried first. The || stops at the first success, so EncryptionKey still
  // holds the key that fitted.
  if (IsUserPassword(NewPassword) || IsOwnerPassword(NewPassword)) {
    // The "!" marks an accepted password, so that an accepted empty one ("!") differs from none at
    // all (""). SecurityInfo takes it off again.
    FPassword = "!" + NewPassword;
    // Taken over on success only; after a wrong password objects are still ciphered with the
    // earlier key.
    IndObjEncKey = EncryptionKey;
  } else {
    FPassword.clear();
  }
}

// The reverse of SetPermKey: starts with everything granted and clears a bit for each permission
// refused. With printing alone refused, 0xFFFFFFFC becomes 0xFFFFFFF8.
void TSmartPDFCrypt::EncodePermKey() {
  // Every reserved bit set (the signed word -4 grants everything); the
  // upper 16 bits stay set whatever the strength.
  uint32_t p = 0xFFFFFFFCu;
  const auto clear = [&](bool granted, uint32_t bit) {
    if (!granted) p &= ~bit;
  };
  clear(FPermissions[static_cast<size_t>(TSmartPDFPermission::spCanPrint)], kBitPrint);
  clear(FPermissions[static_cast<size_t>(TSmartPDFPermission::spCanChange)], kBitChange);
  clear(FPermissions[static_cast<size_t>(TSmartPDFPermission::spCanCopy)], kBitCopy);
  clear(FPermissions[static_cast<size_t>(TSmartPDFPermission::spCanAddNotes)], kBitAddNotes);
  // At the 40-bit strength the extra bits stay set whatever FExtraPermissions says, because
  // revision 2 treats them as reserved.
  if (FEncryptionStrength != TSmartPDFEncryptionStrength::ssStd) {
    clear(FExtraPermissions[static_cast<size_t>(TSmartPDFExtraPermission::spCanFillFields)], kBitFillFields);
    clear(FExtraPermissions[static_cast<size_t>(TSmartPDFExtraPermission::spCanCopyAccess)], kBitCopyAccess);
    clear(FExtraPermissions[static_cast<size_t>(TSmartPDFExtraPermission::spCanAssemble)], kBitAssemble);
    clear(FExtraPermissions[static_cast<size_t>(TSmartPDFExtraPermission::spCanPrintFull)], kBitPrintFull);
  }
  PermKey = p;
  MalformedPermKey = false;
}

// Replaces the file's security with new passwords, strength and permissions. The steps depend on
// each other: permissions are encoded, parameters chosen, keys computed from both, and the results
// copied back into FEncryption, where the password checks look for them.
void TSmartPDFCrypt::SetupEncryption(const std::string& OwnerPassword, const std::string& UserPassword,
                                     TSmartPDFEncryptionStrength Strength, TSmartPDFPermissions Perm,
                                     TSmartPDFExtraPermissions ExtraPerm) {
  FOwnerPassword = OwnerPassword;
  FUserPassword = UserPassword;
  FEncryptionStrength = Strength;
  FPermissions = Perm;
  FExtraPermissions = ExtraPerm;
  EncodePermKey();
  const auto parameters = [&](int32_t Length, int32_t R, int32_t V) {
    // Starts from fresh parameters, so no O, U or algorithm of the former encryption stays behind.
    FEncryption = TSmartPDFEncryption{};
    FEncryption.Length = Length;
    FEncryption.R = R;
    FEncryption.V = V;
  };
  switch (Strength) {
    case TSmartPDFEncryptionStrength::ssStd:
      parameters(40, 2, 1);
      break;
    case TSmartPDFEncryptionStrength::ss128Bit:
      parameters(128, 3, 2);
      break;
    case TSmartPDFEncryptionStrength::ssAES128Bit:
      parameters(128, 4, 4);
      break;
    // Any strength not listed, ssVariable included, is written as AES-256. The 32 is in bytes, as
    // SetStrengthFromParameters expects, and FEncryptionStrength is set to match before the branch
    // below reads it.
    default:
      parameters(32, kWrittenAES256Revision, 5);
      FEncryptionStrength = TSmartPDFEncryptionStrength::ssAES256Bit;
      break;
  }
  FEncryption.P = PermKey;
  if (FEncryptionStrength == TSmartPDFEncryptionStrength::ssAES256Bit) {
    FEncryption.Algorithm = TSmartPDFEncryptionAlgorithm::eaAES;
    ComputeAES256Keys();
  } else {
    // AES-128 gets its keys by the RC4 rules as well, and only the cipher for objects differs.
    // ComputeKeys goes by the strength and not by Algorithm, which may therefore be set
    // afterwards.
    ComputeKeys();
    if (Strength == TSmartPDFEncryptionStrength::ssAES128Bit) {
      FEncryption.Algorithm = TSmartPDFEncryptionAlgorithm::eaAES;
    }
  }
  FEncryption.O = OwnerKey;
  FEncryption.U = UserKey;
  FEncryption.OE = OwnerEncKey;
  FEncryption.UE = UserEncKey;
  FEncryption.Perms = PermsKey;
  FEncrypted = TSmartPDFEncrypted::spEncrypted;
  // From here on objects are ciphered with the new key; values still enciphered under the old one
  // can no longer be read through this object.
  IndObjEncKey = EncryptionKey;
  FPassword = "!" + OwnerPassword;
}

// Items as the facade reports them. Not encrypted: 0, 2, 2, 4, 6 (items 4
// to 9), 11 from item 10 on. Encrypted: 0 gives 1; 1 tells whether the
// empty password opens as user (2) or not (3), 2 whether the empty password
// or the one given opens as owner (2) or not (3); 3 to 9 the
// permissions (6 granted, 5 refused; 4 or 10 for printing in low or full
// quality); 10 the method; 11 and 12 whether the password given is a user
// or an owner password (3) or not (2); 13 a variable key's length.
int32_t TSmartPDFCrypt::SecurityInfo(int32_t SecurityItem) {
  if (FEncrypted == TSmartPDFEncrypted::spUnknownEncryption) return 9;
  if (FEncrypted == TSmartPDFEncrypted::spDecrypted) {
    static constexpr int32_t kPlain[] = {0, 2, 2, 4, 6, 6, 6, 6, 6, 6};
    return SecurityItem >= 0 && SecurityItem < 10 ? kPlain[SecurityItem] : 11;
  }
  // Drops the "!" put there by SetPassword. The test for empty is needed because substr(1) of an
  // empty string throws.
  const std::string given = FPassword.empty() ? std::string() : FPassword.substr(1, 32);
  SetStrengthFromParameters();
  const auto bit = [&](uint32_t Mask) { return (PermKey & Mask) != 0; };
  // Revision 2 has no extra permissions; every later one has.
  const bool extra = FEncryptionStrength != TSmartPDFEncryptionStrength::ssStd;
  const int32_t length = FEncryption.Length;
  switch (SecurityItem) {
    case 0:
      return 1;
    case 1:
      // This and the other password items run a real check, which may overwrite EncryptionKey.
      // Deciphering does not suffer, since it uses IndObjEncKey.
      return IsUserPassword({}) ? 2 : 3;
    case 2:
      return IsOwnerPassword({}) || IsOwnerPassword(given) ? 2 : 3;
    case 3:
      if (!bit(kBitPrint)) return 5;
      // Revision 2 has no bit for full quality, so there the plain print permission already means
      // full quality.
      return FEncryptionStrength == TSmartPDFEncryptionStrength::ssStd || bit(kBitPrintFull) ? 4 : 10;
    case 4:
      return bit(kBitChange) ? 6 : 5;
    case 5:
      return bit(kBitCopy) ? 6 : 5;
    case 6:
      return bit(kBitAddNotes) ? 6 : 5;
    case 7:
      return extra && bit(kBitFillFields) ? 6 : 5;
    case 8:
      return extra && bit(kBitCopyAccess) ? 6 : 5;
    case 9:
      return extra && bit(kBitAssemble) ? 6 : 5;
    case 10:
      // Asked before the strengths, so an RC4 key of 56 bits, for example, is reported as 14 and
      // does not reach the default below.
      if (FEncryption.Algorithm == TSmartPDFEncryptionAlgorithm::eaRC4 && length > 40 && length < 128) return 14;
      switch (FEncryptionStrength) {
        case TSmartPDFEncryptionStrength::ssStd:
          return 7;
        case TSmartPDFEncryptionStrength::ss128Bit:
          return 8;
        case TSmartPDFEncryptionStrength::ssAES128Bit:
          return 12;
        case TSmartPDFEncryptionStrength::ssAES256Bit:
          return 13;
        default:
          return 11;
      }
    case 11:
      return IsUserPassword(given) ? 3 : 2;
    case 12:
      return IsOwnerPassword(given) ? 3 : 2;
    case 13:
      return FEncryption.Algorithm == TSmartPDFEncryptionAlgorithm::eaRC4 && length > 40 && length < 128 ? length : 0;
    default:
      return 11;
  }
}

// AES-256 uses the file key for every object. The older methods mix the object and generation
// number into it, so a wrong number gives a wrong key and unreadable bytes, not an error. The last
// argument of PerObjectKey tells it to derive the key for AES, which the standard does with an
// added salt.
std::string TSmartPDFCrypt::ObjectKey(int32_t ObjNum, int32_t GenNum) const {
  if (FEncryption.Algorithm == TSmartPDFEncryptionAlgorithm::eaAES && FEncryption.V >= 5) return IndObjEncKey;
  return PerObjectKey(IndObjEncKey, ObjNum, GenNum, FEncryption.Algorithm == TSmartPDFEncryptionAlgorithm::eaAES);
}

std::string TSmartPDFCrypt::Cipher(std::string_view Key, std::string_view Bytes, bool Encipher) const {
  // RC4 is its own inverse, so the direction matters for AES alone.
  if (FEncryption.Algorithm == TSmartPDFEncryptionAlgorithm::eaRC4) return RC4CryptString(Key, Bytes);
  return Encipher ? AESEncryptPadded(Key, Bytes) : AESDecryptPadded(Key, Bytes);
}

std::string TSmartPDFCrypt::DecryptBytes(std::string_view Key, std::string_view Bytes) const {
  return Cipher(Key, Bytes, false);
}

// Works on the object in place. The second function names streams to leave out; here it names
// none, so a caller that wants one left in clear must not pass it.
void TSmartPDFCrypt::EncryptValue(std::string_view Key, TPDFObject* Obj) const {
  CipherObjectInPlace(
      Obj, [&](std::string_view Bytes, bool) { return Cipher(Key, Bytes, true); },
      [](const TPDFStream&) { return false; });
}

void TSmartPDFCrypt::DecryptValue(std::string_view Key, TPDFObject* Obj) const {
  // Cross-reference streams are never enciphered, metadata only when the
  // file says so.
  CipherObjectInPlace(
      Obj, [&](std::string_view Bytes, bool) { return Cipher(Key, Bytes, false); },
      [this](const TPDFStream& Stream) {
        // The metadata exemption follows the file's EncryptMetadata flag, which also goes into the
        // RC4 file key.
        const std::string type = Stream.Dictionary()->DictType();
        return type == "XRef" || (type == "Metadata" && !FEncryption.EncryptMetadata);
      });
}

// ============================================================ TSmartPDFInfo

TSmartPDFInfo::TSmartPDFInfo(TSmartPDFReader& Reader, const std::string& InitialPassword, bool NoBasic)
    : FReader(Reader), FVersion(Reader.Version()) {
  // Both handlers capture this, which is why the destructor takes them off the reader. The file
  // identifier is part of the RC4 file key, so a change has to reach Crypt before a password is
  // tested again.
  FReader.OnIDChange = [this](TObject*) { Crypt->SetFileID(ReadFileID()); };
  FReader.OnObjStreamDecrypt = [this](int32_t ObjNum, TPDFStream* Stream) {
    // Generation 0, as the standard demands of object streams. The whole stream is deciphered at
    // once, so the objects inside are in clear and must not be deciphered again; ValueText and
    // GetMetadata ask IsCompact for that reason.
    if (FEncrypted == TSmartPDFEncrypted::spEncrypted) Crypt->DecryptValue(Crypt->ObjectKey(ObjNum, 0), Stream);
  };
  // Must come before Crypt is made, which is given the parameters and the state found here.
  ReadEncryptionDict();
  Crypt = std::make_unique<TSmartPDFCrypt>(FEncryption, FEncrypted, ReadFileID());
  Crypt->SetPassword(InitialPassword);
  // With NoBasic set the catalogue and form are read at once, provided the file is plain or the
  // password opens it. Otherwise that waits for GetBasic or SetPassword.
  if (NoBasic && (FEncrypted == TSmartPDFEncrypted::spDecrypted || CheckPassword(InitialPassword))) {
    ReadBasicInfo();
    ReadAcroForm();
  }
}

TSmartPDFInfo::~TSmartPDFInfo() {
  // The reader is held by reference and may live on; a handler left in place would call into a
  // destroyed object.
  FReader.OnIDChange = nullptr;
  FReader.OnObjStreamDecrypt = nullptr;
}

std::optional<std::string> TSmartPDFInfo::EncodedPassword(std::u16string_view Password) const {
  // Revisions 5 and 6 are encoded by their own rule, and everything below 5 by that of revision 4.
  return EncodePassword(Password, FEncryption.R >= 5 ? FEncryption.R : 4);
}

void TSmartPDFInfo::ReadEncryptionDict() {
  FEncryption = TSmartPDFEncryption{};
  FEncryptDict = FReader.FindDict("Encrypt");
  if (!FEncryptDict) {
    FEncrypted = TSmartPDFEncrypted::spDecrypted;
    return;
  }
  const TPDFDictionary& dict = *FEncryptDict;
  const int32_t v = NumberValue(&dict, "V");
  const int32_t r = NumberValue(&dict, "R");
  const TPDFName* filter = NameValue(&dict, "Filter");
  // Called once the method is recognised; until then FEncryption keeps its initial values.
  const auto takeCommon = [&] {
    FEncryption.R = r;
    FEncryption.V = v;
    FEncryption.O = StringBytes(dict, "O");
    FEncryption.U = StringBytes(dict, "U");
    // P is a signed 32-bit number, though some writers store it unsigned. The casts bring both
    // forms together: -4 and 4294967292 become 0xFFFFFFFC.
    FEncryption.P = static_cast<uint32_t>(static_cast<int32_t>(PDFNumberToInt64(dict.FindValueByKeyName("P"))));
  };
  // The standard crypt filter both StrF and StmF name, or nil.
  const auto standardFilter = [&]() -> const TPDFDictionary* {
    const TPDFName* strF = NameValue(&dict, "StrF");
    const TPDFName* stmF = NameValue(&dict, "StmF");
    const auto* cf = dynamic_cast<const TPDFDictionary*>(Resolve(dict.FindValueByKeyName("CF")));
    // Strings and streams must both name StdCF. A file that enciphers only one of them gets nil
    // here, as does one without CF.
    if (!strF || !stmF || strF->Name() != "StdCF" || stmF->Name() != "StdCF" || !cf) return nullptr;
    return dynamic_cast<const TPDFDictionary*>(Resolve(cf->FindValueByKeyName("StdCF")));
  };
  if (filter && filter->Name() == "Standard") {
    if ((v == 1 || v == 2) && (r == 2 || r == 3)) {
      takeCommon();
      FEncryption.Length = DeclaredRC4KeyBits(v, r, dict, nullptr);
    } else if (v == 4 && r == 4) {
      // Without the flag the initial value stands. It has to be right before a password is tested,
      // because the file key depends on it.
      if (const auto* flag = dynamic_cast<const TPDFBoolean*>(dict.FindValueByKeyName("EncryptMetadata"))) {
        FEncryption.EncryptMetadata = flag->AsBoolean();
      }
      if (const TPDFDictionary* cf = standardFilter()) {
        const TPDFName* method = NameValue(cf, "CFM");
        const int32_t length = NumberValue(cf, "Length");
        if (method && method->Name() == "AESV2") {
          takeCommon();
          FEncryption.Algorithm = TSmartPDFEncryptionAlgorithm::eaAES;
          // The unit does not matter here: 16 and 128 both end as AES-128.
          FEncryption.Length = length > 0 ? length : 128;
        } else if (method && method->Name() == "V2") {
          takeCommon();
          FEncryption.Length = DeclaredRC4KeyBits(v, r, dict, cf);
        }
      }
    } else if (v == 5 && (r == 5 || r == 6)) {
      if (const auto* flag = dynamic_cast<const TPDFBoolean*>(dict.FindValueByKeyName("EncryptMetadata"))) {
        FEncryption.EncryptMetadata = flag->AsBoolean();
      }
      if (const TPDFDictionary* cf = standardFilter()) {
        const TPDFName* method = NameValue(cf, "CFM");
        if (method && method->Name() == "AESV3") {
          takeCommon();
          FEncryption.OE = StringBytes(dict, "OE");
          FEncryption.UE = StringBytes(dict, "UE");
          FEncryption.Perms = StringBytes(dict, "Perms");
          FEncryption.Algorithm = TSmartPDFEncryptionAlgorithm::eaAES;
          // The mark by which SetStrengthFromParameters recognises AES-256, whatever Length the
          // file declares.
          FEncryption.Length = 32;
        }
      }
    }
  }
  // V alone decides: any value but 0 counts as encrypted, and 0 or no V as unknown encryption.
  FEncrypted = v != 0 ? TSmartPDFEncrypted::spEncrypted : TSmartPDFEncrypted::spUnknownEncryption;
}

// The first identifier goes into the keys; it stays the same when a file is rewritten, while the
// second changes. A missing one gives an empty string.
std::string TSmartPDFInfo::ReadFileID() const {
  const TPDFDictionary* trailer = FReader.TrailerDict();
  const auto* ids = trailer ? dynamic_cast<const TPDFArray*>(trailer->FindValueByKeyName("ID")) : nullptr;
  const auto* first = ids ? dynamic_cast<const TPDFString*>(ids->GetItem(0)) : nullptr;
  return first ? first->AsString() : std::string();
}

// Follows a reference one step through the reader's cache. Other values come back as they are,
// null included, so a caller can resolve and cast in one go and test once.
TPDFObject* TSmartPDFInfo::Resolve(TPDFObject* Value) {
  if (Value && Value->SpyType == 'I') return FReader.GetCachedObject(static_cast<TPDFIndRef*>(Value)->ObjNum);
  return Value;
}

void TSmartPDFInfo::ReadBasicInfo() {
  if (!FReader.TrailerDict()) return;
  FRootRef = FReader.FindDictRef("Root");
  FRootDict = FReader.FindDict("Root");
  FInfoRef = FReader.FindDictRef("Info");
  FInfoDict = FReader.FindDict("Info");
  if (!FRootDict) return;
  TPDFObject* pages = FRootDict->FindValueByKeyName("Pages");
  // Null when the catalogue holds the page tree's root directly; FPagesDict is found either way.
  FPagesRef = dynamic_cast<TPDFIndRef*>(pages);
  FPagesDict = dynamic_cast<TPDFDictionary*>(Resolve(pages));
  // The count is taken only from a node that calls itself Pages; otherwise FPageCount keeps its
  // value.
  if (FPagesDict && FPagesDict->DictType() == "Pages") {
    const TPDFObject* count = Resolve(FPagesDict->FindValueByKeyName("Count"));
    FPageCount = count && count->SpyType == 'n' ? static_cast<const TPDFNumeric*>(count)->AsInteger() : 0;
  }
}

void TSmartPDFInfo::ReadAcroForm() {
  if (!FRootDict) return;
  FAcroFormDict = dynamic_cast<TPDFDictionary*>(Resolve(FRootDict->FindValueByKeyName("AcroForm")));
  if (!FAcroFormDict) return;
  const auto* fields = dynamic_cast<const TPDFArray*>(Resolve(FAcroFormDict->FindValueByKeyName("Fields")));
  // Counts the entries at the top of the form; the kids of a field are not included.
  FFieldCount = fields ? fields->Count() : 0;
}

// The form is reached through FRootDict, so the catalogue has to be read first.
void TSmartPDFInfo::GetBasic() {
  ReadBasicInfo();
  ReadAcroForm();
}

void TSmartPDFInfo::SetPassword(const std::string& Value) {
  FPassword = Value;
  // Comes before the catalogue is read, which may lie in an object stream that needs the new key.
  Crypt->SetPassword(Value);
  ReadBasicInfo();
}

// A test only: the key for objects and the stored password stay as they are, even when Password
// fits.
bool TSmartPDFInfo::CheckPassword(const std::string& Password) {
  return Crypt->IsUserPassword(Password) || Crypt->IsOwnerPassword(Password);
}

bool TSmartPDFInfo::IsOwnerPassword() { return Crypt->IsOwnerPassword(FPassword); }

// Enciphers in place, so it must run once per object. A second run would cipher the bytes again,
// which with RC4 brings the clear text back.
void TSmartPDFInfo::CryptObject(TPDFObject* Obj, int32_t ObjNum, int32_t GenNum) {
  Crypt->EncryptValue(Crypt->ObjectKey(ObjNum, GenNum), Obj);
}

void TSmartPDFInfo::DecryptObject(TPDFObject* Obj, int32_t ObjNum, int32_t GenNum) {
  Crypt->DecryptValue(Crypt->ObjectKey(ObjNum, GenNum), Obj);
}

// Sets up new encryption and builds the dictionary that describes it. The trailer is pointed at
// NewObjNum here, but the dictionary is just returned: the caller has to write it under that
// number, and in clear, because its strings are needed to test a password before any key exists.
TPDFDictionary* TSmartPDFInfo::Encrypt(const std::string& Owner, const std::string& User,
                                       TSmartPDFEncryptionStrength Strength, TSmartPDFPermissions Perm,
                                       TSmartPDFExtraPermissions ExtraPerm, int32_t NewObjNum, int32_t NewGenNum) {
  Crypt->SetupEncryption(Owner, User, Strength, Perm, ExtraPerm);
  // Keeps this object's parameters equal to those of Crypt, since EncodedPassword and GetMetadata
  // read them here.
  FEncryption = Crypt->Encryption();
  FEncrypted = TSmartPDFEncrypted::spEncrypted;
  TPDFDictionary* trailer = FReader.TrailerDict();
  TPDFStructure& s = FReader.ReaderStructure();
  if (trailer) {
    trailer->SetEntry(s.NewCommonName("Encrypt"), s.NewIndirectRef(NewObjNum, NewGenNum));
    if (const TPDFObject* size = trailer->FindValueByKeyName("Size"); size && size->SpyType == 'n') {
      // Size is one more than the highest object number, and the Encrypt dictionary adds an
      // object: 12 becomes 13.
      trailer->SetEntry(s.NewCommonName("Size"), s.NewNumeric(static_cast<const TPDFNumeric*>(size)->AsDouble() + 1));
    }
  }
  const TSmartPDFEncryptionStrength strength = Crypt->Strength();
  TPDFDictionary* dict = s.NewDictionary();
  dict->Add("Filter", s.NewName("Standard"));
  // Bytes is the key length in bytes, 16 or 32, while the dictionary's own Length is in bits, 128
  // or 256. Naming StdCF in both StrF and StmF is what ReadEncryptionDict asks for when the file
  // is opened again.
  const auto cryptFilter = [&](int32_t Bytes, std::string_view Method) {
    TPDFDictionary* stdCF = s.NewDictionary();
    stdCF->Add("AuthEvent", s.NewName("DocOpen"));
    stdCF->Add("Length", s.NewNumeric(Bytes));
    stdCF->Add("CFM", s.NewName(Method));
    TPDFDictionary* cf = s.NewDictionary();
    cf->Add("StdCF", stdCF);
    dict->Add("StrF", s.NewName("StdCF"));
    dict->Add("StmF", s.NewName("StdCF"));
    dict->Add("CF", cf);
  };
  dict->Add("V", s.NewNumeric(FEncryption.V));
  dict->Add("R", s.NewNumeric(FEncryption.R));
  switch (strength) {
    // Version 1 implies 40 bits, so no Length is written.
    case TSmartPDFEncryptionStrength::ssStd:
      break;
    case TSmartPDFEncryptionStrength::ss128Bit:
      dict->Add("Length", s.NewNumeric(128));
      break;
    case TSmartPDFEncryptionStrength::ssAES128Bit:
      dict->Add("Length", s.NewNumeric(128));
      cryptFilter(16, "AESV2");
      break;
    default:
      dict->Add("Length", s.NewNumeric(256));
      cryptFilter(32, "AESV3");
      break;
  }
  // Hexadecimal because these values are arbitrary bytes.
  dict->Add("O", s.NewString(Crypt->GetOwnerKey(), TPDFStringMode::smHex));
  dict->Add("U", s.NewString(Crypt->GetUserKey(), TPDFStringMode::smHex));
  if (strength == TSmartPDFEncryptionStrength::ssAES256Bit) {
    dict->Add("OE", s.NewString(Crypt->GetOwnerEncKey(), TPDFStringMode::smHex));
    dict->Add("UE", s.NewString(Crypt->GetUserEncKey(), TPDFStringMode::smHex));
    dict->Add("Perms", s.NewString(Crypt->GetPermsKey(), TPDFStringMode::smHex));
  }
  dict->Add("P", s.NewNumeric(Crypt->GetPermKey()));
  FEncryptDict = dict;
  return dict;
}

std::u16string TSmartPDFInfo::ValueText(TPDFObject* Value, int32_t ObjNum, int32_t GenNum) {
  // Values are deciphered as copies: the cached object keeps its bytes.
  const bool encrypted = FEncrypted == TSmartPDFEncrypted::spEncrypted && !FReader.IsCompact(ObjNum);
  // Owns the copies made below; the text is returned by value, so nothing refers to them
  // afterwards.
  TPDFStructure scratch;
  if (Value->SpyType == 's') {
    std::string bytes = static_cast<TPDFString*>(Value)->AsString();
    if (encrypted) bytes = Crypt->DecryptBytes(Crypt->ObjectKey(ObjNum, GenNum), bytes);
    return scratch.NewString(bytes)->AsTextString();
  }
  if (Value->SpyType == 'S') {
    auto* stream = static_cast<TPDFStream*>(Value);
    TPDFDictionary* dict = scratch.NewDictionary();
    // The copy needs the dictionary for its filters. Encryption was applied over the filtered
    // data, so the bytes are deciphered first and decoded after.
    dict->Assign(stream->Dictionary());
    std::string data(stream->Data());
    if (encrypted) data = Crypt->DecryptBytes(Crypt->ObjectKey(ObjNum, GenNum), data);
    return scratch.NewStreamWithDict(std::move(data), dict)->GetDecodedTextStream();
  }
  return {};
}

std::u16string TSmartPDFInfo::GetInfoValue(std::string_view Key) {
  if (!FInfoDict) return {};
  TPDFObject* value = FInfoDict->FindValueByKeyName(Key);
  if (!value) return {};
  // The key comes from the object that holds the value.
  int32_t number = FInfoRef ? FInfoRef->ObjNum : 0;
  int32_t generation = FInfoRef ? FInfoRef->GenNum : 0;
  // A value in an object of its own is enciphered under that object's number: with Info in object
  // 5 and Title as 9 0 R, the key is that of object 9.
  if (value->SpyType == 'I') {
    number = static_cast<TPDFIndRef*>(value)->ObjNum;
    generation = static_cast<TPDFIndRef*>(value)->GenNum;
    value = Resolve(value);
    if (!value) return {};
  }
  // A direct information dictionary in an encrypted file has no key.
  if (number == 0 && FEncrypted == TSmartPDFEncrypted::spEncrypted) return {};
  return ValueText(value, number, generation);
}

std::string TSmartPDFInfo::GetMetadata() {
  if (!FRootDict) return {};
  TPDFObject* value = FRootDict->FindValueByKeyName("Metadata");
  // Stays 0 when the value is no reference, and the deciphering below is then left out.
  const int32_t number = value && value->SpyType == 'I' ? static_cast<TPDFIndRef*>(value)->ObjNum : 0;
  auto* stream = dynamic_cast<TPDFStream*>(Resolve(value));
  if (!stream || stream->Dictionary()->DictType() != "Metadata") return {};
  const TPDFDictionary* dict = stream->Dictionary();
  const auto isXML = [&](std::string_view Key) {
    const auto* name = dynamic_cast<const TPDFName*>(Resolve(dict->FindValueByKeyName(Key)));
    return name && name->Name() == "XML";
  };
  // Both spellings of the key are accepted.
  if (!isXML("Subtype") && !isXML("SubType")) return {};
  TPDFStructure scratch;
  TPDFDictionary* copy = scratch.NewDictionary();
  copy->Assign(dict);
  std::string data(stream->Data());
  // Deciphered only if the file is encrypted, its metadata is included and the stream did not come
  // out of an object stream, which is deciphered as a whole.
  if (FEncrypted == TSmartPDFEncrypted::spEncrypted && FEncryption.EncryptMetadata && number > 0 &&
      !FReader.IsCompact(number)) {
    data = Crypt->DecryptBytes(Crypt->ObjectKey(number, FReader.GetGenNum(number)), data);
  }
  std::string decoded;
  // Metadata that cannot be decoded gives an empty string rather than its raw bytes.
  return scratch.NewStreamWithDict(std::move(data), copy)->TryGetDecodedStream(decoded) ? decoded : std::string();
}

bool TSmartPDFInfo::ContainsUsageRights() {
  if (!FRootDict) return false;
  const auto* perms = dynamic_cast<TPDFDictionary*>(Resolve(FRootDict->FindValueByKeyName("Perms")));
  return perms && dynamic_cast<TPDFDictionary*>(Resolve(perms->FindValueByKeyName("UR3")));
}

std::u16string TSmartPDFInfo::GetUsageRightsName() {
  if (!ContainsUsageRights()) return {};
  // The unchecked casts rest on ContainsUsageRights, which has just found dictionaries along the
  // same path.
  auto* perms = static_cast<TPDFDictionary*>(Resolve(FRootDict->FindValueByKeyName("Perms")));
  auto* ur3 = static_cast<TPDFDictionary*>(Resolve(perms->FindValueByKeyName("UR3")));
  const auto* name = dynamic_cast<const TPDFString*>(Resolve(ur3->FindValueByKeyName("Name")));
  return name ? name->AsTextString() : std::u16string();
}

std::u16string FieldFullName(const TFieldLevel& Field, const std::function<TFieldLevel(const TFieldLevel&)>& Up,
                             const std::function<std::u16string(const TFieldLevel&)>& Name) {
  // Up the chain without recursion: the names come leaf first.
  std::vector<std::u16string> names;
  std::unordered_set<int32_t> seen;
  // The depth limit ends chains that the check for repeated numbers cannot, such as levels without
  // an object number.
  for (TFieldLevel level = Field; level.Dict && static_cast<int>(names.size()) < kMaxFieldDepth;) {
    // A number met before means that the Parent entries form a loop; the names gathered so far are
    // kept.
    if (level.ObjNum > 0 && !seen.insert(level.ObjNum).second) break;
    names.push_back(Name(level));
    level = Up(level);
  }
  std::u16string full;
  // Backwards, from root to leaf: the names City, Address, Form become "Form.Address.City".
  // Unnamed levels at the top add no leading dot.
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    if (!full.empty()) full += u'.';
    full += *name;
  }
  return full;
}

std::u16string TSmartPDFInfo::GetFieldFullName(TPDFDictionary* Field, int32_t ObjNum, int32_t GenNum) {
  const auto up = [&](const TFieldLevel& Level) {
    const auto* parent = dynamic_cast<const TPDFIndRef*>(Level.Dict->FindValueByKeyName("Parent"));
    // A level without a dictionary ends the walk in FieldFullName.
    if (!parent) return TFieldLevel{};
    return TFieldLevel{dynamic_cast<TPDFDictionary*>(FReader.GetCachedObject(parent->ObjNum)), parent->ObjNum,
                       parent->GenNum};
  };
  const auto name = [&](const TFieldLevel& Level) {
    TPDFObject* title = Level.Dict->FindValueByKeyName("T");
    int32_t number = Level.ObjNum, generation = Level.GenNum;
    // As in GetInfoValue, a title in an object of its own is deciphered under that object's number
    // and not the field's.
    if (title && title->SpyType == 'I') {
      number = static_cast<TPDFIndRef*>(title)->ObjNum;
      generation = static_cast<TPDFIndRef*>(title)->GenNum;
      title = Resolve(title);
    }
    return title && title->SpyType == 's' ? ValueText(title, number, generation) : std::u16string();
  };
  return FieldFullName({Field, ObjNum, GenNum}, up, name);
}

void TSmartPDFInfo::GetBlankSignatureNames(TTarnwickStringList& SL) {
  // Holds the place of the count, which is known only at the end. Two blank fields A and B give
  // the lines "2", "A", "B".
  const int32_t countAt = SL.Add("0");
  if (!FAcroFormDict) ReadAcroForm();
  const auto* fields =
      FAcroFormDict ? dynamic_cast<const TPDFArray*>(Resolve(FAcroFormDict->FindValueByKeyName("Fields"))) : nullptr;
  int32_t count = 0;
  const auto nameIs = [&](const TPDFDictionary* Dict, std::string_view Key, std::string_view Expected) {
    const auto* name = dynamic_cast<const TPDFName*>(Resolve(Dict->FindValueByKeyName(Key)));
    // A missing key passes; one that is present must be a name equal to Expected.
    return !Dict->FindValueByKeyName(Key) || (name && name->Name() == Expected);
  };
  for (int32_t i = 0; fields && i < fields->Count(); ++i) {
    // Entries that are no reference are passed over, as the name needs the object's number to be
    // deciphered.
    auto* ref = dynamic_cast<TPDFIndRef*>(fields->GetItem(i));
    if (!ref) continue;
    const int32_t number = ref->ObjNum, generation = ref->GenNum;
    auto* field = dynamic_cast<TPDFDictionary*>(Resolve(ref));
    if (!field || !nameIs(field, "Type", "Annot") || !nameIs(field, "Subtype", "Widget") || !nameIs(field, "FT", "Sig"))
      continue;
    // Signed fields hold their signature dictionary, directly or by reference.
    const TPDFObject* value = field->FindValueByKeyName("V");
    if (value && (value->SpyType == 'I' || value->SpyType == 'D')) continue;
    ++count;
    SL.Add(WideToUTF8(GetFieldFullName(field, number, generation)));
  }
  SL.PutString(countAt, std::to_string(count));
}

}  // namespace folio::pdf
