#pragma once
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>

namespace folio::pdf {

// The security state of a document: whether and how it is encrypted, its
// permissions, and what its Encrypt dictionary says.
enum class TPDFEncrypted { peDecrypted, peEncrypted, peUnknownEncryption };
enum class TPDFEncryptionAlgorithm { eaRC4, eaAES128, eaAES256 };
enum class TPDFEncryptionStrength { esStd, es128Bit, esAES128Bit, esAES256Bit, es48Bit, esVariable };
enum class TPDFPermission { ppCanPrint, ppCanCopy, ppCanChange, ppCanAddNotes };
enum class TPDFExtraPermission { ppCanFillFields, ppCanCopyAccess, ppCanAssemble, ppCanPrintFull };
// One bit per enumerator, indexed by its value.
using TPDFPermissions = std::bitset<4>;
using TPDFExtraPermissions = std::bitset<4>;

// An RC4 or AES-128 file key's length in bytes, and whether the rules of
// revision 3 (the 50 MD5 and 19 RC4 rounds) made it.
struct TRC4KeyShape {
  size_t Length = 0;
  bool Revision3 = false;
  bool operator==(const TRC4KeyShape&) const = default;
};

// What the trailer's Encrypt dictionary says.
struct TPDFEncryption {
  bool DictionaryPresent = false;
  bool Extracted = false;  // false: read the trailer again before use
  int32_t Length = 0;      // key length in bits
  int32_t R = 0;
  int32_t V = 0;
  std::string O, U, OE, UE, Perms;
  uint32_t P = 0;
  TPDFEncryptionAlgorithm Algorithm = TPDFEncryptionAlgorithm::eaRC4;
  int32_t DictionaryObjNum = 0;  // when the trailer refers to it indirectly
  bool EncryptMetadata = true;
  // The crypt filter Identity for strings (StrF) or streams (StmF).
  bool StringsPlain = false;
  bool StreamsPlain = false;
};

}  // namespace folio::pdf
