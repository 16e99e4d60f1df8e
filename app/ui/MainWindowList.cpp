// The image list commands of the main window.
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <algorithm>

#include "app/ui/ImageList.h"
#include "app/ui/MainWindow.h"

namespace folio::app {

// Turns commands on the image list into changes of the FImages model and of the state that hangs
// on it. Files chosen in AddImages pass through AddImageFiles into the model, and ImagesAdded then
// brings FCanCreatePDF and the info labels up to date. Removing and moving start from
// SelectedRows, which gives ascending row numbers without repeats. Menu and button states are not
// refreshed on the spot: QueueActionUpdate is asked to do it.
bool TfrmMain::HasImages() const { return FImages->rowCount() > 0; }

// Extensions jpg and png would give "Images (*.jpg *.png);;All files (*)". ChooseWatermarkImage
// uses the same filter.
QString ImageFileFilter() {
  QStringList patterns;
  for (const std::string& extension : ReadableImageExtensions())
    patterns.append(QStringLiteral("*.") + QString::fromStdString(extension));
  return QStringLiteral("Images (%1);;All files (*)").arg(patterns.join(QLatin1Char(' ')));
}

QList<int> TfrmMain::SelectedRows() const {
  // Sorted, then each row once: the command states ask for them as the
  // loop idles, so a large selection costs no more than its sort.
  QList<int> rows;
  const QModelIndexList selected = gridImages->selectionModel()->selectedIndexes();
  rows.reserve(selected.size());
  for (const QModelIndex& index : selected) rows.append(index.row());
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

void TfrmMain::SelectRows(const QList<int>& Rows) {
  QItemSelection selection;
  // Rows outside the list are skipped, so a stale row number selects nothing.
  for (const int row : Rows)
    if (row >= 0 && row < FImages->rowCount()) selection.select(FImages->index(row, 0), FImages->index(row, 0));
  gridImages->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // NoUpdate moves the current index alone; the selection made just above stays as it is.
  if (!Rows.isEmpty())
    gridImages->selectionModel()->setCurrentIndex(FImages->index(Rows.back(), 0), QItemSelectionModel::NoUpdate);
}

void TfrmMain::AddImages() {
  ShowImagesView();
  const QString filter = ImageFileFilter();
  const QStringList names = FServices.ChooseImageFiles
                                ? FServices.ChooseImageFiles(filter)
                                : QFileDialog::getOpenFileNames(this, QStringLiteral("Add Image"), QString(), filter);
  if (names.isEmpty()) return;
  AddImageFiles(names);
}

void TfrmMain::AddImageFiles(const QStringList& Names) {
  // Rows of long lists arrive later; ImagesAdded follows each batch.
  FImages->AppendAccepted(Names);
  ImagesAdded();
}

void TfrmMain::ReportRefusedFiles(const std::vector<TRefusedFile>& Refused) {
  // Files can be added only with a profile: the bar says nothing else then,
  // but what keeps Create PDF from working.
  if (Refused.empty()) {
    ShowRunBlockers(RunBlockersText());
    return;
  }
  QString details;
  for (const TRefusedFile& file : Refused)
    details += QString::fromStdU16String(file.Path + u": " + file.Reason) + QLatin1Char('\n');
  // Drops the line break after the last file.
  details.chop(1);
  ShowStatus(QString::fromStdU16String(DescribeRefusedFiles(Refused)), details);
}

void TfrmMain::ImagesAdded() {
  FCanCreatePDF = HasImages();
  UpdateInfoLabels();
  QueueActionUpdate();
}

void TfrmMain::RemoveImages() {
  ShowImagesView();
  const QList<int> rows = SelectedRows();
  // From the last row up: with rows 2 and 5 selected, removing 2 first would turn row 5 into row
  // 4, and the second call would take the wrong image.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) FImages->removeRows(*it, 1);
  FCanCreatePDF = HasImages();
  QueueActionUpdate();
}

void TfrmMain::ClearImages() {
  ShowImagesView();
  FImages->Clear();
  FCanCreatePDF = false;
  QueueActionUpdate();
}

void TfrmMain::MoveSelected(int Delta) {
  ShowImagesView();
  const QList<int> rows = SelectedRows();
  // One row moves at a time; with none or several selected nothing happens.
  if (rows.size() != 1) return;
  const int from = rows.front(), to = from + Delta;
  if (to < 0 || to >= FImages->rowCount()) return;
  FImages->MoveRow(from, to);
  // The selection follows the image, so repeating the command moves the same one further.
  SelectRows({to});
  QueueActionUpdate();
}

void TfrmMain::UpdateInfoLabels() {
  // With an empty list the labels keep their last text.
  if (!HasImages()) return;
  lblInfoSavePath->setText(QStringLiteral("SavePath: %1").arg(edtSavePath->text()));
  lblInfoImageCount->setText(QStringLiteral("Images Amount: %1").arg(FImages->rowCount()));
}

}  // namespace folio::app
