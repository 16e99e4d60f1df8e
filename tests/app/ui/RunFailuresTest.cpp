// What goes wrong around a run is said, not swallowed: passwords that differ
// from their repeat stop the run before it starts, and images that could not
// be read are counted at its end.
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>

#include "app/ui/ImageList.h"
#include "tests/app/ui/WindowSupport.h"

namespace folio::test {
namespace {

using folio::app::TfrmMain;

// The run-report box, when one is showing.
QMessageBox* RunReportBox() {
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->objectName() == "RunReportBox" && box->isVisible())
      return box;
  return nullptr;
}

TEST(RunFailuresTest, PasswordsThatDifferStopTheRunWithAMessage) {
  const struct {
    const char* Name;
    bool OpenPair;  // else the permission pair
    const char* Repeat;
    const char* Message;  // empty: the run goes ahead
  } cases[] = {
      {"open password repeated wrongly", true, "Secret", "The two passwords to open the document are not the same."},
      {"permission password repeated wrongly", false, "secrets",
       "The two passwords to edit the document are not the same."},
      {"both repeated exactly", true, "secret", ""},
  };
  TTempDir shared;
  const auto jpg = shared / "photo.jpg";
  MakeImage(jpg, "-size 64x48 xc:orange");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TWindowFixture f(true);
    TfrmMain& w = f.OpenWith({QPath(jpg)});
    w.actViewSettings->trigger();
    w.chkEnabledPassword->click();
    QCheckBox* pair = c.OpenPair ? w.chkOpenPassword : w.chkRequirePermission;
    QLineEdit* text = c.OpenPair ? w.edtOpenPassword : w.edtPermissionpass;
    QLineEdit* repeat = c.OpenPair ? w.edtRepeatPassword : w.edtRepeatpermission;
    pair->click();
    text->setText(QStringLiteral("secret"));
    repeat->setText(QString::fromLatin1(c.Repeat));
    w.updateActions();
    ASSERT_TRUE(w.actCreatePDF->isEnabled());
    const bool refused = *c.Message != 0;
    TBoxAnswerer ok(QStringLiteral("ErrorBox"), QMessageBox::Ok);
    if (refused) {
      w.actCreatePDF->trigger();
      // The box came and went on the window's thread before any run.
      EXPECT_EQ(ok.Answered, 1);
      EXPECT_EQ(ok.Text, c.Message);
      EXPECT_EQ(ok.Caption, "Folioforge");
      EXPECT_FALSE(w.Running());
      EXPECT_EQ(w.WaitWindow(), nullptr);
      EXPECT_TRUE(w.isEnabled());
      EXPECT_FALSE(std::filesystem::exists(f.OutputFolder()) && !std::filesystem::is_empty(f.OutputFolder()));
    } else {
      w.updateActions();
      ASSERT_TRUE(f.RunToEnd());
      EXPECT_EQ(ok.Answered, 0);
      const auto pdf = f.OutputFolder() / "20240305140709.pdf";
      ASSERT_TRUE(std::filesystem::exists(pdf));
      EXPECT_EQ(PdfInfo(pdf, "Encrypted", "-upw secret").rfind("yes", 0), 0u);
    }
  }
}

TEST(RunFailuresTest, AFileGoneBeforeTheRunIsLeftOutAndCounted) {
  TWindowFixture f(true);
  const auto kept = f.Dir / "kept.jpg", gone = f.Dir / "gone.jpg", later = f.Dir / "later.jpg";
  MakeImage(kept, "-size 64x48 xc:orange");
  MakeImage(gone, "-size 80x60 xc:navy");
  MakeImage(later, "-size 100x50 xc:lime");
  TfrmMain& w = f.OpenWith({QPath(kept), QPath(gone), QPath(later)});
  ASSERT_EQ(w.Images().rowCount(), 3);
  std::filesystem::remove(gone);
  ASSERT_TRUE(f.RunToEnd());
  const auto pdf = f.OutputFolder() / "20240305140709.pdf";
  ASSERT_TRUE(std::filesystem::exists(pdf));
  // Two pages, one per image that could be read: no blank page for the gone one.
  EXPECT_EQ(PdfInfo(pdf, "Pages"), "2");
  EXPECT_EQ(ListImages(pdf), (std::vector<TListedImage>{{1, 64, 48, "jpeg"}, {2, 100, 50, "jpeg"}}));
  EXPECT_EQ(w.LastReport().FailedImages, 1);
  QMessageBox* box = RunReportBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), "1 image could not be read and was left out.");
  EXPECT_NE(box->detailedText().indexOf(QStringLiteral("gone.jpg")), -1);
  // The box does not hold the window: it is usable at once.
  EXPECT_TRUE(w.isEnabled());
  box->button(QMessageBox::Ok)->click();
  QApplication::processEvents();
  EXPECT_EQ(RunReportBox(), nullptr);

  // Nothing readable at all: no PDF, and the box says so.
  std::filesystem::remove(kept);
  std::filesystem::remove(later);
  w.updateActions();
  ASSERT_TRUE(f.RunToEnd());
  EXPECT_FALSE(std::filesystem::exists(f.OutputFolder() / "20240305140709_1.pdf"));
  box = RunReportBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), "3 images could not be read and were left out. No PDF was written.");
  box->button(QMessageBox::Ok)->click();
}

TEST(RunFailuresTest, ARunWithoutFailuresShowsNoReport) {
  TWindowFixture f(true);
  const auto jpg = f.Dir / "photo.jpg";
  MakeImage(jpg, "-size 64x48 xc:orange");
  TfrmMain& w = f.OpenWith({QPath(jpg)});
  ASSERT_TRUE(f.RunToEnd());
  EXPECT_EQ(w.LastReport().FailedImages, 0);
  EXPECT_EQ(RunReportBox(), nullptr);
}

}  // namespace
}  // namespace folio::test
