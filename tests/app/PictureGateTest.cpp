// Pictures whose inner headers or content claim more than the run's budget
// holds, or more work than their size and data call for, in real conversion
// runs under a budget of 4 MiB on pages of 2 x 2 inches (cells of 192 x 192
// pixels): each is left out and named with what it claimed, the sound photo
// beside it is placed, and the PDF reads. A file of many frames that each
// fit, a hostile one or a sound one as users have them (faxes of hundreds
// of pages, long animations), has every frame placed, however many: each is
// bounded by what it holds itself, not by a share of its file.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/ConversionRun.h"
#include "app/ImagePipeline.h"
#include "imaging/io/loadallowance.h"
#include "metafile/EmfWriter.h"
#include "pdf/core/TextStrings.h"
#include "platform/ByteOrder.h"
#include "platform/DateTime.h"
#include "tests/app/support/RecordingEngine.h"
#include "tests/imaging/codecs/TiffDirTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace folio::app;
using folio::test::Cat;
using folio::test::LE16;
using folio::test::LE32;
using folio::test::ReadFileBytes;
using folio::test::RunCommand;
using folio::test::ShellQuote;
using folio::test::TTempDir;
using folio::test::Wide;
using folio::test::WriteFileBytes;

namespace {

constexpr int64_t kGateBudget = int64_t{4} << 20;

std::string Be16(uint16_t Value) { return {static_cast<char>(Value >> 8), static_cast<char>(Value & 0xFF)}; }
std::string Be32(uint32_t Value) {
  return Be16(static_cast<uint16_t>(Value >> 16)) + Be16(static_cast<uint16_t>(Value));
}

// Deflate data of Rows rows of Row.
std::string Deflated(const std::string& Row, int Rows) {
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, 9), Z_OK);
  std::string out;
  char buffer[1 << 16];
  for (int r = 0; r <= Rows; ++r) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Row.data()));
    z.avail_in = r < Rows ? static_cast<uInt>(Row.size()) : 0;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, r < Rows ? Z_NO_FLUSH : Z_FINISH);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

// A baseline JPEG of Width x Height made by ImageMagick.
std::string MadeJpeg(const TTempDir& Dir, int Width, int Height, const std::string& Options = "") {
  const auto file = Dir / "made.jpg";
  EXPECT_EQ(RunCommand(Cat("convert -size ", std::to_string(Width), "x", std::to_string(Height), " plasma:fractal ",
                           Options, " ", ShellQuote(file.string())))
                .ExitCode,
            0);
  return ReadFileBytes(file);
}

// A tiny JPEG whose frame header claims 8000 x 8000.
std::string ClaimingJpeg(const TTempDir& Dir) {
  return folio::test::WithJpegFrameSize(MadeJpeg(Dir, 16, 16), 8000, 8000);
}

// A 64 x 48 photo whose EXIF thumbnail (an old-style JPEG of the second
// directory) claims 8000 x 8000.
std::string ExifThumbnailClaim(const TTempDir& Dir) {
  const std::string thumbnail = ClaimingJpeg(Dir);
  // IFD0 (orientation) at 8, IFD1 (compression 6, the JPEG's place) after it, then the JPEG.
  const uint32_t ifd1 = 8 + 2 + 12 + 4;
  const uint32_t jpegAt = ifd1 + 2 + 3 * 12 + 4;
  std::string tiff = "II" + LE16(42) + LE32(8);
  tiff += LE16(1) + LE16(274) + LE16(3) + LE32(1) + LE16(1) + LE16(0) + LE32(ifd1);
  tiff += LE16(3) + LE16(259) + LE16(3) + LE32(1) + LE16(6) + LE16(0);
  tiff += LE16(513) + LE16(4) + LE32(1) + LE32(jpegAt);
  tiff += LE16(514) + LE16(4) + LE32(1) + LE32(static_cast<uint32_t>(thumbnail.size())) + LE32(0);
  const std::string payload = std::string("Exif\0\0", 6) + tiff + thumbnail;
  const std::string photo = MadeJpeg(Dir, 64, 48);
  return photo.substr(0, 2) + "\xFF\xE1" + Be16(static_cast<uint16_t>(payload.size() + 2)) + payload + photo.substr(2);
}

// A 16 x 16 RGB TIFF page whose one strip (or tile) is a JPEG claiming 8000 x 8000.
std::string JpegDataTiff(const TTempDir& Dir, bool Tiled) {
  const std::string jpeg = ClaimingJpeg(Dir);
  folio::imaging::test::TTiffBuilder b(true);
  b.Long(256, {16}).Long(257, {16}).Short(258, {8, 8, 8}).Short(259, {7}).Short(262, {2}).Short(277, {3});
  const uint32_t dataAt = 4096;
  if (Tiled)
    b.Long(322, {16}).Long(323, {16}).Long(324, {dataAt}).Long(325, {static_cast<uint32_t>(jpeg.size())});
  else
    b.Long(273, {dataAt}).Long(278, {16}).Long(279, {static_cast<uint32_t>(jpeg.size())});
  std::string file = b.Build();
  file.resize(dataAt, '\0');
  return file + jpeg;
}

// A DICOM file of a 16 x 16 RGB picture whose one JPEG fragment claims 8000 x 8000.
std::string JpegFragmentDicom(const TTempDir& Dir) {
  const auto element = [](uint16_t Group, uint16_t Element, const std::string& Vr, std::string Value) {
    if (Value.size() % 2) Value += Vr == "UI" ? '\0' : ' ';
    if (Vr == "OB")
      return LE16(Group) + LE16(Element) + Vr + LE16(0) + LE32(static_cast<uint32_t>(Value.size())) + Value;
    return LE16(Group) + LE16(Element) + Vr + LE16(static_cast<uint16_t>(Value.size())) + Value;
  };
  std::string meta = element(2, 1, "OB", std::string("\0\1", 2)) + element(2, 2, "UI", "1.2.840.10008.5.1.4.1.1.7") +
                     element(2, 3, "UI", "1.2.3.4") + element(2, 0x10, "UI", "1.2.840.10008.1.2.4.50");
  meta = element(2, 0, "UL", LE32(static_cast<uint32_t>(meta.size()))) + meta;
  std::string fragment = ClaimingJpeg(Dir);
  if (fragment.size() % 2) fragment += '\0';
  std::string data = element(0x28, 2, "US", LE16(3)) + element(0x28, 4, "CS", "RGB") +
                     element(0x28, 0x10, "US", LE16(16)) + element(0x28, 0x11, "US", LE16(16)) +
                     element(0x28, 0x100, "US", LE16(8)) + element(0x28, 0x101, "US", LE16(8)) +
                     element(0x28, 0x102, "US", LE16(7)) + element(0x28, 0x103, "US", LE16(0));
  data += LE16(0x7FE0) + LE16(0x10) + "OB" + LE16(0) + LE32(0xFFFFFFFF);
  data += LE16(0xFFFE) + LE16(0xE000) + LE32(0);
  data += LE16(0xFFFE) + LE16(0xE000) + LE32(static_cast<uint32_t>(fragment.size())) + fragment;
  data += LE16(0xFFFE) + LE16(0xE0DD) + LE32(0);
  return std::string(128, '\0') + "DICM" + meta + data;
}

// A GIF of Frames one-pixel frames on a Side x Side logical screen.
std::string ScreenGif(int Side, int Frames) {
  std::string gif = "GIF89a" + LE16(static_cast<uint16_t>(Side)) + LE16(static_cast<uint16_t>(Side));
  gif += std::string("\x80\0\0", 3) + std::string("\0\0\0\xff\xff\xff", 6);
  gif += std::string("!\xff\x0bNETSCAPE2.0\x03\x01\0\0\0", 19);
  for (int i = 0; i < Frames; ++i) {
    gif += std::string("!\xf9\x04\0\x01\0\0\0,", 9) + LE16(static_cast<uint16_t>(i)) + LE16(0) + LE16(1) + LE16(1);
    gif += std::string("\0\x02\x02\x44\x01\0", 6);
  }
  return gif + ";";
}

// A PSD of a 1 x 1 RGB canvas with one Side x Side layer of zip-compressed zeros.
std::string LayeredPsd(int Side) {
  const std::string channel = Be16(2) + Deflated(std::string(static_cast<size_t>(Side), '\0'), Side);
  std::string record =
      Be32(0) + Be32(0) + Be32(static_cast<uint32_t>(Side)) + Be32(static_cast<uint32_t>(Side)) + Be16(3);
  for (uint16_t id : {0, 1, 2}) record += Be16(id) + Be32(static_cast<uint32_t>(channel.size()));
  record += std::string("8BIMnorm\xff\0\0\0", 12);
  const std::string extra = Be32(0) + Be32(0) +
                            "\x03"
                            "abc";
  record += Be32(static_cast<uint32_t>(extra.size())) + extra;
  std::string info = Be16(1) + record + channel + channel + channel;
  if (info.size() % 2) info += '\0';
  const std::string layers = Be32(static_cast<uint32_t>(info.size())) + info + Be32(0);
  return std::string("8BPS") + Be16(1) + std::string(6, '\0') + Be16(3) + Be32(1) + Be32(1) + Be16(8) + Be16(3) +
         Be32(0) + Be32(0) + Be32(static_cast<uint32_t>(layers.size())) + layers + Be16(0) + std::string(3, '\0');
}

// A 600 x 600 RGB TIFF page of zeros, and Pages more pages in the chain
// whose one strip is the first page's.
std::string SharedStripTiff(int Pages) {
  constexpr uint32_t kSide = 600;
  const std::string strip = Deflated(std::string(kSide * 3, '\0'), kSide);
  folio::imaging::test::TTiffBuilder b(true);
  const uint32_t stripAt = 8 + static_cast<uint32_t>(Pages) * (2 + 9 * 12 + 4 + 6);
  for (int p = 0; p < Pages; ++p) {
    if (p > 0) b.NextDirectory();
    b.Long(256, {kSide}).Long(257, {kSide}).Short(258, {8, 8, 8}).Short(259, {8}).Short(262, {2});
    b.Long(273, {stripAt}).Short(277, {3}).Long(278, {kSide}).Long(279, {static_cast<uint32_t>(strip.size())});
  }
  std::string file = b.Build();
  EXPECT_EQ(file.size(), stripAt);
  return file + strip;
}

// An EMF of 300 x 300 pixels whose Records records each draw an 800 x 800
// bitmap (run-length coded, its end at once) over the whole picture.
std::vector<uint8_t> BitmapRecordsEmf(int Records) {
  using namespace folio::metafile;
  TEmfWriter out;
  std::vector<uint8_t> dib;
  for (const uint32_t v : {40u, 800u, 800u}) {
    for (int i = 0; i < 4; ++i) dib.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  for (const uint8_t b : {1, 0, 8, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0})
    dib.push_back(b);
  for (const uint8_t b : {0, 0, 0, 0, 255, 255, 255, 0}) dib.push_back(b);  // two colours
  const size_t infoSize = dib.size();
  for (const uint8_t b : {0, 1, 0, 0}) dib.push_back(b);  // end of bitmap, padded
  for (int r = 0; r < Records; ++r) {
    out.Begin(EMR_STRETCHDIBITS);
    out.PutRect({0, 0, 299, 299});
    for (const int32_t v : {0, 0, 0, 0, 800, 800}) out.PutI32(v);
    for (const uint32_t v :
         {80u, static_cast<uint32_t>(infoSize), 80 + static_cast<uint32_t>(infoSize), 4u, 0u, 0x00CC0020u})
      out.Put32(v);
    out.PutI32(300);
    out.PutI32(300);
    out.PutBytes(dib);
    out.End();
  }
  return out.Finish({0, 0, 299, 299}, {0, 0, 7937, 7937}, 1);
}

// A grey progressive JPEG of Scans scans (cjpeg's 96 for a 64 x 64 photo,
// the later ones repeated), each over every block, whose frame header
// claims 1000 x 1000.
std::string ManyScansJpeg(const TTempDir& Dir, size_t Scans) {
  std::string script = "0: 0-0, 0, 1;\n";
  for (int band = 1; band < 64; ++band)
    script += Cat("0: ", std::to_string(band), "-", std::to_string(band), ", 0, 1;\n");
  script += "0: 0-0, 1, 0;\n";
  for (int band = 1; band < 63; band += 2)
    script += Cat("0: ", std::to_string(band), "-", std::to_string(band + 1), ", 1, 0;\n");
  WriteFileBytes(Dir / "scans.txt", script);
  EXPECT_EQ(
      RunCommand(Cat("convert -size 64x64 plasma:fractal -colorspace gray pgm:- | cjpeg -grayscale -scans ",
                     ShellQuote((Dir / "scans.txt").string()), " -outfile ", ShellQuote((Dir / "prog.jpg").string())))
          .ExitCode,
      0);
  const std::string jpeg = ReadFileBytes(Dir / "prog.jpg");
  const auto byte = [&](size_t At) { return static_cast<uint8_t>(jpeg[At]); };
  const auto segmentEnd = [&](size_t At) { return At + 2 + (byte(At + 2) << 8 | byte(At + 3)); };
  // The file up to its first scan, then each scan with its data and the
  // segments after it.
  size_t at = 2;
  while (byte(at + 1) != 0xDA) at = segmentEnd(at);
  const std::string head = jpeg.substr(0, at);
  std::vector<std::string> scans;
  while (at + 1 < jpeg.size() && byte(at + 1) != 0xD9) {
    size_t end = segmentEnd(at);
    if (byte(at + 1) == 0xDA) {
      while (end + 1 < jpeg.size() && !(byte(end) == 0xFF && byte(end + 1) != 0 && (byte(end + 1) & 0xF8) != 0xD0))
        ++end;
      scans.push_back(jpeg.substr(at, end - at));
    } else if (!scans.empty()) {
      scans.back() += jpeg.substr(at, end - at);
    }
    at = end;
  }
  EXPECT_GT(scans.size(), 90u);
  std::string many = head;
  for (size_t i = 0; i < Scans; ++i) many += scans[i < scans.size() ? i : 1 + i % (scans.size() - 1)];
  return folio::test::WithJpegFrameSize(many + "\xFF\xD9", 1000, 1000);
}

// A one-pixel TIFF whose annotation tag holds 8 embedded pictures, each a
// 600 x 600 8-bit bitmap run-length coded (its end at once).
std::string AnnotatedTiff() {
  std::string dib = LE32(40) + LE32(600) + LE32(600) + LE16(1) + LE16(8) + LE32(1) + LE32(2) + LE32(0) + LE32(0) +
                    LE32(2) + LE32(0) + std::string(8, '\0') + std::string("\0\1", 2);
  std::string block = LE32(0) + LE32(1);
  for (int i = 0; i < 8; ++i) {
    const std::string attributes = LE32(1) + std::string(160, '\0');
    block += LE32(5) + LE32(static_cast<uint32_t>(attributes.size())) + attributes;
    const std::string named = std::string("OiDIB\0\0\0", 8) + LE32(static_cast<uint32_t>(dib.size())) + dib;
    block += LE32(6) + LE32(static_cast<uint32_t>(named.size())) + named;
  }
  folio::imaging::test::TTiffBuilder b(true);
  b.Long(256, {1}).Long(257, {1}).Short(258, {8}).Short(259, {1}).Short(262, {1}).Short(277, {1}).Long(278, {1});
  b.Long(279, {1}).Byte(32932, block);
  const std::string file = b.Build();
  // The pixel: the byte after the directory's values.
  b.Long(273, {static_cast<uint32_t>(file.size() + 12)});
  return b.Build() + std::string("\x80\0\0\0", 4);
}

constexpr int kSoundFrames = 150;

// Runs Command in Dir; fails the test when it fails.
void RunIn(const TTempDir& Dir, const std::string& Command) {
  const auto run = RunCommand("cd " + ShellQuote(Dir.Path().string()) + " && " + Command, true);
  ASSERT_EQ(run.ExitCode, 0) << Command << "\n" << run.Output;
}

// A fax of kSoundFrames Group 4 pages of 700 x 1000 (7 x 10 inches at 100
// dpi), three pages of a letter's few lines over and over, or blank ones.
void MakeFax(const TTempDir& Dir, const std::filesystem::path& File, bool Blank) {
  std::string pages;
  for (int i = 0; i < 3; ++i) {
    const std::string page = Cat("page", std::to_string(i), ".tif");
    const std::string text = Blank ? std::string()
                                   : Cat(" -pointsize 12 -annotate +100+150 'Dear customer ", std::to_string(i),
                                         ",\\n\\nthe invoice 4711-", std::to_string(i),
                                         " was paid on time.\\nThe balance of the account is zero.\\n\\nYours "
                                         "sincerely,\\nThe accounts department'");
    RunIn(Dir, Cat("convert -density 100 -size 700x1000 xc:white -fill black", text, " -monochrome -compress Group4 ",
                   page));
    pages += " " + page;
  }
  std::string all;
  for (int i = 0; i < kSoundFrames / 3; ++i) all += pages;
  RunIn(Dir, "tiffcp" + all + " " + ShellQuote(File.string()));
}

// An animation of kSoundFrames frames on a 400 x 400 screen: a picture,
// then a dot moving over it.
void MakeAnimation(const TTempDir& Dir, const std::filesystem::path& File) {
  RunIn(Dir, "convert -size 400x400 xc:white -fill navy -draw 'rectangle 50,50 350,350' first.gif");
  RunIn(Dir, "convert -size 12x12 xc:white -fill orange -draw 'circle 6,6 6,1' dot.gif");
  std::string frames;
  for (int i = 1; i < kSoundFrames; ++i)
    frames += Cat(" --position ", std::to_string(i * 37 % 388), ",", std::to_string(i * 53 % 388), " dot.gif");
  RunIn(Dir,
        "gifsicle -l --logical-screen 400x400 --disposal none first.gif" + frames + " > " + ShellQuote(File.string()));
}

// One kind of input: how it is made, and what the run leaves of it: how
// many of its frames are placed, how many left out (none: it is not
// named), and whether for their work.
// A float HD Photo of Side x Side, written by jxrlib's encoder from a float TIFF.
std::function<void(const TTempDir&, const std::filesystem::path&)> FloatHdPhoto(int Side) {
  return [Side](const TTempDir& Dir, const std::filesystem::path& P) {
    const std::string tiff = (Dir / "float.tif").string();
    ASSERT_EQ(RunCommand(Cat("convert -size ", std::to_string(Side), "x", std::to_string(Side),
                             " gradient:red-blue -define quantum:format=floating-point ", "-depth 32 -compress none ",
                             ShellQuote(tiff), " 2>/dev/null; JxrEncApp -i ", ShellQuote(tiff), " -o ",
                             ShellQuote(P.string()), " -c 15 >/dev/null"))
                  .ExitCode,
              0);
  };
}

struct TGateCase {
  const char* Name;
  const char* File;
  std::function<void(const TTempDir&, const std::filesystem::path&)> Make;
  int Placed = 0;
  int LeftOut = 1;
  bool ForWork = false;
};
void PrintTo(const TGateCase& c, std::ostream* os) { *os << c.Name; }

void Write(const std::filesystem::path& Path, const std::string& Bytes) { WriteFileBytes(Path, Bytes); }

class PictureGate : public ::testing::TestWithParam<TGateCase> {};

TEST_P(PictureGate, WhatPassesTheBudgetIsLeftOutAndNamedAndTheRunGoesOn) {
  for (const char* tool : {"convert", "cjpeg", "qpdf", "pdfinfo", "opj_compress", "JxrEncApp", "tiffcp", "gifsicle"})
    REQUIRE_TOOL(tool);
  const TGateCase& c = GetParam();
  TTempDir dir;
  const auto file = dir / c.File;
  c.Make(dir, file);
  ASSERT_TRUE(std::filesystem::exists(file));
  const auto sound = dir / "sound.jpg";
  Write(sound, MadeJpeg(dir, 160, 120));
  ConversionSettings s;
  s.OutputMode = TOutputMode::SinglePDF;
  s.SavePath = Wide(dir / "out.pdf");
  s.FileExistMode = efmOverwrite;
  s.PageUnit = uiInch;
  s.PageWidth = 2;
  s.PageHeight = 2;
  s.ImagePaths = {Wide(sound), Wide(file), Wide(sound)};
  TPDFLibrary lib;
  TAppServices services;
  services.Clock = folio::NowLocal;
  TRunOptions options;
  options.Threads = 2;
  options.MemoryBudget = kGateBudget;
  const TConversionReport report = CreatePDFDocument(s, lib, services, options);
  ASSERT_EQ(report.WrittenFiles.size(), 1u);
  EXPECT_EQ(report.FailedImages, 0);
  if (c.LeftOut == 0) {
    EXPECT_TRUE(report.OversizedImages.empty());
  } else {
    ASSERT_EQ(report.OversizedImages.size(), 1u);
    const TConversionReport::TOversizedImage& named = report.OversizedImages[0];
    EXPECT_EQ(named.Path, Wide(file));
    EXPECT_EQ(named.Images, c.LeftOut);
    if (c.ForWork) {
      EXPECT_GT(named.Work, folio::imaging::PictureWorkLimit(named.Width * named.Height,
                                                             static_cast<int64_t>(std::filesystem::file_size(file))));
    } else {
      EXPECT_GT(named.Bytes, kGateBudget);
      EXPECT_EQ(named.Work, 0);
    }
    const std::optional<TRunSummary> summary = SummarizeRun(report, s);
    ASSERT_TRUE(summary);
    const std::string text = folio::pdf::WideToUTF8(summary->Text);
    EXPECT_NE(text.find(Cat("\"", c.File, "\" (")), std::string::npos) << text;
    EXPECT_NE(
        text.find(c.ForWork ? "more work than its size and data call for" : "too large to decode within the 4 MB"),
        std::string::npos)
        << text;
  }
  const std::string out = (dir / "out.pdf").string();
  EXPECT_EQ(RunCommand("qpdf --check " + ShellQuote(out)).ExitCode, 0);
  EXPECT_EQ(folio::test::PdfinfoField(RunCommand("pdfinfo " + ShellQuote(out)).Output, "Pages"),
            std::to_string(2 + c.Placed));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, PictureGate,
    ::testing::
        // The page is the picture: its EXIF thumbnail is not read for it.
    Values(
        TGateCase{"an EXIF thumbnail whose JPEG data claim more", "thumbnail.jpg",
                  [](const TTempDir& Dir, const std::filesystem::path& P) { Write(P, ExifThumbnailClaim(Dir)); }, 1, 0},
        TGateCase{"JPEG data of a TIFF strip that claim more", "strip.tif",
                  [](const TTempDir& Dir, const std::filesystem::path& P) { Write(P, JpegDataTiff(Dir, false)); }},
        TGateCase{"JPEG data of a TIFF tile that claim more", "tile.tif",
                  [](const TTempDir& Dir, const std::filesystem::path& P) { Write(P, JpegDataTiff(Dir, true)); }},
        TGateCase{"a DICOM JPEG fragment that claims more", "fragment.dcm",
                  [](const TTempDir& Dir, const std::filesystem::path& P) { Write(P, JpegFragmentDicom(Dir)); }},
        TGateCase{"one-pixel frames on a large screen", "screen.gif",
                  [](const TTempDir&, const std::filesystem::path& P) { Write(P, ScreenGif(1100, 2)); }, 0, 2},
        TGateCase{"a large layer on a one-pixel canvas", "layer.psd",
                  [](const TTempDir&, const std::filesystem::path& P) { Write(P, LayeredPsd(1200)); }},
        TGateCase{"JPEG 2000 of many components", "components.j2k",
                  [](const TTempDir& Dir, const std::filesystem::path& P) {
                    WriteFileBytes(Dir / "planes.raw", std::string(size_t{100} * 100 * 300, '\0'));
                    ASSERT_EQ(RunCommand(Cat("opj_compress -i ", ShellQuote((Dir / "planes.raw").string()), " -o ",
                                             ShellQuote(P.string()), " -F 100,100,300,8,u -r 500 >/dev/null"))
                                  .ExitCode,
                              0);
                  }},
        TGateCase{"an interlaced RGBA PNG", "interlaced.png",
                  [](const TTempDir&, const std::filesystem::path& P) {
                    ASSERT_EQ(RunCommand(Cat("convert -size 1100x1100 pattern:hexagons -alpha set -channel A -evaluate "
                                             "set 50% +channel -interlace PNG PNG32:",
                                             ShellQuote(P.string())))
                                  .ExitCode,
                              0);
                  }},
        TGateCase{"an HD Photo of float samples", "float.wdp", FloatHdPhoto(1300)},
        // Its samples are decoded a band at a time: only the picture weighs.
        TGateCase{"an HD Photo of float samples within the budget", "float-small.wdp", FloatHdPhoto(500), 1, 0},
        TGateCase{"pictures of a TIFF's annotations", "annotated.tif",
                  [](const TTempDir&, const std::filesystem::path& P) { Write(P, AnnotatedTiff()); }, 0, 1, true},
        // A file's pages cost what each page costs: every one is placed.
        TGateCase{"pages of a TIFF on one shared strip", "pages.tif",
                  [](const TTempDir&, const std::filesystem::path& P) { Write(P, SharedStripTiff(200)); }, 200, 0},
        TGateCase{"one-pixel frames of an animation on a screen", "frames.gif",
                  [](const TTempDir&, const std::filesystem::path& P) { Write(P, ScreenGif(600, 64)); }, 64, 0},
        // Sound files of many frames as users have them.
        TGateCase{"a fax of short letters", "letters.tif",
                  [](const TTempDir& Dir, const std::filesystem::path& P) { MakeFax(Dir, P, false); }, kSoundFrames, 0},
        TGateCase{"a fax of blank pages", "blank.tif",
                  [](const TTempDir& Dir, const std::filesystem::path& P) { MakeFax(Dir, P, true); }, kSoundFrames, 0},
        TGateCase{"an animation of small changes", "moving.gif",
                  [](const TTempDir& Dir, const std::filesystem::path& P) { MakeAnimation(Dir, P); }, kSoundFrames, 0},
        TGateCase{"records of a metafile drawing a bitmap", "records.emf",
                  [](const TTempDir&, const std::filesystem::path& P) {
                    const std::vector<uint8_t> emf = BitmapRecordsEmf(200);
                    Write(P, std::string(emf.begin(), emf.end()));
                  },
                  0, 1, true},
        // A scan over a block costs some 250 fills, whatever the block
        // holds: 400 scans over every block are the work of a picture of
        // its size (1,550 fills a pixel); 990 are more.
        TGateCase{"400 scans of a progressive JPEG over its blocks", "scans.jpg",
                  [](const TTempDir& Dir, const std::filesystem::path& P) { Write(P, ManyScansJpeg(Dir, 400)); }, 1, 0},
        TGateCase{"990 scans of a progressive JPEG over its blocks", "scans.jpg",
                  [](const TTempDir& Dir, const std::filesystem::path& P) { Write(P, ManyScansJpeg(Dir, 990)); }, 0, 1,
                  true}));

}  // namespace
