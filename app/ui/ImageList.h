#pragma once
// The image list: one model behind both the slide list and the thumbnail
// view, so that the two always show the same files in the same order. Rows
// appear at once with the pixel size their file's header gives; each file's
// thumbnail is read on a thread pool and filled in when ready, and the reads
// stop when the list is told to (the window closes) or goes.
#include <QAbstractListModel>
#include <QImage>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <atomic>
#include <cstdint>
#include <vector>

#include "app/ImageFiles.h"
#include "app/ImagePipeline.h"
#include "platform/DateTime.h"

namespace folio::app {

// A size as the list shows it: bytes up to 1024, then KB, MB above 1 MB
// and GB above 1 GB, with at most two decimals, no trailing zeros and no
// digit before the separator when the whole part is 0.
QString FormatFileSize(int64_t Bytes);
// The list icon of a file by its extension (compared in lower case): 0 JPEG,
// 1 PNG, 2 BMP, 3 GIF, 4 TIFF, 5 TGA, 6 anything else.
int IconCodeOf(const QString& Path);
// The 64 x 64 icon of an icon code.
QImage ListIcon(int IconCode);

// What the list knows of one file. The list shows TypeName and
// SizeDescription, and draws the badge of Image.
struct TFileInfo {
  QString Icon;   // the icon theme's name of the file's type ("image-jpeg")
  int Image = 6;  // the list's badge: the icon code of IconCodeOf
  QString DisplayName;
  QString TypeName;
  int64_t Size = 0;
  QString SizeDescription;
  folio::TDateTime DateTime = 0;  // last write, local; the present when unknown
  // Linux keeps no archive, system or volume attribute: those stay false.
  bool AttrArchive = false;
  bool AttrReadOnly = false;  // no write permission for anyone, or immutable
  bool AttrSystem = false;
  bool AttrHidden = false;  // the name starts with "."
  bool AttrVolume = false;
  bool AttrDirectory = false;
};
// File information of Path; nothing is filled when the trimmed path is empty.
bool GetFileInfo(const QString& Path, TFileInfo& Info);

class ImageListModel : public QAbstractTableModel {
  Q_OBJECT
public:
  enum Column { colPath, colTypeName, colFileSize, colImageSize, colIconCode, colLocation, colName, ColumnCount };
  enum DataRole { ThumbnailRole = Qt::UserRole + 1, IconCodeRole, ImageWidthRole, ImageHeightRole };

  explicit ImageListModel(QObject* Parent = nullptr);
  ~ImageListModel() override;

  int rowCount(const QModelIndex& Parent = {}) const override;
  int columnCount(const QModelIndex& Parent = {}) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;
  Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& Indexes) const override;
  bool dropMimeData(const QMimeData* Data, Qt::DropAction Action, int Row, int Column,
                    const QModelIndex& Parent) override;
  bool moveRows(const QModelIndex& SourceParent, int SourceRow, int Count, const QModelIndex& DestinationParent,
                int DestinationChild) override;
  bool removeRows(int Row, int Count, const QModelIndex& Parent = {}) override;

  // Appends a row for the file, with the pixel size its header gives; its
  // thumbnail follows.
  void Append(const QString& Path, const TFileInfo& Info);
  // Appends the files the image layer accepts (content and extension agree
  // on a format it knows), in order. A few are checked at once; longer lists
  // are checked on a thread and their rows arrive in batches, so that the
  // window never waits for hundreds of files. filesChecked follows, with
  // the files not taken.
  void AppendAccepted(const QStringList& Names);
  // Lists still being checked.
  bool Scanning() const { return FScanning > 0; }
  // Waits until every listed file is checked and its row added (tests), or
  // the reads are stopped.
  void WaitForScans();
  static constexpr int kInlineChecks = 48;
  static constexpr int kScanBatch = 32;
  void Clear();
  // Moves row From to To (both valid rows).
  bool MoveRow(int From, int To);
  QString PathAt(int Row) const { return FRows[static_cast<size_t>(Row)].Path; }
  QStringList Paths() const;
  // Thumbnails still being read.
  int PendingThumbnails() const { return FPending; }
  // Waits for the thumbnail readers (tests and shut-down), at most TimeoutMs
  // when it is not negative; false when they are still at work then.
  bool WaitForThumbnails(int TimeoutMs = -1);
  // Ends the background reads: a decode in progress stops at its next
  // progress report (the image layer's abort flag), reads and checks not
  // started are dropped, and none starts again. Nothing waits here.
  void StopReading();
  bool ReadingStopped() const { return FStopReading.load(); }

  static constexpr int kThumbnailSide = 96;

signals:
  void thumbnailsDone();
  // A background check of a list has added its last rows.
  void scanDone();
  // Every list added is checked: the files of those lists that were not
  // taken, with why (none when all were).
  void filesChecked(const std::vector<TRefusedFile>& Refused);

private:
  // A file taken into the list: its information, what its header says and
  // the side in pixels its thumbnail is read for.
  struct TListedFile {
    QString Path;
    TFileInfo Info;
    TPreview Preview;
    int Side = kThumbnailSide;
  };
  struct TCheckedFiles {
    std::vector<TListedFile> Accepted;
    std::vector<TRefusedFile> Refused;
  };
  // The files of Names the image layer accepts, with their information and
  // header, and those it does not, with why; those not reached before the
  // reads stop are left out.
  TCheckedFiles CheckFiles(const QStringList& Names, int Side) const;
  struct TRow {
    uint64_t Id = 0;
    QString Path;
    TFileInfo Info;
    int IconCode = 6;
    int Width = -1;
    int Height = -1;
    QImage Thumbnail;
  };
  void ApplyThumbnail(uint64_t Id, const QImage& Thumbnail, int Width, int Height);
  void ReadThumbnailLater(uint64_t Id, const TListedFile& File);
  // Appends checked files in one insertion.
  void AppendBatch(const std::vector<TListedFile>& Files);
  // Sends filesChecked with the files refused so far.
  void ReportChecked();

  std::vector<TRow> FRows;
  uint64_t FNextId = 1;
  int FPending = 0;
  int FScanning = 0;
  // Files of the lists being checked that were not taken.
  std::vector<TRefusedFile> FRefused;
  // Set once the reads are to end; the readers' decodes watch it.
  std::atomic<bool> FStopReading{false};
  QThreadPool FReaders;
  // One thread checks added lists, in the order they were added.
  QThreadPool FScanner;
};

// The thumbnail pixels of a list row: kThumbnailSide as sharp as the screen
// shows it (window thread only).
int ThumbnailPixels();

// Reads the thumbnail of an image file whose header Preview (PlanPreview for
// Side) read, and its full pixel size, through the image layer as a run
// reads the picture (ReadPreviewJpeg: a JPEG by its scaled decoding), so
// that a row holds and does no more than the run's read of it; nothing for
// a picture too large to decode whole, one whose reading the list's
// allowance refuses, or once Stop (when given) answers true: the image
// layer's decode then ends at that progress report.
QImage ReadThumbnail(const QString& Path, const TPreview& Preview, int Side, int& Width, int& Height,
                     const TStopAsked& Stop = {});

// Paints a row as a slide: the icon in its box and the name, location,
// file size and image size beside it.
class SlideDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
  QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
  static constexpr int kSlideHeight = 80;

  // Where a slide draws: the icon box and the rectangle of each text, cut
  // at the slide's right edge; a text wider than its rectangle is elided.
  struct TLayout {
    QRect IconBox, Name, Location, FileSize, ImageSize;
  };
  static TLayout Layout(const QRect& Slide);
};

// Paints a thumbnail with the file name below it.
class ThumbnailDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
  QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
};

}  // namespace folio::app
