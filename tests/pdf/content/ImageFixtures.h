#pragma once
// What the image import tests share: shell commands, the picture that
// fixtures are made from, ImageMagick's decode of a file, and an image drawn
// over a whole page of the page-tree test document.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/content/Image.h"
#include "tests/pdf/core/PageTreeFixtures.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf::test {

inline constexpr std::string_view kConvert = "/usr/bin/convert";

// The words joined by blanks: a shell command.
inline std::string Shell(std::initializer_list<std::string_view> Words) {
  std::string command;
  for (std::string_view word : Words) {
    if (!command.empty()) command.push_back(' ');
    command.append(word);
  }
  return command;
}

inline std::string RunOk(const std::string& Command) {
  const auto result = RunCommand(Command, true);
  EXPECT_EQ(result.ExitCode, 0) << Command << "\n" << result.Output;
  return result.Output;
}

// A 97 x 61 picture of soft colour clouds (poppler draws images through a
// resampler that blurs sharp detail); the odd size leaves partial blocks at
// the right and bottom edges. 8 bits per sample.
inline std::string MakePicture(const folio::test::TTempDir& Dir) {
  const std::string path = (Dir / "picture.ppm").string();
  RunOk(Shell({kConvert, "-seed 7 -size 97x61 plasma:fractal -blur 0x2 -depth 8", ShellQuote(path)}));
  return path;
}

// The samples of a picture file as ImageMagick decodes them, 8 bits each,
// in the raw layout given ("gray", "rgb" or "cmyk").
inline std::string DecodedSamples(const std::string& Path, const std::string& Layout) {
  return RunCommand(Shell({kConvert, ShellQuote(Path), "-depth 8", Layout + ":-"})).Output;
}

inline double MeanAbsoluteError(const std::string& A, const std::string& B) {
  if (A.size() != B.size() || A.empty()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < A.size(); ++i)
    sum += std::abs(static_cast<int>(static_cast<uint8_t>(A[i])) - static_cast<int>(static_cast<uint8_t>(B[i])));
  return sum / static_cast<double>(A.size());
}

// Draws the image over the whole of the current page.
inline void DrawFullPage(TPageDoc& D, const TPDFImage& Image) {
  D.Tree().UseImage(Image);
  std::ostringstream line;
  line << "q " << D.Tree().PageWidth() << " 0 0 " << D.Tree().PageHeight() << " 0 0 cm /" << Image.Name() << " Do Q";
  D.Writer().Draw(line.str());
}

// A second page showing ImageMagick's decode of an image file as an
// uncompressed image of the same size and colour space.
inline void AddReferencePage(TPageDoc& D, const std::string& Path, const std::string& Layout, int Width, int Height) {
  D.Tree().NewPages(2, 1, Width, Height);
  D.Tree().SetPage(2);
  const std::string space = Layout == "gray" ? "DeviceGray" : Layout == "cmyk" ? "DeviceCMYK" : "DeviceRGB";
  const int32_t reference = D.Doc.NewStream(
      Shell({"<< /Type /XObject /Subtype /Image /Width", std::to_string(Width), "/Height", std::to_string(Height),
             std::string("/ColorSpace /").append(space), "/BitsPerComponent 8 >>"}),
      DecodedSamples(Path, Layout));
  D.Tree().UseXObject("Reference", D.Doc.Structure()->NewIndirectRef(reference, 0));
  D.Writer().Draw(Shell({"q", std::to_string(Width), "0 0", std::to_string(Height), "0 0 cm /Reference Do Q"}));
}

// The rows of `pdfimages -list`: page num type width height color comp bpc
// enc interp object ...
// A little-endian TIFF file of one directory at offset 8 that holds Count
// entries (TIFFEntry each), then the next-directory field Next. Data
// appended to it start at TIFFDataOffset(Count).
inline std::string TIFFWith(const std::string& Entries, uint16_t Count, uint32_t Next = 0) {
  auto le16 = [](uint32_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; };
  auto le32 = [&](uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); };
  return "II" + le16(42) + le32(8) + le16(Count) + Entries + le32(Next);
}
inline std::string TIFFEntry(uint16_t Tag, uint16_t Type, uint32_t Count, uint32_t Value) {
  auto le16 = [](uint32_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; };
  return le16(Tag) + le16(Type) + le16(Count & 0xFFFF) + le16(Count >> 16) + le16(Value & 0xFFFF) + le16(Value >> 16);
}
inline uint32_t TIFFDataOffset(uint16_t Count) { return 8 + 2 + 12 * uint32_t{Count} + 4; }

struct TListed {
  std::string Type, Color, Bpc, Enc, Object;
  int Width = 0, Height = 0;
};
inline std::vector<TListed> ListImages(const std::string& Pdf) {
  std::istringstream listing(RunOk(Shell({"pdfimages -list", folio::test::ShellQuote(Pdf)})));
  std::string line;
  std::getline(listing, line);
  std::getline(listing, line);
  std::vector<TListed> rows;
  while (std::getline(listing, line)) {
    std::istringstream row(line);
    std::string page, num, comp, interp;
    TListed listed;
    row >> page >> num >> listed.Type >> listed.Width >> listed.Height >> listed.Color >> comp >> listed.Bpc >>
        listed.Enc >> interp >> listed.Object;
    rows.push_back(listed);
  }
  return rows;
}

}  // namespace folio::pdf::test
