// The picture directory of the TIFF writer (the directory of an EXIF
// thumbnail) with the metadata a record may hold, read back by tiffdump,
// exiftool and the TIFF reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/codecs/tiffilt.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/pixelutils.h"
#include "tests/imaging/codecs/TiffTestSupport.h"

namespace folio::imaging::test {
namespace {

// The record's IPTC datasets go out as tag 33723, a LONG entry whose count
// is in LONGs (the datasets padded to whole ones), and read back whole.
TEST(TiffWrite, IptcCountsWholeLongs) {
  REQUIRE_TOOL("tiffdump");
  REQUIRE_TOOL("exiftool");
  folio::test::TTempDir dir;
  const struct {
    const char* Name;
    std::vector<std::string> Keywords;
  } cases[] = {{"one keyword", {"alpha"}}, {"three keywords", {"alpha", "beta", "gamma ray"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TIOParamsVals params(nullptr);
    for (const std::string& keyword : c.Keywords) params.fIPTC_Info.AddStringItem(2, 25, keyword);
    params.fIPTC_Info.AddStringItem(2, 80, "Tester");
    const size_t length = params.fIPTC_Info.SaveToStandardBuffer(false).size();
    const std::string tiff = SmallTiffWith(params);
    ASSERT_FALSE(tiff.empty());
    const auto file = dir / "iptc.tif";
    folio::test::WriteFileBytes(file, tiff);

    const std::string dump = MustSucceed("tiffdump " + Quoted(file));
    EXPECT_NE(dump.find("33723 (0x83bb) LONG (4) " + std::to_string((length + 3) / 4) + "<"), std::string::npos)
        << dump;
    std::string keywords;
    for (const std::string& keyword : c.Keywords) keywords += (keywords.empty() ? "" : ", ") + keyword;
    EXPECT_EQ(MustSucceed("exiftool -s3 -IPTC:Keywords " + Quoted(file)), keywords + "\n");
    EXPECT_EQ(MustSucceed("exiftool -s3 -IPTC:By-line " + Quoted(file)), "Tester\n");

    TTiffRead read = ReadTiffBytes(tiff, TTiffReadOptions{.Preview = true});
    ASSERT_FALSE(read.Aborting);
    EXPECT_EQ(read.Params->fIPTC_Info.SaveToStandardBuffer(false), params.fIPTC_Info.SaveToStandardBuffer(false));
  }
}

}  // namespace
}  // namespace folio::imaging::test
