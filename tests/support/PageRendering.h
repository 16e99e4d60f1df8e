/*
 * Turns one PDF page into pixels that a test can compare with expected colours. The constructor
 * runs pdftoppm, parses the PPM it writes and keeps the samples in memory; At then looks pixels up
 * by PDF coordinates, and Near compares one with a tolerance. Failures are reported to GoogleTest
 * without an exception, and lookups then give -1 in each channel.
 */
#pragma once
// A page rendered by poppler's pdftoppm, read pixel by pixel.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "tests/support/TestSupport.h"

namespace folio::test {

using TRGB = std::array<int, 3>;

// A page rendered by pdftoppm at 72 dpi: one pixel per point, y downwards.
class TRendering {
public:
  TRendering(const std::filesystem::path& Pdf, int Page) {
    // Page 3 of dir/a.pdf is written to dir/page3.ppm, so another PDF in that directory overwrites
    // the file for its own page 3.
    const std::filesystem::path prefix = Pdf.parent_path() / (std::string("page") + std::to_string(Page));
    const auto run = folio::test::RunCommand(std::string("pdftoppm -r 72 -f ") + std::to_string(Page) + " -l " +
                                             std::to_string(Page) + " -singlefile " + ShellQuote(Pdf.string()) + " " +
                                             ShellQuote(prefix.string()));
    EXPECT_EQ(run.ExitCode, 0) << "pdftoppm failed";
    const std::string ppm = ReadFileBytes(prefix.string() + ".ppm");
    // "P6", width, height, maximum, one white-space byte, then the samples.
    std::smatch header;
    const std::regex pattern(R"(^P6\s+(\d+)\s+(\d+)\s+255\s)");
    // On this return the size stays 0 x 0, so later lookups report a missing pixel.
    if (!std::regex_search(ppm, header, pattern)) {
      ADD_FAILURE() << "pdftoppm wrote no binary PPM";
      return;
    }
    FWidth = std::stoi(header[1]);
    FHeight = std::stoi(header[2]);
    // The pattern takes exactly one white-space byte after 255, since the first sample may itself
    // look like white space.
    FSamples = ppm.substr(static_cast<size_t>(header.length(0)));
    EXPECT_EQ(FSamples.size(), static_cast<size_t>(FWidth) * static_cast<size_t>(FHeight) * 3);
  }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // The pixel at PDF point (X, Y) of the page (y upwards).
  TRGB At(double X, double Y) const {
    const int column = static_cast<int>(X);
    // PDF counts y from the bottom, the image from the top: at height 792, Y 0.5 is row 791 and Y
    // 791.5 is row 0.
    const int row = FHeight - 1 - static_cast<int>(Y);
    if (column < 0 || row < 0 || column >= FWidth || row >= FHeight) {
      ADD_FAILURE() << "no pixel at " << X << ", " << Y;
      return {-1, -1, -1};
    }
    const size_t offset = (static_cast<size_t>(row) * static_cast<size_t>(FWidth) + static_cast<size_t>(column)) * 3;
    if (offset + 2 >= FSamples.size()) return {-1, -1, -1};
    // Without the cast, a sample of 255 would read as -1 where char is signed.
    return {static_cast<unsigned char>(FSamples[offset]), static_cast<unsigned char>(FSamples[offset + 1]),
            static_cast<unsigned char>(FSamples[offset + 2])};
  }

private:
  int FWidth = 0;
  int FHeight = 0;
  std::string FSamples;
};

// Each channel is judged alone and the limit is inclusive: 250 against 255 passes with tolerance
// 5.
inline testing::AssertionResult Near(const TRGB& Actual, const TRGB& Expected, int Tolerance) {
  for (size_t i = 0; i < 3; ++i) {
    if (std::abs(Actual[i] - Expected[i]) > Tolerance) {
      return testing::AssertionFailure() << "pixel (" << Actual[0] << ", " << Actual[1] << ", " << Actual[2]
                                         << ") is not near (" << Expected[0] << ", " << Expected[1] << ", "
                                         << Expected[2] << ")";
    }
  }
  return testing::AssertionSuccess();
}

}  // namespace folio::test
