#pragma once
// Helpers of the reader tests: images as RGBA samples (the container's and
// an independent tool's decode), loads through the image I/O component by
// file and by stream, and the hostile-input check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/io/imageio.h"
#include "platform/Stream.h"
#include "tests/imaging/codecs/JpegTestSupport.h"
#include "tests/imaging/io/LoadWatch.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging::test {

// An image as 8-bit samples, rows top to bottom: gray, gray+alpha, RGB or
// RGBA as Channels says (1 to 4).
struct TSamples {
  int Width = 0;
  int Height = 0;
  int Channels = 0;
  std::vector<uint8_t> Data;

  bool HasAlpha() const { return Channels == 2 || Channels == 4; }
  // Red, green, blue and alpha (255 without alpha) of pixel (x, y).
  std::array<uint8_t, 4> Rgba(int x, int y) const {
    const uint8_t* p = Data.data() + (static_cast<size_t>(y) * Width + x) * Channels;
    switch (Channels) {
      case 1:
        return {p[0], p[0], p[0], 255};
      case 2:
        return {p[0], p[0], p[0], p[1]};
      case 3:
        return {p[0], p[1], p[2], 255};
      default:
        return {p[0], p[1], p[2], p[3]};
    }
  }
};

inline TSamples ToSamples(const TNetpbmImage& image) {
  TSamples samples;
  samples.Width = image.Width;
  samples.Height = image.Height;
  samples.Channels = image.Depth;
  samples.Data.reserve(image.Raw.size());
  for (const unsigned v : image.Raw) samples.Data.push_back(To8Bits(v, image.MaxVal));
  return samples;
}

// A tool's decode: the command writes PAM or PNM to its standard output.
inline TSamples ToolSamples(const std::string& command) {
  const folio::test::TRunResult result = folio::test::RunCommand(command);
  EXPECT_EQ(result.ExitCode, 0) << command;
  return ToSamples(ParseNetpbmImage(result.Output));
}

// ImageMagick's decode of a file with 16-bit samples (each then taken as its
// high byte, which for files of 8 bits or fewer is the exact value).
inline TSamples MagickSamples(const std::filesystem::path& file, const std::string& options = "") {
  return ToolSamples(kConvert + " " + Q(file) + " " + options + " -depth 16 pam:-");
}

// The same samples without their alpha.
inline TSamples WithoutAlpha(const TSamples& samples) {
  if (!samples.HasAlpha()) return samples;
  TSamples opaque = samples;
  opaque.Channels = samples.Channels - 1;
  opaque.Data.clear();
  for (size_t i = 0; i < samples.Data.size(); ++i) {
    if (static_cast<int>(i % samples.Channels) != samples.Channels - 1) opaque.Data.push_back(samples.Data[i]);
  }
  return opaque;
}

// ImageMagick's decodes of several files in one run, as MagickSamples gives
// them ("file[n]" picks a frame).
inline std::vector<TSamples> MagickSamplesOf(const std::vector<std::string>& files, const std::string& options = "") {
  std::string command = kConvert;
  for (const std::string& file : files) {
    command += ' ';
    command += folio::test::ShellQuote(file);
  }
  command += folio::test::Cat(" ", options, " -depth 16 pam:-");
  const folio::test::TRunResult result = folio::test::RunCommand(command);
  EXPECT_EQ(result.ExitCode, 0) << command;
  std::vector<TSamples> images;
  size_t at = 0;
  while (images.size() < files.size() && at < result.Output.size()) {
    images.push_back(ToSamples(ParseNetpbmImageAt(result.Output, at)));
  }
  EXPECT_EQ(images.size(), files.size()) << command;
  images.resize(files.size());
  return images;
}

// Several files written from one source by one ImageMagick run. Options
// holds the operators and settings of one output; Target its path, with a
// coder prefix ("BMP2:...") when the writer is forced. Settings stay for the
// outputs that follow unless an output's options reset them.
struct TMagickOutput {
  std::string Options;
  std::string Target;
};

inline void MagickWriteAll(const std::filesystem::path& source, const std::vector<TMagickOutput>& outputs) {
  // Dithering makes colour reduction slow and adds nothing here.
  std::string command = kConvert + " " + Q(source) + " +dither";
  for (const TMagickOutput& output : outputs) {
    command += " \\( +clone " + output.Options + " -write " + folio::test::ShellQuote(output.Target) + " +delete \\)";
  }
  MustRun(command + " null:");
}

// The container as samples: gray formats as gray, the rest as RGB, with the
// alpha channel when it has one.
inline TSamples ContainerSamples(TPxBitmap& bitmap) {
  TSamples samples;
  samples.Width = bitmap.GetWidth();
  samples.Height = bitmap.GetHeight();
  const TPxPixelFormat format = bitmap.GetPixelFormat();
  const bool gray = format == px1g || format == px8g || format == px16g;
  const bool alpha = bitmap.HasAlphaChannel();
  samples.Channels = (gray ? 1 : 3) + (alpha ? 1 : 0);
  for (int y = 0; y < samples.Height; ++y) {
    for (int x = 0; x < samples.Width; ++x) {
      const TRGB c = bitmap.PixelAsRGB(x, y);
      if (gray) {
        samples.Data.push_back(c.r);
      } else {
        samples.Data.push_back(c.r);
        samples.Data.push_back(c.g);
        samples.Data.push_back(c.b);
      }
      if (alpha) samples.Data.push_back(bitmap.GetPixelAlpha(x, y));
    }
  }
  return samples;
}

// Compares two decodes pixel by pixel as RGBA. Colours of pixels whose
// expected alpha is 0 are compared only with CompareHiddenColours.
inline void ExpectSameImage(const TSamples& actual, const TSamples& expected, bool compareHiddenColours = true) {
  ASSERT_EQ(actual.Width, expected.Width);
  ASSERT_EQ(actual.Height, expected.Height);
  EXPECT_EQ(actual.HasAlpha(), expected.HasAlpha());
  size_t differences = 0;
  std::string first;
  for (int y = 0; y < expected.Height; ++y) {
    for (int x = 0; x < expected.Width; ++x) {
      const auto a = actual.Rgba(x, y);
      const auto e = expected.Rgba(x, y);
      bool same = a[3] == e[3];
      if (e[3] != 0 || compareHiddenColours) same = same && a[0] == e[0] && a[1] == e[1] && a[2] == e[2];
      if (same) continue;
      if (differences++ == 0) {
        first = "first at (" + std::to_string(x) + ", " + std::to_string(y) + "): got " + std::to_string(a[0]) + "," +
                std::to_string(a[1]) + "," + std::to_string(a[2]) + "," + std::to_string(a[3]) + " expected " +
                std::to_string(e[0]) + "," + std::to_string(e[1]) + "," + std::to_string(e[2]) + "," +
                std::to_string(e[3]);
      }
    }
  }
  EXPECT_EQ(differences, 0u) << first;
}

// One load through the component and what it reported.
struct TLoad {
  std::unique_ptr<TImageIO> Io = std::make_unique<TImageIO>();
  std::unique_ptr<TWatch> Watch = std::make_unique<TWatch>(*Io);
  bool Aborting() const { return Io->GetAborting(); }
  TPxBitmap& Bitmap() const { return *Io->GetPxBitmap(); }
  TIOParamsVals& Params() const { return Io->Params(); }
};

// LoadFromFile (by the extension's row); Prepare sets the component up first.
inline TLoad LoadFile(const std::filesystem::path& file, const std::function<void(TImageIO&)>& Prepare = {}) {
  TLoad load;
  if (Prepare) Prepare(*load.Io);
  load.Io->LoadFromFile(file.u16string());
  return load;
}

// LoadFromStream (by content) of the bytes, from a position behind a prefix.
inline TLoad LoadBytes(const std::string& bytes, const std::function<void(TImageIO&)>& Prepare = {}) {
  TLoad load;
  if (Prepare) Prepare(*load.Io);
  TMemoryStream stream("prefix" + bytes);
  stream.SetPosition(6);
  load.Io->LoadFromStream(stream);
  return load;
}

// A file that must fail: the load sets Aborting, reports once at the end and
// raises nothing. Every prefix of the file is tried too, from each length in
// Steps, so that truncation anywhere is covered.
inline void ExpectRefused(const std::string& name, const std::string& bytes, int fileType) {
  SCOPED_TRACE(name);
  TImageIO io;
  TWatch watch(io);
  TMemoryStream stream(bytes);
  EXPECT_NO_THROW(io.LoadFromStreamFormat(stream, fileType));
  EXPECT_TRUE(io.GetAborting());
  watch.ExpectOneFinalReport();
}

// Every proper prefix of a valid file (in steps) must fail cleanly.
inline void ExpectTruncationsRefused(const std::string& name, const std::string& bytes, int fileType, size_t step = 1) {
  for (size_t length = 0; length < bytes.size(); length += step) {
    ExpectRefused(name + " cut to " + std::to_string(length), bytes.substr(0, length), fileType);
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace folio::imaging::test
