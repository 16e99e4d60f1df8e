/*
 * Keeps the rows of the image list as a Qt table model and paints them through two delegates. File
 * names are checked and their headers read first, partly at once and partly on a scanner thread;
 * the accepted ones become rows, and a pool of readers then decodes their thumbnails. Workers do
 * not touch the rows: they post results back as queued calls, so FRows changes on the model's own
 * thread. A thumbnail finds its row by ID, because rows may move or go while it is read.
 * FStopReading cuts both kinds of work short when the model closes.
 */
#include "app/ui/ImageList.h"
#include "app/ui/Pictures.h"

#include <QApplication>
#include <QDataStream>
#include <QFileInfo>
#include <QLocale>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <string>

#include "app/AppServices.h"
#include "app/ConversionSettings.h"
#include "app/ImagePipeline.h"
#include "app/PageComposition.h"
#include "imaging/io/fileformats.h"
#include "imaging/io/pixelutils.h"
#include "platform/Files.h"

namespace folio::app {
namespace {

// The payload is a list of row numbers, written by mimeData and read by dropMimeData.
constexpr char kRowsMime[] = "application/x-folioforge-rows";

// "#.##" of a non-negative value: rounded half away from zero to two
// decimals, no trailing zeros, no digit before the separator for 0.
QString FormatTwoDecimals(double Value) {
  // Adding 0.5 and taking the floor rounds correctly only because the value is not negative. For
  // 1.5 this gives 150 hundredths, so whole is 1, fraction is 50 and the text "1.5".
  const auto hundredths = static_cast<int64_t>(std::floor(Value * 100 + 0.5));
  const int64_t whole = hundredths / 100;
  int fraction = static_cast<int>(hundredths % 100);
  QString text = whole > 0 ? QString::number(whole) : QString();
  if (fraction != 0) {
    // The padding to two digits keeps 1.05 apart from 1.5: a fraction of 5 becomes "05", while 50
    // loses its zero and becomes "5".
    QString digits = QStringLiteral("%1").arg(fraction, 2, 10, QLatin1Char('0'));
    while (digits.endsWith(QLatin1Char('0'))) digits.chop(1);
    text += QLocale::system().decimalPoint() + digits;
  }
  return text;
}

}  // namespace

// The limits belong to the smaller unit: 1024 gives "1024 bytes" and 1048576 gives "1024 KB",
// while 1536 gives "1.5 KB".
QString FormatFileSize(int64_t Bytes) {
  const double n = static_cast<double>(Bytes);
  if (Bytes > 1073741824) return FormatTwoDecimals(n / 1073741824) + QStringLiteral(" GB");
  if (Bytes > 1048576) return FormatTwoDecimals(n / 1048576) + QStringLiteral(" MB");
  if (Bytes <= 1024) return FormatTwoDecimals(n) + QStringLiteral(" bytes");
  return FormatTwoDecimals(n / 1024) + QStringLiteral(" KB");
}

// The codes are positions in ListIcon's table of names, so both must change together. 6 stands for
// any other extension, or none.
int IconCodeOf(const QString& Path) {
  const QString extension = QFileInfo(Path).suffix().toLower();
  if (extension == u"jpg" || extension == u"jpeg") return 0;
  if (extension == u"png") return 1;
  if (extension == u"bmp") return 2;
  if (extension == u"gif") return 3;
  if (extension == u"tif" || extension == u"tiff") return 4;
  if (extension == u"tga") return 5;
  return 6;
}

// Loads each icon at its first use and keeps it. The cache has no lock, so calls must stay on one
// thread, as those from data() and the delegates do when the view paints. Codes out of range are
// clamped: a negative one gives the first icon, a large one the last.
QImage ListIcon(int IconCode) {
  InitWindowPictures();
  static const std::array<QString, 7> names = {
      QStringLiteral(":/pictures/icon-jpg.png"),  QStringLiteral(":/pictures/icon-png.png"),
      QStringLiteral(":/pictures/icon-bmp.png"),  QStringLiteral(":/pictures/icon-gif.png"),
      QStringLiteral(":/pictures/icon-tif.png"),  QStringLiteral(":/pictures/icon-tga.png"),
      QStringLiteral(":/pictures/icon-other.png")};
  static std::array<QImage, 7> icons;
  const int code = std::clamp(IconCode, 0, 6);
  if (icons[static_cast<size_t>(code)].isNull()) icons[static_cast<size_t>(code)] = QImage(names[code]);
  return icons[static_cast<size_t>(code)];
}

// Fails only for a blank path. When no facts can be read, Info is still filled, with size 0, the
// present time and clear attributes. It also runs on the scanner thread, which the shared
// QMimeDatabase allows, its functions being thread-safe.
bool GetFileInfo(const QString& Path, TFileInfo& Info) {
  if (Path.trimmed().isEmpty()) return false;
  static const QMimeDatabase mimes;
  const auto facts = folio::WideFileFacts(Path.toStdU16String());
  // The type by the name, as the file manager shows it; a folder is a folder.
  const QMimeType type = facts && facts->Directory ? mimes.mimeTypeForName(QStringLiteral("inode/directory"))
                                                   : mimes.mimeTypeForFile(Path, QMimeDatabase::MatchExtension);
  Info.Icon = type.iconName();
  Info.Image = IconCodeOf(Path);
  Info.DisplayName = QFileInfo(Path).fileName();
  Info.TypeName = type.comment();
  Info.Size = facts ? facts->Size : 0;  // 64 bits: files of 2 GB and more keep their size
  Info.SizeDescription = FormatFileSize(Info.Size);
  Info.DateTime = facts ? facts->ModifiedLocal : folio::NowLocal();
  Info.AttrReadOnly = facts && facts->ReadOnly;
  Info.AttrHidden = facts && facts->Hidden;
  Info.AttrDirectory = facts && facts->Directory;
  return true;
}

// Side of a thumbnail in device pixels: a ratio of 2 doubles kThumbnailSide. Without an
// application object the ratio counts as 1, and a fraction of a pixel is cut off.
int ThumbnailPixels() {
  const qreal ratio = std::max<qreal>(1, qApp ? qApp->devicePixelRatio() : 1);
  return static_cast<int>(ImageListModel::kThumbnailSide * ratio);
}

QImage ReadThumbnail(const QString& Path, const TPreview& Preview, int Side, int& Width, int& Height,
                     const TStopAsked& Stop) {
  // -1 means the size is not known; data() then shows the caption without numbers.
  Width = Height = -1;
  // The header tells the size, and whether the picture may be decoded at
  // all. A large one is never decoded whole: a JPEG at a fraction of its
  // size, any other not (the list shows its icon).
  const std::u16string path = Path.toStdU16String();
  if (Preview.Width > 0 && Preview.Height > 0) {
    Width = static_cast<int>(std::min<int64_t>(Preview.Width, INT_MAX));
    Height = static_cast<int>(std::min<int64_t>(Preview.Height, INT_MAX));
  }
  const auto stopped = [&Stop] { return Stop && Stop(); };
  // The size is already set at this point, so a picture that is not decoded still reports its
  // dimensions.
  if (Preview.Reduction == 0 || stopped()) return {};
  // Every format through the image layer, as a run reads it: under the
  // list's allowance and the work its size and data call for, and drawn as
  // its page will show it (transparency on white).
  std::string jpeg;
  if (!ReadPreviewJpeg(path, Preview, Side, jpeg, Stop) || stopped()) return {};
  // Data that cannot be decoded gives a null image, which the list replaces by the icon.
  return QImage::fromData(reinterpret_cast<const uchar*>(jpeg.data()), static_cast<int>(jpeg.size()), "JPEG");
}

// ---------------------------------------------------------------- the model

ImageListModel::ImageListModel(QObject* Parent) : QAbstractTableModel(Parent) {
  InitWindowPictures();
  // One core stays with the window.
  FReaders.setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
}

// Results already posted to the model need no wait, since Qt discards the events still pending for
// an object when it is destroyed.
ImageListModel::~ImageListModel() {
  // The reads in progress end at their decodes' next progress report; the
  // pools' threads use the model until then.
  StopReading();
  FScanner.waitForDone();
  FReaders.waitForDone();
}

// The flag goes up before the queues are cleared, so a job that starts in between sees it and
// returns. Dropped jobs never lower FScanning or FPending, so after a stop these counters no
// longer tell when work is done.
void ImageListModel::StopReading() {
  FStopReading = true;
  FScanner.clear();
  FReaders.clear();
}

// Runs on the model's thread and on the scanner's, so it may read only FStopReading from the model
// and must leave the rows alone. After a stop it returns what it has so far.
ImageListModel::TCheckedFiles ImageListModel::CheckFiles(const QStringList& Names, int Side) const {
  TCheckedFiles files;
  for (const QString& name : Names) {
    if (FStopReading) break;
    if (std::optional<std::u16string> why = WhyImageFileIsRefused(name.toStdU16String())) {
      files.Refused.push_back({name.toStdU16String(), std::move(*why)});
      continue;
    }
    TListedFile file{name, {}, {}, Side};
    // A name for which GetFileInfo fails is left out without being reported as refused.
    if (!GetFileInfo(name, file.Info)) continue;
    // The size from the header now, before any decode: the row shows it at once.
    file.Preview = PlanPreview(name.toStdU16String(), Side);
    files.Accepted.push_back(std::move(file));
  }
  return files;
}

// Checks up to kInlineChecks names at once and leaves the rest to the scanner. While an earlier
// list is being scanned the whole new list queues behind it, so rows appear in the order the lists
// were given. Refused files gather in FRefused until the last list is through.
void ImageListModel::AppendAccepted(const QStringList& Names) {
  if (FStopReading) return;
  QStringList rest = Names;
  const int side = ThumbnailPixels();
  // A short list is checked at once, unless an earlier list is still being
  // checked (its rows come first).
  if (FScanning == 0) {
    TCheckedFiles checked = CheckFiles(rest.mid(0, kInlineChecks), side);
    AppendBatch(checked.Accepted);
    FRefused.insert(FRefused.end(), checked.Refused.begin(), checked.Refused.end());
    rest = rest.mid(kInlineChecks);
  }
  if (rest.isEmpty()) {
    ReportChecked();
    return;
  }
  // Counts lists, not batches. It goes up here and down in the queued call below, both on the
  // model's thread.
  ++FScanning;
  // One thread makes the lists run one after another; with two, their batches could mix.
  FScanner.setMaxThreadCount(1);
  // The destructor waits for the scanner, so the model outlives it.
  FScanner.start([this, rest, side] {
    for (qsizetype at = 0; at < rest.size(); at += kScanBatch) {
      if (FStopReading) return;
      TCheckedFiles batch = CheckFiles(rest.mid(at, kScanBatch), side);
      // If kScanBatch were 50, 120 names would give batches at 0, 50 and 100, and only the third
      // is the last, as 100 + 50 reaches 120.
      const bool last = at + kScanBatch >= rest.size();
      // Rows must be inserted on the model's thread, where the views read them, so the batch
      // travels there as a queued call. Queued calls from one thread arrive in the order sent.
      QMetaObject::invokeMethod(
          this,
          [this, batch = std::move(batch), last] {
            AppendBatch(batch.Accepted);
            FRefused.insert(FRefused.end(), batch.Refused.begin(), batch.Refused.end());
            // The test of last comes first, so the other batches leave the counter as it is.
            if (last && --FScanning == 0) {
              emit scanDone();
              ReportChecked();
            }
          },
          Qt::QueuedConnection);
    }
  });
}

// The list is emptied before the signal goes out, so files that a connected slot appends in turn
// start a new report.
void ImageListModel::ReportChecked() {
  std::vector<TRefusedFile> refused;
  refused.swap(FRefused);
  emit filesChecked(refused);
}

// Waiting for the pool is not enough, because the batches are still queued calls: sendPostedEvents
// delivers them, and so this must run on the model's thread. The loop goes round again if a slot
// starts another scan meanwhile.
void ImageListModel::WaitForScans() {
  // Checks stopped leave their last rows unsent.
  while (FScanning > 0 && !FStopReading) {
    FScanner.waitForDone();
    QCoreApplication::sendPostedEvents(this);
  }
}

// True means the readers have finished, not that the rows show their thumbnails: those arrive once
// the event loop delivers the queued calls.
bool ImageListModel::WaitForThumbnails(int TimeoutMs) { return FReaders.waitForDone(TimeoutMs); }

int ImageListModel::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int ImageListModel::columnCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : ColumnCount; }

QVariant ImageListModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid() || Index.row() >= rowCount()) return {};
  const TRow& row = FRows[static_cast<size_t>(Index.row())];
  switch (Role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      switch (Index.column()) {
        case colPath:
          return row.Path;
        case colTypeName:
          return row.Info.TypeName;
        case colFileSize:
          return QStringLiteral("File size: ") + row.Info.SizeDescription + QStringLiteral(";");
        case colImageSize:
          return row.Width < 0 ? QStringLiteral("Image size: ")
                               : QStringLiteral("Image size: %1x%2").arg(row.Width).arg(row.Height);
        case colIconCode:
          return QString::number(row.IconCode);
        case colLocation:
          return QStringLiteral("File location:") + row.Path;
        case colName:
          return row.Info.DisplayName;
      }
      return {};
    case Qt::DecorationRole:
      // The type icon stands in until the thumbnail arrives, and stays if none could be made.
      return row.Thumbnail.isNull() ? ListIcon(row.IconCode) : row.Thumbnail;
    case ThumbnailRole:
      return row.Thumbnail;
    case IconCodeRole:
      return row.IconCode;
    case ImageWidthRole:
      return row.Width;
    case ImageHeightRole:
      return row.Height;
  }
  return {};
}

QVariant ImageListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  static const std::array<const char*, 4> captions = {"Image Type", "Image File", "Size", "Resolution"};
  if (Orientation == Qt::Horizontal && Role == Qt::DisplayRole && Section >= 0 && Section < 4)
    return QString::fromLatin1(captions[static_cast<size_t>(Section)]);
  return {};
}

// Only the space outside the rows accepts drops, so a drag lands between rows and not on one.
Qt::ItemFlags ImageListModel::flags(const QModelIndex& Index) const {
  if (!Index.isValid()) return Qt::ItemIsDropEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList ImageListModel::mimeTypes() const { return {QString::fromLatin1(kRowsMime)}; }

QMimeData* ImageListModel::mimeData(const QModelIndexList& Indexes) const {
  QList<int> rows;
  // A selection can hold several cells of one row, and each row may travel only once.
  for (const QModelIndex& index : Indexes)
    if (index.isValid() && !rows.contains(index.row())) rows.append(index.row());
  std::sort(rows.begin(), rows.end());
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out << rows;
  auto* data = new QMimeData;  // the drag owns it
  data->setData(QString::fromLatin1(kRowsMime), bytes);
  return data;
}

bool ImageListModel::dropMimeData(const QMimeData* Data, Qt::DropAction Action, int Row, int, const QModelIndex&) {
  if (Action != Qt::MoveAction || !Data || !Data->hasFormat(QString::fromLatin1(kRowsMime))) return false;
  QList<int> rows;
  QDataStream in(Data->data(QString::fromLatin1(kRowsMime)));
  in >> rows;
  // A negative row means the drop hit no gap between rows; the dragged rows then go to the end.
  const int target = Row < 0 ? rowCount() : std::min(Row, rowCount());
  std::sort(rows.begin(), rows.end());
  // The rows below the drop place go there in order, then the rows above it
  // go just before them, the last first.
  int below = target;
  // With A B C D E, dropping rows 0 and 3 at place 2 first moves D to 2, giving A B D C E, then A
  // to 1, giving B A D C E. Both end up before C in their old order. Working outwards from the
  // drop place keeps the remaining row numbers valid, since each move shifts only rows already
  // handled or not dragged.
  for (const int from : rows)
    if (from >= target && from < rowCount()) MoveRow(from, below++);
  int above = target;
  for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    if (*it >= 0 && *it < target) MoveRow(*it, --above);
  // The view must not delete the dragged rows: the move is done.
  return false;
}

// To is the index the row has after the move, not the gap it is put into. Moving row 0 to 2
// therefore announces place 3 to Qt.
bool ImageListModel::MoveRow(int From, int To) {
  if (From < 0 || To < 0 || From >= rowCount() || To >= rowCount() || From == To) return false;
  // beginMoveRows takes the place before which the row goes.
  const int destination = To > From ? To + 1 : To;
  beginMoveRows({}, From, From, {}, destination);
  TRow row = std::move(FRows[static_cast<size_t>(From)]);
  // Once the row is taken out, inserting at To gives that final index in both directions.
  FRows.erase(FRows.begin() + From);
  FRows.insert(FRows.begin() + To, std::move(row));
  endMoveRows();
  return true;
}

// Turns Qt's place before which the row goes into MoveRow's final index: row 0 to place 3 becomes
// index 2. A place right before or after the row itself changes nothing and returns false.
bool ImageListModel::moveRows(const QModelIndex& SourceParent, int SourceRow, int Count,
                              const QModelIndex& DestinationParent, int DestinationChild) {
  if (SourceParent.isValid() || DestinationParent.isValid() || Count != 1) return false;
  const int to = DestinationChild > SourceRow ? DestinationChild - 1 : DestinationChild;
  return MoveRow(SourceRow, to);
}

bool ImageListModel::removeRows(int Row, int Count, const QModelIndex& Parent) {
  if (Parent.isValid() || Row < 0 || Count <= 0 || Row + Count > rowCount()) return false;
  // Qt wants the last row inclusive, while erase takes an end past it.
  beginRemoveRows({}, Row, Row + Count - 1);
  FRows.erase(FRows.begin() + Row, FRows.begin() + Row + Count);
  endRemoveRows();
  return true;
}

// Adds one row straight away, without the refusal check, and reads the header on the calling
// thread.
void ImageListModel::Append(const QString& Path, const TFileInfo& Info) {
  const int side = ThumbnailPixels();
  AppendBatch({{Path, Info, PlanPreview(Path.toStdU16String(), side), side}});
}

void ImageListModel::AppendBatch(const std::vector<TListedFile>& Files) {
  if (Files.empty()) return;
  const int first = rowCount();
  beginInsertRows({}, first, first + static_cast<int>(Files.size()) - 1);
  for (const TListedFile& file : Files) {
    TRow row;
    // Numbers are not used twice, so a late thumbnail cannot land on a row that took the place of
    // a removed one.
    row.Id = FNextId++;
    row.Path = file.Path;
    row.Info = file.Info;
    row.IconCode = file.Info.Image;
    if (file.Preview.Width > 0 && file.Preview.Height > 0) {
      row.Width = static_cast<int>(std::min<int64_t>(file.Preview.Width, INT_MAX));
      row.Height = static_cast<int>(std::min<int64_t>(file.Preview.Height, INT_MAX));
    }
    FRows.push_back(std::move(row));
  }
  endInsertRows();
  for (size_t i = 0; i < Files.size(); ++i) ReadThumbnailLater(FRows[first + i].Id, Files[i]);
}

// Starts one reader job for a row. FPending goes up before the job starts and comes down in
// ApplyThumbnail.
void ImageListModel::ReadThumbnailLater(uint64_t Id, const TListedFile& File) {
  if (FStopReading) return;
  const uint64_t id = Id;
  ++FPending;
  // The destructor waits for the readers, so the model outlives them.
  // Thumbnails as sharp as the screen shows them.
  const qreal ratio = static_cast<qreal>(File.Side) / kThumbnailSide;
  // The job takes copies of the file's values, because File refers to the caller's list, which may
  // be gone when the job runs. The ratio makes a thumbnail of twice kThumbnailSide in pixels draw
  // at its normal size.
  FReaders.start([this, id, Path = File.Path, preview = File.Preview, side = File.Side, ratio] {
    if (FStopReading) return;
    // A run started while the thumbnails are read goes first.
    YieldProcessorToOtherWork();
    int width = -1, height = -1;
    QImage thumbnail = ReadThumbnail(Path, preview, side, width, height, [this] { return FStopReading.load(); });
    if (FStopReading) return;
    thumbnail.setDevicePixelRatio(ratio);
    // Posted even when the thumbnail is null, as otherwise FPending would not get back to 0.
    QMetaObject::invokeMethod(
        this, [this, id, thumbnail, width, height] { ApplyThumbnail(id, thumbnail, width, height); },
        Qt::QueuedConnection);
  });
}

void ImageListModel::ApplyThumbnail(uint64_t Id, const QImage& Thumbnail, int Width, int Height) {
  --FPending;
  // Read before the reads were stopped, and come after: the window that
  // would show it is closing.
  if (FStopReading) return;
  // If the row was removed meanwhile, the loop finds nothing and the result is dropped, but it has
  // been counted.
  for (size_t i = 0; i < FRows.size(); ++i) {
    if (FRows[i].Id != Id) continue;
    FRows[i].Thumbnail = Thumbnail;
    // The header's size stands where the read learnt none.
    if (Width > 0 && Height > 0) {
      FRows[i].Width = Width;
      FRows[i].Height = Height;
    }
    const int row = static_cast<int>(i);
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    break;
  }
  if (FPending == 0) {
    // The readers' decoding buffers are no longer needed.
    ReturnFreedMemory();
    emit thumbnailsDone();
  }
}

void ImageListModel::Clear() {
  beginResetModel();
  // Thumbnail jobs still under way are not cancelled; their results find no row.
  FRows.clear();
  endResetModel();
}

QStringList ImageListModel::Paths() const {
  QStringList paths;
  paths.reserve(rowCount());
  for (const TRow& row : FRows) paths.append(row.Path);
  return paths;
}

// ---------------------------------------------------------------- delegates

void SlideDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const {
  Painter->save();
  const QRect r = Option.rect;
  const bool selected = Option.state & QStyle::State_Selected;
  Painter->fillRect(r, selected ? QColor(214, 217, 223) : (Index.row() % 2 ? QColor(248, 249, 251) : Qt::white));
  Painter->setPen(QColor(226, 229, 234));
  Painter->drawLine(r.bottomLeft(), r.bottomRight());
  const TLayout layout = Layout(r);
  const QImage icon = ListIcon(Index.data(ImageListModel::IconCodeRole).toInt());
  Painter->drawImage(QPoint(layout.IconBox.left() + (layout.IconBox.width() - icon.width()) / 2,
                            layout.IconBox.top() + (layout.IconBox.height() - icon.height()) / 2),
                     icon);
  // Texts come from the sibling columns, so the slide is complete whichever column the view shows.
  // The metrics are those of the font set at the time of the call, so the bold font must be set
  // before the name is shortened.
  auto text = [&](const QRect& Place, int Column, Qt::TextElideMode Elide) {
    Painter->drawText(
        Place, Qt::AlignLeft | Qt::AlignVCenter,
        Painter->fontMetrics().elidedText(Index.siblingAtColumn(Column).data().toString(), Elide, Place.width()));
  };
  QFont bold = Option.font;
  bold.setBold(true);
  Painter->setFont(bold);
  Painter->setPen(QColor(31, 41, 55));
  text(layout.Name, ImageListModel::colName, Qt::ElideMiddle);
  Painter->setFont(Option.font);
  Painter->setPen(QColor(90, 101, 119));
  text(layout.Location, ImageListModel::colLocation, Qt::ElideMiddle);
  text(layout.FileSize, ImageListModel::colFileSize, Qt::ElideRight);
  text(layout.ImageSize, ImageListModel::colImageSize, Qt::ElideRight);
  Painter->restore();
}

// Fixed places, cut at the right edge. In a slide 400 wide the inside ends at 396, so the name,
// starting at 112, keeps 284 of its 543 pixels.
SlideDelegate::TLayout SlideDelegate::Layout(const QRect& Slide) {
  // Texts keep 4 pixels from the slide's right edge.
  const QRect inside = Slide.adjusted(0, 0, -4, 0);
  const auto at = [&](int Left, int Top, int Width, int Height) {
    return QRect(Slide.left() + Left, Slide.top() + Top, Width, Height).intersected(inside);
  };
  return {at(2, 2, 88, 76), at(112, 6, 543, 21), at(112, 28, 544, 19), at(112, 48, 104, 24), at(216, 48, 248, 24)};
}

QSize SlideDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return {600, kSlideHeight}; }

void ThumbnailDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const {
  Painter->save();
  const QRect r = Option.rect;
  if (Option.state & QStyle::State_Selected) Painter->fillRect(r, QColor(214, 217, 223));
  QImage picture = Index.data(ImageListModel::ThumbnailRole).value<QImage>();
  if (picture.isNull()) picture = ListIcon(Index.data(ImageListModel::IconCodeRole).toInt());
  const int side = ImageListModel::kThumbnailSide;
  const QRect frame(r.left() + (r.width() - side) / 2, r.top() + 4, side, side);
  // The size without the screen's ratio: 192 pixels at ratio 2 count as 96, which centres the
  // picture properly in the frame.
  const QSize size = picture.deviceIndependentSize().toSize();
  const QPoint at(frame.left() + (side - size.width()) / 2, frame.top() + (side - size.height()) / 2);
  Painter->drawImage(at, picture);
  Painter->setPen(QColor(200, 205, 214));
  // A one-pixel pen draws one pixel past the rectangle's width and height, so shifting just the
  // top left corner puts the line outside the picture on all four sides.
  Painter->drawRect(QRect(at, size).adjusted(-1, -1, 0, 0));
  Painter->setPen(QColor(31, 41, 55));
  const QString name = Index.siblingAtColumn(ImageListModel::colName).data().toString();
  Painter->drawText(QRect(r.left() + 2, frame.bottom() + 4, r.width() - 4, Option.fontMetrics.height()),
                    Qt::AlignHCenter, Option.fontMetrics.elidedText(name, Qt::ElideMiddle, r.width() - 4));
  Painter->restore();
}

// The 12 pixels are 7 from the top of the cell to the name beyond the thumbnail's side, and 5
// below the name. They must follow the offsets in paint.
QSize ThumbnailDelegate::sizeHint(const QStyleOptionViewItem& Option, const QModelIndex&) const {
  return {ImageListModel::kThumbnailSide + 24, ImageListModel::kThumbnailSide + 12 + Option.fontMetrics.height()};
}

}  // namespace folio::app
