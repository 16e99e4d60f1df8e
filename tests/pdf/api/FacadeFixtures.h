#pragma once
// Shared pieces of the facade tests: a facade per test, JPEGs made at test
// time by ImageMagick and cjpeg, files saved through the facade and read
// back by qpdf, poppler and mutool.
#include <gtest/gtest.h>

#include <cmath>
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

// The body of a stream object holding Content, for HandMadePDF.
inline std::string StreamBody(const std::string& Content) {
  return "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream";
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

  TTempDir Dir;
  TVeltranePDFLibrary0912 Pdf;
};

}  // namespace folio::pdf::test
