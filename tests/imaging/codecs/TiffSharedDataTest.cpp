// Data that the strips or tiles of a TIFF page share (JPEG tables, an
// old-style JPEG header, the bytes after a strip whose byte count is 0) are
// read and parsed once for the page: the work a page costs and the bytes
// its stream serves grow with the file, not with strips times shared bytes.
// Each page equals the decode of an independent tool (djpeg, tiff2rgba).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/codecs/tiffilt.h"
#include "imaging/io/loadallowance.h"
#include "tests/imaging/codecs/JpegTestSupport.h"
#include "tests/imaging/codecs/TiffDirTestSupport.h"
#include "tests/imaging/codecs/TiffTestSupport.h"

namespace folio::imaging {
namespace {

using namespace test;

// A memory stream that counts the bytes it serves.
class TCountingStream : public TMemoryStream {
public:
  using TMemoryStream::TMemoryStream;
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t got = TMemoryStream::Read(Buffer, Count);
    fServed += std::max<int64_t>(got, 0);
    return got;
  }
  int64_t Served() const { return fServed; }

private:
  int64_t fServed = 0;
};

// One read of a page under an allowance that bounds nothing: its pixels,
// the work it spent and the bytes its stream served.
struct TSharedRead {
  bool Aborting = false;
  std::string Pixels;  // as Netpbm orders them
  int64_t Work = 0;
  int64_t Served = 0;
};

TSharedRead ReadCounted(const std::string& Bytes) {
  TSharedRead read;
  const auto allowance = std::make_shared<TLoadAllowance>(-1, -1);
  const TLoadAllowanceScope scope(allowance);
  TPxBitmap bitmap;
  TIOParamsVals params(nullptr);
  params.IsNativePixelFormat = true;
  TCountingStream stream(Bytes);
  TProgressRec progress;
  progress.Aborting = &read.Aborting;
  std::unique_ptr<TPxMask> alpha;
  int pages = 0;
  ReadTiffStream(&bitmap, stream, pages, &params, progress, false, alpha, true, false, false);
  read.Pixels = PixelsAsNetpbm(bitmap);
  read.Work = allowance->Spent();
  read.Served = stream.Served();
  return read;
}

// A gray JPEG of Width x Height made by cjpeg with a restart marker after
// every RestartRows / 8 rows of blocks, taken apart: the segments before its
// scan, its scan header, the coded data of each restart interval; and
// djpeg's decode of it.
struct TIntervalJpeg {
  std::vector<TSegment> Segments;
  std::string Scan;
  std::vector<std::string> Intervals;
  std::string Expected;

  std::string Of(uint8_t Code) const {
    std::string bytes;
    for (const TSegment& segment : Segments) {
      if (segment.Code == Code) bytes += SegmentBytes(Code, segment.Payload);
    }
    return bytes;
  }
  // The frame header with Height rows.
  std::string Frame(int Height) const {
    std::string frame = Of(0xC0);
    frame[5] = static_cast<char>(Height >> 8);
    frame[6] = static_cast<char>(Height & 0xFF);
    return frame;
  }
};

TIntervalJpeg MakeIntervalJpeg(const folio::test::TTempDir& Dir, int Width, int Height, int RestartRows) {
  const auto pgm = Dir / "source.pgm";
  const auto jpeg = Dir / "source.jpg";
  MustSucceed(kMagick + " -size " + std::to_string(Width) + "x" + std::to_string(Height) +
              " -seed 3 plasma:fractal -colorspace gray -depth 8 " + Quoted(pgm));
  MustSucceed("cjpeg -grayscale -quality 85 -restart " + std::to_string(RestartRows / 8) + " -outfile " + Quoted(jpeg) +
              " " + Quoted(pgm));
  TIntervalJpeg parts;
  const std::string bytes = folio::test::ReadFileBytes(jpeg);
  parts.Segments = ListSegments(bytes);
  parts.Scan = parts.Of(0xDA);
  const TSegment& scan = parts.Segments.back();
  size_t at = scan.Offset + 4 + scan.Payload.size();
  const size_t end = bytes.rfind("\xFF\xD9");
  size_t start = at;
  for (; at + 1 < end; ++at) {
    const auto next = static_cast<uint8_t>(bytes[at + 1]);
    if (static_cast<uint8_t>(bytes[at]) == 0xFF && next >= 0xD0 && next <= 0xD7) {
      parts.Intervals.push_back(bytes.substr(start, at - start));
      start = at + 2;
      ++at;
    }
  }
  parts.Intervals.push_back(bytes.substr(start, end - start));
  parts.Expected = DjpegDecode(jpeg).Pixels;
  return parts;
}

// A little-endian page of the entries Tags adds and the blocks Blocks after
// its directory, stored in the order Order (all in turn when empty); Tags
// gets each block's offset and length by index.
std::string PageOfBlocks(
    const std::function<void(TTiffBuilder&, const std::vector<uint32_t>&, const std::vector<uint32_t>&)>& Tags,
    const std::vector<std::string>& Blocks, std::vector<size_t> Order = {}) {
  if (Order.empty()) {
    for (size_t i = 0; i < Blocks.size(); ++i) Order.push_back(i);
  }
  std::vector<uint32_t> lengths;
  for (const std::string& block : Blocks) lengths.push_back(static_cast<uint32_t>(block.size()));
  const auto build = [&](uint32_t DataAt) {
    std::vector<uint32_t> offsets(Blocks.size());
    for (const size_t i : Order) {
      offsets[i] = DataAt;
      DataAt += lengths[i];
    }
    TTiffBuilder b(true);
    Tags(b, offsets, lengths);
    return b.Build();
  };
  std::string file = build(static_cast<uint32_t>(build(0).size()));
  for (const size_t i : Order) file += Blocks[i];
  return file;
}

// A comment segment of 65,533 bytes.
std::string Comment() { return SegmentBytes(0xFE, std::string(65533, 'c')); }

// About 1 MB of segments: Unit over and over.
std::string Repeated(const std::string& Unit) {
  std::string bytes;
  while (bytes.size() < (size_t{1} << 20)) bytes += Unit;
  return bytes;
}

// A page stored twice: with its shared data bulked up (Hostile) and plain
// (Sound); both decode to Expected.
struct TSharedPages {
  std::string Hostile;
  std::string Sound;
  std::string Expected;
};

struct TSharedCase {
  const char* Name;
  std::function<TSharedPages(const folio::test::TTempDir&)> Make;
};

class TiffSharedData : public ::testing::TestWithParam<TSharedCase> {};

// JPEG strips (compression 7) of 8 rows, or tiles of 16 x 16, under JPEG
// tables whose bulk is Bulk before the tables themselves.
TSharedPages JpegPages(const folio::test::TTempDir& Dir, bool Tiled,
                       const std::function<std::string(const TIntervalJpeg&)>& Bulk) {
  const int rows = Tiled ? 16 : 8;
  const TIntervalJpeg jpeg = MakeIntervalJpeg(Dir, 16, 400 * rows, rows);
  std::vector<std::string> blocks;
  for (const std::string& data : jpeg.Intervals)
    blocks.push_back("\xFF\xD8" + jpeg.Frame(rows) + jpeg.Scan + data + "\xFF\xD9");
  const std::string tables = jpeg.Of(0xDB) + jpeg.Of(0xC4);
  const auto page = [&](const std::string& Tables) {
    return PageOfBlocks(
        [&](TTiffBuilder& b, const std::vector<uint32_t>& Offsets, const std::vector<uint32_t>& Lengths) {
          b.Short(256, {16}).Long(257, {static_cast<uint32_t>(400 * rows)}).Short(258, {8}).Short(259, {7});
          b.Short(262, {1}).Short(277, {1});
          if (Tiled) {
            b.Short(322, {16}).Short(323, {16}).Long(324, Offsets).Long(325, Lengths);
          } else {
            b.Long(273, Offsets).Short(278, {8}).Long(279, Lengths);
          }
          b.Undefined(347, "\xFF\xD8" + Tables + "\xFF\xD9");
        },
        blocks);
  };
  return {page(Bulk(jpeg) + tables), page(tables), jpeg.Expected};
}

// An old-style JPEG page (compression 6) of 400 strips of 8 rows after a
// header whose bulk is Bulk: its frame header says the whole page's height,
// strip 0 holds the scan header and every strip one restart interval.
TSharedPages OldJpegPages(const folio::test::TTempDir& Dir, const std::string& Bulk) {
  const TIntervalJpeg jpeg = MakeIntervalJpeg(Dir, 16, 3200, 8);
  std::vector<std::string> strips = jpeg.Intervals;
  strips[0] = jpeg.Scan + strips[0];
  const std::string kept = jpeg.Of(0xDB) + jpeg.Frame(3200) + jpeg.Of(0xC4);
  const auto page = [&](const std::string& Header) {
    std::vector<std::string> blocks{Header};
    blocks.insert(blocks.end(), strips.begin(), strips.end());
    return PageOfBlocks(
        [&](TTiffBuilder& b, const std::vector<uint32_t>& Offsets, const std::vector<uint32_t>& Lengths) {
          b.Short(256, {16}).Long(257, {3200}).Short(258, {8}).Short(259, {6}).Short(262, {1}).Short(277, {1});
          b.Long(273, std::vector<uint32_t>(Offsets.begin() + 1, Offsets.end())).Short(278, {8});
          b.Long(279, std::vector<uint32_t>(Lengths.begin() + 1, Lengths.end())).Short(512, {1});
          b.Long(513, {Offsets[0]}).Long(514, {Lengths[0]});
        },
        blocks);
  };
  // An old-style JPEG page is read as RGB.
  std::string expected;
  for (const char gray : jpeg.Expected) expected.append(3, gray);
  return {page("\xFF\xD8" + Bulk + kept), page("\xFF\xD8" + kept), expected};
}

// The shared bytes are work of the picture once or a few times, not once
// for each strip: the hostile page costs beside the sound one at least half
// a unit and at most four units for each byte it adds.
TEST_P(TiffSharedData, AreReadAndParsedOncePerPage) {
  REQUIRE_TOOL(kMagick);
  REQUIRE_TOOL("cjpeg");
  REQUIRE_TOOL("djpeg");
  folio::test::TTempDir dir;
  const TSharedPages pages = GetParam().Make(dir);
  const TSharedRead hostile = ReadCounted(pages.Hostile);
  const TSharedRead sound = ReadCounted(pages.Sound);
  ASSERT_FALSE(sound.Aborting);
  ASSERT_FALSE(hostile.Aborting);
  EXPECT_EQ(CountDifferences(sound.Pixels, pages.Expected), 0u);
  EXPECT_EQ(CountDifferences(hostile.Pixels, pages.Expected), 0u);
  const int64_t added = static_cast<int64_t>(pages.Hostile.size() - pages.Sound.size());
  ASSERT_GT(added, 1 << 20);
  EXPECT_GE(hostile.Work - sound.Work, added / 2);
  EXPECT_LE(hostile.Work - sound.Work, 4 * added);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, TiffSharedData,
    ::testing::Values(
        TSharedCase{"JpegStripsUnderCommentedTables",
                    [](const folio::test::TTempDir& Dir) {
                      return JpegPages(Dir, false, [](const TIntervalJpeg&) { return Repeated(Comment()); });
                    }},
        TSharedCase{"JpegStripsUnderHuffmanTablesDefinedAgainAndAgain",
                    [](const folio::test::TTempDir& Dir) {
                      return JpegPages(Dir, false, [](const TIntervalJpeg& Jpeg) { return Repeated(Jpeg.Of(0xC4)); });
                    }},
        TSharedCase{"JpegTilesUnderCommentedTables",
                    [](const folio::test::TTempDir& Dir) {
                      return JpegPages(Dir, true, [](const TIntervalJpeg&) { return Repeated(Comment()); });
                    }},
        TSharedCase{"OldJpegStripsAfterACommentedHeader",
                    [](const folio::test::TTempDir& Dir) { return OldJpegPages(Dir, Repeated(Comment())); }},
        TSharedCase{"OldJpegStripsAfterAHeaderOfApplicationSegments",
                    [](const folio::test::TTempDir& Dir) {
                      return OldJpegPages(Dir, Repeated(SegmentBytes(0xE1, std::string(65533, 'x'))));
                    }}),
    [](const ::testing::TestParamInfo<TSharedCase>& Info) { return Info.param.Name; });

// Strips whose byte counts all claim the same large block read it once each:
// a bilevel page of 16 x 16,000 pixels in 2,000 strips that each say 1 MB
// at one offset would read 2 GB from a file of 1 MB. Those reads are work
// of the picture, which its own size and data bound: the page is refused
// (by its allowance, and with the abort flag) long before.
TEST(TiffSharedReads, StripsClaimingOneLargeBlockAreBoundedByThePicturesWork) {
  const std::string block(size_t{1} << 20, '\x55');
  const auto build = [&](uint32_t DataAt) {
    TTiffBuilder b(true);
    b.Short(256, {16}).Short(257, {16000}).Short(258, {1}).Short(259, {1}).Short(262, {0}).Short(278, {8});
    b.Long(273, std::vector<uint32_t>(2000, DataAt)).Long(279, std::vector<uint32_t>(2000, 1u << 20));
    return b.Build();
  };
  const std::string file = build(static_cast<uint32_t>(build(0).size())) + block;
  const int64_t limit = PictureWorkLimit(16 * 16000, static_cast<int64_t>(file.size()));
  const auto allowance = std::make_shared<TLoadAllowance>(-1, limit);
  bool aborting = false;
  {
    const TLoadAllowanceScope scope(allowance);
    TPxBitmap bitmap;
    TIOParamsVals params(nullptr);
    TMemoryStream stream(file);
    TProgressRec progress;
    progress.Aborting = &aborting;
    std::unique_ptr<TPxMask> alpha;
    int pages = 0;
    ReadTiffStream(&bitmap, stream, pages, &params, progress, false, alpha, true, false, false);
  }
  EXPECT_TRUE(aborting);
  EXPECT_TRUE(allowance->Refused());
  EXPECT_LE(allowance->Spent(), limit);
}

// Pages of Deflate strips or tiles made by tiffcp whose byte counts are
// given as 0: each strip gets the bytes up to the next one's start (or the
// file's end), so the stream serves the file about once, and the page equals
// tiff2rgba's decode of tiffcp's file with its true counts.
struct TZeroCase {
  const char* Name;
  const char* Tiffcp;  // how tiffcp stores the page
  const char* Magick;  // the picture
  bool Reversed;       // strips stored last first
  bool LastOnly;       // only the last count is 0
};

class TiffZeroByteCounts : public ::testing::TestWithParam<TZeroCase> {};

TEST_P(TiffZeroByteCounts, GiveEachStripTheBytesUpToTheNext) {
  REQUIRE_TOOL(kMagick);
  REQUIRE_TOOL("tiffcp");
  REQUIRE_TOOL("tiff2rgba");
  REQUIRE_TOOL("tiffdump");
  const TZeroCase& c = GetParam();
  folio::test::TTempDir dir;
  const auto stored = MadeTiff(dir, std::string(c.Magick) + " -depth 8", c.Tiffcp);
  const std::string dump = TiffdumpDirectory(MustSucceed("tiffdump -m 100000 " + Quoted(stored)), 0);
  const bool tiled = !TiffdumpValues(dump, 324).empty();
  const std::vector<int64_t> offsets = TiffdumpValues(dump, tiled ? 324 : 273);
  const std::vector<int64_t> counts = TiffdumpValues(dump, tiled ? 325 : 279);
  ASSERT_EQ(offsets.size(), counts.size());
  ASSERT_GT(offsets.size(), 100u);
  const std::string bytes = folio::test::ReadFileBytes(stored);
  std::vector<std::string> blocks;
  for (size_t i = 0; i < offsets.size(); ++i)
    blocks.push_back(bytes.substr(static_cast<size_t>(offsets[i]), static_cast<size_t>(counts[i])));
  std::vector<size_t> order;
  for (size_t i = 0; i < blocks.size(); ++i) order.push_back(c.Reversed ? blocks.size() - 1 - i : i);
  // The tags of tiffcp's page that tell the picture, copied as they are.
  const auto value = [&](int Tag) {
    const std::vector<int64_t> values = TiffdumpValues(dump, Tag);
    return static_cast<uint16_t>(values.empty() ? 1 : values[0]);
  };
  const std::vector<int64_t> depths = TiffdumpValues(dump, 258);
  const std::string file = PageOfBlocks(
      [&](TTiffBuilder& b, const std::vector<uint32_t>& Offsets, const std::vector<uint32_t>& Lengths) {
        b.Long(256, {value(256)}).Long(257, {value(257)});
        b.Short(258, std::vector<uint16_t>(depths.begin(), depths.end())).Short(259, {value(259)});
        b.Short(262, {value(262)}).Short(277, {value(277)}).Short(284, {value(284)});
        std::vector<uint32_t> zeros(Lengths.size(), 0);
        if (c.LastOnly) {
          zeros = Lengths;
          zeros.back() = 0;
        }
        if (tiled) {
          b.Short(322, {value(322)}).Short(323, {value(323)}).Long(324, Offsets).Long(325, zeros);
        } else {
          b.Long(273, Offsets).Long(278, {value(278)}).Long(279, zeros);
        }
      },
      blocks, order);
  const TSharedRead read = ReadCounted(file);
  ASSERT_FALSE(read.Aborting);
  EXPECT_LE(read.Served, 3 * static_cast<int64_t>(file.size()));
  TTiffRead ours = ReadTiffBytes(file);
  ASSERT_FALSE(ours.Aborting);
  EXPECT_EQ(MaxDifference(AsRgba(ours), Tiff2Rgba(dir, stored)), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, TiffZeroByteCounts,
    ::testing::Values(
        TZeroCase{"OneRowStrips", "-c zip -r 1", "-size 120x400 -seed 4 plasma:fractal -colorspace gray", false, false},
        TZeroCase{"OneRowStripsStoredLastFirst", "-c zip -r 1", "-size 120x400 -seed 4 plasma:fractal -colorspace gray",
                  true, false},
        TZeroCase{"OnlyTheLastStrip", "-c zip -r 1", "-size 120x400 -seed 4 plasma:fractal -colorspace gray", false,
                  true},
        TZeroCase{"Tiles", "-c zip -t -w 16 -l 16", "-size 320x160 -seed 4 plasma:fractal", false, false},
        TZeroCase{"SeparatePlanes", "-c lzw -p separate -r 2", "-size 120x300 -seed 4 plasma:fractal", false, false}),
    [](const ::testing::TestParamInfo<TZeroCase>& Info) { return Info.param.Name; });

}  // namespace
}  // namespace folio::imaging
