#pragma once
// Shared pieces of the facade tests: a facade per test, JPEGs made at test
// time by ImageMagick and cjpeg, files saved through the facade and read
// back by qpdf, poppler and mutool.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/api/Tarnwick.h"
#include "platform/Files.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf::test {

using folio::test::HandMadeStream;
using folio::test::PdfinfoField;
using folio::test::ReadFileBytes;
using folio::test::RunCommand;
using folio::test::ShellQuote;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;

// ImageMagick itself: /usr/local/bin/convert is a stand-in of this machine.
inline constexpr const char* kConvert = "/usr/bin/convert";

// The words joined by blanks: a shell command.
inline std::string Shell(std::initializer_list<std::string_view> Words) {
  std::string command;
  for (std::string_view word : Words) {
    if (!command.empty()) command.push_back(' ');
    command.append(word);
  }
  return command;
}

inline std::string Quoted(const std::filesystem::path& Path) { return ShellQuote(Path.string()); }

inline std::string RunOk(const std::string& Command) {
  const auto result = RunCommand(Command, true);
  EXPECT_EQ(result.ExitCode, 0) << Command << "\n" << result.Output;
  return result.Output;
}

using folio::test::Wide;

// A photo-like JPEG of Width x Height pixels made by cjpeg from a PPM (or
// PGM with Gray) of soft colour clouds; Seed varies the picture.
inline std::string MakeJPEG(const TTempDir& Dir, const std::string& Name, int Width, int Height, int Seed,
                            bool Gray = false) {
  const std::string picture = (Dir / (Name + (Gray ? ".pgm" : ".ppm"))).string();
  const std::string jpeg = (Dir / (Name + ".jpg")).string();
  const std::string size = std::to_string(Width).append("x").append(std::to_string(Height));
  RunOk(Shell({kConvert, "-seed", std::to_string(Seed), "-size", size, "plasma:fractal -blur 0x2",
               Gray ? "-colorspace Gray" : "", ShellQuote(picture)}));
  RunOk(Shell({"cjpeg -quality 85 -outfile", ShellQuote(jpeg), ShellQuote(picture)}));
  return jpeg;
}

// PDF text on one line: line breaks as blanks, runs of blanks as one, no
// blank inside the brackets of arrays.
inline std::string OneLine(const std::string& Text) {
  std::string line;
  for (char c : Text) {
    if (c == '\n' || c == '\r') c = ' ';
    if (c == ' ' && (line.empty() || line.back() == ' ' || line.back() == '[')) continue;
    if (c == ']' && !line.empty() && line.back() == ' ') line.pop_back();
    line.push_back(c);
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// A fresh facade, and its output saved and checked by qpdf.
class FacadeTest : public ::testing::Test {
protected:
  // Saves the selected document through the facade; qpdf must find it clean.
  std::filesystem::path SaveChecked(const std::string& Name = "out.pdf") {
    const std::filesystem::path path = Dir / Name;
    EXPECT_EQ(Pdf.SaveToFile(Wide(path)), 1);
    const auto check = RunCommand(Shell({"qpdf --check", Quoted(path)}), true);
    EXPECT_EQ(check.ExitCode, 0) << check.Output;
    return path;
  }

  // The image matrices mutool finds on a page, in drawing order.
  static std::vector<std::vector<double>> ImageMatrices(const std::filesystem::path& Path, int Page) {
    const std::string trace = RunOk(Shell({"mutool trace", Quoted(Path), std::to_string(Page), "2>/dev/null"}));
    std::vector<std::vector<double>> matrices;
    static const std::regex kImage(R"re(<fill_image[^>]* transform="([^"]+)")re");
    for (auto it = std::sregex_iterator(trace.begin(), trace.end(), kImage); it != std::sregex_iterator(); ++it) {
      std::vector<double> matrix;
      std::istringstream numbers((*it)[1].str());
      for (double value = 0; numbers >> value;) matrix.push_back(value);
      matrices.push_back(matrix);
    }
    return matrices;
  }

  // A traced image matrix against the PDF matrix that places the image's
  // unit square on a page PageHeight points high. mutool reports device
  // space, y downwards, with the image's rows from the top: [a -b -c d
  // c+e H-(d+f)].
  static void ExpectImageMatrix(const std::vector<double>& Traced, const std::vector<double>& Pdf, double PageHeight,
                                double Tolerance = 1e-3) {
    ASSERT_EQ(Traced.size(), 6u);
    ASSERT_EQ(Pdf.size(), 6u);
    const double expected[6] = {Pdf[0], -Pdf[1], -Pdf[2], Pdf[3], Pdf[2] + Pdf[4], PageHeight - (Pdf[3] + Pdf[5])};
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(Traced[i], expected[i], Tolerance) << "entry " << i;
  }

  // mutool's placement of each image page Page of Path draws, in drawing
  // order, in the page's own space: the matrix the image's unit square is
  // drawn under, its (0, 0) at the image's top-left corner. mutool's page
  // transform applies the page's boxes and /Rotate; the page is run under
  // its inverse, annotations included.
  std::vector<std::array<double, 6>> PageSpaceImageMatrices(const std::filesystem::path& Path, int Page = 1) {
    const std::filesystem::path script = Dir / "placements.js";
    WriteFileBytes(script, R"js(
var page = new PDFDocument(scriptArgs[0]).loadPage(parseInt(scriptArgs[1]));
var t = page.getTransform(), det = t[0] * t[3] - t[1] * t[2];
var inverse = [t[3] / det, -t[1] / det, -t[2] / det, t[0] / det,
               (t[2] * t[5] - t[3] * t[4]) / det, (t[1] * t[4] - t[0] * t[5]) / det];
page.run({fillImage: function(image, m) { print(m[0], m[1], m[2], m[3], m[4], m[5]); }}, inverse);
)js");
    std::istringstream lines(
        RunOk(Shell({"mutool run", Quoted(script), Quoted(Path), std::to_string(Page - 1), "2>/dev/null"})));
    std::vector<std::array<double, 6>> matrices;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream numbers(line);
      std::array<double, 6> m{};
      for (double& value : m) numbers >> value;
      if (numbers) matrices.push_back(m);
    }
    return matrices;
  }

  // The corners Corner (Index from 1, PropertyID 501 to 508) gives of each
  // image of a list, in points in the page's own space, are those of
  // mutool's placements of page Page of Path, one image for each.
  void ExpectCornersOfMutool(const std::filesystem::path& Path, int Page, int32_t Count,
                             const std::function<double(int32_t, int32_t)>& Corner, double Tolerance = 1e-3) {
    const std::vector<std::array<double, 6>> placements = PageSpaceImageMatrices(Path, Page);
    ASSERT_EQ(static_cast<int32_t>(placements.size()), Count);
    // The top-left, top-right, bottom-right and bottom-left corners.
    const double unit[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int32_t index = 1; index <= Count; ++index) {
      const std::array<double, 6>& m = placements[static_cast<size_t>(index - 1)];
      for (int corner = 0; corner < 4; ++corner) {
        const double u = unit[corner][0], v = unit[corner][1];
        EXPECT_NEAR(Corner(index, 501 + 2 * corner), m[0] * u + m[2] * v + m[4], Tolerance) << index << " " << corner;
        EXPECT_NEAR(Corner(index, 502 + 2 * corner), m[1] * u + m[3] * v + m[5], Tolerance) << index << " " << corner;
      }
    }
  }

  TTempDir Dir;
  TVeltranePDFLibrary0912 Pdf;
};

// A file of one page whose content Content draws with Helvetica as font
// F1 (object 5): CatalogEntries go into the catalog, PageEntries into the
// page's dictionary, Resources into its resources, MoreFonts into its
// fonts, and More are objects 6, 7, ...
inline std::string OnePageFile(const std::string& Content, const std::string& CatalogEntries,
                               const std::string& PageEntries, const std::string& Resources = "",
                               const std::vector<std::string>& More = {}, const std::string& MoreFonts = "") {
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R " + CatalogEntries + ">>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R " + PageEntries + "/Resources << /Font << /F1 5 0 R " + MoreFonts + ">> " +
          Resources + ">> /Contents 4 0 R >>",
      folio::test::HandMadeStream("", Content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  bodies.insert(bodies.end(), More.begin(), More.end());
  return folio::test::HandMadePDF(bodies);
}

}  // namespace folio::pdf::test
