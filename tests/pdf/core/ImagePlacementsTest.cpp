// Where a page's content draws its images, followed through the forms it
// draws: a form drawn twice places its images twice, and forms that draw
// each other many times over end within a bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/core/Document.h"
#include "pdf/core/ImageList.h"
#include "pdf/core/PageTree.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf::test {

namespace {

std::string PlacementStream(const std::string& Entries, const std::string& Body) {
  return "<< " + Entries + " /Length " + std::to_string(Body.size()) + " >>\nstream\n" + Body + "\nendstream";
}

// The placements page 1 of the file Bodies make draws.
std::vector<TImagePlacement> PlacementsOfPageOne(TPDFDocument& Doc, const std::vector<std::string>& Bodies) {
  if (Doc.LoadFromString(folio::test::HandMadePDF(Bodies), u"") != TTWKLoadResult::lrOkay) return {};
  TPDFDictionary* page = Doc.PageTree()->GetPage(1);
  if (!page) return {};
  // The loaded page may hold its stream in a Contents array.
  TPDFObject* contents = FollowRef(page->FindValueByKeyName("Contents"));
  if (auto* list = dynamic_cast<TPDFArray*>(contents))
    contents = list->Count() == 1 ? FollowRef(list->GetItem(0)) : nullptr;
  auto* stream = dynamic_cast<TPDFStream*>(contents);
  std::string content;
  if (!stream || !stream->TryGetDecodedStream(content)) return {};
  return ImagePlacementsOfContent(content, FollowedValue<TPDFDictionary>(page, "Resources"),
                                  [](const TPDFIndRef* Ref) { return Ref->Obj(); });
}

const char* const kPlacementImage =
    "<< /Type /XObject /Subtype /Image /Width 2 /Height 3 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 6 "
    ">>\nstream\nabcdef\nendstream";

}  // namespace

TEST(ImagePlacements, AFormDrawnTwicePlacesItsImageTwice) {
  TPDFDocument doc;
  const std::vector<TImagePlacement> placed = PlacementsOfPageOne(
      doc, {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /XObject << /Fm 5 0 R >> >> "
            "/Contents 4 0 R >>",
            PlacementStream("", "q 1 0 0 1 100 0 cm /Fm Do Q /Fm Do"),
            PlacementStream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Matrix [1 0 0 1 5 7] "
                            "/Resources << /XObject << /Im 6 0 R >> >>",
                            "20 0 0 10 1 2 cm /Im Do"),
            kPlacementImage});
  ASSERT_EQ(placed.size(), 2u);
  // Top-left, top-right, bottom-right, bottom-left.
  const TImageCorners expected[2] = {{106, 19, 126, 19, 126, 9, 106, 9}, {6, 19, 26, 19, 26, 9, 6, 9}};
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(placed[i].Width, 2);
    EXPECT_EQ(placed[i].Height, 3);
    for (size_t k = 0; k < 8; ++k) EXPECT_DOUBLE_EQ(placed[i].Corners[k], expected[i][k]) << i << " " << k;
  }
}

TEST(ImagePlacements, FormsDrawingFormsManyTimesOverEndWithinABound) {
  // Each of 30 forms draws the next one four times: 4^30 images in all.
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /XObject << "
                                     "/Fm 6 0 R >> >> /Contents 4 0 R >>",
                                     PlacementStream("", "/Fm Do"), kPlacementImage};
  constexpr int kForms = 30;
  for (int form = 0; form < kForms; ++form) {
    const int next = form + 1 < kForms ? 7 + form : 5;
    bodies.push_back(PlacementStream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /X " +
                                         std::to_string(next) + " 0 R >> >>",
                                     "/X Do /X Do /X Do /X Do"));
  }
  TPDFDocument doc;
  const std::vector<TImagePlacement> placed = PlacementsOfPageOne(doc, bodies);
  EXPECT_GT(placed.size(), 0u);
  EXPECT_LE(placed.size(), 100000u);
}

}  // namespace folio::pdf::test
