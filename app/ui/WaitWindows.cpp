/*
 * Builds two fixed-size dialogs by placing child widgets at pixel positions. The wait window runs
 * its animation from construction on, takes progress text from outside and refuses to be closed
 * until FClosing is set. ShowAbove centres it, ties its native window to the owner's and only then
 * shows it. The about window hands its clicked links to the callback it was given. Child widgets
 * belong to their dialog and are deleted with it.
 */
#include "app/ui/WaitWindows.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QWindow>

#include "app/ui/WindowFont.h"
#include "app/ui/WindowServices.h"

namespace folio::app {

TfrmAnimate::TfrmAnimate() : QDialog(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("frmAnimate"));
  setFont(ProgramWindowFont());
  setWindowTitle(QStringLiteral("Please wait..."));
  setModal(false);
  ImageAnimate = new QLabel(this);
  ImageAnimate->setObjectName(QStringLiteral("ImageAnimate"));
  ImageAnimate->setGeometry(0, 0, 558, 129);
  FGifimage = new QMovie(QStringLiteral(":/pictures/createpdf.gif"), QByteArray(), this);
  ImageAnimate->setMovie(FGifimage);
  FGifimage->start();
  // Below the animation: how far the run has come, and Cancel.
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  // Buttons in a dialog are auto-default, so Enter could press Cancel and end a run by accident.
  btnCancel->setAutoDefault(false);
  const QSize button = btnCancel->sizeHint();
  const int strip = button.height() + 8;
  // The strip is 8 pixels higher than the button, 4 above and 4 below. A button of 75 by 23 stands
  // at 470, 135, and the progress label ends at 462, 8 pixels before it.
  btnCancel->setGeometry(553 - 8 - button.width(), 131 + 4, button.width(), button.height());
  lblProgress = new QLabel(this);
  lblProgress->setObjectName(QStringLiteral("lblProgress"));
  lblProgress->setGeometry(12, 131, 553 - 12 - 16 - button.width(), strip);
  setFixedSize(553, 131 + strip);
}

void TfrmAnimate::ShowProgress(const QString& Text) { lblProgress->setText(Text); }

QString TfrmAnimate::Progress() const { return lblProgress->text(); }

TfrmAnimate::~TfrmAnimate() = default;

void TfrmAnimate::CentreOn(const QWidget& Owner) {
  const QRect frame = Owner.frameGeometry();
  move(frame.center() - QPoint(width() / 2, height() / 2));
}

void TfrmAnimate::ShowAbove(QWidget& Owner) {
  CentreOn(Owner);
  // The native windows exist before the tie is made; Qt ties only windows
  // with a parent widget by itself.
  winId();
  // The owner may be a child widget, so its top-level window is used. If that has no native window
  // yet, this one is shown without the tie.
  if (QWindow* owner = Owner.window()->windowHandle()) windowHandle()->setTransientParent(owner);
  show();
}

void TfrmAnimate::closeEvent(QCloseEvent* Event) {
  // FClosing must be set before the window is closed from code too, or the close is ignored.
  if (FClosing) {
    Event->accept();
  } else {
    Event->ignore();
  }
}

void TfrmAnimate::keyPressEvent(QKeyEvent* Event) {
  // Escape would reject the dialog; the run ends it.
  if (Event->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(Event);
}

TfrmAbout::TfrmAbout(std::function<void(const QUrl&)> OpenLink, QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("frmAbout"));
  setFont(ProgramWindowFont());
  setWindowTitle(QStringLiteral("About"));
  setFixedSize(266, 168);
  auto* icon = new QLabel(this);
  icon->setPixmap(QPixmap(QStringLiteral(":/pictures/folioforge.png")));
  icon->setGeometry(12, 12, 64, 64);
  icon->setScaledContents(true);
  auto* name = new QLabel(QStringLiteral("Folioforge"), this);
  QFont bold = name->font();
  bold.setBold(true);
  // Needs a font sized in points, as the one set above is: 8 becomes 11.2. A font sized in pixels
  // reports -1 here.
  bold.setPointSizeF(bold.pointSizeF() * 1.4);
  name->setFont(bold);
  name->setGeometry(88, 18, 170, 22);
  auto* version = new QLabel(QStringLiteral("Version 1.0"), this);
  version->setGeometry(88, 42, 170, 18);
  auto* webCaption = new QLabel(QStringLiteral("WebSite:"), this);
  webCaption->setGeometry(12, 86, 60, 18);
  auto* web = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(kWebsiteUrl), this);
  web->setObjectName(QStringLiteral("RzURLLabel1"));
  web->setGeometry(72, 86, 186, 18);
  auto* mailCaption = new QLabel(QStringLiteral("E-mail:"), this);
  mailCaption->setGeometry(12, 106, 60, 18);
  auto* mail = new QLabel(QStringLiteral("<a href=\"mailto:%1\">%1</a>").arg(kSupportMail), this);
  mail->setObjectName(QStringLiteral("RzURLLabel2"));
  mail->setGeometry(72, 106, 186, 18);
  for (QLabel* link : {web, mail}) {
    // Links can be clicked but the text not selected. QLabel does not open links itself by
    // default, so it emits linkActivated.
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    connect(link, &QLabel::linkActivated, this, [OpenLink](const QString& Link) {
      // An empty callback is allowed; the click then does nothing.
      if (OpenLink) OpenLink(QUrl(Link));
    });
  }
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  // Enter closes the window through this button.
  close->setDefault(true);
  close->setGeometry(178, 134, 78, 26);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  close->setFocus();
}

}  // namespace folio::app
