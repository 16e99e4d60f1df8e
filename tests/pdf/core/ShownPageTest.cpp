// The matrix that takes a page as shown (its crop box turned by /Rotate)
// back to the page's own space, checked against mutool's page transform,
// which takes the page's space to the page as shown with y downwards.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "pdf/core/ImageList.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf::test {

TEST(ShownPage, TakesTheShownPageBackToThePagesOwnSpaceAsMutoolTurnsIt) {
  REQUIRE_TOOL("mutool");
  folio::test::TTempDir dir;
  const std::string script = (dir / "transform.js").string();
  folio::test::WriteFileBytes(script, "print(new PDFDocument(scriptArgs[0]).loadPage(0).getTransform().join(' '));");
  // The crop box: left, bottom, width, height.
  constexpr double kLeft = 25, kBottom = 15, kWidth = 375, kHeight = 285;
  for (const int32_t rotate : {0, 90, 180, 270, -90, 450}) {
    SCOPED_TRACE(rotate);
    const std::string path = (dir / ("page" + std::to_string(rotate) + ".pdf")).string();
    folio::test::WriteFileBytes(
        path,
        folio::test::HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [20 10 420 310] /CropBox [25 15 400 "
                                  "300] /Rotate " +
                                      std::to_string(rotate) + " >>"}));
    const auto run = folio::test::RunCommand("mutool run " + folio::test::ShellQuote(script) + " " +
                                             folio::test::ShellQuote(path) + " 2>/dev/null");
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    std::istringstream numbers(run.Output);
    TContentMatrix shown{};
    for (double& value : shown) numbers >> value;
    ASSERT_TRUE(numbers) << run.Output;
    // A quarter turn swaps the shown width and height.
    const bool sideways = shown[0] == 0;
    const double shownHeight = sideways ? kWidth : kHeight;
    const TContentMatrix back = ShownPageToPageSpace(kLeft, kBottom, kWidth, kHeight, rotate);
    // The shown page's corners and a point inside, from its bottom-left
    // corner, y upwards: mutool finds them where they were.
    const double points[][2] = {{0, 0}, {sideways ? kHeight : kWidth, shownHeight}, {0, shownHeight}, {31.5, 17.25}};
    for (const auto& point : points) {
      const double x = back[0] * point[0] + back[2] * point[1] + back[4];
      const double y = back[1] * point[0] + back[3] * point[1] + back[5];
      EXPECT_NEAR(shown[0] * x + shown[2] * y + shown[4], point[0], 1e-6);
      EXPECT_NEAR(shown[1] * x + shown[3] * y + shown[5], shownHeight - point[1], 1e-6);
    }
  }
}

}  // namespace folio::pdf::test
