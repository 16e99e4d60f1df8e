#pragma once
// The wait window shown while a conversion runs and the about window.
#include <QDialog>
#include <QUrl>
#include <functional>

class QLabel;
class QMovie;
class QPushButton;

namespace folio::app {

// "Please wait...": the animation of a run, without a close button, and
// below it how far the run has come and "Cancel", which ends it. It has no
// parent widget: the main window is disabled while it shows, and a disabled
// parent would disable it and the boxes it owns. Its window is tied to the
// main window's instead (transient for it), so that the window manager
// keeps it above the main window when that is clicked.
class TfrmAnimate : public QDialog {
  Q_OBJECT
public:
  TfrmAnimate();
  ~TfrmAnimate() override;
  // Places the window at the centre of Owner.
  void CentreOn(const QWidget& Owner);
  // Shows the window at the centre of Owner, above it.
  void ShowAbove(QWidget& Owner);
  QMovie* Animation() const { return FGifimage; }
  // Says Text below the animation.
  void ShowProgress(const QString& Text);
  QString Progress() const;
  QPushButton* CancelButton() const { return btnCancel; }

protected:
  void closeEvent(QCloseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

private:
  QLabel* ImageAnimate = nullptr;
  QMovie* FGifimage = nullptr;
  QLabel* lblProgress = nullptr;
  QPushButton* btnCancel = nullptr;
  friend class TfrmMain;
  bool FClosing = false;  // set by the run's end: the user cannot close it
};

// "About": the icon, the product name and version, the web page and the
// mail address, and "Close".
class TfrmAbout : public QDialog {
  Q_OBJECT
public:
  explicit TfrmAbout(std::function<void(const QUrl&)> OpenLink, QWidget* Parent = nullptr);
};

}  // namespace folio::app
