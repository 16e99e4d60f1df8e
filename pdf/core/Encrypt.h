#pragma once
// The standard security handler's byte-level pieces: how a password becomes
// the bytes the handler reads, and the key derivations of ISO 32000-1 7.6.3
// (revisions 2 to 4) and ISO 32000-2 (revision 6; revision 5 is the same
// with a single SHA-256). The document's operations on them are declared in
// Document.h ("Security") and live in Encrypt.cpp (state, objects, saving),
// EncryptKeys.cpp (keys and passwords) and Fingerprint.cpp.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/core/Document.h"

namespace folio::pdf {

// What the trailer's Encrypt dictionary says (Extracted set); reads no
// object but the dictionary's own, and deciphers nothing.
TPDFEncryption ReadEncryptionDictionary(const TPDFDocument& Document);

// Names the standard crypt filter (StdCF, for strings and streams) in an
// Encrypt dictionary: key length in bytes and method.
void AddStandardCryptFilter(TPDFDictionary& Dict, int32_t Bytes, std::string_view Method);

// The revision a strength is written with: 2, 3, 4, or 6 for AES-256.
int32_t RevisionOfStrength(TPDFEncryptionStrength Strength);

// The bytes of a password as the handler of that revision reads them:
// PDFDocEncoding for revisions 2 to 4, UTF-8 for 5 and 6. Nothing when a
// character has no code there (a password never loses a character).
std::optional<std::string> EncodePassword(std::u16string_view Password, int32_t Revision);
std::optional<std::string> EncodePassword(std::u16string_view Password, TPDFEncryptionStrength Strength);
// The characters of password bytes of that revision (the reverse).
std::u16string DecodePassword(std::string_view Bytes, int32_t Revision);

// Key derivations of revisions 2 to 4. Passwords are cut to 32 bytes and
// padded; Revision3Rules adds the 50 MD5 and 19 RC4 rounds.
std::string PadPassword(std::string_view Password);
// The RC4 key that makes and opens the O value.
std::string RC4OwnerPasswordKey(std::string_view OwnerPassword, size_t KeyLength, bool Revision3Rules);
// The O value: the padded user password enciphered with that key.
std::string RC4OwnerValue(std::string_view OwnerPasswordKey, std::string_view UserPassword, bool Revision3Rules);
// The padded user password that O holds, opened with the owner's key.
std::string RC4UserPasswordOf(std::string_view OwnerPasswordKey, std::string_view O, bool Revision3Rules);
std::string RC4FileKey(std::string_view UserPassword, std::string_view O, uint32_t P, std::string_view ID0,
                       bool EncryptMetadata, size_t KeyLength, bool Revision3Rules);
// The U value of a file key (32 bytes; under the revision-3 rules the last
// 16 are zeros).
std::string RC4UserValue(std::string_view FileKey, std::string_view ID0, bool Revision3Rules);
// How many leading bytes of U a password check compares.
size_t RC4UserValueCheckedBytes(bool Revision3Rules);

// The shapes an RC4 file key is tried in, Declared first: writers disagree
// on what Length says (bits or bytes, absent, beyond 128, ignored for
// version 1) and some apply the rules of revision 2 to longer keys, so the
// other lengths from 5 to 16 bytes follow, under Declared's rules and
// those of Revision. The U value confirms the key the file was made with.
std::vector<TRC4KeyShape> RC4KeyShapes(const TRC4KeyShape& Declared, int32_t Revision);

// The key of one indirect object under a file key of revisions 2 to 4
// (ISO 32000-1 algorithm 1): MD5 of the key, the low three bytes of the
// number and the low two of the generation, with "sAlT" for AES-128; cut
// to the key length plus 5, at most 16 bytes. AES-256 takes the file key.
std::string PerObjectKey(std::string_view FileKey, int32_t ObjNum, int32_t GenNum, bool AES128);

// Every string and stream inside Obj through Cipher (Bytes, whether it is a
// string), in place; a stream that Exempt accepts keeps its data and its
// dictionary. A stream's Length follows its new data.
using TObjectCipher = std::function<std::string(std::string_view Bytes, bool String)>;
using TStreamExempt = std::function<bool(const TPDFStream& Stream)>;
void CipherObjectInPlace(TPDFObject* Obj, const TObjectCipher& Cipher, const TStreamExempt& Exempt);

// The values of new AES-256 encryption: a random 32-byte file key, U and
// UE from the user password, O and OE from the owner password (the user
// password when that is empty: an empty one would open the file with full
// rights), and Perms for P.
struct TAES256Values {
  std::string FileKey, U, UE, O, OE, Perms;
};
TAES256Values NewAES256Values(int32_t Revision, std::string_view User, std::string_view Owner, uint32_t P);
// The file key that a password opens from those values (U and UE, or O,
// OE and the 48-byte U), or nothing when the password does not match.
std::optional<std::string> AES256OpenFileKey(int32_t Revision, std::string_view Password, const std::string& Hashed,
                                             const std::string& EncryptedKey, std::string_view UserValue);

// The AES-256 password hash: SHA-256 of password, salt and UserValue for
// revision 5, the iterated hash (ISO 32000-2 algorithm 2.B) for 6; 32 bytes.
// UserValue is empty for the user password and the 48-byte U for the owner's.
std::string AES256PasswordHash(int32_t Revision, std::string_view Password, std::string_view Salt,
                               std::string_view UserValue);
// The 16-byte Perms block: P low-order first, four 0xFF bytes, "T" or "F"
// for EncryptMetadata, "adb" and four random bytes, enciphered with the key.
std::string AES256PermsValue(std::string_view FileKey, uint32_t P, bool EncryptMetadata);
// The P that a Perms value holds when the key opens it ("adb" in place).
std::optional<uint32_t> AES256PermsP(std::string_view FileKey, std::string_view Perms);

}  // namespace folio::pdf
