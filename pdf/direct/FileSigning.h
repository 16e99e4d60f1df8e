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
#include "platform/Stream.h"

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
  SigningFailed,    // the signer refused, or the input changed while it was read
  OutputFailed,     // the output refused bytes
};

// Signs one file in two steps, so that nothing is written for a file that
// cannot be signed: Prepare reads what the update needs (the catalog, the
// way to page 1 and the form) through the direct-access reader and makes the
// update, with room for the signature; WriteTo copies the input's bytes to
// the output, hashing them as they pass, and ends with the update and its
// signature. The input is read once more and held a piece at a time, so
// memory does not grow with the file. Input (read from its start to its
// end) and Signer must outlive the object.
class TPDFFileSigner {
public:
  TPDFFileSigner(folio::TStream& Input, const TCMSSigner& Signer);

  TFileSignResult Prepare(const TSignatureRequest& Request);
  // After Prepare answered Signed: the signed file into Output, which
  // receives the input's bytes and then the update.
  TFileSignResult WriteTo(folio::TStream& Output);

  // Bytes of the input handed to the hash and the output at a time.
  static constexpr size_t kPieceSize = 1 << 20;

private:
  folio::TStream& FInput;
  const TCMSSigner& FSigner;
  int64_t FInputSize = 0;
  bool FNeedsBreak = false;
  bool FPrepared = false;
  // The update, with its byte ranges filled in; the signature's hex digits
  // go between HexStart and HexEnd (its "<" and ">", offsets in Update).
  std::string FUpdate;
  size_t FHexStart = 0;
  size_t FHexEnd = 0;
};

// Both steps; Output receives the signed file, Input stays as it was.
TFileSignResult SignPDFFile(folio::TStream& Input, const TSignatureRequest& Request, const TCMSSigner& Signer,
                            folio::TStream& Output);

}  // namespace folio::pdf
