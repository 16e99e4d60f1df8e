// Encrypts or decrypts a whole PDF file through the facade's file-level
// operations, for timing beside qpdf (pdf_crypt_vs_qpdf.sh):
//   pdf_crypt encrypt IN OUT [STRENGTH USER OWNER]
//   pdf_crypt decrypt IN OUT [PASSWORD]
// STRENGTH is 0 (RC4 40), 1 (RC4 128), 2 (AES-128) or 3 (AES-256, the
// default). Exits with the facade's error code on failure.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pdf/api/Tarnwick.h"
#include "platform/Files.h"

int main(int argc, char** argv) {
  using folio::NativePathToWide;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (argc < 4 || (mode != "encrypt" && mode != "decrypt")) {
    std::fprintf(stderr, "usage: %s encrypt|decrypt IN OUT [STRENGTH USER OWNER | PASSWORD]\n", argv[0]);
    return 2;
  }
  const auto arg = [&](int index) { return NativePathToWide(index < argc ? argv[index] : ""); };
  folio::pdf::TTarnwick pdf;
  int32_t result = 0;
  if (mode == "encrypt") {
    const int32_t strength = argc > 4 ? std::atoi(argv[4]) : 3;
    const int32_t everything = pdf.EncodePermissions(1, 1, 1, 1, 1, 1, 1, 1);
    result = pdf.EncryptFile(arg(2), arg(3), arg(6), arg(5), strength, everything);
  } else {
    result = pdf.DecryptFile(arg(2), arg(3), arg(4));
  }
  if (result == 1) return 0;
  std::fprintf(stderr, "%s failed: error %d\n", mode.c_str(), pdf.LastErrorCode());
  // Exit codes hold 8 bits: the code less 400 keeps 401 to 409 apart.
  const int32_t code = pdf.LastErrorCode();
  return code > 400 && code < 500 ? code - 400 : (code != 0 ? code % 256 : 1);
}
