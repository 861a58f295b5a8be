// SPDX-License-Identifier: MIT
#include "app/message_boxes.h"

#include <QApplication>
#include <QBasicTimer>
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimerEvent>
#include <QWindow>

#include "app/desktop_setup.h"

namespace {

// The window manager tells a window's frame only after the window is shown, and a box
// finds its final size only then too. Until both have settled the box is put back in the
// middle of its screen whenever its frame is elsewhere, looking on a timer as well as on
// its events: the frame may arrive with no event to the box at all. Once the frame has
// stayed in the middle for a few checks only a new size brings it back, so a box the user
// moves keeps where it was put.
class CentreOnScreen : public QObject {
 public:
  explicit CentreOnScreen(QWidget& box) : QObject(&box), box_(box) { box.installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &box_ && box_.isVisible()) {
      if (event->type() == QEvent::Show) {
        checks_left_ = kMostChecks;
        checks_in_place_ = 0;
        settling_.start(kCheckInterval, this);
      }
      if (FrameMayHaveSettled(event->type())) Centre();
    }
    return QObject::eventFilter(watched, event);
  }

  void timerEvent(QTimerEvent* event) override {
    if (event->timerId() != settling_.timerId()) return QObject::timerEvent(event);
    const bool in_place = box_.isVisible() && !Centre();
    checks_in_place_ = in_place ? checks_in_place_ + 1 : 0;
    if (--checks_left_ <= 0 || checks_in_place_ >= kChecksInPlace || !box_.isVisible())
      settling_.stop();
  }

 private:
  // Checks are counted, not timed, so that a loaded machine gets as many as an idle one.
  static constexpr int kCheckInterval = 100;  // ms
  static constexpr int kChecksInPlace = 3;
  static constexpr int kMostChecks = 50;

  // Whether the box had to be moved. The frame is the one the window system last told (see
  // FrameMargins), and the box is placed by that frame's corner.
  bool Centre() {
    QWindow* const handle = box_.windowHandle();
    if (handle == nullptr || box_.screen() == nullptr) return false;
    const QRect frame = handle->frameGeometry();
    const QPoint middle = box_.screen()->availableGeometry().center();
    const QPoint place(middle.x() - (frame.width() - 1) / 2, middle.y() - (frame.height() - 1) / 2);
    if (frame.size() == centred_size_ && (!settling_.isActive() || frame.topLeft() == place))
      return false;
    centred_size_ = frame.size();
    handle->setFramePosition(place);
    return true;
  }

  QWidget& box_;
  QSize centred_size_;
  QBasicTimer settling_;
  int checks_left_ = 0;
  int checks_in_place_ = 0;
};

// Waits for the box; then the window that was active, and its control that had the
// focus, get it back. A window manager usually does this by itself; without one the
// keyboard would reach nothing until the window is clicked.
void RunModal(QMessageBox& box) {
  const QPointer<QWidget> window = QApplication::activeWindow();
  const QPointer<QWidget> focus = QApplication::focusWidget();
  box.exec();
  if (window == nullptr || !window->isVisible()) return;
  window->activateWindow();
  if (focus != nullptr && focus->window() == window && window->focusWidget() != focus)
    focus->setFocus(Qt::ActiveWindowFocusReason);
}

// A modal box without a parent, so that it is centred on the screen rather than on the
// window, showing its text as it stands: "<command>" is not markup.
std::unique_ptr<QMessageBox> NewBox(QMessageBox::Icon icon, const QString& caption,
                                    const QString& text) {
  auto box = std::make_unique<QMessageBox>();
  box->setWindowModality(Qt::ApplicationModal);
  box->setIcon(icon);
  box->setWindowTitle(caption);
  box->setTextFormat(Qt::PlainText);
  box->setText(text);
  new CentreOnScreen(*box);
  return box;
}

}  // namespace

void ModalDialogs::Message(const QString& text) {
  RunModal(*MakeMessageBox(text));
}
void ModalDialogs::Error(const QString& text) {
  RunModal(*MakeErrorBox(text));
}

std::unique_ptr<QMessageBox> MakeMessageBox(const QString& text) {
  auto box = NewBox(QMessageBox::NoIcon, ProgramFileName(), text);
  QPushButton* ok = box->addButton(QStringLiteral("&OK"), QMessageBox::AcceptRole);
  box->setDefaultButton(ok);
  box->setEscapeButton(ok);
  return box;
}

std::unique_ptr<QMessageBox> MakeErrorBox(const QString& error_text) {
  auto box = NewBox(QMessageBox::Critical, ApplicationTitle(), error_text + QLatin1Char('.'));
  box->setStandardButtons(QMessageBox::Ok);
  box->setDefaultButton(QMessageBox::Ok);
  box->setEscapeButton(QMessageBox::Ok);
  return box;
}

QString ProgramFileName() {
  return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

QString ApplicationTitle() {
  return ApplicationTitle(QCoreApplication::applicationFilePath());
}

QString ApplicationTitle(const QString& program_file) {
  const QString name = QFileInfo(program_file).completeBaseName();
  return (name.left(1) + name.mid(1).toLower()).left(63);
}
