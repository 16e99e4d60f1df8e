#pragma once
// The program's window: the button bar (and a second one of large buttons,
// hidden in the shipped layout), the menus, the image list with its
// two views, the settings area (navigator and notebook, hidden in the
// shipped layout but read by every run and profile), the About panel and
// the conversion run's start and end.
//
// A run reads no widget: the window copies every setting into a
// ConversionSettings on its own thread and hands the copy to the worker.
#include <QAction>
#include <QMainWindow>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "app/ConversionRun.h"
#include "app/ConversionSettings.h"
#include "app/ImageFiles.h"
#include "app/Profile.h"
#include "app/ui/ActionRules.h"
#include "app/ui/StatusLabel.h"
#include "app/ui/WindowServices.h"
#include "platform/Files.h"

class QActionGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QToolBar;
class QToolButton;

namespace folio::app {

class ImageListModel;
class TfrmAbout;
class TfrmAnimate;

class TfrmMain : public QMainWindow {
  Q_OBJECT
public:
  explicit TfrmMain(TWindowServices Services = DefaultWindowServices(), QWidget* Parent = nullptr);
  ~TfrmMain() override;

  // ---- State the commands and tests read
  bool ProjectValid() const { return FProjectValid; }
  bool CanCreatePDF() const { return FCanCreatePDF; }
  bool Running() const { return FCreateThread != nullptr; }
  const QString& ProfilePath() const { return FProfilePath; }
  ImageListModel& Images() const { return *FImages; }
  TfrmAnimate* WaitWindow() const { return FAnimate; }
  const TConversionReport& LastReport() const { return FLastReport; }
  double PageWidthOfInch() const { return FPageWidthOfInch; }
  double PageHeightOfInch() const { return FPageHeightOfInch; }
  // The settings of a run, read from the controls now.
  ConversionSettings ReadSettings() const;
  // Puts Settings into the controls (the image list stays as it is).
  void ApplySettings(const ConversionSettings& Settings);
  // The enabling of the commands in the window's present state.
  TActionStates ComputeStates() const;
  // Applies ComputeStates to the actions now (normally queued after changes).
  void updateActions();
  // No pop-up menu of tool bars: the button bar stays, as the layout has it.
  QMenu* createPopupMenu() override;

  // ---- Views and schemes
  void ShowImagesView();
  void ShowSettingsView();
  bool SettingsViewShown() const;
  // Shows the notebook page (0 Welcome .. 6 Security) as its link does.
  void ShowSettingsPage(int Index);
  // 1 black, 2 blue, 3 silver.
  void SetColorScheme(int Scheme);
  int ColorScheme() const { return FScheme; }
  // Swatches of the Welcome page, in the order black, blue, silver.
  QFrame* Swatch(int Scheme) const;
  QFrame* ActiveShape() const { return FActiveShape; }
  void ShowListView();
  void ShowThumbView();
  bool ThumbViewShown() const;

  // ---- Image list commands (as the actions run them)
  void AddImageFiles(const QStringList& Names);
  void SelectRows(const QList<int>& Rows);
  QList<int> SelectedRows() const;

  // ---- Previews as last drawn
  QImage PagePreview() const;
  QImage LayoutPreview() const;
  QImage WatermarkPreview() const;

  // ---- The settings handlers tests drive (the controls' own signals call them)
  void OpenProfile(const QString& FileName);
  void ApplyPredefinedSize(const QString& Text);
  static bool ParsePaperSize(const QString& Text, double& Width, double& Height);

  // Actions, named as the window's commands.
  QAction* actNavigator;
  QAction* actNewPDF;
  QAction* actOpenPrj;
  QAction* actSaveProfile;
  QAction* actSaveProfileas;
  QAction* actExit;
  QAction* actAddImages;
  QAction* actRemove;
  QAction* actClear;
  QAction* actMoveup;
  QAction* actMoveDown;
  QAction* actListview;
  QAction* actThumbview;
  QAction* actColorblue;
  QAction* actColorsilver;
  QAction* actColorBlack;
  QAction* actSavePDFPath;
  QAction* actCreatePDF;
  QAction* actViewImages;
  QAction* actViewSettings;
  QAction* actWebsite;
  QAction* actAbout;

  // Controls of the settings pages.
  QRadioButton *rdSinglePDF, *rdMultiPDF;
  QLineEdit* edtSavePath;
  QComboBox* cmbSamename;
  QCheckBox *chkSuccOpenFolder, *chkAddInfo;
  QLineEdit *edtTitle, *edtSubject, *edtAuthor, *edtKeywords;
  QRadioButton *rdPredefined, *rdCustom;
  QComboBox *cmbPredefined, *cmbPageunits;
  QDoubleSpinBox *seWidth, *seHeight;
  QSpinBox *seResolution, *seScale;
  QRadioButton *rdPortait, *rdLandscape;
  QSpinBox *ItemRowcount, *ItemColumncount, *ItemAroundSpace;
  QCheckBox *itemAutoFit, *ItemSplitFrame;
  QCheckBox* chkAddWatermark;
  QRadioButton *rdTextWatermark, *rdImageWatermark;
  QLineEdit* edtTextContent;
  QPushButton* btnFonts;
  QLabel* lblSample;
  QLineEdit* edtImagePath;
  QSpinBox *edtOpacity, *edtRotation;
  QComboBox* cmbUnits;
  QDoubleSpinBox *seLeft, *seTop;
  QLabel *lblleftunits, *lbltopunits;
  QCheckBox *chkEnabledPassword, *chkOpenPassword, *chkRequirePermission, *chkEnabledcopy, *chkEnabledPrintDoc;
  QLineEdit *edtOpenPassword, *edtRepeatPassword, *edtPermissionpass, *edtRepeatpermission;
  QRadioButton *rdEncryptNone, *rdAES, *rdARC;
  // The information strip (hidden in the shipped layout): its picture and labels.
  QLabel *ImageLog, *lblInfoImageCount, *lblInfoSavePath;
  // The status bar: why images cannot be added (no profile, or one that
  // cannot be read), what the profile leaves unset that Create PDF needs,
  // or which chosen files were not added and why; the bar shows only while
  // there is such a text, in one line, below the client area.
  TStatusLabel* lblStatus;
  QFrame* AdvSmoothPanel1;  // the About panel
  QListView* gridImages;
  QListView* imgView;

signals:
  // The run has ended and the window is usable again.
  void runFinished();

protected:
  void closeEvent(QCloseEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  // ---- Building (MainWindow.cpp)
  void CreateActions();
  void CreateMenus();
  void CreateButtonBar();
  void CreateGlowBar();
  void CreateImageViews(QWidget* Parent);
  void CreateAboutPanel(QWidget* Parent);
  QWidget* CreateNavigator();
  QWidget* CreateWelcomePage();
  QWidget* PageWithHeader(const QString& Caption, const QString& Line, QWidget* Body);
  void QueueActionUpdate();
  void ShowError(const QString& Message);
  // Puts Text into the status bar, with Details in its tip, and shows it;
  // empty hides the bar.
  void ShowStatus(const QString& Text, const QString& Details = {});
  // Sizes the window to its client area of 667 x 499 below the menu, and the
  // status bar below that while it shows, so that the list keeps its size.
  void FitClientArea();
  void OpenLink(const QUrl& Link);

  // ---- Settings pages (MainWindowSettings.cpp)
  QWidget* CreateGeneralPage();
  QWidget* CreatePagePage();
  QWidget* CreateImportPage();
  QWidget* CreateLayoutPage();
  QWidget* CreateWatermarkPage();
  QWidget* CreateSecurityPage();
  void ConnectSettings();
  void AddInfoClick();
  void PredefinedClick();
  void CustomClick();
  void AddWatermarkClick();
  void TextWatermarkClick();
  void ImageWatermarkClick();
  void EnabledPasswordClick();
  void OpenPasswordClick();
  void RequirePermissionClick();
  void PageUnitsChange();
  void SizeEditChange(bool Width);
  void PortraitClick();
  void LandscapeClick();
  void OffsetEditChange(bool Left);
  void OffsetUnitsChange();
  void NotebookChange(int Index);
  void SavePDFPath();
  void ChooseFont();
  void ChooseWatermarkImage();
  void LoadWatermarkImageFile(const QString& Path);
  // The state of the watermark picture's file now; nothing without one.
  std::optional<folio::TFileStamp> WatermarkImageStamp() const;
  void RedrawPagePreview();
  void RedrawLayoutPreview();
  void RedrawWatermarkPreview();
  void ApplySampleFont();
  void NewProfile();
  // What the profile in use leaves unset that Create PDF needs and the
  // controls still lack, in words naming the profile; empty when nothing.
  QString ProfileGapsText() const;
  // Why the image watermark asked for has no picture, and that Create PDF
  // makes nothing until it has; empty when nothing is missing.
  QString WatermarkProblemText() const;
  // All that keeps Create PDF from making a PDF: the profile's gaps and the
  // watermark's picture; empty when nothing does.
  QString RunBlockersText() const;
  // Puts Text (RunBlockersText) into the status bar, keeping what it said.
  void ShowRunBlockers(const QString& Text);
  void OpenProfileCommand();
  void SaveProfileCommand();
  void SaveProfileAsCommand();

  // ---- Image list (MainWindowList.cpp)
  void AddImages();
  void RemoveImages();
  void ClearImages();
  void MoveSelected(int Delta);
  bool HasImages() const;
  void ImagesAdded();
  // Says in the status bar which chosen files were not added and why, or
  // clears what it said of an earlier choice.
  void ReportRefusedFiles(const std::vector<TRefusedFile>& Refused);
  void UpdateInfoLabels();

  // ---- The run (MainWindowRun.cpp)
  void CreatePDF();
  void CreateThreadTerminate();
  // Asks the run in progress to end (Cancel, or the window closed).
  void StopRun();
  // After a run that left images out, could not write a PDF, wrote it to
  // the default folder instead of the save path or stopped: what happened,
  // in a box that does not wait.
  void ReportRunProblems();
  bool AskOverwrite(const std::u16string& Text, const std::u16string& Caption);
  // Shows the output folder in the file browser through xdg-open, without
  // waiting for it; where that fails, ShowWhereWritten.
  void OpenOutputFolder(const QString& Folder);
  // Says in the status bar where the last run's PDFs went, no file browser
  // having shown their folder; nothing when it wrote none.
  void ShowWhereWritten();

  TWindowServices FServices;
  std::unique_ptr<TPDFLibrary> FPDFLib;
  QString FProfilePath;
  // What the profile in use left unset that Create PDF needs.
  std::vector<TProfileGap> FProfileGaps;
  QString FShownBlockers;  // what the status bar last said keeps Create PDF from working
  bool FProjectValid = false;
  bool FCanCreatePDF = false;
  QLabel* FOldLinkLabel = nullptr;
  double FPageWidthOfInch = 0, FPageHeightOfInch = 0;
  double FWatermarksOffsetLeftOfInch = 0, FWatermarksOffsetTopOfInch = 0;
  std::string FWatermarksImageStream;
  std::string FWatermarksImageMask;
  QString FWatermarksImagePath;                            // the file the two were read from
  std::optional<folio::TFileStamp> FWatermarksImageStamp;  // that file's state when they were read
  TFont FWatermarkFont;
  QFrame* FActiveShape = nullptr;
  int FScheme = 0;
  QThread* FCreateThread = nullptr;
  TfrmAnimate* FAnimate = nullptr;
  // Set by Cancel, or by closing the window, to end the run in progress;
  // the window closes when a run it was closed during has ended.
  std::atomic<bool> FRunStop = false;
  bool FCloseWhenRunEnds = false;
  // Errors met before the window first shows (the start profile's), boxed
  // once it shows so that they stand over it.
  QStringList FErrorsBeforeShow;
  ConversionSettings FRunSettings;       // the copy the worker reads
  std::u16string FRunSavePathAsWritten;  // its save path before "~" and relative paths were read
  TConversionReport FLastReport;
  int FRunsEnded = 0;
  QString FShownWhereWritten;  // what the status bar last said of where the PDFs went
  bool FUpdateQueued = false;
  QMetaObject::Connection FIdleUpdate;  // updateActions as the event loop idles

  ImageListModel* FImages = nullptr;
  QToolBar* FButtonBar = nullptr;
  QToolBar* FGlowBar = nullptr;  // the second tool bar, hidden in this layout
  QWidget* FImagesView = nullptr;
  QStackedWidget* nbImages = nullptr;
  QWidget* FSettingsArea = nullptr;
  QFrame* HeaderPanel = nullptr;
  QStackedWidget* Notebook = nullptr;
  QList<QLabel*> FNavigatorLinks;
  QFrame* FSwatches[3] = {nullptr, nullptr, nullptr};
  QLabel* linkImageview = nullptr;
  QLabel *ImagePage = nullptr, *ImageLayout = nullptr, *ImageWatermarks = nullptr;
  QImage FPagePreview, FLayoutPreview, FWatermarkPreview;
  QImage FPortrait, FLandscape;
  QPushButton* RzBitBtn2 = nullptr;
  TfrmAbout* FAbout = nullptr;
};

// The message a failure shows: the text with "." appended unless it ends in
// a character at or below ".".
QString ErrorBoxText(const QString& Message);

// The file types the dialogs that choose pictures (Add Image, the watermark
// image) offer: every extension the image layer reads, then all files.
QString ImageFileFilter();

}  // namespace folio::app
