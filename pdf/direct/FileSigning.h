#pragma once
// Signing a PDF file: the file's bytes followed by one update section that
// adds an invisible signature field on page 1 (or fills an unsigned one of
// that name) and its signature dictionary: a detached CMS signature
// (adbe.pkcs7.detached, SHA-256) whose ByteRange covers every byte of the
// result but the signature itself. Earlier signatures stay valid, since
// the bytes they cover are kept as they were.
#include <cstdint>
#include <string>

#include "pdf/sign/CMSSigner.h"

namespace folio::pdf {

struct TSignatureRequest {
  std::u16string FieldName;
  std::u16string Password;  // opens an encrypted input
  std::u16string Reason;
  std::u16string Location;
  std::u16string ContactInfo;
};

enum class TFileSignResult {
  Signed,
  Damaged,          // not a PDF file the reader can use
  PasswordRefused,  // encrypted, and the password does not open it
  NotSupported,     // unknown encryption, a field of that name already signed or not a signature field
  SigningFailed,
};

// Output receives the signed file; Input stays as it was.
TFileSignResult SignPDFFile(const std::string& Input, const TSignatureRequest& Request, const TCMSSigner& Signer,
                            std::string& Output);

}  // namespace folio::pdf
