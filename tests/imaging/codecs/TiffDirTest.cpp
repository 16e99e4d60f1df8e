/*
 * Checks how TIFF headers, directory chains and tag values are read, on small files assembled in
 * memory and on files that ImageMagick writes. In most tests a builder produces the bytes,
 * ReadTiffDirectory fills a TTIFFEnv with the entries of one directory and counts the chain, and
 * the getters then fetch values through that same environment. The environment refers to the
 * stream without owning it, so the stream has to outlive each getter call. Byte order and stream
 * base must be set before a directory is read, since offsets and values depend on them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/codecs/tiffdir.h"
#include "imaging/io/pxstreams.h"
#include "platform/Stream.h"
#include "tests/imaging/codecs/TiffDirTestSupport.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging {
namespace {

using test::TTiffBuilder;

// A loaded first directory over a file held in memory.
struct TLoaded {
  // The environment keeps a pointer to this object's own stream member, so a TLoaded must stay
  // where it was built; a copy would still point into the original. Check ok before using the
  // tags.
  explicit TLoaded(std::string bytes, int64_t base = 0) : stream(std::move(bytes)) {
    stream.SetPosition(base);
    TTIFFHeader header;
    ok = ReadTiffHeader(stream, header);
    // The header's mark decides the byte order, which has to be known before the directory is
    // read.
    env.Intel = header.Id == kTiffIntelId;
    env.Stream = &stream;
    env.StreamBase = base;
    // The directory offset is passed on as the file states it; the environment's StreamBase
    // accounts for anything in front of the TIFF data.
    if (ok) ok = ReadTiffDirectory(0, header.PosIFD, env, count);
  }
  TMemoryStream stream;
  TTIFFEnv env;
  int count = 0;
  bool ok = false;
};

class TiffDirByteOrder : public ::testing::TestWithParam<bool> {};

TEST_P(TiffDirByteOrder, GettersReadEveryValueKindInTheFilesByteOrder) {
  // The tags mix values that fit the entry's four bytes with longer ones stored elsewhere and
  // reached by an offset. The third rational of tag 283 has -6 as its numerator in two's
  // complement.
  TTiffBuilder b(GetParam());
  b.Short(256, {300})
      .Long(257, {300})
      .Byte(258, std::string("\x07", 1))
      .Short(259, {1, 2})
      .Long(330, {0x12345678})
      .Long(273, {10, 20, 70000})
      .Short(279, {5, 6, 7})
      .Rational(282, {{72, 0}})
      .Rational(283, {{1, 2}, {3, 4}, {-6 & 0xFFFFFFFFu, 4}})
      .Ascii(270, std::string("ABCDE\0", 6))
      .Ascii(271, std::string("AB\0", 3))
      .Byte(0x9C9B, std::string("H\0i\0!\0\0\0", 8))
      .Undefined(36864, "0230")
      .Undefined(34675, "ICCDATA-LONGER-THAN-FOUR");
  TLoaded t(b.Build());
  ASSERT_TRUE(t.ok);
  ASSERT_EQ(t.env.NumTags(), 14);

  EXPECT_EQ(TiffGetInteger(t.env, 256, -1), 300);  // SHORT from the correct end of the value field
  EXPECT_EQ(TiffGetInteger(t.env, 257, -1), 300);
  EXPECT_EQ(TiffGetInteger(t.env, 258, -1), 7);
  EXPECT_EQ(TiffGetInteger(t.env, 999, -1), -1);
  // A pair of SHORTs inline, and past the count the default.
  EXPECT_EQ(TiffGetIntegerIndexed(t.env, 259, 0, -1), 1);
  EXPECT_EQ(TiffGetIntegerIndexed(t.env, 259, 1, -1), 2);
  EXPECT_EQ(TiffGetIntegerIndexed(t.env, 259, 2, -1), -1);
  EXPECT_EQ(TiffGetInteger(t.env, 259, -1), 1);  // the first of the pair
  // A single LONG is its own value field.
  EXPECT_EQ(TiffGetIntegerIndexed(t.env, 330, 0, -1), 0x12345678);
  // 70000 does not fit 16 bits, so reading the LONGs as SHORTs would fail here.
  EXPECT_EQ(TiffGetIntegerIndexed(t.env, 273, 2, -1), 70000);
  EXPECT_EQ(TiffGetIntegerIndexed(t.env, 279, 1, -1), 6);
  EXPECT_EQ(TiffGetIntegerIndexed(t.env, 282, 0, -1), -1);  // not SHORT or LONG

  std::vector<int64_t> values;
  EXPECT_EQ(TiffGetIntegerArray(t.env, values, 273), 3);
  EXPECT_EQ(values, (std::vector<int64_t>{10, 20, 70000}));
  EXPECT_EQ(TiffGetIntegerArray(t.env, values, 259), 2);
  EXPECT_EQ(values, (std::vector<int64_t>{1, 2}));
  // The vector still holds the two values of the previous call; an absent tag must empty it as
  // well as return 0.
  EXPECT_EQ(TiffGetIntegerArray(t.env, values, 999), 0);
  EXPECT_TRUE(values.empty());

  EXPECT_DOUBLE_EQ(TiffGetRational(t.env, 282, -1), 72.0);  // a zero denominator counts as 1
  EXPECT_DOUBLE_EQ(TiffGetRationalIndexed(t.env, 283, 1, -1), 0.75);
  EXPECT_DOUBLE_EQ(TiffGetRationalIndexed(t.env, 283, 2, -1), -1.5);  // signed numerator
  // Index 3 is one past the three stored fractions, so the default comes back.
  EXPECT_DOUBLE_EQ(TiffGetRationalIndexed(t.env, 283, 3, -9), -9);
  EXPECT_DOUBLE_EQ(TiffGetRational(t.env, 999, 2.5), 2.5);

  std::string text;
  TiffGetString(t.env, 270, true, text);
  EXPECT_EQ(text, "ABCDE");
  TiffGetString(t.env, 270, false, text);
  EXPECT_EQ(text, std::string("ABCDE\0", 6));
  TiffGetString(t.env, 271, true, text);  // at most 4 bytes: inline and never cut
  EXPECT_EQ(text, std::string("AB\0", 3));
  TiffGetMiniString(t.env, 36864, text);
  EXPECT_EQ(text, "0230");
  TiffGetString(t.env, 999, true, text);
  EXPECT_EQ(text, "");

  std::u16string wide;
  // This text is UTF-16 with the low byte first in both runs of the test, so it must not follow
  // the file's byte order. The closing NUL is left out of the result.
  TiffGetWideString(t.env, 0x9C9B, wide);
  EXPECT_EQ(wide, u"Hi!");

  // The fallback text makes a missing value show up as a readable mismatch instead of an access to
  // an empty optional.
  EXPECT_EQ(TiffGetRawData(t.env, 34675).value_or("absent"), "ICCDATA-LONGER-THAN-FOUR");
  EXPECT_EQ(TiffGetRawData(t.env, 36864).value_or("absent"), "0230");  // from the entry itself
  EXPECT_FALSE(TiffGetRawData(t.env, 999).has_value());
  // The length counts values, not bytes: three LONGs give 3, not 12.
  EXPECT_EQ(TiffTagLength(t.env, 273), 3);
  EXPECT_EQ(TiffTagLength(t.env, 999), 0);
}

INSTANTIATE_TEST_SUITE_P(Order, TiffDirByteOrder, ::testing::Values(true, false),
                         [](const auto& Case) { return Case.param ? "Intel" : "Motorola"; });

TEST(TiffDir, InlineValuesSitAtTheEndTheByteOrderGivesThem) {
  // Big-endian: a SHORT 300 is the top half of the value field.
  TLoaded be(TTiffBuilder(false).Short(256, {300}).Byte(258, "\x09").Build());
  ASSERT_TRUE(be.ok);
  // The four bytes 01 2C 00 00 read as one big-endian number are 300 * 65536. DataPos keeps that
  // raw number, and TiffGetInlineValue shifts it down according to the type; its argument is the
  // position in IFD, not a tag number.
  EXPECT_EQ(be.env.IFD[0].DataPos, 300u << 16);
  EXPECT_EQ(TiffGetInlineValue(be.env, 0), 300);
  EXPECT_EQ(be.env.IFD[1].DataPos, 9u << 24);
  EXPECT_EQ(TiffGetInlineValue(be.env, 1), 9);
  TLoaded le(TTiffBuilder(true).Short(256, {300}).Build());
  EXPECT_EQ(le.env.IFD[0].DataPos, 300u);
}

TEST(TiffDir, ChainsAreCountedAndTheAskedDirectoryLoaded) {
  TTiffBuilder b(true);
  b.Short(256, {1}).NextDirectory().Short(256, {2}).Short(257, {2}).NextDirectory().Short(256, {3});
  const std::string file = b.Build();
  TMemoryStream stream(file);
  TTIFFEnv env;
  env.Stream = &stream;
  int count = 0;
  // The first directory directly follows the 8-byte header. The count covers the whole chain even
  // though only the second directory is loaded.
  ASSERT_TRUE(ReadTiffDirectory(1, 8, env, count));
  EXPECT_EQ(count, 3);
  ASSERT_EQ(env.NumTags(), 2);
  EXPECT_EQ(TiffGetInteger(env, 256, 0), 2);
  // Asking past the end fails but still counts the chain, and it clears the tags of the directory
  // loaded before.
  EXPECT_FALSE(ReadTiffDirectory(3, 8, env, count));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(env.NumTags(), 0);
  EXPECT_FALSE(ReadTiffDirectory(-1, 8, env, count));  // counting only
  EXPECT_EQ(count, 3);
}

// One way to break a chain of three directories: the link leaving directory from is pointed at
// directory to, or overwritten with raw when to is -1.
struct TChainCase {
  const char* name;
  int from;
  int to;  // another directory, or -1 for the raw value
  uint32_t raw;
  int expectedCount;
};

class TiffDirChainEnd : public ::testing::TestWithParam<TChainCase> {};

TEST_P(TiffDirChainEnd, BadNextOffsetsEndTheChain) {
  const TChainCase& c = GetParam();
  TTiffBuilder b(true);
  b.Short(256, {1}).NextDirectory().Short(256, {2}).NextDirectory().Short(256, {3});
  if (c.to >= 0)
    b.LinkNext(c.from, c.to);
  else
    b.SetNextRaw(c.from, c.raw);
  const std::string file = b.Build();
  TMemoryStream stream(file);
  TTIFFEnv env;
  env.Stream = &stream;
  int count = 0;
  // Index -1 asks for no directory, so the return value says nothing about the chain and is
  // ignored.
  ReadTiffDirectory(-1, 8, env, count);
  EXPECT_EQ(count, c.expectedCount);
}

// The count includes the directory holding the bad link and nothing after it. In TwoCycle, 0 leads
// to 1 and 1 back to 0, so two are counted. HugeOffset would be -1 if it were taken as a signed
// 32-bit number.
INSTANTIATE_TEST_SUITE_P(Cases, TiffDirChainEnd,
                         ::testing::Values(TChainCase{"SelfLoop", 0, 0, 0, 1}, TChainCase{"TwoCycle", 1, 0, 0, 2},
                                           TChainCase{"ThreeCycle", 2, 0, 0, 3}, TChainCase{"BelowHeader", 0, -1, 4, 1},
                                           TChainCase{"BeyondStream", 1, -1, 0x7FFFFFFF, 2},
                                           TChainCase{"HugeOffset", 0, -1, 0xFFFFFFFF, 1}),
                         [](const auto& Case) { return std::string(Case.param.name); });

TEST(TiffDir, EmptyDirectoriesAndDirectoriesAtTheEndAreNotCounted) {
  // A directory with 0 entries ends the chain.
  TTiffBuilder b(true);
  b.Short(256, {1}).NextDirectory();
  TMemoryStream empty(b.Build());
  TTIFFEnv env;
  env.Stream = &empty;
  int count = 0;
  EXPECT_TRUE(ReadTiffDirectory(0, 8, env, count));
  EXPECT_EQ(count, 1);
  // Entries that run into the end of the stream: loaded as far as present
  // (the rest zero), but the directory is not counted.
  std::string truncated = TTiffBuilder(true).Short(256, {77}).Short(257, {88}).Build();
  // Header 8, entry count 2, first entry 12, and 4 bytes of the second entry: enough for its tag
  // and type, but not for its number of values.
  truncated.resize(8 + 2 + 12 + 4);
  TMemoryStream cut(truncated);
  env.Stream = &cut;
  // Loading succeeds although the count is 0, so the two results have to be looked at separately.
  EXPECT_TRUE(ReadTiffDirectory(0, 8, env, count));
  EXPECT_EQ(count, 0);
  ASSERT_EQ(env.NumTags(), 2);
  EXPECT_EQ(TiffGetInteger(env, 256, -1), 77);
  EXPECT_EQ(env.IFD[1].IdTag, 257);
  EXPECT_EQ(env.IFD[1].DataNum, 0u);  // the missing bytes stay zero
}

TEST(TiffDir, OffsetsCountFromTheStreamBase) {
  const std::string tiff = TTiffBuilder(false).Long(273, {5, 6, 7}).Ascii(305, std::string("Folioforge\0", 11)).Build();
  // The 37 bytes in front shift everything. Both tags keep their values outside the entry, so a
  // getter that ignored the base would read the wrong bytes.
  TLoaded t(std::string(37, 'x') + tiff, 37);
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(TiffGetIntegerIndexed(t.env, 273, 2, -1), 7);
  std::string text;
  TiffGetString(t.env, 305, true, text);
  EXPECT_EQ(text, "Folioforge");
}

TEST(TiffDir, LyingCountsAndOffsetsStayInsideTheStream) {
  TTiffBuilder b(true);
  // The arguments are tag, type, number of values and value field. 0x40000000 values of 4 bytes
  // are 2^32 bytes, which would wrap to 0 in 32-bit arithmetic.
  b.RawEntry(273, 4, 0x40000000, b.U32(20))      // a billion LONGs in a tiny file
      .RawEntry(34675, 7, 0x7FFFFFFF, b.U32(8))  // a huge profile
      .RawEntry(270, 2, 0x00100000, b.U32(8))    // a text above the limit
      .RawEntry(271, 2, 0x000FFFF0, b.U32(0))    // a text within the limit, mostly past the end
      .RawEntry(282, 5, 1, b.U32(0xFFFFFFF0))    // a rational far outside
      .RawEntry(279, 3, 100, b.U32(0xFFFFFFF0));
  TLoaded t(b.Build());
  ASSERT_TRUE(t.ok);
  std::vector<int64_t> values;
  EXPECT_EQ(TiffGetIntegerArray(t.env, values, 273), 0);
  EXPECT_TRUE(values.empty());
  EXPECT_FALSE(TiffGetRawData(t.env, 34675).has_value());
  std::string text = "unchanged";
  TiffGetString(t.env, 270, true, text);
  // A text over the limit leaves the caller's string as it was, unlike an absent tag, which
  // empties it.
  EXPECT_EQ(text, "unchanged");
  TiffGetString(t.env, 271, true, text);
  // Offset 0 points at the file's own header, whose fourth byte is the NUL.
  EXPECT_EQ(text, "II*");  // what is there, cut at its first NUL; the rest reads as nothing
  // The tag exists, so the default is not used: the fraction outside the stream reads as 0/0, and
  // the zero denominator counts as 1.
  EXPECT_DOUBLE_EQ(TiffGetRational(t.env, 282, -1), 0.0);
  // Index 99 lies within the stated 100 values and reads as 0 because nothing is there; index 100
  // is beyond them and gives the default.
  EXPECT_EQ(TiffGetIntegerIndexed(t.env, 279, 99, -1), 0);
  EXPECT_EQ(TiffGetIntegerIndexed(t.env, 279, 100, -1), -1);
}

TEST(TiffDir, AStreamOfNothingLoadsNothing) {
  TMemoryStream stream;
  TTIFFEnv env;
  env.Stream = &stream;
  // Starting at 5 shows that the count is reset even when there is nothing to read.
  int count = 5;
  EXPECT_FALSE(ReadTiffDirectory(0, 8, env, count));
  EXPECT_EQ(count, 0);
  TTIFFHeader header;
  EXPECT_FALSE(ReadTiffHeader(stream, header));
  // Only the byte-order mark is wrong here; the remaining bytes form a valid little-endian header.
  TMemoryStream notTiff(std::string("XX*\0\x08\0\0\0", 8));
  EXPECT_FALSE(ReadTiffHeader(notTiff, header));
}

TEST(TiffDir, VersionBytes) {
  EXPECT_EQ(FormatVersionBytes(std::string("\x02\x02\x00\x00", 4)), "2.2.0.0");
  EXPECT_EQ(FormatVersionBytes(""), "");
  EXPECT_EQ(FormatVersionBytes("\xFF"), "255");
  EXPECT_EQ(ParseVersionBytes("2.2.0.0"), std::string("\x02\x02\x00\x00", 4));
  EXPECT_EQ(ParseVersionBytes("2.x.300"), std::string("\x02\x00\x2C", 3));  // invalid gives 0, 300 mod 256
  EXPECT_EQ(ParseVersionBytes("7"), "\x07");
}

// ImageMagick writes the files; tiffinfo and identify say what they hold.
TEST(TiffDir, DirectoriesOfToolMadeFilesMatchTiffinfo) {
  REQUIRE_TOOL("/usr/bin/convert");
  REQUIRE_TOOL("tiffinfo");
  folio::test::TTempDir dir;
  for (const char* endian : {"lsb", "msb"}) {
    const auto path = dir / (std::string("pages-") + endian + ".tif");
    // Three pages of different sizes make a mix-up of pages visible, and different densities do
    // the same for the two resolution tags.
    const std::string make = std::string("/usr/bin/convert -size 17x9 xc:red -size 5x31 xc:blue -size 3x3 xc:white ") +
                             "-density 150x75 -units PixelsPerInch -define tiff:endian=" + endian + " " +
                             folio::test::ShellQuote(path.string());
    ASSERT_EQ(folio::test::RunCommand(make).ExitCode, 0);
    const auto info = folio::test::RunCommand(std::string("tiffinfo ") + folio::test::ShellQuote(path.string()));
    ASSERT_EQ(info.ExitCode, 0);
    std::istringstream lines(info.Output);
    std::vector<std::pair<int, int>> sizes;
    for (std::string line; std::getline(lines, line);) {
      int w = 0, h = 0;
      // Blanks in the pattern match any run of white space, so the tool's exact spacing does not
      // matter. Lines without both numbers are passed over.
      if (std::sscanf(line.c_str(), "  Image Width: %d Image Length: %d", &w, &h) == 2) sizes.emplace_back(w, h);
    }
    ASSERT_EQ(sizes.size(), 3u) << info.Output;

    TMemoryStream stream(folio::test::ReadFileBytes(path));
    TTIFFHeader header;
    ASSERT_TRUE(ReadTiffHeader(stream, header));
    EXPECT_EQ(header.Id, std::string(endian) == "lsb" ? kTiffIntelId : kTiffMotorolaId);
    for (int page = 0; page < 3; ++page) {
      TTIFFEnv env;
      env.Intel = header.Id == kTiffIntelId;
      env.Stream = &stream;
      int count = 0;
      ASSERT_TRUE(ReadTiffDirectory(page, header.PosIFD, env, count));
      EXPECT_EQ(count, 3);
      EXPECT_EQ(TiffGetInteger(env, 256, 0), sizes[static_cast<size_t>(page)].first);
      EXPECT_EQ(TiffGetInteger(env, 257, 0), sizes[static_cast<size_t>(page)].second);
      EXPECT_DOUBLE_EQ(TiffGetRational(env, 282, 0), 150.0);
      EXPECT_DOUBLE_EQ(TiffGetRational(env, 283, 0), 75.0);
      std::vector<int64_t> offsets;
      // The number of strips is the writer's choice, so the array is compared with the tag's own
      // count instead of a fixed number.
      EXPECT_EQ(TiffGetIntegerArray(env, offsets, 273), TiffTagLength(env, 273));
    }
  }
}

}  // namespace
}  // namespace folio::imaging
