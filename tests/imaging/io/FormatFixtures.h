#pragma once
// Image files of every format the detection knows, made at test time: by
// independent tools (ImageMagick's /usr/bin/convert, OpenJPEG's
// opj_compress, dcmtk's img2dcm) where a Debian tool writes the format, by
// hand where only a header is needed (metafiles, HD Photo, video, the view
// classes' files). Each fixture carries the content type it was made as.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/io/fileformats.h"
#include "tests/imaging/codecs/JpegTestSupport.h"
#include "tests/imaging/codecs/TiffDirTestSupport.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging::test {

struct TFormatFixture {
  std::string Name;
  std::filesystem::path Path;
  int ContentType = ioUnknown;
  // The answers `identify -format %m` may give for the file; empty when the
  // tool cannot read it (then another oracle or the file's construction speaks).
  std::vector<std::string> IdentifyNames;
  bool ToolMade = true;
};

// 16-bit and 32-bit little-endian fields of hand-built headers.
inline std::string LE16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
inline std::string LE32(unsigned v) { return LE16(v & 0xFFFF) + LE16(v >> 16); }

inline std::string HandBuiltWmf(bool placeable) {
  std::string header = LE16(1) + LE16(9) + LE16(0x300) + LE32(9 + 3) + LE16(0) + LE32(3) + LE16(0);
  std::string file = header + LE32(3) + LE16(0);  // the end-of-file record
  if (!placeable) return file;
  std::string key = LE32(0x9AC6CDD7) + LE16(0) + LE16(0) + LE16(0) + LE16(100) + LE16(80) + LE16(1440) + LE32(0);
  key += LE16(0);  // checksum, not examined
  return key + file;
}

inline std::string HandBuiltEmf() {
  std::string header = LE32(1) + LE32(108);
  header += LE32(0) + LE32(0) + LE32(99) + LE32(79);      // bounds
  header += LE32(0) + LE32(0) + LE32(2645) + LE32(2116);  // frame
  header += LE32(0x464D4520) + LE32(0x10000) + LE32(108 + 20) + LE32(2) + LE16(1) + LE16(0);
  header += LE32(0) + LE32(0) + LE32(0) + LE32(1024) + LE32(768) + LE32(320) + LE32(240);
  header.resize(108, '\0');
  return header + LE32(14) + LE32(20) + LE32(0) + LE32(16) + LE32(20);  // EMR_EOF
}

inline std::string HandBuiltHdPhoto() {
  TTiffBuilder b(true);
  b.Byte(0xBC01, std::string(16, '\x0C')).Long(0xBC80, {48}).Long(0xBC81, {32}).Long(0xBCC0, {200}).Long(0xBCC1, {10});
  std::string file = b.Build();
  file[2] = '\xBC';
  file[3] = '\x01';
  return file + std::string(64, '\0');
}

inline std::string HandBuiltAvi() { return std::string("RIFF") + LE32(4 + 12) + "AVI " + "LIST" + LE32(4) + "hdrl"; }
inline std::string HandBuiltIev() { return std::string("IEVR") + std::string(28, '\0'); }
inline std::string HandBuiltLayers() { return std::string("VODIVOROVEDAR") + LE32(1) + std::string(24, '\0'); }
inline std::string HandBuiltLayersAndObjects() {
  const std::string layers = HandBuiltLayers();
  return LE32(4 + static_cast<unsigned>(layers.size())) + layers + HandBuiltIev();
}

// The folder of the fixtures, alive until the process ends.
inline const folio::test::TTempDir& FixtureDir() {
  static const folio::test::TTempDir dir;
  return dir;
}

// A tool run that makes Output from Inputs (kept in the tool cache, where
// the test run has one).
inline void RunFixtureCommand(const std::string& command, const std::vector<std::filesystem::path>& Inputs,
                              const std::filesystem::path& Output) {
  const auto result = folio::test::RunCachedCommand(command + " 2>&1", Inputs, {Output});
  EXPECT_EQ(result.ExitCode, 0) << command << "\n" << result.Output;
}

// The 48 x 32 colour gradient every tool-made fixture is made from.
inline const std::string& FixtureSource() {
  static const std::string source = [] {
    const std::string path = (FixtureDir() / "source.ppm").string();
    RunFixtureCommand(
        std::string(kConvert) + " -size 48x32 gradient:red-blue -depth 8 " + folio::test::ShellQuote(path), {}, path);
    return path;
  }();
  return source;
}

// One file written by ImageMagick from the source (Coder forces the writer).
inline std::filesystem::path ConvertedFixture(const std::string& Name, const std::string& Options,
                                              const std::string& Coder = "") {
  const auto path = FixtureDir() / Name;
  if (!std::filesystem::exists(path)) {
    RunFixtureCommand(std::string(kConvert) + " " + folio::test::ShellQuote(FixtureSource()) + " " + Options + " " +
                          folio::test::ShellQuote(Coder + path.string()),
                      {FixtureSource()}, path);
  }
  return path;
}

// Makes the fixtures once per process.
inline const std::vector<TFormatFixture>& FormatFixtures() {
  static const std::vector<TFormatFixture> fixtures = [] {
    using folio::test::ShellQuote;
    std::vector<TFormatFixture> made;
    const auto at = [](const std::string& name) { return FixtureDir() / name; };
    const std::string src = FixtureSource();
    const auto run = RunFixtureCommand;
    const auto convert = [&](const std::string& name, const std::string& options, int type,
                             std::vector<std::string> names, const std::string& coder = "") {
      made.push_back({name, ConvertedFixture(name, options, coder), type, std::move(names), true});
    };
    const std::string gray = ConvertedFixture("gray.jpg", "-colorspace gray").string();
    convert("jpeg.jpg", "", ioJPEG, {"JPEG"});
    convert("png.png", "", ioPNG, {"PNG"});
    convert("bmp5.bmp", "", ioBMP, {"BMP"});
    convert("bmp3.bmp", "", ioBMP, {"BMP", "BMP3"}, "bmp3:");
    convert("bmp2.bmp", "", ioBMP, {"BMP", "BMP2"}, "bmp2:");
    convert("gif.gif", "", ioGIF, {"GIF"});
    convert("tiff-le.tif", "-define tiff:endian=lsb", ioTIFF, {"TIFF"});
    convert("tiff-be.tif", "-define tiff:endian=msb -compress lzw", ioTIFF, {"TIFF"});
    convert("tga.tga", "-compress none", ioTGA, {"TGA"});
    convert("tga-rle.tga", "-compress RLE", ioTGA, {"TGA"});
    convert("pcx.pcx", "", ioPCX, {"PCX"});
    convert("ico.ico", "", ioICO, {"ICO"});
    convert("pbm.pbm", "+dither -monochrome", ioPXM, {"PBM"});
    convert("pgm.pgm", "-colorspace gray", ioPXM, {"PGM"});
    convert("ppm.ppm", "", ioPXM, {"PPM"});
    convert("pbm-plain.pbm", "+dither -monochrome -compress none", ioPXM, {"PBM"});
    convert("pgm-plain.pgm", "-colorspace gray -compress none", ioPXM, {"PGM"});
    convert("ppm-plain.ppm", "-compress none", ioPXM, {"PPM"});
    convert("psd.psd", "", ioPSD, {"PSD"});
    convert("wbmp.wbmp", "", ioUnknown, {"WBMP"});  // WBMP content is never recognised
    run(std::string(kConvert) + " " + ShellQuote(src) + " " + ShellQuote(src) + " " +
            ShellQuote(at("dcx.dcx").string()),
        {src}, at("dcx.dcx"));
    made.push_back({"dcx.dcx", at("dcx.dcx"), ioDCX, {"DCX"}, true});
    // ImageMagick writes cursors with the icon's type word; a real cursor has 2.
    run(std::string(kConvert) + " " + ShellQuote(src) + " " + ShellQuote(at("cur-src.ico").string()), {src},
        at("cur-src.ico"));
    std::string cursor = folio::test::ReadFileBytes(at("cur-src.ico"));
    if (cursor.size() > 2) cursor[2] = '\x02';
    folio::test::WriteFileBytes(at("cur.cur"), cursor);
    made.push_back({"cur.cur", at("cur.cur"), ioCUR, {"CUR"}, true});
    run(std::string("opj_compress -n 3 -i ") + ShellQuote(src) + " -o " + ShellQuote(at("jp2.jp2").string()) +
            " >/dev/null",
        {src}, at("jp2.jp2"));
    made.push_back({"jp2.jp2", at("jp2.jp2"), ioJP2, {"JP2"}, true});
    run(std::string("opj_compress -n 3 -i ") + ShellQuote(src) + " -o " + ShellQuote(at("j2k.j2k").string()) +
            " >/dev/null",
        {src}, at("j2k.j2k"));
    made.push_back({"j2k.j2k", at("j2k.j2k"), ioJ2K, {"J2K"}, true});
    run(std::string("img2dcm ") + ShellQuote(gray) + " " + ShellQuote(at("dicom.dcm").string()), {gray},
        at("dicom.dcm"));
    made.push_back({"dicom.dcm", at("dicom.dcm"), ioDICOM, {}, true});

    const auto handBuilt = [&](const std::string& name, const std::string& bytes, int type) {
      folio::test::WriteFileBytes(at(name), bytes);
      made.push_back({name, at(name), type, {}, false});
    };
    handBuilt("placeable.wmf", HandBuiltWmf(true), ioWMF);
    handBuilt("plain.wmf", HandBuiltWmf(false), ioWMF);
    handBuilt("enhanced.emf", HandBuiltEmf(), ioEMF);
    handBuilt("hdphoto.wdp", HandBuiltHdPhoto(), ioHDP);
    handBuilt("video.avi", HandBuiltAvi(), ioAVI);
    handBuilt("objects.iev", HandBuiltIev(), ioIEV);
    handBuilt("layers.lyr", HandBuiltLayers(), ioLYR);
    handBuilt("both.all", HandBuiltLayersAndObjects(), ioALL);
    return made;
  }();
  return fixtures;
}

// The fixture of that name alone, without making the others.
inline std::filesystem::path FixtureNamed(const std::string& name) {
  if (name == "jpeg.jpg" || name == "png.png" || name == "ppm.ppm" || name == "wbmp.wbmp") {
    return ConvertedFixture(name, "");
  }
  for (const TFormatFixture& f : FormatFixtures()) {
    if (f.Name == name) return f.Path;
  }
  throw std::runtime_error(std::string("no fixture ") + name);
}

}  // namespace folio::imaging::test
