// Unreadable, truncated and hostile JPEG data through the image I/O
// component: the abort flag and one final report, never a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "imaging/codecs/jpegfilt.h"
#include "imaging/io/imageio.h"
#include "platform/Exceptions.h"
#include "tests/imaging/codecs/JpegTestSupport.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging::test {
namespace {

using namespace std::string_literals;

using folio::test::ReadFileBytes;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;

// Holds what one load leaves behind: the abort flag as read after the call, and the percentages in
// the order they arrived.
struct TLoadOutcome {
  bool Aborting = false;
  std::vector<int> Reports;
};

// Makes a fresh component for each call, so an abort flag set by one case cannot carry into the
// next. The path is used only when fromFile is set.
TLoadOutcome LoadThroughComponent(const std::string& bytes, const std::filesystem::path& file, bool fromFile) {
  TImageIO io;
  TLoadOutcome outcome;
  io.OnProgress = [&](void*, int percent) { outcome.Reports.push_back(percent); };
  if (fromFile) {
    WriteFileBytes(file, bytes);
    const std::string name = file.string();
    // Widens each byte to one UTF-16 unit, so the path has to be ASCII.
    io.LoadFromFileJpeg(std::u16string(name.begin(), name.end()));
  } else {
    TMemoryStream stream(bytes);
    io.LoadFromStreamJpeg(stream);
  }
  outcome.Aborting = io.GetAborting();
  return outcome;
}

TEST(JpegLoad, DamagedDataAbortsWithOneFinalReport) {
  REQUIRE_TOOL("cjpeg");
  REQUIRE_TOOL(kConvert);
  TTempDir dir;
  const std::string jpeg = MustRun("cjpeg "s + Q(MakePhotoPpm(dir, 64, 40)));
  const std::vector<TSegment> segments = ListSegments(jpeg);
  const std::string headerOnly = jpeg.substr(0, segments.back().Offset);
  struct TCase {
    const char* Name;
    std::string Bytes;
    bool Fails;
  };
  std::string wrongFrame = jpeg;
  // Offset points at the marker's 0xFF: marker 2, length 2, precision 1, height 2 and width 2
  // bytes put the component count at 9.
  for (const TSegment& s : segments)
    if (s.Code == 0xC0) wrongFrame[s.Offset + 9] = 11;  // more components than the library takes
  // A cut inside the scan is no failure, since the library pads the missing data: with the scan
  // header at 600 of 2000 bytes, the cut falls at 1300.
  const std::vector<TCase> cases = {
      {"empty", "", true},
      {"text", "this is not a picture at all", true},
      {"start of image only", std::string("\xFF\xD8\xFF", 3), true},
      {"header without scan", headerOnly, true},
      {"bad frame header", wrongFrame, true},
      {"cut in the tables", jpeg.substr(0, segments.back().Offset - 100), true},
      {"cut in the scan", jpeg.substr(0, (segments.back().Offset + jpeg.size()) / 2), false},
      {"complete", jpeg, false},
  };
  for (const TCase& c : cases) {
    for (const bool fromFile : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (fromFile ? " (file)" : " (stream)"));
      const TLoadOutcome outcome = LoadThroughComponent(c.Bytes, dir / "damaged.jpg", fromFile);
      EXPECT_EQ(outcome.Aborting, c.Fails);
      // Has to stop the test here, because back() on an empty vector is undefined.
      ASSERT_FALSE(outcome.Reports.empty());
      EXPECT_EQ(outcome.Reports.back(), 100);
      // Counted for failures only: in a good load the row progress may itself reach 100 before the
      // finish report.
      if (c.Fails) {
        EXPECT_EQ(std::count(outcome.Reports.begin(), outcome.Reports.end(), 100), 1);
      }
    }
  }
}

TEST(JpegLoad, AMissingFileAbortsReportsAndRaises) {
  TImageIO io;
  int finals = 0;
  io.OnProgress = [&](void*, int percent) { finals += percent == 100; };
  // Unlike damaged data, a file that cannot be opened raises, so the flag and the final report
  // must be delivered before the exception leaves the call.
  EXPECT_THROW(io.LoadFromFileJpeg(u"/nonexistent/folder/picture.jpg"), folio::EFOpenError);
  EXPECT_TRUE(io.GetAborting());
  EXPECT_EQ(finals, 1);
}

}  // namespace
}  // namespace folio::imaging::test
