// The form fields of a PDF as the facade reads them, and filling them.
//
//   pdf_fields IN.pdf
//     prints one line per field: full name, type, value, flags, page
//     (tab-separated; a value's line breaks shown as \r).
//   pdf_fields IN.pdf NAME=VALUE... OUT.pdf
//     sets each named field (every field of that full name) and saves.
//   pdf_fields --need-appearances 0|1 IN.pdf NAME=VALUE... OUT.pdf
//     the same with the form's NeedAppearances set first (0: the
//     appearances are drawn while filling).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pdf/api/Tarnwick.h"
#include "pdf/core/TextStrings.h"
#include "platform/Files.h"

using namespace folio::pdf;

namespace {

std::string Shown(const std::u16string& Text) {
  std::string out;
  for (char c : WideToUTF8(Text)) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else
      out.push_back(c);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  int needAppearances = -1;
  if (argc > 3 && std::strcmp(argv[1], "--need-appearances") == 0) {
    needAppearances = std::atoi(argv[2]);
    first = 3;
  }
  if (argc - first < 1) {
    std::fprintf(stderr, "usage: pdf_fields [--need-appearances 0|1] IN.pdf [NAME=VALUE... OUT.pdf]\n");
    return 2;
  }
  TVeltranePDFLibrary0912 pdf;
  if (pdf.LoadFromFile(folio::NativePathToWide(argv[first]), u"") != 1) {
    std::fprintf(stderr, "cannot load %s\n", argv[first]);
    return 1;
  }
  if (argc - first == 1) {
    for (int32_t k = 1; k <= pdf.FormFieldCount(); ++k)
      std::printf("%s\t%d\t%s\t%d\t%d\n", Shown(pdf.GetFormFieldTitle(k)).c_str(), pdf.GetFormFieldType(k),
                  Shown(pdf.GetFormFieldValue(k)).c_str(), pdf.GetFormFieldFlags(k), pdf.GetFormFieldPage(k));
    return 0;
  }
  if (argc - first < 3) {
    std::fprintf(stderr, "give values and an output file\n");
    return 2;
  }
  if (needAppearances >= 0) pdf.SetNeedAppearances(needAppearances);
  int unknown = 0;
  for (int k = first + 1; k < argc - 1; ++k) {
    const char* eq = std::strchr(argv[k], '=');
    if (!eq) {
      std::fprintf(stderr, "not NAME=VALUE: %s\n", argv[k]);
      return 2;
    }
    const std::u16string name = UTF8ToWide(std::string(argv[k], static_cast<size_t>(eq - argv[k])));
    if (pdf.SetFormFieldValueByTitle(name, UTF8ToWide(eq + 1)) != 1) {
      std::fprintf(stderr, "no field %s\n", std::string(argv[k], static_cast<size_t>(eq - argv[k])).c_str());
      ++unknown;
    }
  }
  if (pdf.SaveToFile(folio::NativePathToWide(argv[argc - 1])) != 1) {
    std::fprintf(stderr, "cannot save %s\n", argv[argc - 1]);
    return 1;
  }
  return unknown == 0 ? 0 : 1;
}
