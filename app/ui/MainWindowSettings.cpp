// The settings pages of the main window: their controls, the rules that
// enable them, the unit conversions, the pickers, the previews they redraw,
// the profile commands, and the copy of every setting a run takes.
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>

#include "app/OutputNaming.h"
#include "app/Profile.h"
#include "app/ui/ImageList.h"
#include "app/ui/MainWindow.h"
#include "app/ui/Previews.h"
#include "imaging/io/fileformats.h"

namespace folio::app {
namespace {

// Builds the settings pages and keeps their controls, the window's own fields and the profile in
// step. The Create...Page methods make the controls, and ConnectSettings wires them afterwards,
// since it needs them all to exist. Page size and watermark offsets are held twice, as shown in
// the chosen unit and in inches; the change handlers carry edits over to the inch fields, and a
// change of unit goes the other way. ReadSettings copies the controls into a ConversionSettings
// and ApplySettings puts one back with the value signals blocked. Runs, profiles and problem texts
// all work from such copies.
const std::array<const char*, 3> kUnitNames = {"Inchs", "Centimeters", "Millimeters"};
// Indexed by the unit constants, as kUnitNames is by way of the combo boxes: a row's place in the
// list is the unit number itself, so both arrays must keep the order uiInch, uiCentimeter,
// uiMillimeter.
const std::array<const char*, 3> kUnitAbbreviations = {"Inch", "cm", "mm"};
// The position in this list is what ReadSettings stores as FileExistMode. ApplySettings accepts 0
// to 2 and takes anything else as no choice, so a further entry needs that limit raised too.
const std::array<const char*, 3> kExistingFileModes = {
    "Overwrite existing file without confirmation", "Use default filename and save to default folder", "Confirmation"};

// Lengths keep their digits (209.9753 stays 209.9753) and show no trailing zeros.
class TLengthSpinBox : public QDoubleSpinBox {
public:
  explicit TLengthSpinBox(QWidget* Parent) : QDoubleSpinBox(Parent) {
    setLocale(QLocale::c());
    // The spin box rounds the value it stores to this many decimals. With Qt's default of two,
    // 209.9753 would be held as 209.98, whatever textFromValue shows.
    setDecimals(8);
    setRange(0, 1e6);
    setSingleStep(1);
    // valueChanged waits until the typing is finished. Otherwise the "2" of "210" would already be
    // converted to inches and raised to the unit's least size.
    setKeyboardTracking(false);
  }
  QString textFromValue(double Value) const override {
    // Six decimals are always written, so the text has a point and the loop that cuts zeros stops
    // there: 209.975300 becomes 209.9753, and 100.000000 becomes "100." and then "100", not "1".
    QString text = QString::number(Value, 'f', 6);
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    return text;
  }
  double valueFromText(const QString& Text) const override {
    QString text = Text.trimmed();
    // A comma counts as the decimal point, so "21,5" is read as 21.5. validate makes the same
    // replacement; the two must agree, or text accepted there would be read as 0 here.
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    return text.toDouble();
  }
  QValidator::State validate(QString& Text, int&) const override {
    QString text = Text.trimmed();
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    // An emptied edit, or one holding only the point, is a step on the way to a number. Calling it
    // Invalid would keep the user from clearing the edit to type a new value.
    if (text.isEmpty() || text == u".") return QValidator::Intermediate;
    bool ok = false;
    text.toDouble(&ok);
    // Only the form of the number is judged here, not its range: 2000 is Acceptable even where the
    // maximum is 1117.16.
    return ok ? QValidator::Acceptable : QValidator::Invalid;
  }
};

// "0.00" and read back: the value rounded to two decimals.
double RoundTwo(double Value) { return QString::number(Value, 'f', 2).toDouble(); }

// Radio buttons that may all be unchecked: clicking one unchecks its partners.
void MakeExclusive(std::initializer_list<QRadioButton*> Buttons) {
  // Copied because the array behind an initializer_list ends with the call, while the connections
  // below live as long as the buttons. Each lambda holds its own copy of the group.
  const std::vector<QRadioButton*> group(Buttons);
  for (QRadioButton* button : group) {
    // Qt refuses to uncheck the checked button of an auto-exclusive group. Turned off,
    // setChecked(false) works on each of them, which ApplySettings needs to show a setting that
    // has no choice.
    button->setAutoExclusive(false);
    QObject::connect(button, &QRadioButton::toggled, button, [group, button](bool Checked) {
      // Unchecking a partner emits toggled there as well; this return ends the chain after one
      // step.
      if (!Checked) return;
      for (QRadioButton* other : group)
        if (other != button) other->setChecked(false);
    });
    // A checked radio stays checked when clicked again.
    QObject::connect(button, &QRadioButton::clicked, button, [button] { button->setChecked(true); });
  }
}

QColor ColorOf(TColor Color) {
  // System colours (high byte set) are the window text: black.
  if (Color & 0xFF000000u) return Qt::black;
  // Red sits in the lowest byte and blue in the third: 0x00336699 gives red 0x99, green 0x66 and
  // blue 0x33.
  return QColor(Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF);
}
// The reverse of ColorOf. The high byte stays 0, so a picked colour is never taken for a system
// colour; alpha is dropped. Red 255, green 128, blue 0 gives 0x000080FF.
TColor TColorOf(const QColor& Color) {
  return static_cast<TColor>(Color.red()) | (static_cast<TColor>(Color.green()) << 8) |
         (static_cast<TColor>(Color.blue()) << 16);
}

QFont QFontOf(const TFont& Font) {
  QFont font(QString::fromStdU16String(Font.Name));
  // Qt takes only point sizes above 0, so a size of 0 or less becomes 1.
  font.setPointSize(std::max(1, Font.Size));
  font.setBold(Font.Style & fsBold);
  font.setItalic(Font.Style & fsItalic);
  font.setUnderline(Font.Style & fsUnderline);
  font.setStrikeOut(Font.Style & fsStrikeOut);
  return font;
}

// Shows a preview in its label, scaled when the label is smaller.
void ShowPreview(QLabel* Label, const QImage& Image) {
  // An image that already has the label's size is shown pixel for pixel, without the blur of a
  // scaling.
  if (Label->size() == Image.size()) {
    Label->setPixmap(QPixmap::fromImage(Image));
    return;
  }
  // Scaled to the screen's real pixels, then marked with the ratio so that Qt lays it out in
  // logical ones: a label of 300 x 400 at ratio 2 gets up to 600 x 800 pixels, shown as 300 x 400.
  // Without the ratio on the pixmap it would appear twice as large and be cut off.
  const qreal ratio = Label->devicePixelRatioF();
  QPixmap pixmap =
      QPixmap::fromImage(Image.scaled(Label->size() * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  pixmap.setDevicePixelRatio(ratio);
  Label->setPixmap(pixmap);
}

QLabel* Caption(const char* Text, QWidget* Parent) { return new QLabel(QString::fromLatin1(Text), Parent); }

}  // namespace

// ------------------------------------------------------------------ building

QWidget* TfrmMain::CreateGeneralPage() {
  // The page is made without a parent, so the caller has to give it one. The controls belong to
  // their group boxes through Qt's parent links; the members only point at them and must not be
  // deleted by hand. The same goes for the other pages.
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsNewProject"));
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  auto* mode = new QGroupBox(QStringLiteral("Output Mode"), page);
  auto* modeColumn = new QVBoxLayout(mode);
  rdSinglePDF = new QRadioButton(QStringLiteral("Build to Single PDF file"), mode);
  rdMultiPDF = new QRadioButton(QStringLiteral("Build to individual PDF files"), mode);
  modeColumn->addWidget(rdSinglePDF);
  modeColumn->addWidget(rdMultiPDF);
  MakeExclusive({rdSinglePDF, rdMultiPDF});
  column->addWidget(mode);

  auto* output = new QGroupBox(QStringLiteral("Output Path"), page);
  auto* outputGrid = new QGridLayout(output);
  edtSavePath = new QLineEdit(output);
  edtSavePath->setObjectName(QStringLiteral("edtSavePath"));
  QAction* browse = edtSavePath->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
  browse->setToolTip(QStringLiteral("..."));
  // The icon runs the action itself instead of a second copy of its code. connect reads the
  // pointer now, not at the click, so actSavePDFPath has to exist before this page is built.
  connect(browse, &QAction::triggered, actSavePDFPath, &QAction::trigger);
  cmbSamename = new QComboBox(output);
  for (const char* existing : kExistingFileModes) cmbSamename->addItem(QString::fromLatin1(existing));
  // Must follow the filling: a combo box selects its first item as soon as it has one. Index -1
  // means that no choice was made, and ReadSettings passes it on as such.
  cmbSamename->setCurrentIndex(-1);
  chkSuccOpenFolder = new QCheckBox(QStringLiteral("Open the directory when conversion completes"), output);
  outputGrid->addWidget(Caption("SavePath:", output), 0, 0);
  outputGrid->addWidget(edtSavePath, 0, 1);
  outputGrid->addWidget(Caption("When filename exist:", output), 1, 0);
  outputGrid->addWidget(cmbSamename, 1, 1);
  outputGrid->addWidget(chkSuccOpenFolder, 2, 0, 1, 2);
  column->addWidget(output);

  chkAddInfo = new QCheckBox(QStringLiteral("Add Information to the Document"), page);
  column->addWidget(chkAddInfo);
  auto* info = new QGroupBox(QStringLiteral("Information"), page);
  auto* infoGrid = new QGridLayout(info);
  edtTitle = new QLineEdit(info);
  edtSubject = new QLineEdit(info);
  edtAuthor = new QLineEdit(info);
  edtKeywords = new QLineEdit(info);
  infoGrid->addWidget(Caption("Title:", info), 0, 0);
  infoGrid->addWidget(edtTitle, 0, 1);
  infoGrid->addWidget(Caption("Subject:", info), 0, 2);
  infoGrid->addWidget(edtSubject, 0, 3);
  infoGrid->addWidget(Caption("Author:", info), 1, 0);
  infoGrid->addWidget(edtAuthor, 1, 1);
  infoGrid->addWidget(Caption("Keywords:", info), 1, 2);
  infoGrid->addWidget(edtKeywords, 1, 3);
  column->addWidget(info);
  column->addStretch(1);
  return page;
}

// Widths and heights on this page are shown in the unit of cmbPageunits, while the size itself is
// kept in FPageWidthOfInch and FPageHeightOfInch.
QWidget* TfrmMain::CreatePagePage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsPageSetting"));
  auto* row = new QHBoxLayout(page);
  row->setContentsMargins(0, 0, 0, 0);
  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  row->addLayout(column, 1);

  auto* size = new QGroupBox(QStringLiteral("Size"), page);
  auto* sizeGrid = new QGridLayout(size);
  sizeGrid->setVerticalSpacing(4);
  rdPredefined = new QRadioButton(QStringLiteral("Predefined"), size);
  rdCustom = new QRadioButton(QStringLiteral("Custom"), size);
  MakeExclusive({rdPredefined, rdCustom});
  cmbPredefined = new QComboBox(size);
  // A name's position is later used as an index into PaperSizes, so PaperNames and PaperSizes must
  // list the papers in the same order.
  for (const std::u16string_view name : PaperNames)
    cmbPredefined->addItem(QString::fromUtf16(name.data(), static_cast<qsizetype>(name.size())));
  cmbPredefined->setCurrentIndex(-1);
  cmbPredefined->setMaxVisibleItems(16);
  cmbPredefined->setMinimumContentsLength(10);
  // The box takes its width from the ten characters set above and not from its longest paper name,
  // which would widen the whole column.
  cmbPredefined->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  seWidth = new TLengthSpinBox(size);
  seHeight = new TLengthSpinBox(size);
  seWidth->setObjectName(QStringLiteral("seWidth"));
  seHeight->setObjectName(QStringLiteral("seHeight"));
  sizeGrid->addWidget(rdPredefined, 0, 0, 1, 2);
  sizeGrid->addWidget(cmbPredefined, 1, 0, 1, 2);
  sizeGrid->addWidget(rdCustom, 2, 0, 1, 2);
  sizeGrid->addWidget(Caption("Width:", size), 3, 0);
  sizeGrid->addWidget(seWidth, 3, 1);
  sizeGrid->addWidget(Caption("Height:", size), 4, 0);
  sizeGrid->addWidget(seHeight, 4, 1);
  sizeGrid->setColumnStretch(1, 1);
  column->addWidget(size);

  auto* units = new QGroupBox(QStringLiteral("Units"), page);
  auto* unitsRow = new QHBoxLayout(units);
  cmbPageunits = new QComboBox(units);
  for (const char* unit : kUnitNames) cmbPageunits->addItem(QString::fromLatin1(unit));
  cmbPageunits->setCurrentIndex(-1);
  unitsRow->addWidget(cmbPageunits);
  column->addWidget(units);

  auto* graphic = new QGroupBox(QStringLiteral("Graphic"), page);
  auto* graphicGrid = new QGridLayout(graphic);
  graphicGrid->setVerticalSpacing(4);
  seResolution = new QSpinBox(graphic);
  // The edit clamps whatever is set by code too: a profile that asks for 600 dpi shows, and from
  // then on runs with, 300.
  seResolution->setRange(72, 300);
  seResolution->setValue(72);
  seScale = new QSpinBox(graphic);
  seScale->setRange(0, 100);
  seScale->setValue(100);
  graphicGrid->addWidget(Caption("Resolution (72~300 dpi):", graphic), 0, 0, 1, 2);
  graphicGrid->addWidget(seResolution, 1, 1);
  graphicGrid->addWidget(Caption("Scale (%):", graphic), 2, 0);
  graphicGrid->addWidget(seScale, 2, 1);
  graphicGrid->setColumnStretch(1, 1);
  column->addWidget(graphic);
  column->addStretch(1);

  auto* right = new QVBoxLayout;
  right->setSpacing(4);
  auto* preview = new QGroupBox(QStringLiteral("Preview"), page);
  auto* previewColumn = new QVBoxLayout(preview);
  previewColumn->setContentsMargins(6, 4, 6, 6);
  ImagePage = new QLabel(preview);
  ImagePage->setObjectName(QStringLiteral("ImagePage"));
  // Fixed, so the label does not grow or shrink with the pixmap it is given; ShowPreview scales to
  // this size where the drawing has another.
  ImagePage->setFixedSize(kPagePreviewSize);
  ImagePage->setAlignment(Qt::AlignCenter);
  previewColumn->addWidget(ImagePage);
  right->addWidget(preview);
  auto* orientation = new QGroupBox(QStringLiteral("Orientation:"), page);
  auto* orientationRow = new QHBoxLayout(orientation);
  rdPortait = new QRadioButton(QStringLiteral("Portait"), orientation);
  rdLandscape = new QRadioButton(QStringLiteral("Landscape"), orientation);
  MakeExclusive({rdPortait, rdLandscape});
  // Portrait is the starting state. Unlike the output mode and the page size mode, which start
  // with nothing checked, the orientation has a value from the beginning.
  rdPortait->setChecked(true);
  orientationRow->addWidget(rdPortait);
  orientationRow->addWidget(rdLandscape);
  right->addWidget(orientation);
  right->addStretch(1);
  row->addLayout(right);
  return page;
}

QWidget* TfrmMain::CreateImportPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsImportImage"));
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  linkImageview = new QLabel(QStringLiteral("<a href=\"#\">List view</a>"), page);
  linkImageview->setObjectName(QStringLiteral("linkImageview"));
  connect(linkImageview, &QLabel::linkActivated, this, [this] {
    // The menu lives on the stack and ends with this call, since exec waits until it is closed.
    // The two actions are only shown in it: QMenu does not own actions handed to it, so they
    // outlive it.
    QMenu pmView(this);
    pmView.addAction(actListview);
    pmView.addAction(actThumbview);
    // Below the link, shifted by the navigator's width.
    const QPoint at = mapToGlobal(QPoint(linkImageview->geometry().left() + HeaderPanel->width(),
                                         linkImageview->mapTo(this, QPoint(0, linkImageview->height())).y()));
    pmView.exec(at);
  });
  column->addWidget(linkImageview);
  column->addStretch(1);
  return page;
}

QWidget* TfrmMain::CreateLayoutPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsLayout"));
  auto* row = new QHBoxLayout(page);
  row->setContentsMargins(0, 0, 0, 0);
  ImageLayout = new QLabel(page);
  ImageLayout->setObjectName(QStringLiteral("ImageLayout"));
  // The preview is drawn at its own size and shown at what the page has room for.
  ImageLayout->setFixedSize(kLayoutPreviewSize * 0.75);
  row->addWidget(ImageLayout, 0, Qt::AlignTop);
  auto* inspector = new QWidget(page);
  inspector->setObjectName(QStringLiteral("InspLayout"));
  auto* inspectorColumn = new QVBoxLayout(inspector);
  inspectorColumn->setContentsMargins(0, 0, 0, 0);
  auto* region = new QGroupBox(QStringLiteral("Page Region"), inspector);
  auto* regionForm = new QFormLayout(region);
  ItemRowcount = new QSpinBox(region);
  // At least one row and one column, so the page always has a cell. A value of 0 put in by
  // ApplySettings becomes 1, and 12 becomes 10.
  ItemRowcount->setRange(1, 10);
  ItemColumncount = new QSpinBox(region);
  ItemColumncount->setRange(1, 10);
  regionForm->addRow(QStringLiteral("Row Count"), ItemRowcount);
  regionForm->addRow(QStringLiteral("Column Count"), ItemColumncount);
  auto* border = new QGroupBox(QStringLiteral("Image Border"), inspector);
  auto* borderForm = new QFormLayout(border);
  ItemAroundSpace = new QSpinBox(border);
  ItemAroundSpace->setRange(0, 100);
  ItemAroundSpace->setSuffix(QStringLiteral(" px"));
  borderForm->addRow(QStringLiteral("Around Space"), ItemAroundSpace);
  auto* argument = new QGroupBox(QStringLiteral("Image Argument"), inspector);
  auto* argumentColumn = new QVBoxLayout(argument);
  itemAutoFit = new QCheckBox(QStringLiteral("Auto Fit"), argument);
  itemAutoFit->setChecked(true);
  ItemSplitFrame = new QCheckBox(QStringLiteral("Multi Frame Image Auto Split"), argument);
  ItemSplitFrame->setChecked(true);
  argumentColumn->addWidget(itemAutoFit);
  argumentColumn->addWidget(ItemSplitFrame);
  inspectorColumn->addWidget(region);
  inspectorColumn->addWidget(border);
  inspectorColumn->addWidget(argument);
  inspectorColumn->addStretch(1);
  row->addWidget(inspector, 1);
  return page;
}

QWidget* TfrmMain::CreateWatermarkPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsWatermarks"));
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(4);
  chkAddWatermark = new QCheckBox(QStringLiteral("Add watermarks to the document"), page);
  outer->addWidget(chkAddWatermark);
  auto* row = new QHBoxLayout;
  outer->addLayout(row, 1);
  // The controls take what the preview leaves.
  auto* controls = new QWidget(page);
  controls->setMaximumWidth(172);
  auto* column = new QVBoxLayout(controls);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  row->addWidget(controls, 1);

  auto* kind = new QGroupBox(page);
  auto* kindGrid = new QGridLayout(kind);
  kindGrid->setVerticalSpacing(4);
  rdTextWatermark = new QRadioButton(QStringLiteral("Text Watermarks"), kind);
  rdImageWatermark = new QRadioButton(QStringLiteral("Image Watermarks"), kind);
  // Checks neither kind: until the user or a profile picks one, ReadSettings reports
  // TWatermarkMode::None.
  MakeExclusive({rdTextWatermark, rdImageWatermark});
  edtTextContent = new QLineEdit(kind);
  btnFonts = new QPushButton(QStringLiteral("Font..."), kind);
  btnFonts->setMaximumWidth(52);
  lblSample = new QLabel(QStringLiteral("Sample"), kind);
  lblSample->setObjectName(QStringLiteral("lblSample"));
  edtImagePath = new QLineEdit(kind);
  QAction* browse = edtImagePath->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
  browse->setToolTip(QStringLiteral("..."));
  connect(browse, &QAction::triggered, this, [this] { ChooseWatermarkImage(); });
  kindGrid->addWidget(rdTextWatermark, 0, 0, 1, 3);
  kindGrid->addWidget(Caption("Content:", kind), 1, 0);
  kindGrid->addWidget(edtTextContent, 1, 1, 1, 2);
  kindGrid->addWidget(btnFonts, 2, 1);
  kindGrid->addWidget(lblSample, 2, 2);
  kindGrid->addWidget(rdImageWatermark, 3, 0, 1, 3);
  kindGrid->addWidget(Caption("Path:", kind), 4, 0);
  kindGrid->addWidget(edtImagePath, 4, 1, 1, 2);
  kindGrid->setColumnStretch(2, 1);
  column->addWidget(kind);

  auto* misc = new QGroupBox(QStringLiteral("Miscellaneous"), page);
  auto* miscGrid = new QGridLayout(misc);
  miscGrid->setVerticalSpacing(4);
  edtOpacity = new QSpinBox(misc);
  edtOpacity->setRange(0, 100);
  edtOpacity->setValue(100);
  edtRotation = new QSpinBox(misc);
  edtRotation->setRange(-90, 90);
  edtOpacity->setMaximumWidth(52);
  edtRotation->setMaximumWidth(52);
  cmbUnits = new QComboBox(misc);
  for (const char* unit : kUnitNames) cmbUnits->addItem(QString::fromLatin1(unit));
  // No unit yet. OffsetUnitsChange and OffsetEditChange leave the inch offsets alone as long as
  // the index is -1, and the two labels below keep their "mm".
  cmbUnits->setCurrentIndex(-1);
  seLeft = new TLengthSpinBox(misc);
  seTop = new TLengthSpinBox(misc);
  seLeft->setObjectName(QStringLiteral("seLeft"));
  seTop->setObjectName(QStringLiteral("seTop"));
  lblleftunits = new QLabel(QStringLiteral("mm"), misc);
  lbltopunits = new QLabel(QStringLiteral("mm"), misc);
  miscGrid->addWidget(Caption("Opacity:", misc), 0, 0);
  miscGrid->addWidget(edtOpacity, 0, 1);
  miscGrid->addWidget(Caption("%", misc), 0, 2);
  miscGrid->addWidget(Caption("Rotation:", misc), 1, 0);
  miscGrid->addWidget(edtRotation, 1, 1);
  miscGrid->addWidget(Caption("-90 ~ 90", misc), 1, 2);
  auto* offsets = new QLabel(QStringLiteral("<b>Offsets</b>"), misc);
  miscGrid->addWidget(offsets, 2, 0, 1, 3);
  miscGrid->addWidget(Caption("Units:", misc), 3, 0);
  miscGrid->addWidget(cmbUnits, 3, 1, 1, 2);
  miscGrid->addWidget(Caption("Left:", misc), 4, 0);
  miscGrid->addWidget(seLeft, 4, 1);
  miscGrid->addWidget(lblleftunits, 4, 2);
  miscGrid->addWidget(Caption("Top:", misc), 5, 0);
  miscGrid->addWidget(seTop, 5, 1);
  miscGrid->addWidget(lbltopunits, 5, 2);
  miscGrid->setColumnStretch(2, 1);
  column->addWidget(misc);
  column->addStretch(1);

  auto* preview = new QGroupBox(QStringLiteral("Preview"), page);
  auto* previewColumn = new QVBoxLayout(preview);
  previewColumn->setContentsMargins(3, 2, 3, 3);
  ImageWatermarks = new QLabel(preview);
  ImageWatermarks->setObjectName(QStringLiteral("ImageWatermarks"));
  ImageWatermarks->setFixedSize(kWatermarkPreviewSize);
  previewColumn->addWidget(ImageWatermarks);
  previewColumn->addStretch(1);
  row->addWidget(preview, 0, Qt::AlignTop);
  return page;
}

QWidget* TfrmMain::CreateSecurityPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsSecurity"));
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  chkEnabledPassword = new QCheckBox(QStringLiteral("Enabled Password Encryption"), page);
  column->addWidget(chkEnabledPassword);
  // Both pairs of password edits show dots in place of the text. Whether a pair matches is not
  // checked while typing; CheckPasswords does that when a run starts.
  auto masked = [](QWidget* Parent) {
    auto* edit = new QLineEdit(Parent);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
  };
  auto* password = new QGroupBox(QStringLiteral("Password"), page);
  auto* passwordGrid = new QGridLayout(password);
  chkOpenPassword = new QCheckBox(QStringLiteral("Need password to open document"), password);
  edtOpenPassword = masked(password);
  edtRepeatPassword = masked(password);
  passwordGrid->addWidget(chkOpenPassword, 0, 0, 1, 4);
  passwordGrid->addWidget(Caption("Enter password:", password), 1, 0);
  passwordGrid->addWidget(edtOpenPassword, 1, 1);
  passwordGrid->addWidget(Caption("Repeat password:", password), 1, 2);
  passwordGrid->addWidget(edtRepeatPassword, 1, 3);
  column->addWidget(password);
  auto* permission = new QGroupBox(QStringLiteral("Permission"), page);
  auto* permissionGrid = new QGridLayout(permission);
  chkRequirePermission = new QCheckBox(QStringLiteral("Need password to edit document"), permission);
  edtPermissionpass = masked(permission);
  edtRepeatpermission = masked(permission);
  chkEnabledcopy = new QCheckBox(QStringLiteral("Enable copying of text, image and other context"), permission);
  chkEnabledPrintDoc = new QCheckBox(QStringLiteral("Enable printing the document"), permission);
  permissionGrid->addWidget(chkRequirePermission, 0, 0, 1, 4);
  permissionGrid->addWidget(Caption("Enter password:", permission), 1, 0);
  permissionGrid->addWidget(edtPermissionpass, 1, 1);
  permissionGrid->addWidget(Caption("Repeat password:", permission), 1, 2);
  permissionGrid->addWidget(edtRepeatpermission, 1, 3);
  permissionGrid->addWidget(chkEnabledcopy, 2, 0, 1, 4);
  permissionGrid->addWidget(chkEnabledPrintDoc, 3, 0, 1, 4);
  column->addWidget(permission);
  auto* algorithm = new QGroupBox(QStringLiteral("Algorithm"), page);
  auto* algorithmRow = new QHBoxLayout(algorithm);
  // Stands for TEncryptAlgorithm::RC4_40 in ReadSettings and ApplySettings, not for the absence of
  // encryption. TEncryptAlgorithm::None is what results when none of the three buttons is checked.
  rdEncryptNone = new QRadioButton(QStringLiteral("40-bit "), algorithm);
  rdAES = new QRadioButton(QStringLiteral("128-bit AES"), algorithm);
  rdARC = new QRadioButton(QStringLiteral("128-bit ARC-FOUR"), algorithm);
  MakeExclusive({rdEncryptNone, rdAES, rdARC});
  algorithmRow->addWidget(Caption("Encryption Algorithm", algorithm));
  algorithmRow->addWidget(rdEncryptNone);
  algorithmRow->addWidget(rdAES);
  algorithmRow->addWidget(rdARC);
  algorithmRow->addStretch(1);
  column->addWidget(algorithm);
  column->addStretch(1);
  return page;
}

// Call it once, after all pages are built. Buttons are wired to clicked, which only the user
// causes, so setChecked in ApplySettings runs none of these handlers. Spin boxes and line edits
// are wired to signals that also follow a change by code, which is why ApplySettings blocks them.
// Qt runs slots in the order they were connected: MakeExclusive has already checked a radio button
// again when the handlers here read it.
void TfrmMain::ConnectSettings() {
  connect(chkAddInfo, &QCheckBox::clicked, this, [this] { AddInfoClick(); });
  connect(rdPredefined, &QRadioButton::clicked, this, [this] { PredefinedClick(); });
  connect(rdCustom, &QRadioButton::clicked, this, [this] { CustomClick(); });
  connect(chkAddWatermark, &QCheckBox::clicked, this, [this] {
    AddWatermarkClick();
    RedrawWatermarkPreview();
  });
  connect(rdTextWatermark, &QRadioButton::clicked, this, [this] { TextWatermarkClick(); });
  connect(rdImageWatermark, &QRadioButton::clicked, this, [this] { ImageWatermarkClick(); });
  connect(chkEnabledPassword, &QCheckBox::clicked, this, [this] { EnabledPasswordClick(); });
  connect(chkOpenPassword, &QCheckBox::clicked, this, [this] { OpenPasswordClick(); });
  connect(chkRequirePermission, &QCheckBox::clicked, this, [this] { RequirePermissionClick(); });
  connect(cmbPageunits, &QComboBox::currentIndexChanged, this, [this] { PageUnitsChange(); });
  connect(seWidth, &QDoubleSpinBox::valueChanged, this, [this] { SizeEditChange(true); });
  connect(seHeight, &QDoubleSpinBox::valueChanged, this, [this] { SizeEditChange(false); });
  connect(seResolution, &QSpinBox::valueChanged, this, [this] { SizeEditChange(true); });
  connect(rdPortait, &QRadioButton::clicked, this, [this] { PortraitClick(); });
  connect(rdLandscape, &QRadioButton::clicked, this, [this] { LandscapeClick(); });
  // activated comes only from a choice by the user, and also when the same paper is picked again.
  // Setting the index in ApplySettings therefore does not overwrite the size that the settings
  // bring.
  connect(cmbPredefined, &QComboBox::activated, this, [this](int Index) {
    if (Index >= 0 && Index < static_cast<int>(PaperSizes.size()))
      ApplyPredefinedSize(QString::fromLatin1(PaperSizes[static_cast<size_t>(Index)].data(),
                                              static_cast<qsizetype>(PaperSizes[static_cast<size_t>(Index)].size())));
  });
  connect(seLeft, &QDoubleSpinBox::valueChanged, this, [this] { OffsetEditChange(true); });
  connect(seTop, &QDoubleSpinBox::valueChanged, this, [this] { OffsetEditChange(false); });
  connect(cmbUnits, &QComboBox::currentIndexChanged, this, [this] { OffsetUnitsChange(); });
  connect(Notebook, &QStackedWidget::currentChanged, this, [this](int Index) { NotebookChange(Index); });
  // These three feed only the layout drawing, so a change redraws that one and leaves the page and
  // watermark previews alone.
  for (QSpinBox* item : {ItemRowcount, ItemColumncount, ItemAroundSpace})
    connect(item, &QSpinBox::valueChanged, this, [this] { RedrawLayoutPreview(); });
  connect(btnFonts, &QPushButton::clicked, this, [this] { ChooseFont(); });
  // A typed path takes effect as a chosen one does.
  connect(edtImagePath, &QLineEdit::textChanged, this, [this](const QString& Path) {
    // A path whose picture is already held is not read from disk again. Otherwise the file is
    // loaded before the redraw, so that the preview shows the new picture.
    if (Path != FWatermarksImagePath) LoadWatermarkImageFile(Path);
    RedrawWatermarkPreview();
  });
  connect(edtTextContent, &QLineEdit::textChanged, this, [this] { RedrawWatermarkPreview(); });
  for (QSpinBox* edit : {edtOpacity, edtRotation})
    connect(edit, &QSpinBox::valueChanged, this, [this] { RedrawWatermarkPreview(); });
  // No signal has come yet, so the handlers are run once by hand to bring the enabled states and
  // the font sample in line with the controls' starting values.
  ApplySampleFont();
  AddInfoClick();
  AddWatermarkClick();
  EnabledPasswordClick();
}

// ------------------------------------------------------------ enabling rules

void TfrmMain::AddInfoClick() {
  // The texts are only disabled, not cleared: they come back when the box is ticked again, and
  // ReadSettings still copies them next to AddInformation.
  for (QLineEdit* edit : {edtTitle, edtSubject, edtAuthor, edtKeywords}) edit->setEnabled(chkAddInfo->isChecked());
}

// Disabled edits still carry the page size: ApplyPredefinedSize writes the paper's width and
// height into them, and ReadSettings takes the size from there in both modes.
void TfrmMain::PredefinedClick() {
  cmbPredefined->setEnabled(rdPredefined->isChecked());
  seWidth->setEnabled(!rdPredefined->isChecked());
  seHeight->setEnabled(!rdPredefined->isChecked());
}

// The mirror of PredefinedClick. While one of the two buttons is checked both methods give the
// same states; with neither checked they contradict each other, so call the one whose button is
// checked.
void TfrmMain::CustomClick() {
  seWidth->setEnabled(rdCustom->isChecked());
  seHeight->setEnabled(rdCustom->isChecked());
  cmbPredefined->setEnabled(!rdCustom->isChecked());
}

void TfrmMain::AddWatermarkClick() {
  const bool on = chkAddWatermark->isChecked();
  for (QWidget* control : std::initializer_list<QWidget*>{rdTextWatermark, rdImageWatermark, edtOpacity, edtRotation,
                                                          cmbUnits, seLeft, seTop})
    control->setEnabled(on);
  // What the mark consists of needs both the tick and its kind: with the box ticked and no kind
  // chosen, the text, font and path controls all stay disabled.
  edtTextContent->setEnabled(on && rdTextWatermark->isChecked());
  btnFonts->setEnabled(on && rdTextWatermark->isChecked());
  edtImagePath->setEnabled(on && rdImageWatermark->isChecked());
}

// The tick of chkAddWatermark need not be asked for here: the radio button can be clicked only
// while AddWatermarkClick has it enabled.
void TfrmMain::TextWatermarkClick() {
  const bool text = rdTextWatermark->isChecked();
  edtTextContent->setEnabled(text);
  btnFonts->setEnabled(text);
  edtImagePath->setEnabled(!text);
  RedrawWatermarkPreview();
}

void TfrmMain::ImageWatermarkClick() {
  const bool image = rdImageWatermark->isChecked();
  edtImagePath->setEnabled(image);
  edtTextContent->setEnabled(!image);
  btnFonts->setEnabled(!image);
  edtRotation->setEnabled(!image);
  RedrawWatermarkPreview();
}

void TfrmMain::EnabledPasswordClick() {
  const bool on = chkEnabledPassword->isChecked();
  for (QWidget* control :
       std::initializer_list<QWidget*>{chkOpenPassword, chkRequirePermission, rdEncryptNone, rdAES, rdARC})
    control->setEnabled(on);
  // The outer tick also decides over the fields below the two inner ones, so both inner rules are
  // worked out again. Ticking it while only chkOpenPassword is checked enables the open password
  // and its repeat, and leaves the permission fields disabled.
  OpenPasswordClick();
  RequirePermissionClick();
}

void TfrmMain::OpenPasswordClick() {
  const bool on = chkEnabledPassword->isChecked() && chkOpenPassword->isChecked();
  edtOpenPassword->setEnabled(on);
  edtRepeatPassword->setEnabled(on);
}

// Copying and printing hang on the permission password: without it their boxes cannot be changed,
// though ReadSettings still copies their state.
void TfrmMain::RequirePermissionClick() {
  const bool on = chkEnabledPassword->isChecked() && chkRequirePermission->isChecked();
  for (QWidget* control :
       std::initializer_list<QWidget*>{edtPermissionpass, edtRepeatpermission, chkEnabledcopy, chkEnabledPrintDoc})
    control->setEnabled(on);
}

void TfrmMain::NotebookChange(int Index) {
  // The numbers are positions in Notebook: 4 has to be the layout page and 5 the watermark page,
  // so adding or moving a page means changing them here. Both drawings are renewed on entry
  // because a new width or height redraws only the page preview.
  if (Index == 4) {
    // One PDF for each image leaves nothing to arrange in a grid, so rows and columns cannot be
    // changed in that mode. The mode is set on another page, which is why it is looked up each
    // time this one is shown.
    const bool perImage = rdMultiPDF->isChecked();
    ItemRowcount->setEnabled(!perImage);
    ItemColumncount->setEnabled(!perImage);
    RedrawLayoutPreview();
  } else if (Index == 5) {
    RedrawWatermarkPreview();
  }
}

// ------------------------------------------------------------ sizes and units

namespace {

// For example, going from millimetres to inches lowers the maximum from 1117.16 to 44, and the
// edit itself cuts a width of 210 down to 44. With signals on, SizeEditChange would store those 44
// as the page's width in inches.
void SetLengthRange(QDoubleSpinBox* Edit, double Minimum, double Maximum) {
  // A bound that moves past the value must not pass through the change handler.
  const QSignalBlocker blocker(Edit);
  Edit->setRange(Minimum, Maximum);
}

// The same two page sizes in each unit: 0.39 x 25.39 = 9.9021 and 44 x 25.39 = 1117.16, with a
// tenth of that for centimetres. A change to one row must be carried to the others, or a size
// allowed in one unit would be cut in the next.
void PageBounds(int Unit, double& Minimum, double& Maximum) {
  switch (Unit) {
    case uiInch:
      Minimum = 0.39, Maximum = 44;
      break;
    case uiCentimeter:
      Minimum = 0.99021, Maximum = 111.716;
      break;
    case uiMillimeter:
      Minimum = 9.9021, Maximum = 1117.16;
      break;
    default:
      // Without a unit a number has no length to compare, so only the edit's own wide range
      // applies.
      Minimum = 0, Maximum = 1e6;
      break;
  }
}

}  // namespace

// Works from the inch fields and not from the numbers shown, so the old unit need not be known.
void TfrmMain::PageUnitsChange() {
  const int unit = cmbPageunits->currentIndex();
  double minimum = 0, maximum = 0;
  PageBounds(unit, minimum, maximum);
  // Copied first, because each setValue below runs SizeEditChange, which writes these fields while
  // this method is still at work.
  const double widthInch = FPageWidthOfInch, heightInch = FPageHeightOfInch;
  // An unset size stays unset in any unit.
  SetLengthRange(seWidth, widthInch > 0 ? minimum : 0, maximum);
  SetLengthRange(seHeight, heightInch > 0 ? minimum : 0, maximum);
  if (unit == uiInch) {
    // Inches are shown in full, the metric units with two decimals: 209.9753 mm appears as 209.98.
    // SizeEditChange then stores the inches of the number shown, so edit and field agree.
    seWidth->setValue(widthInch);
    seHeight->setValue(heightInch);
  } else if (unit == uiCentimeter || unit == uiMillimeter) {
    seWidth->setValue(RoundTwo(InchToUnit(widthInch, unit)));
    seHeight->setValue(RoundTwo(InchToUnit(heightInch, unit)));
  }
  RedrawPagePreview();
}

void TfrmMain::SizeEditChange(bool Width) {
  // Without a unit the number cannot be converted, and the inch fields keep their last values.
  const int unit = cmbPageunits->currentIndex();
  if (unit >= uiInch && unit <= uiMillimeter) {
    QDoubleSpinBox* edit = Width ? seWidth : seHeight;
    // A size given to an edit that held none takes the unit's bounds.
    if (edit->minimum() == 0 && edit->value() > 0) {
      double minimum = 0, maximum = 0;
      PageBounds(unit, minimum, maximum);
      // Has to come before the value is read below. A width of 5 mm typed into an edit that held 0
      // is raised to 9.9021 by the new range, and the inch field must receive that size and not
      // the 5. The range is set with signals blocked, so this handler is not entered a second
      // time.
      SetLengthRange(edit, minimum, maximum);
    }
    (Width ? FPageWidthOfInch : FPageHeightOfInch) = UnitToInch(edit->value(), unit);
  }
  // With no orientation checked the page preview keeps its last drawing.
  if (rdPortait->isChecked() || rdLandscape->isChecked()) RedrawPagePreview();
}

// Turns the page only when it lies the other way, so a second click changes nothing: 297 x 210
// becomes 210 x 297 and then stays.
void TfrmMain::PortraitClick() {
  // A size not given has nothing to turn.
  const bool sized = seWidth->value() > 0 && seHeight->value() > 0;
  if (sized && rdPortait->isChecked() && seWidth->value() > seHeight->value()) {
    // Both are read before either is set, or the height would receive the new width. The setValue
    // calls run SizeEditChange, which turns the inch fields along with the edits.
    const double width = seWidth->value(), height = seHeight->value();
    seWidth->setValue(height);
    seHeight->setValue(width);
  }
  RedrawPagePreview();
  RedrawLayoutPreview();
}

// The counterpart of PortraitClick: 210 x 297 becomes 297 x 210. A square page has no longer side
// and is left alone by both.
void TfrmMain::LandscapeClick() {
  const bool sized = seWidth->value() > 0 && seHeight->value() > 0;
  if (sized && rdLandscape->isChecked() && seWidth->value() < seHeight->value()) {
    const double width = seWidth->value(), height = seHeight->value();
    seWidth->setValue(height);
    seHeight->setValue(width);
  }
  RedrawPagePreview();
  RedrawLayoutPreview();
}

// Reads "8.27x11.69" as 8.27 and 11.69. Only a small "x" separates the two, and spaces around the
// numbers are ignored. A part that is not a number comes back as 0 and makes the result false:
// "8.27x" gives 8.27 and 0.
bool TfrmMain::ParsePaperSize(const QString& Text, double& Width, double& Height) {
  Width = Height = 0;
  const qsizetype x = Text.indexOf(QLatin1Char('x'));
  if (x < 0) return false;
  // "." is the separator whatever the user's number format.
  bool ok = false;
  Width = Text.left(x).trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(Width)) Width = 0;
  Height = Text.mid(x + 1).trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(Height)) Height = 0;
  return Width != 0 && Height != 0;
}

void TfrmMain::ApplyPredefinedSize(const QString& Text) {
  double widthInch = 0, heightInch = 0;
  // A text that gives no size leaves the current page as it is.
  if (!ParsePaperSize(Text, widthInch, heightInch)) return;
  const int unit = cmbPageunits->currentIndex();
  double width = InchToUnit(widthInch, unit), height = InchToUnit(heightInch, unit);
  // The listed size is turned for a landscape page. The shown pair and the inch pair are swapped
  // together, or edits and fields would describe different pages.
  if (rdLandscape->isChecked()) {
    std::swap(width, height);
    std::swap(widthInch, heightInch);
  }
  seWidth->setValue(width);
  seHeight->setValue(height);
  // Set after the edits, not before: their setValue runs SizeEditChange, which works the inches
  // out again from the number in the edit. These lines put the paper's own inches back, free of
  // the rounding of two conversions.
  FPageWidthOfInch = widthInch;
  FPageHeightOfInch = heightInch;
}

// Only the offset that was edited is converted, so the other keeps its exact inch value. Without a
// unit both stay as they were, but the preview is still redrawn.
void TfrmMain::OffsetEditChange(bool Left) {
  const int unit = cmbUnits->currentIndex();
  if (unit >= uiInch && unit <= uiMillimeter) {
    if (Left) {
      FWatermarksOffsetLeftOfInch = UnitToInch(seLeft->value(), unit);
    } else {
      FWatermarksOffsetTopOfInch = UnitToInch(seTop->value(), unit);
    }
  }
  RedrawWatermarkPreview();
}

void TfrmMain::OffsetUnitsChange() {
  const int unit = cmbUnits->currentIndex();
  if (unit < uiInch || unit > uiMillimeter) return;
  const QString abbreviation = QString::fromLatin1(kUnitAbbreviations[static_cast<size_t>(unit)]);
  lblleftunits->setText(abbreviation);
  lbltopunits->setText(abbreviation);
  const double leftInch = FWatermarksOffsetLeftOfInch, topInch = FWatermarksOffsetTopOfInch;
  // An offset can reach from 0 to the full page size, expressed in the new unit. The range goes
  // first: under the old inch range, an offset of 50 mm on a page 8.27 inches wide would be cut to
  // 8.27.
  SetLengthRange(seLeft, 0, InchToUnit(FPageWidthOfInch, unit));
  SetLengthRange(seTop, 0, InchToUnit(FPageHeightOfInch, unit));
  // Taken from the inch field and rounded to two decimals; OffsetEditChange then stores the inches
  // of the rounded number, as happens with the page size.
  if (leftInch != 0) seLeft->setValue(RoundTwo(InchToUnit(leftInch, unit)));
  if (topInch != 0) seTop->setValue(RoundTwo(InchToUnit(topInch, unit)));
}

// ------------------------------------------------------------------ pickers

void TfrmMain::SavePDFPath() {
  QString chosen;
  // The dialogs start where the save path leads ("~" read).
  const QString current =
      QString::fromStdU16String(ResolveUserPath(edtSavePath->text().toStdU16String(), FServices.App.HomeFolder));
  // One PDF needs a file name, a PDF for each image needs a folder. With no output mode chosen it
  // is unclear which to ask for, so no dialog opens and nothing changes.
  if (rdSinglePDF->isChecked()) {
    // A chooser set in FServices takes the place of Qt's dialog, here and in the other pickers
    // that test for one. An empty answer means cancelled in both cases.
    chosen = FServices.ChooseSavePdf ? FServices.ChooseSavePdf(current)
                                     : QFileDialog::getSaveFileName(this, QStringLiteral("Save PDF"), current,
                                                                    QStringLiteral("PDF Document (*.pdf)"));
  } else if (rdMultiPDF->isChecked()) {
    // A folder of any length: Linux paths run to 4096 bytes.
    chosen = FServices.ChooseFolder ? FServices.ChooseFolder(current)
                                    : QFileDialog::getExistingDirectory(this, edtSavePath->text(), current);
  } else {
    return;
  }
  // After a cancelled dialog the path typed before stays.
  if (!chosen.isEmpty()) edtSavePath->setText(chosen);
  FCanCreatePDF = HasImages();
  UpdateInfoLabels();
  QueueActionUpdate();
}

void TfrmMain::ApplySampleFont() {
  // The sample shows the face and style; large sizes are shown smaller.
  QFont sample = QFontOf(FWatermarkFont);
  // Only the sample is limited: a watermark of 48 points keeps that size in FWatermarkFont and is
  // shown here at 12.
  if (sample.pointSize() > 12) sample.setPointSize(12);
  lblSample->setFont(sample);
  QPalette palette = lblSample->palette();
  palette.setColor(QPalette::WindowText, ColorOf(FWatermarkFont.Color));
  lblSample->setPalette(palette);
}

void TfrmMain::ChooseFont() {
  bool ok = false;
  const QFont font =
      QFontDialog::getFont(&ok, QFontOf(FWatermarkFont), this, QStringLiteral("Font"), QFontDialog::ScalableFonts);
  if (ok) {
    // Asked once the font is accepted. Cancelling the colour gives an invalid QColor, tested
    // below: the new font is kept with the old colour.
    const QColor colour = QColorDialog::getColor(ColorOf(FWatermarkFont.Color), this, QStringLiteral("Colour"));
    FWatermarkFont.Name = font.family().toStdU16String();
    // pointSize gives -1 for a font whose size is set in pixels; that becomes 1.
    FWatermarkFont.Size = std::max(1, font.pointSize());
    FWatermarkFont.Style =
        static_cast<uint8_t>((font.bold() ? fsBold : 0) | (font.italic() ? fsItalic : 0) |
                             (font.underline() ? fsUnderline : 0) | (font.strikeOut() ? fsStrikeOut : 0));
    if (colour.isValid()) FWatermarkFont.Color = TColorOf(colour);
    ApplySampleFont();
  }
  RedrawWatermarkPreview();
}

void TfrmMain::ChooseWatermarkImage() {
  const QString filter = ImageFileFilter();
  const QString name = FServices.ChooseWatermarkImage
                           ? FServices.ChooseWatermarkImage(filter)
                           : QFileDialog::getOpenFileName(this, QStringLiteral("Watermark image"), QString(), filter);
  // A cancelled dialog, or a file whose type is not recognised, leaves the present picture and
  // path untouched. The filter also offers all files, so a chosen one need not be an image.
  if (name.isEmpty() || folio::imaging::DetectFileType(name.toStdU16String(), true) == 0) return;
  // A new name loads through the edit's change; the same name is read again.
  if (name == edtImagePath->text()) {
    // QLineEdit emits no textChanged when the text stays equal, so both steps of its handler are
    // done here. This lets the user pick a file again after changing it on disk.
    LoadWatermarkImageFile(name);
    RedrawWatermarkPreview();
  } else {
    edtImagePath->setText(name);
  }
}

// Made from the same resolved path that LoadWatermarkImageFile reads, so stamp and picture speak
// of one file. CreatePDF compares a fresh stamp with the stored one to see whether the picture
// must be read again. Without a path there is no stamp.
std::optional<folio::TFileStamp> TfrmMain::WatermarkImageStamp() const {
  if (FWatermarksImagePath.isEmpty()) return std::nullopt;
  return folio::NativeFileStamp(
      folio::WidePathToNative(ResolveUserPath(FWatermarksImagePath.toStdU16String(), FServices.App.HomeFolder)));
}

// Sets path, stamp, picture and mask together. The path must be stored first, because
// WatermarkImageStamp reads it from the field and not from the argument. The path is kept as
// written; "~" is resolved only for reading.
void TfrmMain::LoadWatermarkImageFile(const QString& Path) {
  // The picture always belongs to the path in the edit: a path that names
  // no readable image leaves none.
  FWatermarksImagePath = Path;
  // Taken before reading: a file changed while it is read is read again.
  FWatermarksImageStamp = WatermarkImageStamp();
  std::optional<TWatermarkImage> picture =
      LoadWatermarkImage(ResolveUserPath(Path.toStdU16String(), FServices.App.HomeFolder));
  // Both are replaced also when loading fails, so the picture of an earlier path never stands in
  // for the new one. CreatePDF takes an empty stream as a reason to try the file again.
  FWatermarksImageStream = picture ? std::move(picture->Jpeg) : std::string();
  FWatermarksImageMask = picture ? std::move(picture->Mask) : std::string();
}

// ------------------------------------------------------------------ previews

void TfrmMain::RedrawPagePreview() {
  // 0 is portrait, 1 landscape and -1 neither; all three go to the drawing.
  const int orientation = rdPortait->isChecked() ? 0 : rdLandscape->isChecked() ? 1 : -1;
  const QImage image = DrawPagePreview(orientation, seWidth->value(), seHeight->value(), FPortrait, FLandscape);
  // When no image comes back, the last one stays, in the label as well as in FPagePreview.
  if (image.isNull()) return;
  FPagePreview = image;
  ShowPreview(ImagePage, image);
}

void TfrmMain::RedrawLayoutPreview() {
  // Only portrait is passed on: with neither orientation checked the layout is drawn as it is for
  // landscape.
  FLayoutPreview = DrawLayoutPreview(rdPortait->isChecked(), ItemRowcount->value(), ItemColumncount->value(),
                                     ItemAroundSpace->value(), seWidth->value(), seHeight->value());
  ShowPreview(ImageLayout, FLayoutPreview);
}

void TfrmMain::RedrawWatermarkPreview() {
  // Gathers all that the drawing depends on, so DrawWatermarkPreview need not know the window. The
  // picture goes in as the bytes already loaded; the offsets go in as shown, together with their
  // unit and the page size in inches.
  TWatermarkPreview preview;
  preview.Portrait = rdPortait->isChecked();
  preview.Width = seWidth->value();
  preview.Height = seHeight->value();
  preview.PageWidthInch = FPageWidthOfInch;
  preview.PageHeightInch = FPageHeightOfInch;
  preview.AddWatermark = chkAddWatermark->isChecked();
  preview.TextMode = rdTextWatermark->isChecked();
  preview.ImageMode = rdImageWatermark->isChecked();
  preview.Text = edtTextContent->text();
  preview.Font = QFontOf(FWatermarkFont);
  preview.Color = ColorOf(FWatermarkFont.Color);
  preview.ImagePath = edtImagePath->text();
  preview.ImageJpeg = FWatermarksImageStream;
  preview.ImageMask = FWatermarksImageMask;
  preview.Opacity = edtOpacity->value();
  preview.Rotation = edtRotation->value();
  preview.OffsetUnit = cmbUnits->currentIndex();
  preview.OffsetLeft = seLeft->value();
  preview.OffsetTop = seTop->value();
  FWatermarkPreview = DrawWatermarkPreview(preview);
  ShowPreview(ImageWatermarks, FWatermarkPreview);
}

// These give the drawings at the size they were made, not the scaled pixmaps in the labels. QImage
// shares its data, so returning one by value copies no pixels.
QImage TfrmMain::PagePreview() const { return FPagePreview; }
QImage TfrmMain::LayoutPreview() const { return FLayoutPreview; }
QImage TfrmMain::WatermarkPreview() const { return FWatermarkPreview; }

// ---------------------------------------------------------- settings copies

ConversionSettings TfrmMain::ReadSettings() const {
  // The counterpart of ApplySettings: a new setting needs a line in both, or it is lost when
  // settings go from the window to a profile and back. Nothing is checked here; a choice not made
  // is copied as None or -1, and the callers decide whether a run can do without it.
  ConversionSettings s;
  s.OutputMode = rdSinglePDF->isChecked()  ? TOutputMode::SinglePDF
                 : rdMultiPDF->isChecked() ? TOutputMode::PerImage
                                           : TOutputMode::None;
  s.SavePath = edtSavePath->text().toStdU16String();
  s.FileExistMode = cmbSamename->currentIndex();
  s.OpenFolderWhenDone = chkSuccOpenFolder->isChecked();
  s.AddInformation = chkAddInfo->isChecked();
  s.Title = edtTitle->text().toStdU16String();
  s.Subject = edtSubject->text().toStdU16String();
  s.Author = edtAuthor->text().toStdU16String();
  s.Keywords = edtKeywords->text().toStdU16String();
  s.PageSizeMode = rdPredefined->isChecked() ? TPageSizeMode::Predefined
                   : rdCustom->isChecked()   ? TPageSizeMode::Custom
                                             : TPageSizeMode::None;
  s.PredefinedPaper = cmbPredefined->currentIndex();
  // The size is copied twice, as shown with its unit and in inches. The inches are not worked out
  // again from the edits, since a predefined paper keeps inch values that the edits may show
  // rounded.
  s.PageWidth = seWidth->value();
  s.PageHeight = seHeight->value();
  s.PageUnit = cmbPageunits->currentIndex();
  s.PageWidthInch = FPageWidthOfInch;
  s.PageHeightInch = FPageHeightOfInch;
  s.Resolution = seResolution->value();
  s.Scale = seScale->value();
  s.Orientation = rdPortait->isChecked()     ? TOrientation::Portrait
                  : rdLandscape->isChecked() ? TOrientation::Landscape
                                             : TOrientation::None;
  s.Rows = ItemRowcount->value();
  s.Columns = ItemColumncount->value();
  s.AroundSpace = ItemAroundSpace->value();
  s.AutoFit = itemAutoFit->isChecked();
  s.SplitFrames = ItemSplitFrame->isChecked();
  s.AddWatermark = chkAddWatermark->isChecked();
  s.WatermarkMode = rdTextWatermark->isChecked()    ? TWatermarkMode::Text
                    : rdImageWatermark->isChecked() ? TWatermarkMode::Image
                                                    : TWatermarkMode::None;
  s.WatermarkText = edtTextContent->text().toStdU16String();
  s.WatermarkFont = FWatermarkFont;
  s.WatermarkImagePath = edtImagePath->text().toStdU16String();
  // The loaded bytes travel with the settings next to the path, so the copy holds its own picture
  // even if the window loads another one later.
  s.WatermarkImageJpeg = FWatermarksImageStream;
  s.WatermarkImageMask = FWatermarksImageMask;
  s.Opacity = edtOpacity->value();
  s.Rotation = edtRotation->value();
  s.OffsetUnit = cmbUnits->currentIndex();
  s.OffsetLeft = seLeft->value();
  s.OffsetTop = seTop->value();
  s.OffsetLeftInch = FWatermarksOffsetLeftOfInch;
  s.OffsetTopInch = FWatermarksOffsetTopOfInch;
  s.EnablePassword = chkEnabledPassword->isChecked();
  s.RequireOpenPassword = chkOpenPassword->isChecked();
  s.OpenPassword = edtOpenPassword->text().toStdU16String();
  s.RepeatOpenPassword = edtRepeatPassword->text().toStdU16String();
  s.RequirePermissionPassword = chkRequirePermission->isChecked();
  s.PermissionPassword = edtPermissionpass->text().toStdU16String();
  s.RepeatPermissionPassword = edtRepeatpermission->text().toStdU16String();
  s.EnableCopy = chkEnabledcopy->isChecked();
  s.EnablePrint = chkEnabledPrintDoc->isChecked();
  s.Algorithm = rdEncryptNone->isChecked() ? TEncryptAlgorithm::RC4_40
                : rdAES->isChecked()       ? TEncryptAlgorithm::AES_128
                : rdARC->isChecked()       ? TEncryptAlgorithm::RC4_128
                                           : TEncryptAlgorithm::None;
  // In the order of the list. ApplySettings does not take the paths back, so opening a profile
  // leaves the images in the window alone.
  for (const QString& path : FImages->Paths()) s.ImagePaths.push_back(path.toStdU16String());
  return s;
}

// The order matters in several places: ranges before values, and the page size in inches before
// the offset ranges that are worked out from it. What the blocked handlers would have done is made
// up for at the end, once for all values.
void TfrmMain::ApplySettings(const ConversionSettings& s) {
  // The values go in as they are; the change handlers would re-express them.
  std::vector<std::unique_ptr<QSignalBlocker>> blockers;
  // Radio buttons and check boxes are missing here on purpose: their handlers hang on clicked,
  // which setChecked does not emit, and MakeExclusive needs their toggled signal to uncheck the
  // partners.
  for (QObject* control : std::initializer_list<QObject*>{
           seWidth, seHeight, seLeft, seTop, cmbPageunits, cmbUnits, seResolution, ItemRowcount, ItemColumncount,
           ItemAroundSpace, edtOpacity, edtRotation, edtTextContent, edtImagePath, edtSavePath})
    blockers.push_back(std::make_unique<QSignalBlocker>(control));
  // Each button is set from its own comparison, so a mode of None unchecks both instead of leaving
  // the former choice in place.
  rdSinglePDF->setChecked(s.OutputMode == TOutputMode::SinglePDF);
  rdMultiPDF->setChecked(s.OutputMode == TOutputMode::PerImage);
  edtSavePath->setText(QString::fromStdU16String(s.SavePath));
  // A number outside the list shows as no choice; it is not moved to the nearest entry.
  cmbSamename->setCurrentIndex(s.FileExistMode >= 0 && s.FileExistMode < 3 ? s.FileExistMode : -1);
  chkSuccOpenFolder->setChecked(s.OpenFolderWhenDone);
  chkAddInfo->setChecked(s.AddInformation);
  edtTitle->setText(QString::fromStdU16String(s.Title));
  edtSubject->setText(QString::fromStdU16String(s.Subject));
  edtAuthor->setText(QString::fromStdU16String(s.Author));
  edtKeywords->setText(QString::fromStdU16String(s.Keywords));
  rdPredefined->setChecked(s.PageSizeMode == TPageSizeMode::Predefined);
  rdCustom->setChecked(s.PageSizeMode == TPageSizeMode::Custom);
  cmbPredefined->setCurrentIndex(
      s.PredefinedPaper >= 0 && s.PredefinedPaper < cmbPredefined->count() ? s.PredefinedPaper : -1);
  // An unknown unit becomes "none chosen", and PageBounds then answers with the wide range, so the
  // size is not cut by the limits of a guessed unit.
  const int unit = s.PageUnit >= uiInch && s.PageUnit <= uiMillimeter ? s.PageUnit : -1;
  cmbPageunits->setCurrentIndex(unit);
  double minimum = 0, maximum = 0;
  PageBounds(unit, minimum, maximum);
  // A size the settings leave unset stays 0, not the edit's least size: a
  // run refuses a page of no size and says so, where it would make pages of
  // 0.39 inch without a word.
  seWidth->setRange(s.PageWidth > 0 ? minimum : 0, maximum);
  seHeight->setRange(s.PageHeight > 0 ? minimum : 0, maximum);
  // After the ranges: 210 mm put into an edit that still has the limits for inches would be cut to
  // 44.
  seWidth->setValue(s.PageWidth);
  seHeight->setValue(s.PageHeight);
  // Taken from the settings as they are, with no conversion from the edits. The offset ranges
  // further down are worked out from these two fields.
  FPageWidthOfInch = s.PageWidthInch;
  FPageHeightOfInch = s.PageHeightInch;
  seResolution->setValue(static_cast<int>(s.Resolution));
  seScale->setValue(static_cast<int>(s.Scale));
  rdPortait->setChecked(s.Orientation == TOrientation::Portrait);
  rdLandscape->setChecked(s.Orientation == TOrientation::Landscape);
  ItemRowcount->setValue(s.Rows);
  ItemColumncount->setValue(s.Columns);
  ItemAroundSpace->setValue(s.AroundSpace);
  itemAutoFit->setChecked(s.AutoFit);
  ItemSplitFrame->setChecked(s.SplitFrames);
  chkAddWatermark->setChecked(s.AddWatermark);
  rdTextWatermark->setChecked(s.WatermarkMode == TWatermarkMode::Text);
  rdImageWatermark->setChecked(s.WatermarkMode == TWatermarkMode::Image);
  edtTextContent->setText(QString::fromStdU16String(s.WatermarkText));
  FWatermarkFont = s.WatermarkFont;
  // The settings bring their picture: the edit's change does not read it again.
  FWatermarksImagePath = QString::fromStdU16String(s.WatermarkImagePath);
  FWatermarksImageStream = s.WatermarkImageJpeg;
  FWatermarksImageMask = s.WatermarkImageMask;
  // Read from the file as it is now (a profile is read just before).
  FWatermarksImageStamp = WatermarkImageStamp();
  edtImagePath->setText(FWatermarksImagePath);
  edtOpacity->setValue(static_cast<int>(s.Opacity));
  edtRotation->setValue(static_cast<int>(s.Rotation));
  const int offsetUnit = s.OffsetUnit >= uiInch && s.OffsetUnit <= uiMillimeter ? s.OffsetUnit : -1;
  cmbUnits->setCurrentIndex(offsetUnit);
  if (offsetUnit >= 0) {
    const QString abbreviation = QString::fromLatin1(kUnitAbbreviations[static_cast<size_t>(offsetUnit)]);
    lblleftunits->setText(abbreviation);
    lbltopunits->setText(abbreviation);
    // Widened where the saved offset lies beyond the page: 300 mm on a page 210 mm wide stays 300.
    // With the page as the limit the edit would show 210, while the inch field set below still
    // stood for 300.
    seLeft->setRange(0, std::max(InchToUnit(FPageWidthOfInch, offsetUnit), s.OffsetLeft));
    seTop->setRange(0, std::max(InchToUnit(FPageHeightOfInch, offsetUnit), s.OffsetTop));
  }
  seLeft->setValue(s.OffsetLeft);
  seTop->setValue(s.OffsetTop);
  FWatermarksOffsetLeftOfInch = s.OffsetLeftInch;
  FWatermarksOffsetTopOfInch = s.OffsetTopInch;
  chkEnabledPassword->setChecked(s.EnablePassword);
  chkOpenPassword->setChecked(s.RequireOpenPassword);
  edtOpenPassword->setText(QString::fromStdU16String(s.OpenPassword));
  edtRepeatPassword->setText(QString::fromStdU16String(s.RepeatOpenPassword));
  chkRequirePermission->setChecked(s.RequirePermissionPassword);
  edtPermissionpass->setText(QString::fromStdU16String(s.PermissionPassword));
  edtRepeatpermission->setText(QString::fromStdU16String(s.RepeatPermissionPassword));
  chkEnabledcopy->setChecked(s.EnableCopy);
  chkEnabledPrintDoc->setChecked(s.EnablePrint);
  rdEncryptNone->setChecked(s.Algorithm == TEncryptAlgorithm::RC4_40);
  rdAES->setChecked(s.Algorithm == TEncryptAlgorithm::AES_128);
  rdARC->setChecked(s.Algorithm == TEncryptAlgorithm::RC4_128);
  // From here on signals pass again. The values are all in place, so the calls below see one
  // consistent state, and each preview is drawn once instead of once for each value.
  blockers.clear();
  ApplySampleFont();
  AddInfoClick();
  // Only the rule of the checked button is run. With neither checked the two rules contradict each
  // other, and the enabled states stay as they are.
  if (rdPredefined->isChecked()) PredefinedClick();
  if (rdCustom->isChecked()) CustomClick();
  AddWatermarkClick();
  EnabledPasswordClick();
  RedrawPagePreview();
  RedrawLayoutPreview();
  RedrawWatermarkPreview();
  UpdateInfoLabels();
  QueueActionUpdate();
}

// ------------------------------------------------------------------ profiles

void TfrmMain::OpenProfile(const QString& FileName) {
  // Without a profile nothing can be added; the status bar says why.
  const auto noProfile = [this](const QString& Why) {
    if (!FProjectValid) ShowStatus(QStringLiteral("Images cannot be added: ") + Why);
  };
  // Ends before anything is changed: a profile opened earlier stays in force with its settings.
  if (!QFileInfo(FileName).isFile()) {
    noProfile(QStringLiteral("the profile \"%1\" is missing. Put a profile there and start Folioforge again.")
                  .arg(QDir::toNativeSeparators(FileName)));
    return;
  }
  // LoadProfile fills this copy and not the controls. If it throws halfway, the window still shows
  // the settings from before, because ApplySettings is reached only after a full read.
  ConversionSettings settings = ReadSettings();
  std::vector<TProfileGap> gaps;
  try {
    LoadProfile(FileName.toStdU16String(), settings, FServices.App, &gaps);
  } catch (const EProfileUnreadable& e) {
    // The system's reason, once.
    noProfile(QStringLiteral("the profile \"%1\" could not be read: %2")
                  .arg(QDir::toNativeSeparators(FileName), ErrorBoxText(QString::fromStdString(e.Reason()))));
    // The box appears on every failed read, the status text only while there is no valid profile.
    ShowError(QString::fromUtf8(e.what()));
    return;
  } catch (const EProfileError& e) {
    // "The profile "NAME" is empty": the message names the file.
    QString why = ErrorBoxText(QString::fromUtf8(e.what()));
    // The message goes on after "Images cannot be added: ", so its first letter becomes small; the
    // box below shows it unchanged.
    if (!why.isEmpty()) why[0] = why[0].toLower();
    noProfile(why);
    ShowError(QString::fromUtf8(e.what()));
    return;
  } catch (const std::exception& e) {
    noProfile(QStringLiteral("the profile \"%1\" could not be read. %2")
                  .arg(QDir::toNativeSeparators(FileName), ErrorBoxText(QString::fromUtf8(e.what()))));
    ShowError(QString::fromUtf8(e.what()));
    return;
  }
  ApplySettings(settings);
  // Set only once the profile has been read. After a failure SaveProfileCommand still writes to
  // the earlier profile and not over the file that could not be read.
  FProfilePath = FileName;
  // Has to be in place before RunBlockersText below, which reads the gaps and names FProfilePath
  // in its text.
  FProfileGaps = std::move(gaps);
  ShowSettingsPage(1);
  FProjectValid = QFileInfo(FileName).isFile();
  // A profile that leaves unset what every run needs, or names a watermark
  // picture that cannot be read, is said at once, not only when Create PDF
  // cannot start.
  const QString blockers = RunBlockersText();
  // Called with an empty text too, so that a message about the profile before this one does not
  // stay in the bar.
  if (FProjectValid) ShowRunBlockers(blockers);
  if (!blockers.isEmpty()) ShowError(blockers);
  QueueActionUpdate();
}

// Judged anew from the controls at each call, so it goes away as soon as the picture loads or the
// watermark is switched off. An empty text means no problem.
QString TfrmMain::WatermarkProblemText() const {
  const std::optional<std::u16string> problem = WatermarkImageProblem(ReadSettings(), FServices.App.HomeFolder);
  if (!problem) return {};
  return QString::fromStdU16String(*problem) +
         QStringLiteral(" Create PDF can make no PDF until the watermark has its picture.");
}

// An empty result means that nothing stands in the way of a run: CreatePDF starts only then. When
// both problems exist, the gaps of the profile come first, followed by the watermark.
QString TfrmMain::RunBlockersText() const {
  QStringList texts;
  for (const QString& text : {ProfileGapsText(), WatermarkProblemText()})
    if (!text.isEmpty()) texts.append(text);
  return texts.join(QLatin1Char(' '));
}

// The text is remembered so that CreatePDF can tell whether the bar still shows it, and replace it
// then without wiping a message that came later.
void TfrmMain::ShowRunBlockers(const QString& Text) {
  FShownBlockers = Text;
  ShowStatus(Text);
}

// The gaps were noted when the profile was read, and some may have been filled since. Only those
// still unset in the controls are named: if the profile left out two settings and the user has
// chosen one, the other remains.
QString TfrmMain::ProfileGapsText() const {
  if (FProfileGaps.empty()) return {};
  const std::vector<TRunNeed> unset = UnsetRunNeeds(ReadSettings());
  std::vector<TProfileGap> gaps;
  for (const TProfileGap& gap : FProfileGaps)
    if (std::find(unset.begin(), unset.end(), gap.Need) != unset.end()) gaps.push_back(gap);
  return QString::fromStdU16String(DescribeProfileGaps(QDir::toNativeSeparators(FProfilePath).toStdU16String(), gaps));
}

namespace {
// "work" becomes "work.xml", while "work.cfg" and also "work.v2" stay, since any suffix counts. An
// empty name stays empty, so callers can still recognise a cancelled dialog by it.
QString WithXmlExtension(QString Name) {
  if (!Name.isEmpty() && QFileInfo(Name).suffix().isEmpty()) Name += QStringLiteral(".xml");
  return Name;
}
}  // namespace

void TfrmMain::NewProfile() {
  const QString name = WithXmlExtension(
      FServices.ChooseProfileToSave ? FServices.ChooseProfileToSave()
                                    : QFileDialog::getSaveFileName(this, QStringLiteral("New Profile"), QString(),
                                                                   QStringLiteral("Coverter Profile (*.xml)")));
  if (name.isEmpty()) return;
  FProfilePath = name;
  // The gaps belong to the former profile; kept, they would be reported under the new one's name.
  FProfileGaps.clear();
  ShowSettingsPage(1);
  ConversionSettings settings = ReadSettings();
  ResetProfile(settings, FServices.App);
  ApplySettings(settings);
  // Written from the controls and not from the reset copy, so the file holds the values as the
  // edits accepted them, with their limits applied.
  SaveProfile(name.toStdU16String(), ReadSettings());
  // The file's presence on disk decides, as in OpenProfile, whether the window counts as having a
  // profile.
  FProjectValid = QFileInfo(name).isFile();
  if (FProjectValid) ShowStatus(QString());
  QueueActionUpdate();
}

void TfrmMain::OpenProfileCommand() {
  const QString name = FServices.ChooseProfileToOpen
                           ? FServices.ChooseProfileToOpen()
                           : QFileDialog::getOpenFileName(this, QStringLiteral("Open Profile"), QString(),
                                                          QStringLiteral("Coverter Profile (*.xml)"));
  // A cancelled dialog and a name without a file both end here without a message; the present
  // profile stays.
  if (!name.isEmpty() && QFileInfo(name).isFile()) OpenProfile(name);
}

void TfrmMain::SaveProfileCommand() {
  // Before a profile has been opened or created there is no file to write to, and the command does
  // nothing.
  if (!FProfilePath.isEmpty()) SaveProfile(FProfilePath.toStdU16String(), ReadSettings());
}

void TfrmMain::SaveProfileAsCommand() {
  const QString name = WithXmlExtension(
      FServices.ChooseProfileToSave ? FServices.ChooseProfileToSave()
                                    : QFileDialog::getSaveFileName(this, QStringLiteral("Save Profile as"), QString(),
                                                                   QStringLiteral("Coverter Profile (*.xml)")));
  if (name.isEmpty()) return;
  // FProfilePath is not changed: this writes a copy, and SaveProfileCommand goes on writing to the
  // profile that was opened or created before.
  SaveProfile(name.toStdU16String(), ReadSettings());
  QMessageBox box(QMessageBox::Information, QStringLiteral("Save file"), QStringLiteral("File is saved successfully!"),
                  QMessageBox::Ok, this);
  box.exec();
}

}  // namespace folio::app
