#pragma once
// File-level encryption and decryption: a whole PDF file protected or
// unprotected without loading it as a document. Every object is read
// through the direct-access reader, enciphered or deciphered by the
// direct-access security layer and written into a new file with one
// classic cross-reference table; memory stays bounded whatever the size.
// The output is written all or nothing: a failure leaves no file, and an
// existing file at the output path as it was.
#include <cstdint>
#include <functional>
#include <string>

#include "pdf/direct/SmartSecurity.h"

namespace folio::pdf {

enum class TFileCryptResult {
  fcDone,
  fcInputUnreadable,      // the input cannot be opened
  fcOutputNotReplaced,    // the output is the input, or a folder
  fcWriteFailed,          // the output cannot be made, or reading or writing failed
  fcWrongPassword,        // no password of the file
  fcNotEncrypted,         // decrypting a file without (usable) encryption
  fcAlreadyEncrypted,     // encrypting an encrypted file
  fcBadStructure,         // no header, cross-reference data, trailer or catalog
  fcPasswordNotEncodable  // a password character the strength's handler cannot hold
};

// Hears the position (0 to 100) of the object copy.
using TFileCryptProgress = std::function<void(int32_t Position)>;

TFileCryptResult EncryptPDFFile(const std::u16string& InputFileName, const std::u16string& OutputFileName,
                                const std::u16string& Owner, const std::u16string& User,
                                TSmartPDFEncryptionStrength Strength, TSmartPDFPermissions Perm,
                                TSmartPDFExtraPermissions ExtraPerm, const TFileCryptProgress& Progress);
TFileCryptResult DecryptPDFFile(const std::u16string& InputFileName, const std::u16string& OutputFileName,
                                const std::u16string& Password, const TFileCryptProgress& Progress);

// The header version of a rewritten file: the input's, raised to Minimum.
std::string RaisedVersion(const std::string& InputVersion, const std::string& Minimum);

}  // namespace folio::pdf
