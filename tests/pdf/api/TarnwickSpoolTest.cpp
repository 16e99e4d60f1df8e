// Finished pages moved out of memory into the document's spool file: what
// stays in memory per page, the saved bytes, and pages used again after
// they were spooled. Saved files are read back by qpdf and poppler.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "pdf/core/Document.h"
#include "pdf/core/IndObj.h"
#include "tests/pdf/api/FacadeFixtures.h"

namespace folio::pdf::test {
namespace {

using folio::test::Cat;

class FacadeSpool : public FacadeTest {
protected:
  FacadeSpool() : Jpeg(ReadFileBytes(MakeJPEG(Dir, "photo", 64, 48, 3))) {}

  // Page number Page (a new one after the first) with the photo on it and
  // its image handle released; with Spool the page before goes to the spool.
  void AddPhotoPage(int Page, bool Spool) {
    if (Page > 1) {
      ASSERT_EQ(Pdf.NewPage(), Page);
    }
    folio::TMemoryStream stream(Jpeg);
    const TTarnwickID image = Pdf.AddImageFromStream(stream, 0);
    ASSERT_NE(image, 0);
    ASSERT_EQ(Pdf.SelectImage(image), 1);
    ASSERT_EQ(Pdf.DrawImage(10, 10, 64, 48), 1);
    ASSERT_EQ(Pdf.ReleaseImage(image), 1);
    if (Spool && Page > 1) {
      ASSERT_EQ(Pdf.SpoolPage(Page - 1), 1);
    }
  }

  // The PDF objects the document holds in memory.
  int32_t ResidentObjects() const { return Pdf.SelectedDoc().Structure()->ObjectCount(); }
  // The indirect objects parsed into memory.
  int DecodedRecords() const {
    const TPDFDocument& doc = Pdf.SelectedDoc();
    int decoded = 0;
    for (int32_t number = 1; number < doc.MaxObjNum(); ++number) {
      const TPDFIndObj* record = doc.FindObj(number);
      decoded += record && record->Decoded();
    }
    return decoded;
  }

  std::string Jpeg;
};

// Without spooling every page adds its dictionary, content stream and image
// to memory; with it a page leaves only its entry in the page list.
TEST_F(FacadeSpool, ResidentObjectsStopGrowingWithThePageCount) {
  for (const bool spool : {false, true}) {
    SCOPED_TRACE(spool ? "spooled" : "kept");
    ASSERT_EQ(Pdf.SelectDocument(Pdf.NewDocument()), 1);
    int32_t after20 = 0;
    for (int page = 1; page <= 220; ++page) {
      AddPhotoPage(page, spool);
      if (page == 20) after20 = ResidentObjects();
    }
    const double perPage = (ResidentObjects() - after20) / 200.0;
    if (spool) {
      // Of 48: the Kids entry and the references of each page (images,
      // fonts and graphics states keep theirs); the key names of the page's
      // own objects go with them.
      EXPECT_LE(perPage, 6.0);
    } else {
      EXPECT_GE(perPage, 40.0) << "the measure sees pages in memory";
    }
  }
}

// A page sized again and again keeps only its last size in memory.
TEST_F(FacadeSpool, ResizingAPageKeepsNoOldSizes) {
  ASSERT_EQ(Pdf.SelectDocument(Pdf.NewDocument()), 1);
  ASSERT_EQ(Pdf.SetPageDimensions(300, 400), 1);
  const int32_t before = ResidentObjects();
  for (int i = 1; i <= 50; ++i) ASSERT_EQ(Pdf.SetPageDimensions(300 + i, 400 + i), 1);
  EXPECT_EQ(ResidentObjects(), before);
  EXPECT_DOUBLE_EQ(Pdf.PageWidth(), 350);
  EXPECT_DOUBLE_EQ(Pdf.PageHeight(), 450);
}

// Pdf with the digits of the save's modification time set to 0: two saves
// of one document a second apart differ there alone.
std::string WithoutSaveTime(std::string Pdf) {
  for (const auto& [start, end] : {std::pair<std::string_view, char>{"/ModDate (", ')'},
                                   std::pair<std::string_view, char>{"<xmp:ModifyDate>", '<'},
                                   std::pair<std::string_view, char>{"<xmp:MetadataDate>", '<'}}) {
    for (size_t at = Pdf.find(start); at != std::string::npos; at = Pdf.find(start, at + 1)) {
      for (size_t i = at + start.size(); i < Pdf.size() && Pdf[i] != end; ++i) {
        if (Pdf[i] >= '0' && Pdf[i] <= '9') Pdf[i] = '0';
      }
    }
  }
  return Pdf;
}

// Spooling changes no byte of the save (but its time), and the save leaves
// the pages in the spool.
TEST_F(FacadeSpool, SavedBytesAreTheSameAsWithoutSpooling) {
  constexpr int kPages = 12;
  for (int page = 1; page <= kPages; ++page) AddPhotoPage(page, false);
  const std::string kept = WithoutSaveTime(Pdf.SaveToString());
  ASSERT_FALSE(kept.empty());
  for (int page = 1; page < kPages; ++page) EXPECT_EQ(Pdf.SpoolPage(page), 1) << "page " << page;
  const int decoded = DecodedRecords();
  EXPECT_LT(decoded, 8) << "the catalog, the page list, the last page and what they hold";
  EXPECT_EQ(WithoutSaveTime(Pdf.SaveToString()), kept);
  EXPECT_EQ(DecodedRecords(), decoded);
  const std::filesystem::path path = SaveChecked();
  EXPECT_NE(RunOk(Shell({"pdfinfo", Quoted(path)})).find(Cat("Pages:           ", std::to_string(kPages))),
            std::string::npos);
  const std::string images = RunOk(Shell({"pdfimages -list", Quoted(path)}));
  EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), kPages + 2) << images;
  EXPECT_EQ(DecodedRecords(), decoded);
}

// A spooled page comes back when it is selected and can be drawn on; the
// selected page, page 0 and pages past the end are refused.
TEST_F(FacadeSpool, SpooledPagesCanBeEditedAgain) {
  for (int page = 1; page <= 4; ++page) AddPhotoPage(page, true);
  EXPECT_EQ(Pdf.SpoolPage(4), 0) << "the selected page";
  EXPECT_EQ(Pdf.SpoolPage(0), 0);
  EXPECT_EQ(Pdf.SpoolPage(5), 0);
  ASSERT_EQ(Pdf.SelectPage(2), 1);
  ASSERT_EQ(Pdf.SelectFont(Pdf.AddStandardFont(0)), 1);
  ASSERT_EQ(Pdf.DrawText(20, 200, u"Again"), 1);
  ASSERT_EQ(Pdf.SelectPage(4), 1);
  EXPECT_EQ(Pdf.SpoolPage(2), 1);
  const std::filesystem::path path = SaveChecked();
  EXPECT_NE(RunOk(Shell({"pdftotext -f 2 -l 2", Quoted(path), "-"})).find("Again"), std::string::npos);
  const std::string images = RunOk(Shell({"pdfimages -list", Quoted(path)}));
  EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 4 + 2) << images;
}

// An encrypted save enciphers the spooled objects too and sends them back
// to the spool.
TEST_F(FacadeSpool, EncryptedSaveOfSpooledPages) {
  for (int page = 1; page <= 6; ++page) AddPhotoPage(page, true);
  ASSERT_EQ(Pdf.Encrypt(u"owner", u"user", 1, Pdf.EncodePermissions(1, 1, 1, 1, 1, 1, 1, 1)), 1);
  const int decoded = DecodedRecords();
  const std::filesystem::path path = Dir / "secret.pdf";
  ASSERT_EQ(Pdf.SaveToFile(Wide(path)), 1);
  EXPECT_EQ(DecodedRecords(), decoded);
  const auto check = RunCommand(Shell({"qpdf --check --password=user", Quoted(path)}), true);
  EXPECT_EQ(check.ExitCode, 0) << check.Output;
  const std::string images = RunOk(Shell({"pdfimages -upw user -list", Quoted(path)}));
  EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 6 + 2) << images;
}

}  // namespace
}  // namespace folio::pdf::test
