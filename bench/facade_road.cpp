// The road of one converted PDF through the facade, as the program drives
// it: the title, each JPEG on its own A4 page drawn over the whole page,
// then, when asked, a text watermark on every page and the permissions and
// the encryption before the save.
//
//   facade_road [--title T] [--watermark TEXT] [--encrypt STRENGTH --user U --owner O] OUT.pdf IMG...
//
// STRENGTH is one of the program's strengths pes40bit, pes128RC4,
// pes128AES and pes256AES; every permission is granted, as the program
// grants them with printing and copying allowed. The watermark is drawn as
// the program draws it: 48-point red Arial turned by 45 degrees at half
// transparency, in a referenced TrueType font, or in an embedded subset for
// text beyond Windows-1252. Texts are UTF-8.
//
// Measured beside img2pdf on the same files, in one run:
//   time facade_road out.pdf *.jpg; time img2pdf --pagesize A4 -o ref.pdf *.jpg
#include <array>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pdf/api/Tarnwick.h"
#include "pdf/core/Buffer.h"
#include "pdf/core/TextStrings.h"
#include "platform/Codepage.h"
#include "platform/Files.h"

using namespace folio::pdf;

namespace {

struct TRoadOptions {
  std::optional<std::u16string> Title;
  std::u16string Watermark;
  int32_t Strength = -1;  // no encryption
  std::u16string User;
  std::u16string Owner;
  int FirstPath = 0;  // argv index of OUT.pdf
};

// The facade's strength code of one of the program's strength names.
int32_t StrengthCode(std::string_view Name) {
  constexpr std::array<std::string_view, 4> kNames = {"pes40bit", "pes128RC4", "pes128AES", "pes256AES"};
  for (size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == Name) return static_cast<int32_t>(i);
  return -1;
}

int Usage() {
  std::fprintf(stderr,
               "usage: facade_road [--title T] [--watermark TEXT] [--encrypt pes40bit|pes128RC4|pes128AES|pes256AES "
               "--user U --owner O] "
               "OUT.pdf IMG...\n");
  return 2;
}

// False for an unknown option, a missing value or a strength without name.
bool ParseOptions(int argc, char** argv, TRoadOptions& Options) {
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
    if (i + 1 >= argc) return false;
    const std::string_view option = argv[i];
    const std::u16string value = UTF8ToWide(argv[i + 1]);
    if (option == "--title") {
      Options.Title = value;
    } else if (option == "--watermark") {
      Options.Watermark = value;
    } else if (option == "--encrypt") {
      Options.Strength = StrengthCode(argv[i + 1]);
      if (Options.Strength < 0) return false;
    } else if (option == "--user") {
      Options.User = value;
    } else if (option == "--owner") {
      Options.Owner = value;
    } else {
      return false;
    }
  }
  Options.FirstPath = i;
  return argc - i >= 2;
}

// True when Text is all Windows-1252 (the referenced font shows it).
bool InCodePage1252(const std::u16string& Text) {
  for (const char16_t ch : Text)
    if (!folio::WideToAnsiByte(ch).has_value()) return false;
  return true;
}

bool DrawWatermark(TVeltranePDFLibrary0912& Pdf, const std::u16string& Text) {
  const TTarnwickID font = InCodePage1252(Text) ? Pdf.AddTrueTypeFont(u"Arial {1252}", 0)
                                                : Pdf.AddTrueTypeSubsettedFont(u"Arial {1250}", Text, 0);
  if (font == 0 || Pdf.SelectFont(font) == 0) return false;
  Pdf.SetTextUnderline(0);
  Pdf.SetTextSize(48);
  Pdf.SetTextColor(1, 0, 0);
  Pdf.SetTransparency(50);
  return Pdf.DrawRotatedText(40, 200, 45, Text) == 1;
}

}  // namespace

int main(int argc, char** argv) {
  TRoadOptions options;
  if (!ParseOptions(argc, argv, options)) return Usage();
  const char* output = argv[options.FirstPath];
  try {
    TVeltranePDFLibrary0912 pdf;
    const TTarnwickID doc = pdf.NewDocument();
    pdf.SelectDocument(doc);
    if (options.Title && pdf.SetInformation(2, *options.Title) == 0) {
      std::fprintf(stderr, "facade_road: the title does not survive a round trip\n");
      return 1;
    }
    for (int i = options.FirstPath + 1; i < argc; ++i) {
      // The blank document's page takes the first image.
      if (i > options.FirstPath + 1) pdf.NewPage();
      pdf.SelectPage(pdf.PageCount());
      pdf.SetOrigin(1);
      pdf.SetMeasurementUnits(1);
      pdf.SetPageDimensions(210, 297);
      TTarnwickWideFileStream in(folio::NativePathToWide(argv[i]), folio::fmOpenRead | folio::fmShareDenyWrite);
      const TTarnwickID image = pdf.AddImageFromStream(in, 0);
      if (image == 0 || pdf.SelectImage(image) == 0) {
        std::fprintf(stderr, "facade_road: %s is no image the engine reads\n", argv[i]);
        return 1;
      }
      pdf.DrawImage(0, 0, 210, 297);
      if (!options.Watermark.empty() && !DrawWatermark(pdf, options.Watermark)) {
        std::fprintf(stderr, "facade_road: the watermark was not drawn\n");
        return 1;
      }
    }
    if (options.Strength >= 0) {
      const int32_t permissions = pdf.EncodePermissions(1, 1, 1, 1, 1, 1, 1, 1);
      if (pdf.Encrypt(options.Owner, options.User, options.Strength, permissions) == 0) {
        std::fprintf(stderr, "facade_road: encryption refused with error %d\n", static_cast<int>(pdf.LastErrorCode()));
        return 1;
      }
    }
    if (pdf.SaveToFile(folio::NativePathToWide(output)) == 0) {
      std::fprintf(stderr, "facade_road: cannot write %s\n", output);
      return 1;
    }
    pdf.RemoveDocument(doc);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "facade_road: %s\n", e.what());
    return 1;
  }
  return 0;
}
