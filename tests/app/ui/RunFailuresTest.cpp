// What goes wrong around a run is said, not swallowed: passwords left empty
// or that differ from their repeat, and an image watermark without its
// picture (or whose picture was removed since it was read), stop the run
// before it starts; images that could not be read are counted and named at
// its end, damaged ones placed in part too, with the PDFs that could not be
// written and why, the default folder that took the PDF when the save path
// could not be made, and where the PDFs went when no file browser shows them.
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <cstdlib>
#include <set>

#include "app/ui/ImageList.h"
#include "tests/app/support/RecordingEngine.h"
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

TEST(RunFailuresTest, PasswordsThatWouldNotProtectStopTheRunWithAMessage) {
  const struct {
    const char* Name;
    bool OpenPair;  // else the permission pair
    const char* Text;
    const char* Repeat;
    const char* Message;  // empty: the run goes ahead
  } cases[] = {
      {"open password repeated wrongly", true, "secret", "Secret",
       "The two passwords to open the document are not the same."},
      {"permission password repeated wrongly", false, "secret", "secrets",
       "The two passwords to edit the document are not the same."},
      // An empty password would leave the PDF open to anyone.
      {"open password left empty", true, "", "", "The password to open the document is empty."},
      {"permission password left empty", false, "", "", "The password to edit the document is empty."},
      {"both repeated exactly", true, "secret", "secret", ""},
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
    text->setText(QString::fromLatin1(c.Text));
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
  // The main text names it; the details give its path and why.
  EXPECT_EQ(box->text(), "1 image could not be read and was left out: \"gone.jpg\".");
  EXPECT_NE(box->detailedText().indexOf(QPath(gone) + QStringLiteral(": ")), -1);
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
  EXPECT_EQ(box->text(),
            "3 images could not be read and were left out: \"kept.jpg\", \"gone.jpg\" and \"later.jpg\". No PDF was "
            "written.");
  box->button(QMessageBox::Ok)->click();
}

// A file that cannot be read at the end of the list makes no page: neither
// the last of one image a page, nor the one after a full page of four.
TEST(RunFailuresTest, AFileGoneAtTheEndMakesNoEmptyPage) {
  const struct {
    const char* Name;
    int Grid;  // rows and columns
    int Kept;
  } cases[] = {{"one a page", 1, 1}, {"after a full page of four", 2, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TWindowFixture f(true);
    QStringList files;
    for (int i = 0; i < c.Kept; ++i) {
      const auto kept = f.Dir / Cat("kept", std::to_string(i), ".jpg");
      MakeImage(kept, "-size 64x48 xc:orange");
      files.append(QPath(kept));
    }
    const auto gone = f.Dir / "gone.jpg";
    MakeImage(gone, "-size 80x60 xc:navy");
    files.append(QPath(gone));
    TfrmMain& w = f.OpenWith(files);
    w.ItemRowcount->setValue(c.Grid);
    w.ItemColumncount->setValue(c.Grid);
    ASSERT_EQ(w.Images().rowCount(), c.Kept + 1);
    std::filesystem::remove(gone);
    ASSERT_TRUE(f.RunToEnd());
    const auto pdf = f.OutputFolder() / "20240305140709.pdf";
    EXPECT_EQ(PdfInfo(pdf, "Pages"), "1");
    EXPECT_EQ(ListImages(pdf).size(), static_cast<size_t>(c.Kept));
    QMessageBox* box = RunReportBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "1 image could not be read and was left out: \"gone.jpg\".");
    box->button(QMessageBox::Ok)->click();
  }
}

// A JPEG cut short keeps its page as the reader draws it (the rows it could
// not read filled in), and the box names it with the reader's warning. JPEGs
// the reader only remarks on (bytes before a marker, as cameras write them,
// an unknown JFIF revision) are whole: no box for them, and they are not
// named beside the damaged one.
TEST(RunFailuresTest, ADamagedPictureIsPlacedAndNamedWithTheReadersWarning) {
  TWindowFixture f(true);
  const auto whole = f.Dir / "whole.jpg", cut = f.Dir / "cut.jpg", kept = f.Dir / "kept.jpg";
  const auto junk = f.Dir / "junk.jpg", newer = f.Dir / "newer.jpg";
  MakeImage(whole, "-size 300x200 gradient:red-blue -quality 92");
  MakeImage(kept, "-size 64x48 xc:orange");
  const std::string bytes = ReadFileBytes(whole);
  WriteFileBytes(cut, bytes.substr(0, bytes.size() / 2));
  const size_t scan = bytes.find("\xFF\xDA");
  ASSERT_NE(scan, std::string::npos);
  WriteFileBytes(junk, bytes.substr(0, scan) + "abc" + bytes.substr(scan));
  std::string newerBytes = bytes;
  ASSERT_EQ(newerBytes.compare(6, 5, std::string("JFIF\0", 5)), 0);
  newerBytes[11] = 3;  // the major revision
  WriteFileBytes(newer, newerBytes);

  TfrmMain& w = f.OpenWith({QPath(junk), QPath(newer)});
  ASSERT_TRUE(f.RunToEnd());
  const auto first = f.OutputFolder() / "20240305140709.pdf";
  ASSERT_TRUE(std::filesystem::exists(first));
  EXPECT_EQ(ListImages(first), (std::vector<TListedImage>{{1, 300, 200, "jpeg"}, {2, 300, 200, "jpeg"}}));
  EXPECT_TRUE(w.LastReport().DamagedImages.empty());
  EXPECT_EQ(RunReportBox(), nullptr);

  f.Chosen = {QPath(cut), QPath(kept)};
  w.actAddImages->trigger();
  ASSERT_EQ(w.Images().rowCount(), 4);
  ASSERT_TRUE(f.RunToEnd());
  const auto pdf = f.OutputFolder() / "20240305140709_1.pdf";
  ASSERT_TRUE(std::filesystem::exists(pdf));
  EXPECT_EQ(ListImages(pdf),
            (std::vector<TListedImage>{
                {1, 300, 200, "jpeg"}, {2, 300, 200, "jpeg"}, {3, 300, 200, "jpeg"}, {4, 64, 48, "jpeg"}}));
  QMessageBox* box = RunReportBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(),
            "1 image is damaged and was placed as far as it could be read: \"cut.jpg\" (Corrupt JPEG data: premature "
            "end of data segment).");
  EXPECT_EQ(box->detailedText(), QPath(cut) + QStringLiteral(": Corrupt JPEG data: premature end of data segment "
                                                             "(placed as far as it could be read)\n"));
  box->button(QMessageBox::Ok)->click();
}

// An image watermark whose picture is missing is said at start and on
// Create PDF, naming the file, and nothing is made without it; once the
// picture is there, Create PDF draws it and the status bar is quiet.
// Pictures that claim more than the run's memory holds (12 MiB here): the
// list shows their sizes from their headers, the JPEG's thumbnail from an
// eighth of it; the run places the JPEG decoded at an eighth, named as
// damaged for the data it lacks, and leaves out the colour PNG, named with
// its size, beside a sound photo.
TEST(RunFailuresTest, PicturesLargerThanTheRunsMemoryAreReducedOrLeftOutAndNamed) {
  ASSERT_TRUE(HaveTool("ppmmake") && HaveTool("pnmtopng")) << "netpbm is needed";
  TWindowFixture f(true);
  f.RunMemoryBudget = int64_t{12} << 20;
  const auto sound = f.Dir / "sound.jpg", claim = f.Dir / "claim.jpg", flat = f.Dir / "flat.png";
  MakeImage(sound, "-size 640x480 plasma:fractal -quality 90");
  WriteFileBytes(claim, WithJpegFrameSize(ReadFileBytes(sound), 8000, 8000));
  ASSERT_EQ(RunCommand("ppmmake rgb:10/20/30 6000 6000 | pnmtopng > " + ShellQuote(flat.string())).ExitCode, 0);
  TfrmMain& w = f.OpenWith({QPath(claim), QPath(flat), QPath(sound)});
  folio::app::ImageListModel& list = w.Images();
  ASSERT_EQ(list.rowCount(), 3);
  list.WaitForThumbnails();
  QCoreApplication::sendPostedEvents();
  const auto size = [&](int Row) {
    return list.index(Row, folio::app::ImageListModel::colImageSize).data().toString().toStdString();
  };
  EXPECT_EQ(size(0), "Image size: 8000x8000");
  EXPECT_EQ(size(1), "Image size: 6000x6000");
  EXPECT_FALSE(list.index(0, 0).data(folio::app::ImageListModel::ThumbnailRole).value<QImage>().isNull());

  ASSERT_TRUE(f.RunToEnd());
  const auto pdf = f.OutputFolder() / "20240305140709.pdf";
  ASSERT_TRUE(std::filesystem::exists(pdf));
  EXPECT_EQ(ListImages(pdf), (std::vector<TListedImage>{{1, 793, 793, "jpeg"}, {2, 640, 480, "jpeg"}}));
  QMessageBox* box = RunReportBox();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->text().startsWith(
      "1 image is damaged and was placed as far as it could be read: \"claim.jpg\" (Corrupt JPEG data: premature end "
      "of data segment). 1 image is too large to decode within the 12 MB this run may hold and was left out: "
      "\"flat.png\" (6000 x 6000 pixels, "))
      << box->text().toStdString();
  EXPECT_NE(box->detailedText().indexOf(QPath(flat) + QStringLiteral(": 6000 x 6000 pixels, ")), -1);
  box->button(QMessageBox::Ok)->click();
}

TEST(RunFailuresTest, AWatermarkPictureThatIsMissingStopsTheRunAndIsNamed) {
  TWindowFixture f(false);
  std::string profile = ReadFileBytes(SourceDir() / "resources/default.xml");
  const auto replace = [&](const std::string& From, const std::string& To) {
    const size_t at = profile.find(From);
    ASSERT_NE(at, std::string::npos) << From;
    profile.replace(at, From.size(), To);
  };
  replace("<AddWatermarks>false</AddWatermarks>", "<AddWatermarks>true</AddWatermarks>");
  replace("<WatermarksMode>-1</WatermarksMode>", "<WatermarksMode>1</WatermarksMode>");
  // Read from the home folder, as a leading "~" says.
  replace("<ImageWatermarksPath/>", "<ImageWatermarksPath>~/marks/logo.png</ImageWatermarksPath>");
  WriteFileBytes(f.Dir / "program/default.xml", profile);
  const auto logo = f.Dir / "home/marks/logo.png", jpg = f.Dir / "photo.jpg";
  MakeImage(jpg, "-size 64x48 xc:orange");
  const std::string said = Cat("The watermark picture \"", logo.string(),
                               "\" cannot be read: No such file or directory. Create PDF can make no PDF until the "
                               "watermark has its picture.");
  TBoxAnswerer atStart(QStringLiteral("ErrorBox"), QMessageBox::Ok);
  TfrmMain& w = f.OpenWith({QPath(jpg)});
  EXPECT_EQ(atStart.Answered, 1);
  EXPECT_EQ(atStart.Text.toStdString(), said);
  EXPECT_EQ(w.lblStatus->text().toStdString(), said);
  ASSERT_TRUE(w.actCreatePDF->isEnabled());
  TBoxAnswerer atCreate(QStringLiteral("ErrorBox"), QMessageBox::Ok);
  w.actCreatePDF->trigger();
  EXPECT_EQ(atCreate.Answered, 1);
  EXPECT_EQ(atCreate.Text.toStdString(), said);
  EXPECT_FALSE(w.Running());
  EXPECT_FALSE(std::filesystem::exists(f.OutputFolder()));

  // The picture put in place: the next Create PDF draws it.
  std::filesystem::create_directories(logo.parent_path());
  MakeImage(logo, "-size 40x30 xc:purple");
  w.updateActions();
  TBoxAnswerer none(QStringLiteral("ErrorBox"), QMessageBox::Ok);
  ASSERT_TRUE(f.RunToEnd());
  EXPECT_EQ(none.Answered, 0);
  EXPECT_FALSE(w.statusBar()->isVisible());
  const auto pdf = f.OutputFolder() / "20240305140709.pdf";
  EXPECT_EQ(ListImages(pdf), (std::vector<TListedImage>{{1, 64, 48, "jpeg"}, {1, 40, 30, "jpeg"}}));
}

// A watermark picture read once is read again when its file changed since
// (replaced by another picture, or removed): the next run draws the new one,
// or says the picture is missing, as it does at start, and makes nothing.
TEST(RunFailuresTest, AWatermarkPictureChangedSinceItWasReadIsReadAgain) {
  TWindowFixture f(false);
  std::string profile = ReadFileBytes(SourceDir() / "resources/default.xml");
  const auto logo = f.Dir / "home/logo.png", jpg = f.Dir / "photo.jpg";
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{"<AddWatermarks>false</AddWatermarks>",
                                            "<AddWatermarks>true</AddWatermarks>"},
        {"<WatermarksMode>-1</WatermarksMode>", "<WatermarksMode>1</WatermarksMode>"},
        {"<ImageWatermarksPath/>", "<ImageWatermarksPath>" + logo.string() + "</ImageWatermarksPath>"}}) {
    const size_t at = profile.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    profile.replace(at, from.size(), to);
  }
  WriteFileBytes(f.Dir / "program/default.xml", profile);
  MakeImage(logo, "-size 40x30 xc:purple");
  MakeImage(jpg, "-size 64x48 xc:orange");
  TfrmMain& w = f.OpenWith({QPath(jpg)});
  ASSERT_TRUE(f.RunToEnd());
  const auto pdf = f.OutputFolder() / "20240305140709.pdf", second = f.OutputFolder() / "20240305140709_1.pdf";
  EXPECT_EQ(ListImages(pdf), (std::vector<TListedImage>{{1, 64, 48, "jpeg"}, {1, 40, 30, "jpeg"}}));
  // Another logo under the same name.
  MakeImage(logo, "-size 50x20 xc:green");
  ASSERT_TRUE(f.RunToEnd());
  EXPECT_EQ(ListImages(second), (std::vector<TListedImage>{{1, 64, 48, "jpeg"}, {1, 50, 20, "jpeg"}}));
  // The logo removed.
  std::filesystem::remove(logo);
  TBoxAnswerer atCreate(QStringLiteral("ErrorBox"), QMessageBox::Ok);
  w.actCreatePDF->trigger();
  EXPECT_EQ(atCreate.Answered, 1);
  const std::string said = Cat("The watermark picture \"", logo.string(),
                               "\" cannot be read: No such file or directory. Create PDF can make no PDF until the "
                               "watermark has its picture.");
  EXPECT_EQ(atCreate.Text.toStdString(), said);
  EXPECT_EQ(w.lblStatus->text().toStdString(), said);
  EXPECT_FALSE(w.Running());
  EXPECT_EQ(FolderNames(f.OutputFolder()), (std::set<std::string>{pdf.filename(), second.filename()}));
}

// Where no file browser shows the output folder (xdg-open fails, as it does
// with 3 where no program opens folders), the status bar says where the PDF
// went, or how many PDFs and where; where one shows it, the bar says nothing.
TEST(RunFailuresTest, WhereNoFileBrowserShowsTheFolderTheStatusBarSaysWhereThePdfsWent) {
  TTempDir stubs;
  const auto log = stubs / "opened.txt";
  const char* systemPath = std::getenv("PATH");
  const TEnvironmentGuard path("PATH",
                               (stubs.Path().string() + ":" + (systemPath ? systemPath : "/usr/bin:/bin")).c_str());
  const struct {
    const char* Name;
    int Exit;  // of xdg-open
    bool PerImage;
    const char* Said;  // after the output folder; nullptr: nothing
  } cases[] = {
      {"one PDF", 3, false, "/20240305140709.pdf\"; no file browser showed its folder."},
      {"a PDF per image", 3, true, "/\"; no file browser showed it."},
      {"a file browser", 0, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFileBytes(stubs / "xdg-open", Cat("#!/bin/sh\necho \"$1\" >> ", ShellQuote(log.string()), "\nexit ",
                                           std::to_string(c.Exit), "\n"));
    std::filesystem::permissions(stubs / "xdg-open", std::filesystem::perms::owner_all);
    std::filesystem::remove(log);
    TWindowFixture f(true);
    const auto jpg = f.Dir / "photo.jpg", png = f.Dir / "photo.png";
    MakeImage(jpg, "-size 64x48 xc:orange");
    MakeImage(png, "-size 64x48 xc:teal");
    // The window's own opener.
    auto services = f.Services();
    services.App.OpenFolder = nullptr;
    f.Window = std::make_unique<TfrmMain>(services);
    TfrmMain& w = *f.Window;
    w.show();
    f.Chosen = {QPath(jpg), QPath(png)};
    w.actAddImages->trigger();
    if (c.PerImage) w.rdMultiPDF->setChecked(true);
    w.updateActions();
    ASSERT_TRUE(f.RunToEnd());
    ASSERT_EQ(w.LastReport().WrittenFiles.size(), c.PerImage ? 2u : 1u);
    // Until the window has seen xdg-open end.
    WaitUntil([&] { return w.findChild<QTimer*>(QStringLiteral("OpenFolderWatch")) == nullptr; });
    EXPECT_EQ(ReadFileBytes(log), f.OutputFolder().string() + "/\n");
    if (!c.Said) {
      EXPECT_FALSE(w.statusBar()->isVisible()) << w.lblStatus->text().toStdString();
      continue;
    }
    EXPECT_TRUE(w.statusBar()->isVisible());
    EXPECT_EQ(w.lblStatus->text().toStdString(),
              Cat(c.PerImage ? "The 2 PDFs were written to the folder \"" : "The PDF was written to \"",
                  f.OutputFolder().string(), c.Said));
  }
}

// A save path written "~/PDFs" (in a profile, or typed) is the home
// folder's PDFs, and a relative one is read from the home folder too, never
// from the folder the program was started in; the box says where the PDF went.
TEST(RunFailuresTest, ASavePathReadFromTheHomeFolderIsSaidWithWhereThePdfWent) {
  const struct {
    const char* SavePath;
    const char* Folder;  // under the home folder
  } cases[] = {{"~/PDFs", "PDFs"}, {"Scans/PDFs", "Scans/PDFs"}, {"~", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.SavePath);
    TWindowFixture f(true);
    const auto jpg = f.Dir / "photo.jpg";
    MakeImage(jpg, "-size 64x48 xc:orange");
    TfrmMain& w = f.OpenWith({QPath(jpg)});
    w.edtSavePath->setText(QString::fromUtf8(c.SavePath));
    w.updateActions();
    ASSERT_TRUE(f.RunToEnd());
    const std::filesystem::path folder = *c.Folder ? f.Dir / "home" / c.Folder : f.Dir / "home";
    const auto pdf = folder / "20240305140709.pdf";
    ASSERT_TRUE(std::filesystem::exists(pdf));
    ExpectQpdfCheck(pdf);
    // Nothing where the tests run, nor a folder named "~".
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "~"));
    EXPECT_FALSE(std::filesystem::exists(f.OutputFolder()));
    QMessageBox* box = RunReportBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text().toStdString(), Cat("The save path \"", c.SavePath, "\" is read as \"", folder.string(),
                                             "\": the PDF was written to \"", pdf.string(), "\"."));
    // The PDF went where the path says: news, no warning.
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    box->button(QMessageBox::Ok)->click();
    // The folder shown is the one that holds the PDF; the edit keeps what was written.
    EXPECT_EQ(f.OpenedFolders, std::vector<std::u16string>{Wide(folder)});
    EXPECT_EQ(w.edtSavePath->text().toStdString(), c.SavePath);
  }
}

// Users' files are never written over, whatever the existing-file mode (the
// shipped profile's overwrites): a save path naming one of the listed images,
// or another photo, leaves it as it was; the PDF goes to the default folder,
// the box says why and where, and that folder is the one shown.
TEST(RunFailuresTest, ASavePathNamingAUsersFileKeepsItAndSaysWhereThePdfWent) {
  const struct {
    const char* Name;
    bool PerImage;
    bool Listed;  // the save path names the image being converted
    const char* Why;
  } cases[] = {
      {"a listed image, one PDF", false, true, "names one of the images being converted"},
      {"a listed image, a PDF per image", true, true, "names one of the images being converted"},
      {"another photo", false, false, "names a file that is not a PDF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TWindowFixture f(true);
    const auto photo = f.Dir / "photo.jpg", holiday = f.Dir / "holiday.jpg";
    MakeImage(photo, "-size 64x48 xc:orange");
    MakeImage(holiday, "-size 64x48 xc:teal");
    const std::string photoBytes = ReadFileBytes(photo), holidayBytes = ReadFileBytes(holiday);
    TfrmMain& w = f.OpenWith({QPath(photo)});
    const auto savePath = c.Listed ? photo : holiday;
    w.edtSavePath->setText(QPath(savePath));
    if (c.PerImage) w.rdMultiPDF->setChecked(true);
    w.updateActions();
    ASSERT_TRUE(f.RunToEnd());
    EXPECT_EQ(ReadFileBytes(photo), photoBytes);
    EXPECT_EQ(ReadFileBytes(holiday), holidayBytes);
    const auto pdf = f.OutputFolder() / "20240305140709.pdf";
    ASSERT_TRUE(std::filesystem::exists(pdf));
    ExpectQpdfCheck(pdf);
    QMessageBox* box = RunReportBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text().toStdString(), Cat("The save path \"", savePath.string(), "\" ", c.Why,
                                             ", which is never written over: the PDF was written to the default "
                                             "folder \"",
                                             f.OutputFolder().string(), "/\"."));
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    box->button(QMessageBox::Ok)->click();
    // The folder shown after the run is the one that holds the PDF.
    EXPECT_EQ(f.OpenedFolders, std::vector<std::u16string>{Wide(f.OutputFolder()) + u"/"});
  }
}

namespace {

// A folder that exists but takes no new file, for root too (file modes do
// not stop root): the kernel's own folders.
std::filesystem::path UnwritableFolder() {
  for (const char* folder : {"/sys", "/proc"}) {
    const TRunResult touched = RunCommand(Cat("touch ", folder, "/folioforge-probe.pdf"), true);
    if (std::filesystem::is_directory(folder) && touched.ExitCode != 0) return folder;
  }
  return {};
}

// Why touch could not make the file: the system's words after its last ": ".
std::string TouchRefusal(const std::filesystem::path& File) {
  std::string output = RunCommand("touch " + ShellQuote(File.string()), true).Output;
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output.substr(output.rfind(": ") + 2);
}

}  // namespace

// A save folder that exists but cannot be written: no PDF, and the box says
// so and why, as the system words it.
TEST(RunFailuresTest, AFolderThatCannotBeWrittenIsSaid) {
  const std::filesystem::path folder = UnwritableFolder();
  ASSERT_FALSE(folder.empty()) << "no folder that refuses new files";
  TWindowFixture f(true);
  const auto jpg = f.Dir / "photo.jpg";
  MakeImage(jpg, "-size 64x48 xc:orange");
  TfrmMain& w = f.OpenWith({QPath(jpg)});
  w.edtSavePath->setText(QPath(folder));
  w.updateActions();
  ASSERT_TRUE(f.RunToEnd());
  const auto pdf = folder / "20240305140709.pdf";
  EXPECT_TRUE(w.LastReport().WrittenFiles.empty());
  EXPECT_EQ(w.LastReport().UnwrittenFiles, std::vector<std::u16string>{folio::pdf::UTF8ToWide(pdf.string())});
  QMessageBox* box = RunReportBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text().toStdString(),
            "The PDF \"" + pdf.string() + "\" could not be written: " + TouchRefusal(pdf) + ". No PDF was written.");
  EXPECT_TRUE(w.isEnabled());
  box->button(QMessageBox::Ok)->click();
}

// A save path that cannot be made a folder (a part of it is a file): the PDF
// goes to the default folder, which is made for it, and the box says where.
TEST(RunFailuresTest, ASavePathThatCannotBeMadeSendsThePdfToTheDefaultFolderAndSaysSo) {
  TWindowFixture f(true);
  const auto jpg = f.Dir / "photo.jpg";
  MakeImage(jpg, "-size 64x48 xc:orange");
  WriteFileBytes(f.Dir / "notes.txt", "a file, not a folder");
  const auto savePath = f.Dir / "notes.txt" / "pdfs";
  TfrmMain& w = f.OpenWith({QPath(jpg)});
  w.edtSavePath->setText(QPath(savePath));
  w.updateActions();
  ASSERT_FALSE(std::filesystem::exists(f.OutputFolder()));
  ASSERT_TRUE(f.RunToEnd());
  const auto pdf = f.OutputFolder() / "20240305140709.pdf";
  ASSERT_TRUE(std::filesystem::exists(pdf));
  ExpectQpdfCheck(pdf);
  QMessageBox* box = RunReportBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text().toStdString(), "The save path \"" + savePath.string() +
                                           "\" could not be made as a folder: the PDF was written to the default "
                                           "folder \"" +
                                           f.OutputFolder().string() + "/\".");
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
