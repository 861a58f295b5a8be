// SPDX-License-Identifier: MIT
// What a desktop expects of the application besides its window: an icon, Qt's own texts
// in the user's language, a face for the controls that the installed fonts can give, and
// the frame the window manager puts around each window.
#pragma once

#include <QEvent>
#include <QIcon>
#include <QMargins>
#include <QString>

class QCoreApplication;
class QLocale;
class QTranslator;
class QWidget;

// kv38's icon, drawn at the sizes window managers and task switchers ask for.
QIcon WindowIcon();

// Gives the application, and so `window` and every box, kv38's icon once `window` is first
// painted: handing the window system its pictures before the window is on the screen
// would keep the user waiting for it.
void SetWindowIconOnceShown(QWidget& window);

// Qt's own texts (the fields' context menu, standard buttons) in the language of locale,
// where Qt's translations are installed. Returns the installed translator, owned by app,
// or nullptr when there is none for that language.
QTranslator* InstallQtTranslations(QCoreApplication& app, const QLocale& locale);

// The window's face, "MS Sans Serif"; where it is missing, a sans-serif of about its width
// (the controls' sizes were made for it), and failing those whatever fontconfig offers.
QString WindowFace();

// Shrinks the control's font a pixel at a time until its caption fits its width: a face
// wider than the one the layout was made for would cut it, and the control keeps its place.
void FitCaption(QWidget& control);

// The frame as the window system last told it. A widget's own frameGeometry() keeps the
// frame it learnt at its last move or resize, and the window manager may tell the frame
// later, with neither.
QMargins FrameMargins(const QWidget& window);

// The events after which a window's frame may be known at last, or have changed.
inline bool FrameMayHaveSettled(QEvent::Type type) {
  switch (type) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Paint:
    case QEvent::WindowActivate:
      return true;
    default:
      return false;
  }
}
