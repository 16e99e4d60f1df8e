// Signs a PDF file through the facade.
//
//   pdf_sign IN OUT CERT.p12 PASSWORD
//
// The signature field is "Signature" followed by a number that no field of
// IN has yet. Exit status 0 when signed, else 1 with the facade's result.
#include <cstdio>
#include <string>

#include "pdf/api/Tarnwick.h"
#include "platform/Files.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: pdf_sign IN OUT CERT.p12 PASSWORD\n");
    return 1;
  }
  folio::pdf::TVeltranePDFLibrary0912 pdf;
  const auto wide = [](const char* Text) { return folio::NativePathToWide(Text); };
  int32_t result = 0;
  // A field of the name taken already answers 0: the next number is tried.
  for (int n = 1; n <= 100 && result == 0; ++n) {
    result = pdf.SignFile(wide(argv[1]), u"", u"Signature" + wide(std::to_string(n).c_str()), wide(argv[2]),
                          wide(argv[3]), wide(argv[4]), u"Measured", u"Bench", u"");
  }
  if (result != 1) {
    std::fprintf(stderr, "pdf_sign: not signed (result %d)\n", result);
    return 1;
  }
  return 0;
}
