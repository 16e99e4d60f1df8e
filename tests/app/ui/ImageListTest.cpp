// The image list: size texts, icon codes, moves and removals in both views.
#include <zlib.h>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QPainter>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStyleOptionViewItem>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "app/ImagePipeline.h"
#include "app/ui/ActionRules.h"
#include "app/ui/ImageList.h"
#include "imaging/io/bitops.h"
#include "imaging/io/fileformats.h"
#include "imaging/io/pixelutils.h"
#include "platform/ByteOrder.h"
#include "tests/app/support/RecordingEngine.h"
#include "tests/app/ui/WindowSupport.h"
#include "tests/support/TestSupport.h"

namespace folio::test {
namespace {

using folio::app::ImageListModel;

TEST(ImageListTest, FormatFileSize) {
  const struct {
    int64_t Bytes;
    const char* Text;
  } cases[] = {
      {0, " bytes"},           {1, "1 bytes"},
      {1024, "1024 bytes"},    {1025, "1 KB"},
      {1536, "1.5 KB"},        {1100, "1.07 KB"},
      {10239, "10 KB"},        {1048576, "1024 KB"},
      {1048577, "1 MB"},       {1572864, "1.5 MB"},
      {1073741824, "1024 MB"}, {1073741825, "1 GB"},
      {3221225472LL, "3 GB"},  {5000000000LL, "4.66 GB"},  // sizes past 4 GB keep all their bits
  };
  for (const auto& c : cases) EXPECT_EQ(folio::app::FormatFileSize(c.Bytes).toStdString(), c.Text) << c.Bytes;
}

TEST(ImageListTest, IconCodesByLowerCaseExtension) {
  const struct {
    const char* Name;
    int Code;
  } cases[] = {{"a.jpg", 0}, {"a.JPG", 0}, {"a.jpeg", 0}, {"a.jpe", 6}, {"a.png", 1}, {"a.Bmp", 2},
               {"a.gif", 3}, {"a.tif", 4}, {"a.TIFF", 4}, {"a.tga", 5}, {"a.pcx", 6}, {"noextension", 6}};
  for (const auto& c : cases) EXPECT_EQ(folio::app::IconCodeOf(QString::fromLatin1(c.Name)), c.Code) << c.Name;
  for (int code = 0; code <= 6; ++code) EXPECT_EQ(folio::app::ListIcon(code).size(), QSize(64, 64));
}

// GetFileInfo fills every field Linux has a fact for: the type's icon name
// (as gio names it), the list's badge, the last write (as touch set it, in
// local time), read-only (no write permission), hidden (a dot name) and
// folder; archive, system and volume stay false. A file that cannot be
// examined gets the present time.
TEST(ImageListTest, FileInfoHoldsTheFactsOfTheFile) {
  REQUIRE_TOOL("gio");
  TTempDir dir;
  const auto photo = dir / "photo.JPG", locked = dir / "locked.png", hidden = dir / ".hidden.png";
  MakeImage(photo, "-size 8x6 xc:red");
  MakeImage(locked, "-size 8x6 xc:green");
  MakeImage(hidden, "-size 8x6 xc:blue");
  for (const auto& file : {photo, locked, hidden}) {
    ASSERT_EQ(RunCommand("touch -m -d '2001-02-03 04:05:06' " + ShellQuote(file.string())).ExitCode, 0);
  }
  std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
  const auto gioIcon = [](const std::filesystem::path& Path) {
    // "  standard::icon: image-jpeg, image-x-generic, ...": the first name.
    const std::string out = RunCommand("gio info -a standard::icon " + ShellQuote(Path.string())).Output;
    const size_t at = out.find("standard::icon: ");
    if (at == std::string::npos) return std::string();
    const size_t from = at + 16;
    return out.substr(from, out.find_first_of(",\n", from) - from);
  };
  const struct {
    std::filesystem::path Path;
    int Image;
    bool ReadOnly, Hidden, Directory;
  } cases[] = {
      {photo, 0, false, false, false},
      {locked, 1, true, false, false},
      {hidden, 1, false, true, false},
      {dir.Path(), 6, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path.string());
    folio::app::TFileInfo info;
    ASSERT_TRUE(folio::app::GetFileInfo(QPath(c.Path), info));
    EXPECT_EQ(info.Icon.toStdString(), gioIcon(c.Path));
    EXPECT_EQ(info.Image, c.Image);
    EXPECT_EQ(info.AttrReadOnly, c.ReadOnly);
    EXPECT_EQ(info.AttrHidden, c.Hidden);
    EXPECT_EQ(info.AttrDirectory, c.Directory);
    EXPECT_FALSE(info.AttrArchive || info.AttrSystem || info.AttrVolume);
    if (c.Directory) continue;
    EXPECT_EQ(info.Size, static_cast<int64_t>(std::filesystem::file_size(c.Path)));
    folio::TDateTimeParts written;
    ASSERT_TRUE(folio::TryDecodeDateTime(info.DateTime, written));
    EXPECT_EQ(
        std::vector<int>({written.Year, written.Month, written.Day, written.Hour, written.Minute, written.Second}),
        std::vector<int>({2001, 2, 3, 4, 5, 6}));
  }
  folio::app::TFileInfo gone;
  const folio::TDateTime before = folio::NowLocal();
  ASSERT_TRUE(folio::app::GetFileInfo(QPath(dir / "gone.jpg"), gone));
  EXPECT_GE(gone.DateTime, before);
  EXPECT_LE(gone.DateTime, folio::NowLocal());
  EXPECT_EQ(gone.Size, 0);
  folio::app::TFileInfo empty;
  EXPECT_FALSE(folio::app::GetFileInfo(QStringLiteral("  "), empty));
}

TEST(ImageListTest, ActionRules) {
  using folio::app::ComputeActionStates;
  using folio::app::TUiState;
  const struct {
    TUiState State;
    bool Add, Remove, Clear, Up, Down, Create, SaveAs;
  } cases[] = {
      // no profile: nothing to add, nothing to create
      {{false, false, false, false, 0, 0, -1}, false, false, false, false, false, false, false},
      {{true, false, true, true, 0, 0, -1}, true, false, false, false, false, false, true},
      // one row selected of three, at each place
      {{true, true, true, true, 3, 1, 0}, true, true, true, false, true, true, true},
      {{true, true, true, false, 3, 1, 1}, true, true, true, true, true, true, false},
      {{true, true, true, true, 3, 1, 2}, true, true, true, true, false, true, true},
      // a single row cannot move
      {{true, true, true, true, 1, 1, 0}, true, true, true, false, false, true, true},
      // two selected: neither move
      {{true, true, true, true, 3, 2, -1}, true, true, true, false, false, true, true},
      // rows but no selection
      {{true, true, true, true, 3, 0, -1}, true, false, true, false, false, true, true},
  };
  for (const auto& c : cases) {
    const folio::app::TActionStates s = ComputeActionStates(c.State);
    EXPECT_EQ(s.AddImages, c.Add);
    EXPECT_EQ(s.Navigator, c.Add);
    EXPECT_EQ(s.Remove, c.Remove);
    EXPECT_EQ(s.Clear, c.Clear);
    EXPECT_EQ(s.MoveUp, c.Up);
    EXPECT_EQ(s.MoveDown, c.Down);
    EXPECT_EQ(s.CreatePDF, c.Create);
    EXPECT_EQ(s.SaveProfileAs, c.SaveAs);
    EXPECT_EQ(s.SaveProfile, c.State.HasProfilePath);
  }
}

// Five small pictures in the list of a window.
struct TFiveRows {
  TFiveRows() {
    for (int i = 0; i < 5; ++i) {
      const auto path = f.Dir / QStringLiteral("p%1.png").arg(i).toStdString();
      // Small pictures written by Qt: the list tests need files, not an oracle.
      QImage picture(10 + i, 20, QImage::Format_RGB32);
      picture.fill(Qt::gray);
      EXPECT_TRUE(picture.save(QPath(path), "PNG"));
      f.Chosen.append(QPath(path));
    }
    f.Open();
    f.Window->actAddImages->trigger();
    f.Window->updateActions();
  }
  QStringList Names() const {
    QStringList names;
    for (const QString& path : f.Window->Images().Paths()) names.append(QFileInfo(path).baseName());
    return names;
  }
  TWindowFixture f;
};

TEST(ImageListTest, RowsShowNameLocationSizesAndIcon) {
  TFiveRows rows;
  ImageListModel& list = rows.f.Window->Images();
  list.WaitForThumbnails();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(list.PendingThumbnails(), 0);
  const auto text = [&](int Column) { return list.index(2, Column).data().toString().toStdString(); };
  EXPECT_EQ(text(ImageListModel::colName), "p2.png");
  EXPECT_EQ(text(ImageListModel::colLocation), "File location:" + (rows.f.Dir / "p2.png").string());
  EXPECT_EQ(text(ImageListModel::colImageSize), "Image size: 12x20");
  EXPECT_EQ(text(ImageListModel::colIconCode), "1");
  const auto size = std::filesystem::file_size(rows.f.Dir / "p2.png");
  EXPECT_EQ(text(ImageListModel::colFileSize), "File size: " + std::to_string(size) + " bytes;");
  EXPECT_FALSE(text(ImageListModel::colTypeName).empty());
  EXPECT_FALSE(list.index(2, 0).data(ImageListModel::ThumbnailRole).value<QImage>().isNull());
}

// A JPEG whose header claims 65500 x 65500 (the data of a 200 x 150 photo)
// is listed with that size and a thumbnail decoded at an eighth of it, while
// no allocation of more than 256 MiB can be had (and no temporary file): the
// whole picture would take 12.9 GB.
TEST(ImageListTest, ASlidePlacesItsTextsAtTheirOwnRectanglesCutAtItsEdge) {
  using folio::app::SlideDelegate;
  const struct {
    QRect Slide;
    QRect Name, Location, FileSize, ImageSize;
  } cases[] = {
      // Wide enough for every text: the places and sizes of the slide.
      {{10, 160, 700, 80}, {122, 166, 543, 21}, {122, 188, 544, 19}, {122, 208, 104, 24}, {226, 208, 248, 24}},
      // Narrower: the name and the location end 4 pixels before its edge.
      {{0, 0, 500, 80}, {112, 6, 384, 21}, {112, 28, 384, 19}, {112, 48, 104, 24}, {216, 48, 248, 24}},
  };
  for (const auto& c : cases) {
    const SlideDelegate::TLayout layout = SlideDelegate::Layout(c.Slide);
    EXPECT_EQ(layout.IconBox, QRect(c.Slide.left() + 2, c.Slide.top() + 2, 88, 76));
    EXPECT_EQ(layout.Name, c.Name);
    EXPECT_EQ(layout.Location, c.Location);
    EXPECT_EQ(layout.FileSize, c.FileSize);
    EXPECT_EQ(layout.ImageSize, c.ImageSize);
  }
}

// A file size text wider than its 104 pixels is elided within them, and
// the image size still starts at 216: no text runs over the other.
TEST(ImageListTest, ASlideElidesAWideFileSizeAndKeepsTheImageSizeInItsPlace) {
  using folio::app::SlideDelegate;
  const QRect slide(0, 0, 650, SlideDelegate::kSlideHeight);
  const QString fileSize = QStringLiteral("File size: 1,023.99 GB; measured twice over, and more;");
  const auto paint = [&](const QString& ImageSize) {
    QStandardItemModel model(1, ImageListModel::ColumnCount);
    model.setData(model.index(0, ImageListModel::colFileSize), fileSize);
    model.setData(model.index(0, ImageListModel::colImageSize), ImageSize);
    QImage image(slide.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = slide;
    option.font = QApplication::font();
    SlideDelegate().paint(&painter, option, model.index(0, 0));
    painter.end();
    return image;
  };
  const QImage alone = paint(QString());
  const QImage beside = paint(QStringLiteral("Image size: 4000x3000"));
  int fileSizeInk = 0, fileSizeRight = -1, imageSizeLeft = slide.width();
  for (int y = 48; y < 72; ++y)
    for (int x = 100; x < slide.width(); ++x) {
      if (alone.pixel(x, y) != 0xFFFFFFFFu) {
        ++fileSizeInk;
        fileSizeRight = std::max(fileSizeRight, x);
      }
      if (beside.pixel(x, y) != alone.pixel(x, y)) imageSizeLeft = std::min(imageSizeLeft, x);
    }
  EXPECT_GT(fileSizeInk, 50);
  EXPECT_LT(fileSizeRight, 216);
  EXPECT_GE(imageSizeLeft, 216);
  EXPECT_LT(imageSizeLeft, 216 + 6);
}

TEST(ImageListTest, AHugeJpegIsShownFromAnEighthOfItsSize) {
  TWindowFixture f(true);
  const auto photo = f.Dir / "photo.jpg", claim = f.Dir / "claim.jpg";
  MakeImage(photo, "-size 200x150 plasma:fractal -quality 80");
  WriteFileBytes(claim, WithJpegFrameSize(ReadFileBytes(photo), 65500, 65500));
  // Set back whatever the outcome.
  struct TRestore {
    const bool Fragments = std::exchange(folio::imaging::AllowFragments, false);
    const bool Files = std::exchange(folio::imaging::AllowFileFallback, false);
    ~TRestore() {
      folio::imaging::AllowFragments = Fragments;
      folio::imaging::AllowFileFallback = Files;
      folio::imaging::SetAllocationCapForTesting(-1);
    }
  } restore;
  folio::imaging::SetAllocationCapForTesting(int64_t{256} << 20);
  f.OpenWith({QPath(claim)});
  ImageListModel& list = f.Window->Images();
  list.WaitForThumbnails();
  folio::imaging::SetAllocationCapForTesting(-1);
  QCoreApplication::sendPostedEvents();
  ASSERT_EQ(list.rowCount(), 1);
  EXPECT_EQ(list.index(0, ImageListModel::colImageSize).data().toString().toStdString(), "Image size: 65500x65500");
  const QImage thumbnail = list.index(0, 0).data(ImageListModel::ThumbnailRole).value<QImage>();
  ASSERT_FALSE(thumbnail.isNull());
  EXPECT_EQ(thumbnail.deviceIndependentSize().toSize(), QSize(96, 96));
}

// A decode of the list stops when asked, through the image layer's abort
// flag, at the reader's progress report where it is asked: asked at the
// first, it reads nothing more; asked at the fifth of the many a picture
// whose header claims 65500 x 65500 makes (an eighth of it: 201 MB), it
// ends there, as failed, where it went on for seconds to make a thumbnail
// no one would see. Never asked, the decode reads its picture.
TEST(ImageListTest, AThumbnailDecodeEndsWhenItIsStopped) {
  TTempDir dir;
  const auto photo = dir / "photo.jpg", claim = dir / "claim.jpg";
  MakeImage(photo, "-size 200x150 plasma:fractal -quality 80");
  WriteFileBytes(claim, WithJpegFrameSize(ReadFileBytes(photo), 65500, 65500));
  const folio::app::TPreview preview = folio::app::PlanPreview(Wide(claim), ImageListModel::kThumbnailSide);
  ASSERT_EQ(preview.Reduction, 8);
  // How often a whole decode is asked.
  int reports = 0;
  folio::imaging::TPxBitmap bitmap;
  ASSERT_TRUE(folio::app::LoadPreview(Wide(claim), preview, bitmap, [&] { return ++reports, false; }));
  ASSERT_GT(reports, 20);
  for (const int stopAt : {1, 5}) {
    SCOPED_TRACE(stopAt);
    int asked = 0;
    folio::imaging::TPxBitmap stopped;
    EXPECT_FALSE(folio::app::LoadPreview(Wide(claim), preview, stopped, [&] { return ++asked >= stopAt; }));
    // The reader's last report, of its end, may ask once more.
    EXPECT_LE(asked, stopAt + 1);
  }
  const folio::app::TPreview small = folio::app::PlanPreview(Wide(photo), ImageListModel::kThumbnailSide);
  ASSERT_TRUE(folio::app::LoadPreview(Wide(photo), small, bitmap, [] { return false; }));
  EXPECT_EQ(bitmap.GetWidth(), folio::app::ReducedSide(200, small.Reduction));
  int width = 0, height = 0;
  EXPECT_FALSE(folio::app::ReadThumbnail(QPath(photo), small, 96, width, height, [] { return false; }).isNull());
  // A thumbnail stopped is none; the header's size stands.
  EXPECT_TRUE(folio::app::ReadThumbnail(QPath(claim), preview, 96, width, height, [] { return true; }).isNull());
  EXPECT_EQ(width, 65500);
  EXPECT_EQ(height, 65500);
}

// Png with Chunks chunks of compressed text after its picture data, each
// inflating to Text bytes: what a reader that keeps text inflates, and the
// image layer passes over.
std::string WithTextAfterPicture(const std::string& Png, int Chunks, size_t Text) {
  const std::string text(Text, 'a');
  const std::string packed = ZlibDeflated(text);
  const auto be32 = [](size_t Value) {
    std::string bytes(4, '\0');
    folio::StoreBE32(bytes.data(), static_cast<uint32_t>(Value));
    return bytes;
  };
  std::string chunks;
  for (int i = 0; i < Chunks; ++i) {
    const std::string body = Cat("zTXtComment", std::to_string(i), std::string(2, '\0'), packed);
    chunks += be32(body.size() - 4) + body +
              be32(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  }
  const size_t end = Png.rfind("IEND") - 4;
  return Png.substr(0, end) + chunks + Png.substr(end);
}

// Every format's thumbnail is read through the image layer, as a run reads
// the picture: it shows what the page will (transparency on white, as
// ImageMagick flattens it), and the row does no more than the run: the text
// a PNG holds after its picture data (24 chunks inflating to 190 MB, which
// a reader that keeps text holds beside a 64 x 64 picture for tens of
// seconds) is passed over, as the run passes it.
TEST(ImageListTest, ThumbnailsAreReadAsTheRunReadsThePicture) {
  REQUIRE_TOOL("convert");
  REQUIRE_TOOL("compare");
  TTempDir dir;
  const std::string picture = "-size 300x200 gradient:red-blue -fill lime -draw 'rectangle 0,0 60,40'";
  // ImageMagick keeps the text too: its picture is drawn from the file without.
  const auto text = dir / "text.png", textless = dir / "textless.png";
  MakeImage(textless, "-size 64x64 gradient:red-blue");
  WriteFileBytes(text, WithTextAfterPicture(ReadFileBytes(textless), 24, 7900000));
  const struct {
    const char* Name;
    std::string Options;          // empty: made above
    double Tolerance;             // of the root-mean-square error, 0 to 1
    const char* Drawn = nullptr;  // the file ImageMagick draws it from, when another
  } cases[] = {
      {"photo.png", picture, 0.04},
      {"half.png", picture + " -alpha set -channel A -evaluate set 50% +channel", 0.04},
      {"photo.bmp", picture, 0.04},
      {"photo.gif", picture, 0.04},
      {"photo.ppm", picture, 0.04},
      {"photo.pgm", picture + " -colorspace gray", 0.04},
      // A sharp edge between black and white: resamplers differ along it.
      {"photo.pbm", picture + " -threshold 50%", 0.1},
      {"icon.ico", picture + " -resize 64x64", 0.04},
      {"text.png", "", 0.04, "textless.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto path = dir / c.Name;
    if (!c.Options.empty()) MakeImage(path, c.Options);
    const folio::app::TPreview preview = folio::app::PlanPreview(Wide(path), ImageListModel::kThumbnailSide);
    int width = 0, height = 0;
    const QImage thumbnail =
        folio::app::ReadThumbnail(QPath(path), preview, ImageListModel::kThumbnailSide, width, height);
    ASSERT_FALSE(thumbnail.isNull());
    EXPECT_TRUE(thumbnail.textKeys().isEmpty()) << thumbnail.textKeys().join(u',').toStdString();
    const auto shown = dir / (std::string(c.Name) + ".shown.png"), expected = dir / (std::string(c.Name) + ".png");
    ASSERT_TRUE(thumbnail.save(QPath(shown), "PNG"));
    const auto drawn = c.Drawn ? dir / c.Drawn : path;
    MakeImage(expected, ShellQuote(drawn.string() + "[0]") + " -background white -flatten -resize '96x96>'");
    EXPECT_LT(PictureRMSE(shown, expected), c.Tolerance);
  }
}

// A row shows the size its file's header gives at once, not once its
// thumbnail (which the list does not paint) is read; and closing the window
// ends the reads: the list stops reading, its reads end (each decode at its
// reader's next progress report, AThumbnailDecodeEndsWhenItIsStopped) and
// nothing they made is shown.
TEST(ImageListTest, ARowShowsItsSizeAtOnceAndClosingTheWindowEndsItsRead) {
  TWindowFixture f(true);
  const auto photo = f.Dir / "photo.jpg", claim = f.Dir / "claim.jpg";
  MakeImage(photo, "-size 200x150 plasma:fractal -quality 80");
  WriteFileBytes(claim, WithJpegFrameSize(ReadFileBytes(photo), 65500, 65500));
  f.OpenWith({QPath(claim)});
  ImageListModel& list = f.Window->Images();
  ASSERT_EQ(list.rowCount(), 1);
  EXPECT_EQ(list.PendingThumbnails(), 1);
  EXPECT_EQ(list.index(0, ImageListModel::colImageSize).data().toString().toStdString(), "Image size: 65500x65500");
  f.Window->close();
  EXPECT_TRUE(list.ReadingStopped());
  list.WaitForThumbnails();
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(list.index(0, 0).data(ImageListModel::ThumbnailRole).value<QImage>().isNull());
  EXPECT_EQ(list.index(0, ImageListModel::colImageSize).data().toString().toStdString(), "Image size: 65500x65500");
}

TEST(ImageListTest, MovesAtTheEdgesInBothViews) {
  TFiveRows rows;
  folio::app::TfrmMain& w = *rows.f.Window;
  for (const bool thumbs : {false, true}) {
    if (thumbs) {
      w.actThumbview->trigger();
      EXPECT_TRUE(w.ThumbViewShown());
    }
    // The last row cannot go down, the first cannot go up.
    w.SelectRows({4});
    w.updateActions();
    EXPECT_FALSE(w.actMoveDown->isEnabled());
    EXPECT_TRUE(w.actMoveup->isEnabled());
    w.SelectRows({0});
    w.updateActions();
    EXPECT_FALSE(w.actMoveup->isEnabled());
    w.actMoveDown->trigger();
    w.updateActions();
    EXPECT_EQ(w.SelectedRows(), QList<int>({1}));
    w.actMoveup->trigger();
    EXPECT_EQ(rows.Names(), QStringList({"p0", "p1", "p2", "p3", "p4"}));
    // Two selected rows: neither move is possible.
    w.SelectRows({1, 2});
    w.updateActions();
    EXPECT_FALSE(w.actMoveup->isEnabled());
    EXPECT_FALSE(w.actMoveDown->isEnabled());
  }
  // Both views share one model and one selection.
  EXPECT_EQ(w.imgView->model(), w.gridImages->model());
  EXPECT_EQ(w.imgView->selectionModel(), w.gridImages->selectionModel());
}

TEST(ImageListTest, RemovingTheSecondAndFourthKeepsTheOrder) {
  TFiveRows rows;
  folio::app::TfrmMain& w = *rows.f.Window;
  w.SelectRows({1, 3});
  w.updateActions();
  ASSERT_TRUE(w.actRemove->isEnabled());
  w.actRemove->trigger();
  EXPECT_EQ(rows.Names(), QStringList({"p0", "p2", "p4"}));
  EXPECT_TRUE(w.CanCreatePDF());
  w.SelectRows({0, 1, 2});
  w.actRemove->trigger();
  EXPECT_FALSE(w.CanCreatePDF());
}

TEST(ImageListTest, DraggingRowsMovesThemToTheDropPlace) {
  const struct {
    QList<int> Dragged;
    int DropRow;
    QStringList Order;
  } cases[] = {
      {{0}, 3, {"p1", "p2", "p0", "p3", "p4"}},    {{4}, 0, {"p4", "p0", "p1", "p2", "p3"}},
      {{1, 3}, 5, {"p0", "p2", "p4", "p1", "p3"}}, {{1, 4}, 3, {"p0", "p2", "p1", "p4", "p3"}},
      {{2}, -1, {"p0", "p1", "p3", "p4", "p2"}},  // dropped below the last row
  };
  for (const auto& c : cases) {
    TFiveRows rows;
    ImageListModel& list = rows.f.Window->Images();
    QModelIndexList indexes;
    for (const int row : c.Dragged) indexes.append(list.index(row, 0));
    std::unique_ptr<QMimeData> data(list.mimeData(indexes));
    // The model moves the rows itself; the view must not remove the originals.
    EXPECT_FALSE(list.dropMimeData(data.get(), Qt::MoveAction, c.DropRow, 0, {}));
    EXPECT_EQ(rows.Names(), c.Order);
  }
}

// Files the list does not take are said in the status bar: how many, and
// which and why for the first few; the bar's tip holds that text whole and
// each one's path and reason. An HD Photo is taken under .wdp, and refused
// under .jxr, a name the format table does not give it. A later choice whose
// files are all taken clears the bar.
TEST(ImageListTest, FilesNotAddedAreSaidInTheStatusBar) {
  REQUIRE_TOOL("JxrEncApp");
  TWindowFixture f(true);
  const auto path = [&](const char* Name) { return f.Dir / Name; };
  MakeImage(path("good.jpg"), "-size 32x24 xc:orange");
  WriteFileBytes(path("notes.png"), "not a picture\n");
  MakeImage(path("swapped.png"), "-size 8x8 xc:red");
  std::filesystem::rename(path("swapped.png"), path("swapped.jpg"));
  WriteFileBytes(path("empty.jpg"), "");
  const auto convert = [](const std::string& Arguments) {
    const TRunResult made = RunCommand("convert " + Arguments, true);
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
  };
  convert("-size 8x8 xc:red TIFF64:" + ShellQuote(path("big.tif").string()));
  convert("-size 8x8 xc:red PPM:" + ShellQuote(path("picture.pnm").string()));
  convert("-size 16x12 xc:navy BMP3:" + ShellQuote(path("source.bmp").string()));
  const TRunResult encoded = RunCommand(
      Cat("JxrEncApp -i ", ShellQuote(path("source.bmp").string()), " -o ", ShellQuote(path("photo.jxr").string())),
      true);
  ASSERT_EQ(encoded.ExitCode, 0) << encoded.Output;
  std::filesystem::copy_file(path("photo.jxr"), path("photo.wdp"));
  std::filesystem::create_directory(path("folder.png"));
  const char* chosen[] = {"good.jpg",    "notes.png", "swapped.jpg", "empty.jpg", "big.tif",
                          "picture.pnm", "photo.jxr", "photo.wdp",   "gone.png",  "folder.png"};
  QStringList names;
  for (const char* name : chosen) names.append(QPath(path(name)));

  folio::app::TfrmMain& w = f.Open();
  EXPECT_FALSE(w.statusBar()->isVisible());
  w.AddImageFiles(names);
  ImageListModel& list = w.Images();
  EXPECT_EQ(list.Paths(), (QStringList{QPath(path("good.jpg")), QPath(path("photo.wdp"))}));
  EXPECT_TRUE(w.statusBar()->isVisible());
  EXPECT_EQ(w.lblStatus->text().toStdString(),
            "8 files were not added: \"notes.png\": its content is not an image format Folioforge reads; "
            "\"swapped.jpg\": its content is PNG, not JPG as its name says; \"empty.jpg\": the file is empty; "
            "and 5 more.");
  const std::string why[] = {"its content is not an image format Folioforge reads",
                             "its content is PNG, not JPG as its name says",
                             "the file is empty",
                             "it is a BigTIFF, which Folioforge does not read",
                             "Folioforge reads no files named .pnm",
                             "Folioforge reads no files named .jxr",
                             std::strerror(ENOENT),
                             "it is a folder"};
  const char* refused[] = {"notes.png",   "swapped.jpg", "empty.jpg", "big.tif",
                           "picture.pnm", "photo.jxr",   "gone.png",  "folder.png"};
  std::string tip = w.lblStatus->text().toStdString();
  for (size_t i = 0; i < std::size(refused); ++i) tip += Cat("\n", path(refused[i]).string(), ": ", why[i]);
  EXPECT_EQ(w.lblStatus->toolTip().toStdString(), tip);
  // The .wdp file is read: its row learns the picture's size.
  list.WaitForThumbnails();
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(list.index(1, ImageListModel::colImageSize).data().toString().toStdString(), "Image size: 16x12");

  // One file refused alone; then a choice with nothing refused.
  w.AddImageFiles({QPath(path("empty.jpg"))});
  EXPECT_EQ(w.lblStatus->text().toStdString(), "1 file was not added: \"empty.jpg\": the file is empty.");
  w.AddImageFiles({QPath(path("good.jpg"))});
  EXPECT_FALSE(w.statusBar()->isVisible());
  EXPECT_EQ(list.rowCount(), 3);
}

// The picture dialogs offer the names the image layer reads: no name they
// offer is refused for being that name, and every format's names are
// offered (.pxm among them), while names no format reads (.dng, .pnm, .jxr)
// and formats only written (.pdf, .ps) are not.
TEST(ImageListTest, ThePictureDialogsOfferWhatTheImageLayerReads) {
  const QString filter = folio::app::ImageFileFilter();
  ASSERT_TRUE(filter.startsWith(QStringLiteral("Images ("))) << filter.toStdString();
  ASSERT_TRUE(filter.endsWith(QStringLiteral(");;All files (*)"))) << filter.toStdString();
  std::set<std::string> offered;
  for (const QString& pattern : filter.mid(8, filter.indexOf(')') - 8).split(QLatin1Char(' '))) {
    ASSERT_TRUE(pattern.startsWith(QStringLiteral("*."))) << pattern.toStdString();
    const std::string extension = pattern.mid(2).toStdString();
    offered.insert(extension);
    EXPECT_TRUE(folio::imaging::CanReadFileByExtension(Wide("picture." + extension))) << extension;
  }
  for (const char* extension :
       {"jpg", "jpeg", "jpe", "jif", "png", "bmp", "dib",   "rle", "gif", "tif", "tiff", "fax", "g3n",
        "g3f", "xif",  "pcx", "dcx", "ico", "cur", "tga",   "pxm", "ppm", "pgm", "pbm",  "jp2", "j2k",
        "jpc", "j2c",  "dcm", "dic", "wmf", "emf", "psd",   "wdp", "hdp", "crw", "cr2",  "nef", "raw",
        "pef", "raf",  "orf", "srf", "mrw", "dcr", "dicom", "sr2", "x3f", "bay", "v2"})
    EXPECT_EQ(offered.count(extension), 1u) << extension;
  for (const char* extension : {"dng", "pnm", "jxr", "pdf", "ps", "eps", "txt"})
    EXPECT_EQ(offered.count(extension), 0u);
}

TEST(ImageListTest, LongListsArriveInOrderFromTheBackground) {
  TWindowFixture f(true);
  QStringList names, accepted;
  for (int i = 0; i < 70; ++i) {
    const QString path = QPath(f.Dir / QStringLiteral("n%1.png").arg(i, 2, 10, QChar('0')).toStdString());
    names.append(path);
    if (i % 10 == 3) {
      WriteFileBytes(path.toStdString(), "not a picture\n");  // left out
      continue;
    }
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(path, "PNG"));
    accepted.append(path);
  }
  folio::app::TfrmMain& w = f.Open();
  ImageListModel& list = w.Images();
  QSignalSpy done(&list, &ImageListModel::scanDone);
  w.AddImageFiles(names);
  // The first files are listed at once, the rest follow.
  ASSERT_EQ(ImageListModel::kInlineChecks, 48);
  EXPECT_EQ(list.rowCount(), 43);  // 48 checked at once, of which 3, 13, 23, 33 and 43 are refused
  EXPECT_TRUE(list.Scanning());
  WaitForSignal(done);
  EXPECT_FALSE(list.Scanning());
  EXPECT_EQ(list.Paths(), accepted);
  w.updateActions();
  EXPECT_TRUE(w.actCreatePDF->isEnabled());
  // A list added while another is checked comes after it.
  w.AddImageFiles(names.mid(0, 60));
  w.AddImageFiles({names[0]});
  list.WaitForScans();
  ASSERT_EQ(list.rowCount(), 63 + 54 + 1);
  EXPECT_EQ(list.Paths().back(), names[0]);
}

}  // namespace
}  // namespace folio::test
