/*
 * Builds the program's main window in code and keeps its commands in step with its contents. The
 * constructor makes the actions first, because the menus, bars and pages attach to them, then the
 * two views of one image list and the settings pages, then the signal connections, and last opens
 * the start profile. User commands run through the actions; changes in the list, the selection or
 * the save path queue a recomputation of which actions are enabled. Switching views, pages and
 * colour schemes goes through small methods that also set the matching check marks and captions.
 * Closing during a run is postponed: the run is asked to stop and the close event is refused.
 */
#include "app/ui/MainWindow.h"

#include <QAbstractEventDispatcher>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <array>
#include <utility>

#include "app/Profile.h"
#include "app/ui/ImageList.h"
#include "app/ui/Pictures.h"
#include "app/ui/WaitWindows.h"
#include "app/ui/WindowFont.h"

namespace folio::app {
namespace {

// The button bar's fill (TColor 15590880).
const QColor kButtonBarFill(0xE0, 0xE5, 0xED);
// The border of a swatch that is not active. CreateWelcomePage draws it first, and SetColorScheme
// puts it back when another scheme takes over.
const QColor kSwatchGrey(0x80, 0x80, 0x80);  // TColor 8421504

// A colour scheme: the pen of its active swatch, the notebook's colour and
// the navigator's colours.
struct TScheme {
  QColor Swatch;
  // Also the line at the navigator's right edge, so the two accents of a scheme match.
  QColor Pen;
  QColor Notebook;
  QColor Navigator;
  QColor NavigatorText;
};
// Indexed by scheme number less one, so scheme 2 (blue) is kSchemes[1]. FSwatches and the tool
// tips in CreateWelcomePage follow the same order, and so do the numbers passed to SetColorScheme;
// a scheme moved here has to move there too.
const std::array<TScheme, 3> kSchemes = {{
    {QColor(0x3a, 0x3f, 0x47), QColor(0xf0, 0xa0, 0x30), QColor(0xe9, 0xea, 0xec), QColor(0x2b, 0x2f, 0x36),
     QColor(0xf2, 0xf4, 0xf7)},  // black
    {QColor(0x3d, 0x7c, 0xd6), QColor(0x1b, 0x4f, 0x9c), QColor(0xe8, 0xef, 0xfa), QColor(0xd6, 0xe3, 0xf6),
     QColor(0x17, 0x3c, 0x73)},  // blue
    {QColor(0xb9, 0xbe, 0xc6), QColor(0x5b, 0x61, 0x6b), QColor(0xf1, 0xf2, 0xf4), QColor(0xe1, 0xe4, 0xe8),
     QColor(0x33, 0x38, 0x40)},  // silver
}};

// The button bar's glyphs, drawn at any scale.
QIcon Glyph(int Kind) {
  // One icon carries the same drawing in two sizes, so Qt can take the sharper one on a dense
  // screen instead of enlarging the small one.
  QIcon icon;
  for (const int side : {24, 48}) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Shapes are given in a square of 24 units whatever the image size. At side 48 the factor is
    // 2, so the arrow's tip at (12, 3) lands on pixel (24, 6).
    p.scale(side / 24.0, side / 24.0);
    switch (Kind) {
      case 0: {  // add: a photograph with a plus
        p.setPen(QPen(QColor(0x5a, 0x65, 0x77), 1.2));
        p.setBrush(QColor(0x4f, 0x9b, 0xe8));
        p.drawRoundedRect(QRectF(2.5, 4.5, 15, 12), 1.5, 1.5);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x3f, 0x9a, 0x52));
        p.drawPolygon(QPolygonF({QPointF(3.5, 15.5), QPointF(8, 9), QPointF(12.5, 15.5)}));
        p.setBrush(QColor(0x2a, 0x9d, 0x5b));
        p.drawEllipse(QPointF(17, 17), 5.5, 5.5);
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(17, 14), QPointF(17, 20));
        p.drawLine(QPointF(14, 17), QPointF(20, 17));
        break;
      }
      case 1: {  // delete: a photograph with a cross
        p.setPen(QPen(QColor(0x5a, 0x65, 0x77), 1.2));
        p.setBrush(QColor(0x9c, 0xb8, 0xdb));
        p.drawRoundedRect(QRectF(2.5, 4.5, 15, 12), 1.5, 1.5);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xc8, 0x35, 0x2e));
        p.drawEllipse(QPointF(17, 17), 5.5, 5.5);
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(14.8, 14.8), QPointF(19.2, 19.2));
        p.drawLine(QPointF(19.2, 14.8), QPointF(14.8, 19.2));
        break;
      }
      case 2:
      case 3: {  // up and down arrows
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x2f, 0x7b, 0xd8));
        QPainterPath arrow;
        arrow.moveTo(12, 3);
        arrow.lineTo(21, 12);
        arrow.lineTo(15.5, 12);
        arrow.lineTo(15.5, 21);
        arrow.lineTo(8.5, 21);
        arrow.lineTo(8.5, 12);
        arrow.lineTo(3, 12);
        arrow.closeSubpath();
        // The down arrow is the up arrow mirrored. The later transform acts on the points first,
        // so y becomes -y and then 24 - y: the tip at 3 goes to 21 and the foot at 21 to 3. With
        // the two calls exchanged the arrow would fall outside the image.
        if (Kind == 3) {
          p.translate(0, 24);
          p.scale(1, -1);
        }
        p.drawPath(arrow);
        break;
      }
      default: {  // create: the program's icon
        // The target rectangle below is in image pixels, so the 24-unit scale has to go first.
        // Left in place at side 48, it would stretch the 48-pixel rectangle to 96 and three
        // quarters of the picture would be cut off.
        p.resetTransform();
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(0, 0, side, side), QImage(QStringLiteral(":/pictures/folioforge.png")));
        break;
      }
    }
    // Painting is finished before the pixels are taken into the pixmap; the painter would
    // otherwise stay open on the image until the end of the loop body.
    p.end();
    icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

}  // namespace

// Closes a message with a full stop unless it is empty or its last character has a code no higher
// than that of the full stop. "Disk full" becomes "Disk full.", while "Done." and "Stop!" stay as
// they are, the exclamation mark being 0x21 and the full stop 0x2E.
QString ErrorBoxText(const QString& Message) {
  if (Message.isEmpty() || Message.back().unicode() <= u'.') return Message;
  return Message + QLatin1Char('.');
}

// The services of a normal start. A caller may hand the constructor a different set; an empty
// MakeLibrary or OpenUrl is allowed there, since both are tested before they are called.
TWindowServices DefaultWindowServices() {
  TWindowServices services;
  services.App = DefaultAppServices();
  services.App.ConfirmOverwrite = nullptr;  // the window asks
  services.App.OpenFolder = nullptr;        // and opens the output folder itself
  services.OpenUrl = [](const QUrl& Link) { QDesktopServices::openUrl(Link); };
  services.MakeLibrary = [] { return std::make_unique<TPDFLibrary>(); };
  return services;
}

TfrmMain::TfrmMain(TWindowServices Services, QWidget* Parent)
    : QMainWindow(Parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint),
      FServices(std::move(Services)) {
  setObjectName(QStringLiteral("frmMain"));
  InitWindowPictures();
  setFont(ProgramWindowFont());
  setWindowIcon(QIcon(QStringLiteral(":/pictures/folioforge-256.png")));
  FPortrait = QImage(QStringLiteral(":/pictures/portrait.png"));
  FLandscape = QImage(QStringLiteral(":/pictures/landscape.png"));
  // Without a factory the window makes a plain library itself, so FPDFLib does not depend on the
  // caller having filled MakeLibrary.
  FPDFLib = FServices.MakeLibrary ? FServices.MakeLibrary() : std::make_unique<TPDFLibrary>();
  // The model is needed before CreateImageViews and the connections below. As a child of the
  // window it is deleted by Qt with it.
  FImages = new ImageListModel(this);

  // The actions have to exist before anything that shows or triggers them. CreateGlowBar also
  // copies their icons, which CreateActions sets.
  CreateActions();
  CreateMenus();
  CreateButtonBar();
  CreateGlowBar();

  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("ClientArea"));
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* body = new QHBoxLayout;
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  column->addLayout(body, 1);

  // The settings area: navigator and notebook.
  FSettingsArea = new QWidget(central);
  auto* settingsRow = new QHBoxLayout(FSettingsArea);
  settingsRow->setContentsMargins(0, 0, 0, 0);
  settingsRow->setSpacing(0);
  settingsRow->addWidget(CreateNavigator());
  Notebook = new QStackedWidget(FSettingsArea);
  Notebook->setObjectName(QStringLiteral("Notebook"));
  Notebook->setAutoFillBackground(true);
  // The order in which pages are added gives them their index, and the navigator's links carry the
  // same numbers: 0 Welcome, 1 General, 2 Page, 3 Add Images, 4 Layout, 5 Watermark, 6 Security. A
  // page inserted in the middle needs its link at the same place in CreateNavigator.
  Notebook->addWidget(CreateWelcomePage());
  Notebook->addWidget(PageWithHeader(QStringLiteral("General Settings"), QStringLiteral("General settings for PDF"),
                                     CreateGeneralPage()));
  Notebook->addWidget(PageWithHeader(QStringLiteral("Page Settings"),
                                     QStringLiteral("Paper size, units, graphic and orientation of the pages"),
                                     CreatePagePage()));
  Notebook->addWidget(
      PageWithHeader(QStringLiteral("Add Images"), QStringLiteral("The images to convert"), CreateImportPage()));
  Notebook->addWidget(PageWithHeader(QStringLiteral("Layout Settings"),
                                     QStringLiteral("How many images a page holds and how they are placed"),
                                     CreateLayoutPage()));
  Notebook->addWidget(PageWithHeader(QStringLiteral("Watermark Settings"),
                                     QStringLiteral("A text or a picture drawn over every page"),
                                     CreateWatermarkPage()));
  Notebook->addWidget(PageWithHeader(QStringLiteral("Security Settings"),
                                     QStringLiteral("Passwords and permissions of the document"),
                                     CreateSecurityPage()));
  settingsRow->addWidget(Notebook, 1);
  body->addWidget(FSettingsArea, 1);

  // The images view.
  FImagesView = new QWidget(central);
  auto* imagesColumn = new QVBoxLayout(FImagesView);
  imagesColumn->setContentsMargins(0, 0, 0, 0);
  // Sets nbImages, which the next line puts into the layout.
  CreateImageViews(FImagesView);
  imagesColumn->addWidget(nbImages);
  body->addWidget(FImagesView, 1);

  // The information strip (hidden in the shipped layout).
  auto* infoPanel = new QFrame(central);
  infoPanel->setObjectName(QStringLiteral("InfoPanel"));
  auto* infoRow = new QHBoxLayout(infoPanel);
  ImageLog = new QLabel(infoPanel);
  ImageLog->setObjectName(QStringLiteral("ImageLog"));
  ImageLog->setPixmap(QIcon(QStringLiteral(":/pictures/folioforge.png")).pixmap(QSize(16, 16)));
  lblInfoImageCount = new QLabel(infoPanel);
  lblInfoSavePath = new QLabel(infoPanel);
  infoRow->addWidget(ImageLog);
  infoRow->addWidget(lblInfoImageCount);
  infoRow->addWidget(lblInfoSavePath, 1);
  infoPanel->hide();
  column->addWidget(infoPanel);

  // The hidden buttons of the settings area.
  auto* convertNow = new QPushButton(QStringLiteral("Convert Now!"), central);
  convertNow->setObjectName(QStringLiteral("RzBitBtn1"));
  connect(convertNow, &QPushButton::clicked, actCreatePDF, &QAction::trigger);
  convertNow->hide();
  RzBitBtn2 = new QPushButton(QStringLiteral("Settings"), central);
  RzBitBtn2->setObjectName(QStringLiteral("RzBitBtn2"));
  connect(RzBitBtn2, &QPushButton::clicked, this, [this] {
    // The caption doubles as the state: it names the view the button leads to, and ShowImagesView
    // and ShowSettingsView set it. Rewording "Settings" in one place alone would break the switch.
    if (RzBitBtn2->text() == u"Settings") {
      ShowSettingsView();
    } else {
      ShowImagesView();
    }
  });
  RzBitBtn2->hide();

  setCentralWidget(central);
  // The panel floats over the central widget at fixed coordinates and belongs to no layout, so the
  // views beneath keep their places when it opens.
  CreateAboutPanel(central);
  ConnectSettings();

  setWindowTitle(QStringLiteral("Folioforge"));

  FAbout = new TfrmAbout([this](const QUrl& Link) { OpenLink(Link); }, this);
  ShowImagesView();
  // Starts in blue. This needs the swatches, the notebook and the navigator, so it cannot come
  // before the settings area is built.
  SetColorScheme(2);
  // Rows of a long list arrive in batches after AppendAccepted has returned, when the code that
  // added them can no longer follow up. Insertions made while a list is being checked are
  // therefore answered here.
  connect(FImages, &QAbstractItemModel::rowsInserted, this, [this] {
    if (FImages->Scanning()) ImagesAdded();
  });
  connect(FImages, &ImageListModel::filesChecked, this, &TfrmMain::ReportRefusedFiles);
  // These changes go through the queue instead of calling updateActions directly: one command may
  // send several of the signals, and the views and the selection get time to settle before the
  // states are read.
  connect(FImages, &QAbstractItemModel::rowsRemoved, this, &TfrmMain::QueueActionUpdate);
  connect(FImages, &QAbstractItemModel::rowsMoved, this, &TfrmMain::QueueActionUpdate);
  connect(FImages, &QAbstractItemModel::modelReset, this, &TfrmMain::QueueActionUpdate);
  // One connection serves both views, as CreateImageViews gives them the same selection model. It
  // has to be made after the views have their model, since setModel gives a view a new selection
  // model.
  connect(gridImages->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TfrmMain::QueueActionUpdate);
  connect(edtSavePath, &QLineEdit::textChanged, this, &TfrmMain::QueueActionUpdate);
  // The states follow what changes outside the window too (a profile file
  // removed by another program): recomputed whenever the event loop has
  // nothing left to do and is about to wait, once a turn.
  if (const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread()))
    FIdleUpdate = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TfrmMain::updateActions);

  // What keeps the window from working, or chosen files it did not take, is
  // said in a status bar, shown only then (a box would stop the window
  // before anyone sees it).
  lblStatus = new TStatusLabel(this);
  lblStatus->setObjectName(QStringLiteral("lblStatus"));
  // The window has a fixed size, so a grip would offer a resize that cannot happen.
  statusBar()->setSizeGripEnabled(false);
  statusBar()->addWidget(lblStatus, 1);
  // The first call of statusBar() created the bar. It is hidden before FitClientArea, which adds
  // the bar's height unless the bar is hidden.
  statusBar()->hide();
  // Fixes the window's size, which the centring below reads through size().
  FitClientArea();
  // Centred on the desktop, as the window opens.
  if (const QScreen* desktop = QGuiApplication::primaryScreen())
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), desktop->availableGeometry()));

  // The start profile beside the program.
  OpenProfile(QString::fromStdU16String(StartProfileName(FServices.App)));
  // Called directly, so that the commands are in their right state when the window first appears
  // and not one turn of the event loop later.
  updateActions();
}

// Empty text takes the bar away again. The visibility is set before FitClientArea, which reads it
// to decide whether the window needs the extra height.
void TfrmMain::ShowStatus(const QString& Text, const QString& Details) {
  lblStatus->SetStatus(Text, Details);
  statusBar()->setVisible(!Text.isEmpty());
  FitClientArea();
}

// Grows the window by the menu and, when it is shown, the status bar, so that neither takes room
// from the client area. With a menu 22 high and a status bar 20 high the height is 499 + 22 + 20 =
// 541. The test is isHidden and not isVisible, because before the window is shown its children all
// count as not visible, even those that will appear with it.
void TfrmMain::FitClientArea() {
  // The client area below the menu is 667 x 499 with the button bar.
  const int bar = statusBar()->isHidden() ? 0 : statusBar()->sizeHint().height();
  setFixedSize(667, 499 + menuBar()->sizeHint().height() + bar);
}

// The idle connection goes first, so that updateActions cannot be called on a window being taken
// apart. A run's thread is waited for before it is deleted, as a QThread must not be destroyed
// while running, and before the members it may use are gone. FAnimate may be null, which delete
// accepts.
TfrmMain::~TfrmMain() {
  disconnect(FIdleUpdate);
  if (FCreateThread) {
    FCreateThread->wait();
    delete FCreateThread;
  }
  delete FAnimate;
}

// With no menu returned, QMainWindow shows none on a right click, so the tool bars cannot be
// switched off that way.
QMenu* TfrmMain::createPopupMenu() { return nullptr; }

// Shows the errors ShowError kept while there was no window to put a box on, such as those from
// opening the start profile in the constructor. The zero timer lets the window appear first. The
// list is emptied before the first box opens, because a box runs its own event loop and another
// show event in the meantime must not present the same messages again.
void TfrmMain::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  if (FErrorsBeforeShow.isEmpty()) return;
  QTimer::singleShot(0, this, [this] {
    for (const QString& message : std::exchange(FErrorsBeforeShow, {})) ShowError(message);
  });
}

void TfrmMain::closeEvent(QCloseEvent* Event) {
  // A run in progress keeps the window (and the engine it uses) until it
  // has ended, which it is asked to do now.
  if (FCreateThread) {
    // Set before StopRun, so the wish to close is already recorded however soon the run ends.
    FCloseWhenRunEnds = true;
    StopRun();
    Event->ignore();
    return;
  }
  // The program ends with its window: the list's background reads end now,
  // not when their pictures are decoded.
  FImages->StopReading();
  QMainWindow::closeEvent(Event);
}

// Creates the commands and ties them to their handlers. Their enabled states are not decided here
// but in updateActions.
void TfrmMain::CreateActions() {
  // Fills the member passed by reference. The window owns the action, and the object name lets it
  // be looked up through Qt's object tree.
  auto make = [this](QAction*& Action, const char* Name, const QString& Caption) {
    Action = new QAction(Caption, this);
    Action->setObjectName(QString::fromLatin1(Name));
  };
  // Has no caption because no menu or bar shows it. A navigator link leaves itself in the action's
  // data and triggers it, so one enabled state governs the page links.
  make(actNavigator, "actNavigator", QString());
  make(actNewPDF, "actNewPDF", QStringLiteral("New Profile..."));
  make(actOpenPrj, "actOpenPrj", QStringLiteral("Open Profile..."));
  make(actSaveProfile, "actSaveProfile", QStringLiteral("Save Profile"));
  make(actSaveProfileas, "actSaveProfileas", QStringLiteral("Save Profile as..."));
  make(actExit, "actExit", QStringLiteral("Exit"));
  make(actAddImages, "actAddImages", QStringLiteral("Add Image"));
  make(actRemove, "actRemove", QStringLiteral("Delete Image"));
  make(actClear, "actClear", QStringLiteral("Clear"));
  make(actMoveup, "actMoveup", QStringLiteral("Drag Up"));
  make(actMoveDown, "actMoveDown", QStringLiteral("Drag Down"));
  make(actListview, "actListview", QStringLiteral("List View"));
  make(actThumbview, "actThumbview", QStringLiteral("Thumb View"));
  make(actColorblue, "actColorblue", QStringLiteral("Color Scheme - Blue"));
  make(actColorsilver, "actColorsilver", QStringLiteral("Color Scheme - Silver"));
  make(actColorBlack, "actColorBlack", QStringLiteral("Color Scheme - Black"));
  make(actSavePDFPath, "actSavePDFPath", QString());
  make(actCreatePDF, "actCreatePDF", QStringLiteral("Create PDF"));
  make(actViewImages, "actViewImages", QStringLiteral("Images"));
  make(actViewSettings, "actViewSettings", QStringLiteral("Settings"));
  make(actWebsite, "actWebsite", QStringLiteral("Website..."));
  make(actAbout, "actAbout", QStringLiteral("About..."));

  // The number picks the case in Glyph; 4 falls to its default, the program's icon. The icons must
  // be set here, before the large buttons copy them.
  actAddImages->setIcon(Glyph(0));
  actRemove->setIcon(Glyph(1));
  actMoveup->setIcon(Glyph(2));
  actMoveDown->setIcon(Glyph(3));
  actCreatePDF->setIcon(Glyph(4));
  // A shortcut works only while its action is attached to a widget. CreateMenus and
  // CreateButtonBar do that for these three.
  actAddImages->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  actRemove->setShortcut(QKeySequence::Delete);
  actCreatePDF->setShortcut(QKeySequence(Qt::Key_F9));

  // An action group is exclusive by default, so checking one action unchecks its neighbours. That
  // is why the methods that switch a scheme, a view or a list mode check just the new one.
  auto* schemes = new QActionGroup(this);
  for (QAction* action : {actColorblue, actColorsilver, actColorBlack}) {
    action->setCheckable(true);
    schemes->addAction(action);
  }
  auto* views = new QActionGroup(this);
  for (QAction* action : {actViewImages, actViewSettings}) {
    action->setCheckable(true);
    views->addAction(action);
  }
  auto* listModes = new QActionGroup(this);
  for (QAction* action : {actListview, actThumbview}) {
    action->setCheckable(true);
    listModes->addAction(action);
  }
  // Matches page 0 of nbImages, the one shown at first. setChecked does not send triggered, so
  // ShowListView does not run here, when nbImages does not exist yet.
  actListview->setChecked(true);

  // Wraps a handler so that a std::exception becomes an error box. An exception must not leave a
  // slot, since Qt's event loop does not carry it on. The handler is copied into the returned
  // function, which outlives this method in the connection.
  auto guarded = [this](auto Handler) {
    return [this, Handler] {
      try {
        Handler();
      } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
      }
    };
  };
  connect(actNewPDF, &QAction::triggered, this, guarded([this] { NewProfile(); }));
  connect(actOpenPrj, &QAction::triggered, this, guarded([this] { OpenProfileCommand(); }));
  connect(actSaveProfile, &QAction::triggered, this, guarded([this] { SaveProfileCommand(); }));
  connect(actSaveProfileas, &QAction::triggered, this, guarded([this] { SaveProfileAsCommand(); }));
  // Goes through close(), so closeEvent can hold the window back while a run is in progress, just
  // as with the title bar's button.
  connect(actExit, &QAction::triggered, this, &QWidget::close);
  connect(actAddImages, &QAction::triggered, this, guarded([this] { AddImages(); }));
  connect(actRemove, &QAction::triggered, this, guarded([this] { RemoveImages(); }));
  connect(actClear, &QAction::triggered, this, guarded([this] { ClearImages(); }));
  connect(actMoveup, &QAction::triggered, this, guarded([this] { MoveSelected(-1); }));
  connect(actMoveDown, &QAction::triggered, this, guarded([this] { MoveSelected(1); }));
  connect(actListview, &QAction::triggered, this, [this] { ShowListView(); });
  connect(actThumbview, &QAction::triggered, this, [this] { ShowThumbView(); });
  // The numbers are scheme numbers in the order of kSchemes (1 black, 2 blue, 3 silver), which
  // differs from the order of the actions in the menu.
  connect(actColorBlack, &QAction::triggered, this, [this] { SetColorScheme(1); });
  connect(actColorblue, &QAction::triggered, this, [this] { SetColorScheme(2); });
  connect(actColorsilver, &QAction::triggered, this, [this] { SetColorScheme(3); });
  connect(actSavePDFPath, &QAction::triggered, this, guarded([this] { SavePDFPath(); }));
  connect(actCreatePDF, &QAction::triggered, this, guarded([this] { CreatePDF(); }));
  connect(actViewImages, &QAction::triggered, this, [this] { ShowImagesView(); });
  connect(actViewSettings, &QAction::triggered, this, [this] { ShowSettingsView(); });
  connect(actWebsite, &QAction::triggered, this, [this] { OpenLink(QUrl(kWebsiteUrl)); });
  connect(actAbout, &QAction::triggered, this, [this] {
    AdvSmoothPanel1->show();
    // Puts the panel above its siblings in the central widget, which would otherwise be free to
    // cover it.
    AdvSmoothPanel1->raise();
  });
}

// Attaches the commands to the menus, including those this layout hides. Visibility belongs to an
// action and holds wherever it is shown, whereas hiding a menu's own action takes only its title
// off the menu bar.
void TfrmMain::CreateMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->addAction(actNewPDF);
  file->addAction(actOpenPrj);
  // Both separators are kept so that they can be hidden with the commands around them, and Exit
  // stands alone in the menu.
  QAction* firstSeparator = file->addSeparator();
  file->addAction(actSaveProfile);
  file->addAction(actSaveProfileas);
  QAction* secondSeparator = file->addSeparator();
  // The profile commands are not offered in this layout.
  for (QAction* action : {actNewPDF, actOpenPrj, firstSeparator, actSaveProfile, actSaveProfileas, secondSeparator})
    action->setVisible(false);
  file->addAction(actExit);

  QMenu* pdf = menuBar()->addMenu(QStringLiteral("&PDF"));
  pdf->addAction(actAddImages);
  pdf->addAction(actRemove);
  pdf->addAction(actClear);
  pdf->addSeparator();
  pdf->addAction(actMoveup);
  pdf->addAction(actMoveDown);
  pdf->addSeparator();
  pdf->addAction(actCreatePDF);

  QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
  view->setObjectName(QStringLiteral("menuView"));
  view->addAction(actColorblue);
  view->addAction(actColorsilver);
  view->addAction(actColorBlack);
  for (QAction* action : {actColorblue, actColorsilver, actColorBlack}) action->setVisible(false);
  view->addSeparator();
  view->addAction(actViewImages);
  view->addAction(actViewSettings);
  view->addSeparator();
  view->addAction(actListview);
  view->addAction(actThumbview);
  actListview->setVisible(false);
  actThumbview->setVisible(false);
  view->menuAction()->setVisible(false);

  QMenu* build = menuBar()->addMenu(QStringLiteral("&Build"));
  build->setObjectName(QStringLiteral("menuBuild"));
  build->addAction(actCreatePDF);
  // Hides the menu and not the command: actCreatePDF is also in the PDF menu and on the button
  // bar, and hiding the action itself would remove it there too.
  build->menuAction()->setVisible(false);

  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  help->addAction(actWebsite);
  help->addSeparator();
  help->addAction(actAbout);
}

void TfrmMain::CreateButtonBar() {
  FButtonBar = new QToolBar(QStringLiteral("Buttons"), this);
  FButtonBar->setObjectName(QStringLiteral("ButtonBar"));
  FButtonBar->setMovable(false);
  FButtonBar->setFloatable(false);
  // These 49 pixels are part of the 499 that FitClientArea allows, which leaves 450 for the
  // central widget. CreateAboutPanel takes the same 49 off its top edge, so a change here touches
  // both.
  FButtonBar->setFixedHeight(49);
  FButtonBar->setIconSize(QSize(24, 24));
  FButtonBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // PreventContextMenu also keeps the request from being passed on to the main window.
  FButtonBar->setContextMenuPolicy(Qt::PreventContextMenu);
  FButtonBar->setStyleSheet(
      QStringLiteral("QToolBar { background: %1; border: none; border-bottom: 1px solid #c3cad6; spacing: 2px;"
                     " padding: 0 6px; }"
                     "QToolButton { padding: 4px 8px; border: 1px solid transparent; border-radius: 3px;"
                     " color: #1f2937; }"
                     "QToolButton:hover { background: #f4f7fb; border-color: #aab6c8; }"
                     "QToolButton:pressed { background: #cfd8e6; }"
                     "QToolButton:disabled { color: #8a94a6; }")
          .arg(kButtonBarFill.name()));
  for (QAction* action : {actAddImages, actRemove, actMoveup, actMoveDown}) FButtonBar->addAction(action);
  FButtonBar->addSeparator();
  FButtonBar->addAction(actCreatePDF);
  // The tool bar makes the button when the action is added, so this has to follow addAction. The
  // cast yields null if the widget is of another kind, and then the font stays as it is.
  if (auto* create = qobject_cast<QToolButton*>(FButtonBar->widgetForAction(actCreatePDF))) {
    QFont bold = create->font();
    bold.setBold(true);
    create->setFont(bold);
  }
  addToolBar(Qt::TopToolBarArea, FButtonBar);
}

void TfrmMain::CreateGlowBar() {
  FGlowBar = new QToolBar(QStringLiteral("Large buttons"), this);
  FGlowBar->setObjectName(QStringLiteral("GlowBar"));
  FGlowBar->setMovable(false);
  FGlowBar->setFloatable(false);
  FGlowBar->setIconSize(QSize(32, 32));
  // Buttons with captions of their own, each running its command while the
  // command is enabled.
  const auto add = [this](const char* Name, const QString& Caption, QAction* Command) {
    auto* button = new QToolButton(FGlowBar);
    button->setObjectName(QString::fromLatin1(Name));
    // A button of its own, not one made by addAction, because the caption differs from the
    // command's: "Add" here, "Add Image" in the menu.
    button->setText(Caption);
    button->setIcon(Command->icon());
    // Website and About have no icon, and their buttons show the caption alone.
    button->setToolButtonStyle(Command->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextUnderIcon);
    button->setEnabled(Command->isEnabled());
    connect(button, &QToolButton::clicked, Command, &QAction::trigger);
    // The state copied above holds for the moment of creation, so later changes are followed here.
    // Naming the button as the receiver ends the connection when the button is deleted. Icon and
    // caption are not followed.
    connect(Command, &QAction::changed, button, [button, Command] { button->setEnabled(Command->isEnabled()); });
    FGlowBar->addWidget(button);
  };
  add("GlowAdd", QStringLiteral("Add"), actAddImages);
  add("GlowRemove", QStringLiteral("Remove"), actRemove);
  add("GlowDragUp", QStringLiteral("Drag Up"), actMoveup);
  add("GlowDragDown", QStringLiteral("Drag Down"), actMoveDown);
  FGlowBar->addSeparator();
  add("GlowWebsite", QStringLiteral("Website"), actWebsite);
  add("GlowAbout", QStringLiteral("About"), actAbout);
  addToolBar(Qt::TopToolBarArea, FGlowBar);
  // Not offered in this layout, not even by the tool bars' context menu.
  FGlowBar->toggleViewAction()->setVisible(false);
  FGlowBar->hide();
}

// Puts a slide list and a thumbnail grid on the same model. They share rows, order and selection,
// so commands such as Remove or Drag Up need not know which view is showing.
void TfrmMain::CreateImageViews(QWidget* Parent) {
  nbImages = new QStackedWidget(Parent);
  nbImages->setObjectName(QStringLiteral("nbImages"));
  gridImages = new QListView(nbImages);
  gridImages->setObjectName(QStringLiteral("gridImages"));
  gridImages->setModel(FImages);
  gridImages->setItemDelegate(new SlideDelegate(gridImages));
  gridImages->setSelectionMode(QAbstractItemView::ExtendedSelection);
  gridImages->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Lets the view measure one item and use its size for the rest, which keeps long lists quick.
  // The delegate must therefore give the same size for every row.
  gridImages->setUniformItemSizes(true);
  // A drag reorders the rows inside this list. The model allows just the move action and carries
  // out the drop.
  gridImages->setDragDropMode(QAbstractItemView::InternalMove);
  gridImages->setDefaultDropAction(Qt::MoveAction);
  gridImages->setFrameShape(QFrame::NoFrame);
  gridImages->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  imgView = new QListView(nbImages);
  imgView->setObjectName(QStringLiteral("imgView"));
  imgView->setModel(FImages);
  // One selection for both views: they show the same rows.
  imgView->setSelectionModel(gridImages->selectionModel());
  imgView->setItemDelegate(new ThumbnailDelegate(imgView));
  imgView->setViewMode(QListView::IconMode);
  imgView->setResizeMode(QListView::Adjust);
  // In icon mode items could otherwise be dragged to free positions that say nothing about the row
  // order. Static keeps them flowing in the order of the model.
  imgView->setMovement(QListView::Static);
  imgView->setSpacing(5);
  imgView->setUniformItemSizes(true);
  imgView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  imgView->setFrameShape(QFrame::NoFrame);
  QPalette white = imgView->palette();
  white.setColor(QPalette::Base, Qt::white);
  for (QListView* view : {gridImages, imgView}) {
    QPalette palette = view->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(214, 217, 223));
    palette.setColor(QPalette::HighlightedText, Qt::black);
    view->setPalette(palette);
  }
  // The order matters: ShowListView, ShowThumbView and ThumbViewShown take 0 for the slides and 1
  // for the thumbnails.
  nbImages->addWidget(gridImages);  // tsListview
  nbImages->addWidget(imgView);     // tsThumbView
}

QWidget* TfrmMain::CreateNavigator() {
  HeaderPanel = new QFrame;
  HeaderPanel->setObjectName(QStringLiteral("HeaderPanel"));
  HeaderPanel->setFixedWidth(200);
  HeaderPanel->setAutoFillBackground(true);
  auto* column = new QVBoxLayout(HeaderPanel);
  column->setContentsMargins(12, 10, 8, 10);
  column->setSpacing(6);
  auto* caption = new QLabel(QStringLiteral("Navigator"), HeaderPanel);
  caption->setObjectName(QStringLiteral("NavigatorCaption"));
  QFont bold = caption->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.2);
  caption->setFont(bold);
  column->addWidget(caption);
  // The position in both arrays is the index of the notebook page the link opens, so they must
  // stay in the order in which the constructor adds the pages.
  const std::array<const char*, 7> names = {"linkwelcome", "linknewprj",     "linkpageset", "linkimportimages",
                                            "linklayout",  "linkwatermarks", "linksecurity"};
  const std::array<const char*, 7> captions = {"Welcome",          "General Settings", "Page Settings",
                                               "Add Images",       "Layout Settings",  "Watermark Settings",
                                               "Security Settings"};
  for (int i = 0; i < 7; ++i) {
    auto* link = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(QString::fromLatin1(captions[i])), HeaderPanel);
    link->setObjectName(QString::fromLatin1(names[i]));
    link->setProperty("pageIndex", i);  // the link's tag
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    connect(link, &QLabel::linkActivated, this, [this, link] {
      // The Welcome link works without a profile; the others are the navigator's.
      if (link->property("pageIndex").toInt() != 0 && !actNavigator->isEnabled()) return;
      // The action's handler reads the link back from here. It has to be stored before the
      // trigger, or the page of the link clicked before would open.
      actNavigator->setData(QVariant::fromValue<QObject*>(link));
      // Page 0 is opened directly, since the action may be disabled when there is no valid
      // profile.
      if (link->property("pageIndex").toInt() == 0) {
        ShowSettingsPage(0);
      } else {
        actNavigator->trigger();
      }
    });
    // The Welcome and Add Images links are not shown in this layout.
    link->setVisible(i != 0 && i != 3);
    // Hidden links are listed too: ShowSettingsPage looks a link up by page index, and a gap would
    // make a wrong link bold.
    FNavigatorLinks.append(link);
    column->addWidget(link);
  }
  connect(actNavigator, &QAction::triggered, this, [this] {
    if (auto* link = qobject_cast<QLabel*>(actNavigator->data().value<QObject*>()))
      ShowSettingsPage(link->property("pageIndex").toInt());
  });
  column->addStretch(1);
  auto* create = new QLabel(QStringLiteral("<a href=\"#\">Create PDF</a>"), HeaderPanel);
  create->setObjectName(QStringLiteral("linkCreatePDF"));
  connect(create, &QLabel::linkActivated, actCreatePDF, &QAction::trigger);
  create->hide();
  column->addWidget(create);
  return HeaderPanel;
}

QWidget* TfrmMain::CreateWelcomePage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsWelcome"));
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(24, 24, 24, 24);
  auto* welcome = new QLabel(QStringLiteral("Welcome"), page);
  QFont large = welcome->font();
  large.setPointSizeF(large.pointSizeF() * 2.6);
  large.setBold(true);
  welcome->setFont(large);
  column->addWidget(welcome);
  auto* product = new QLabel(QStringLiteral("Folioforge"), page);
  QFont medium = product->font();
  medium.setPointSizeF(medium.pointSizeF() * 1.5);
  product->setFont(medium);
  column->addWidget(product);
  column->addSpacing(16);
  for (QAction* action : {actNewPDF, actOpenPrj}) {
    auto* link = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(action->text()), page);
    // The link runs the same action as the File menu, so it also gets the guarded handler that
    // turns exceptions into error boxes.
    connect(link, &QLabel::linkActivated, action, &QAction::trigger);
    column->addWidget(link);
  }
  column->addSpacing(16);
  auto* swatches = new QHBoxLayout;
  const std::array<const char*, 3> hints = {"Black Color Scheme", "Blue Color Scheme", "Silver Color Scheme"};
  for (int i = 0; i < 3; ++i) {
    auto* swatch = new QFrame(page);
    swatch->setObjectName(QStringLiteral("Swatch%1").arg(i + 1));
    swatch->setFixedSize(28, 28);
    swatch->setToolTip(QString::fromLatin1(hints[static_cast<size_t>(i)]));
    // The border width is kept as a property beside the style sheet, 1 for a resting swatch and 2
    // for the active one. SetColorScheme changes both together.
    swatch->setProperty("penWidth", 1);
    swatch->setStyleSheet(QStringLiteral("QFrame { background: %1; border: 1px solid %2; }")
                              .arg(kSchemes[static_cast<size_t>(i)].Swatch.name(), kSwatchGrey.name()));
    // A QFrame has no click signal, so the window watches the swatch's events and eventFilter
    // turns a press into a change of scheme.
    swatch->installEventFilter(this);
    FSwatches[i] = swatch;
    swatches->addWidget(swatch);
  }
  swatches->addStretch(1);
  column->addLayout(swatches);
  column->addStretch(1);
  return page;
}

// Frames a settings page with a title, a line of explanation and the body below, which gets the
// remaining height. Adding Body to the layout makes it a child of the returned page, so the caller
// need not delete it.
QWidget* TfrmMain::PageWithHeader(const QString& Caption, const QString& Line, QWidget* Body) {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(8, 6, 8, 6);
  column->setSpacing(4);
  auto* header = new QFrame(page);
  header->setObjectName(QStringLiteral("InfoHeader"));
  // The selector names the frame, so the border and the white fill do not spread to the labels
  // inside it.
  header->setStyleSheet(
      QStringLiteral("#InfoHeader { background: white; border: 1px solid #c3cad6; border-radius: 3px; }"));
  auto* headerColumn = new QVBoxLayout(header);
  headerColumn->setContentsMargins(8, 3, 8, 3);
  headerColumn->setSpacing(0);
  auto* caption = new QLabel(Caption, header);
  QFont bold = caption->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.2);
  caption->setFont(bold);
  headerColumn->addWidget(caption);
  headerColumn->addWidget(new QLabel(Line, header));
  column->addWidget(header);
  column->addWidget(Body, 1);
  return page;
}

void TfrmMain::CreateAboutPanel(QWidget* Parent) {
  AdvSmoothPanel1 = new QFrame(Parent);
  AdvSmoothPanel1->setObjectName(QStringLiteral("AdvSmoothPanel1"));
  // The central widget begins below the 49-pixel button bar, so a top of 148 measured with the bar
  // becomes 99 here. The panel then ends at 99 + 205 = 304, well inside the window.
  AdvSmoothPanel1->setGeometry(187, 148 - 49, 334, 205);
  AdvSmoothPanel1->setStyleSheet(QStringLiteral(
      "#AdvSmoothPanel1 { border: 1px solid #8a9ab3; border-radius: 10px;"
      " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fdfefe, stop:0.45 #e9eff8, stop:1 #cfdbee); }"
      "#AboutCaption { color: #1f3a5f; font-weight: bold; background: transparent; }"
      "QLabel { background: transparent; }"));
  auto* caption = new QLabel(QStringLiteral(" About..."), AdvSmoothPanel1);
  caption->setObjectName(QStringLiteral("AboutCaption"));
  caption->setGeometry(10, 8, 200, 20);
  auto* rule = new QFrame(AdvSmoothPanel1);
  rule->setGeometry(12, 30, 310, 1);
  rule->setStyleSheet(QStringLiteral("background: #9fb0c9;"));
  auto* icon = new QLabel(AdvSmoothPanel1);
  icon->setPixmap(QPixmap(QStringLiteral(":/pictures/folioforge-256.png")));
  // The 256-pixel picture is fitted to the label's 64 x 64; without this the label would show just
  // a part of it.
  icon->setScaledContents(true);
  icon->setGeometry(20, 46, 64, 64);
  auto* name = new QLabel(QStringLiteral("Folioforge 1.0"), AdvSmoothPanel1);
  name->setObjectName(QStringLiteral("AboutName"));
  QFont large = name->font();
  large.setBold(true);
  large.setPointSizeF(large.pointSizeF() * 1.6);
  name->setFont(large);
  name->setGeometry(100, 50, 220, 26);
  auto* tagline = new QLabel(QStringLiteral("Images into PDF documents"), AdvSmoothPanel1);
  tagline->setGeometry(100, 78, 220, 18);
  // Adds one row, a caption on the left and a link on the right; only the vertical position is
  // given, the columns are fixed. The link is not opened by the label itself but sent through
  // OpenLink, so the window's OpenUrl service handles it.
  auto addLink = [this](const QString& Caption, const QString& Href, const QString& Text, int Top) {
    auto* label = new QLabel(Caption, AdvSmoothPanel1);
    label->setGeometry(20, Top, 70, 18);
    auto* link = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(Href, Text), AdvSmoothPanel1);
    link->setGeometry(100, Top, 220, 18);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    connect(link, &QLabel::linkActivated, this, [this](const QString& Url) { OpenLink(QUrl(Url)); });
  };
  addLink(QStringLiteral("Web:"), kWebsiteUrl, kWebsiteUrl, 118);
  addLink(QStringLiteral("Support:"), QStringLiteral("mailto:") + kSupportMail, kSupportMail, 140);
  auto* ok = new QPushButton(QStringLiteral("OK"), AdvSmoothPanel1);
  ok->setObjectName(QStringLiteral("AboutOK"));
  ok->setGeometry(240, 168, 80, 26);
  connect(ok, &QPushButton::clicked, AdvSmoothPanel1, &QWidget::hide);
  AdvSmoothPanel1->hide();
}

// The links of the About panel, the Website command and the About window meet here. With no
// OpenUrl service nothing happens.
void TfrmMain::OpenLink(const QUrl& Link) {
  // Failures to open a link are not reported.
  if (FServices.OpenUrl) FServices.OpenUrl(Link);
}

// While neither the window nor FAnimate is there to carry a box, the message is kept for
// showEvent. Otherwise the box opens over FAnimate if it exists, else over the window, and exec()
// holds the caller until the user closes it, with events still being processed meanwhile.
void TfrmMain::ShowError(const QString& Message) {
  if (!isVisible() && !FAnimate) {
    FErrorsBeforeShow.push_back(Message);
    return;
  }
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Folioforge"), ErrorBoxText(Message), QMessageBox::Ok,
                  FAnimate ? static_cast<QWidget*>(FAnimate) : this);
  box.setObjectName(QStringLiteral("ErrorBox"));
  box.exec();
}

// ------------------------------------------------------------ views, schemes

void TfrmMain::ShowImagesView() {
  // The old view is hidden before the new one is shown. Both sit in the same row with equal
  // stretch, and together they would split the width.
  FSettingsArea->hide();
  FImagesView->show();
  RzBitBtn2->setText(QStringLiteral("Settings"));
  actViewImages->setChecked(true);
}

void TfrmMain::ShowSettingsView() {
  FImagesView->hide();
  FSettingsArea->show();
  RzBitBtn2->setText(QStringLiteral("Images"));
  actViewSettings->setChecked(true);
  // Showing the area does not change the notebook's index and sends no page change, so the handler
  // is called by hand for the page that comes into view.
  NotebookChange(Notebook->currentIndex());
}

// Asks whether the area was hidden on purpose; isVisible would say no for as long as the window
// itself is not shown.
bool TfrmMain::SettingsViewShown() const { return !FSettingsArea->isHidden(); }

// Opens a page and moves the bold face to its link. An index outside the notebook is ignored. For
// a page without a link, value() gives null and the old link stays bold; opening the same page
// again leaves the fonts alone.
void TfrmMain::ShowSettingsPage(int Index) {
  if (Index < 0 || Index >= Notebook->count()) return;
  Notebook->setCurrentIndex(Index);
  QLabel* link = FNavigatorLinks.value(Index);
  if (link && link != FOldLinkLabel) {
    if (FOldLinkLabel) {
      QFont regular = FOldLinkLabel->font();
      regular.setBold(false);
      FOldLinkLabel->setFont(regular);
    }
    QFont bold = link->font();
    bold.setBold(true);
    link->setFont(bold);
    FOldLinkLabel = link;
  }
}

// Scheme numbers start at 1; others give null.
QFrame* TfrmMain::Swatch(int Scheme) const { return Scheme >= 1 && Scheme <= 3 ? FSwatches[Scheme - 1] : nullptr; }

// Applies scheme 1 to 3 and ignores other numbers. The swatch that was active gets its thin grey
// border back before the new one is framed, so choosing the active scheme again ends with the
// right frame. Notebook, navigator and the menu's check mark follow.
void TfrmMain::SetColorScheme(int Scheme) {
  if (Scheme < 1 || Scheme > 3) return;
  const TScheme& scheme = kSchemes[static_cast<size_t>(Scheme - 1)];
  if (FActiveShape) {
    // The old scheme is found from the position of its swatch: if FActiveShape is FSwatches[1],
    // old is 1 and the fill comes from kSchemes[1]. On the first call there is no active swatch
    // and this block is skipped.
    const int old =
        static_cast<int>(std::find(std::begin(FSwatches), std::end(FSwatches), FActiveShape) - std::begin(FSwatches));
    FActiveShape->setProperty("penWidth", 1);
    FActiveShape->setStyleSheet(QStringLiteral("QFrame { background: %1; border: 1px solid %2; }")
                                    .arg(kSchemes[static_cast<size_t>(old)].Swatch.name(), kSwatchGrey.name()));
  }
  FActiveShape = FSwatches[Scheme - 1];
  FActiveShape->setProperty("penWidth", 2);
  FActiveShape->setStyleSheet(
      QStringLiteral("QFrame { background: %1; border: 2px solid %2; }").arg(scheme.Swatch.name(), scheme.Pen.name()));
  FScheme = Scheme;
  // The colour shows because the constructor turned on autoFillBackground for the notebook; a
  // palette's window colour alone would not be painted.
  QPalette notebook = Notebook->palette();
  notebook.setColor(QPalette::Window, scheme.Notebook);
  Notebook->setPalette(notebook);
  HeaderPanel->setStyleSheet(
      QStringLiteral("#HeaderPanel { background: %1; border-right: 1px solid %2; } #HeaderPanel QLabel { color: %3; }"
                     " #HeaderPanel QLabel a { color: %3; }")
          .arg(scheme.Navigator.name(), scheme.Pen.name(), scheme.NavigatorText.name()));
  (Scheme == 1 ? actColorBlack : Scheme == 2 ? actColorblue : actColorsilver)->setChecked(true);
}

// Receives the events of the swatches. A press of a mouse button on one of them picks its scheme,
// index 0 being scheme 1, and returning true ends the event there. Everything else goes on to
// QMainWindow.
bool TfrmMain::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::MouseButtonPress)
    for (int i = 0; i < 3; ++i)
      if (Watched == FSwatches[i]) {
        SetColorScheme(i + 1);
        return true;
      }
  return QMainWindow::eventFilter(Watched, Event);
}

void TfrmMain::ShowListView() {
  nbImages->setCurrentIndex(0);
  actListview->setChecked(true);
  // The link may not exist, so it is tested before its text is set to the mode now showing.
  if (linkImageview) linkImageview->setText(QStringLiteral("<a href=\"#\">List view</a>"));
}

void TfrmMain::ShowThumbView() {
  nbImages->setCurrentIndex(1);
  actThumbview->setChecked(true);
  if (linkImageview) linkImageview->setText(QStringLiteral("<a href=\"#\">Thumb view</a>"));
}

bool TfrmMain::ThumbViewShown() const { return nbImages->currentIndex() == 1; }

// ------------------------------------------------------------------ actions

TActionStates TfrmMain::ComputeStates() const {
  // Collects the facts the rules in ComputeActionStates need; nothing is changed here. The disk is
  // asked about the profile file on each call, which is how the idle update notices a file that
  // has been removed.
  TUiState state;
  state.ProjectValid = FProjectValid;
  state.CanCreatePDF = FCanCreatePDF;
  state.HasProfilePath = !FProfilePath.isEmpty();
  state.ProfileExists = state.HasProfilePath && QFileInfo(FProfilePath).isFile();
  state.RowCount = FImages->rowCount();
  const QList<int> selected = SelectedRows();
  state.SelectedCount = static_cast<int>(selected.size());
  // A row is given only for a selection of exactly one. With row 3 selected the count is 1 and the
  // row 3; with rows 3 and 5 the count is 2 and the row -1.
  state.SelectedRow = selected.size() == 1 ? selected.front() : -1;
  return ComputeActionStates(state);
}

// Folds several changes in one turn of the event loop into one update: the first sets the flag and
// starts a zero timer, and the others return at once until updateActions has run.
void TfrmMain::QueueActionUpdate() {
  if (FUpdateQueued) return;
  FUpdateQueued = true;
  QTimer::singleShot(0, this, [this] { updateActions(); });
}

void TfrmMain::updateActions() {
  // Cleared before the states are read, so that a change set off by the lines below can queue a
  // new update. A direct or idle call clears it as well; a timer still waiting then just
  // recomputes the same states.
  FUpdateQueued = false;
  const TActionStates states = ComputeStates();
  // Setting an action to the state it already has sends no signal, so running this whenever the
  // event loop goes idle causes no repainting while nothing has changed.
  actNavigator->setEnabled(states.Navigator);
  actNewPDF->setEnabled(states.NewProfile);
  actOpenPrj->setEnabled(states.OpenProfile);
  actSaveProfile->setEnabled(states.SaveProfile);
  actSaveProfileas->setEnabled(states.SaveProfileAs);
  actAddImages->setEnabled(states.AddImages);
  actRemove->setEnabled(states.Remove);
  actClear->setEnabled(states.Clear);
  actMoveup->setEnabled(states.MoveUp);
  actMoveDown->setEnabled(states.MoveDown);
  actCreatePDF->setEnabled(states.CreatePDF);
}

}  // namespace folio::app
