// SPDX-License-Identifier: MIT
#include "app/desktop_setup.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
#include <QTranslator>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <span>

#include "app/icon_pixels.h"

QIcon WindowIcon() {
  // Drawn at build time: no SVG library to load and no picture to decode at start-up, and
  // no missing image plugin can leave the window without its icon.
  QIcon icon;
  for (const IconPixels& picture : std::span(kIconPixels, kIconPixelsCount)) {
    const QImage image(reinterpret_cast<const uchar*>(picture.pixels), picture.size, picture.size,
                       QImage::Format_ARGB32_Premultiplied);
    icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

namespace {

// Captions are made smaller, never smaller than this, rather than cut.
constexpr int kSmallestPixelSize = 8;

class IconOnceShown : public QObject {
 public:
  explicit IconOnceShown(QWidget& window) : QObject(&window) { window.installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      watched->removeEventFilter(this);
      QApplication::setWindowIcon(WindowIcon());
      deleteLater();
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

void SetWindowIconOnceShown(QWidget& window) {
  new IconOnceShown(window);
}

QTranslator* InstallQtTranslations(QCoreApplication& app, const QLocale& locale) {
  // Qt's own texts are English already, and looking for a translation costs start-up time.
  const QStringList languages = locale.uiLanguages();
  if (std::all_of(languages.begin(), languages.end(), [](const QString& name) {
        const QLocale::Language language = QLocale(name).language();
        return language == QLocale::English || language == QLocale::C;
      }))
    return nullptr;
  auto* translator = new QTranslator(&app);
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return nullptr;
  }
  return translator;
}

QString WindowFace() {
  // The first installed one is picked from the font list itself: leaving it to the font
  // matcher made fontconfig sort every installed face for each missing name, at start-up.
  const QString faces[] = {
      QStringLiteral("MS Sans Serif"),   QStringLiteral("Microsoft Sans Serif"),
      QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
      QStringLiteral("Nimbus Sans"),     QStringLiteral("Arial"),
      QStringLiteral("Helvetica")};
  const QStringList installed = QFontDatabase::families();
  for (const QString& face : faces) {
    if (installed.contains(face, Qt::CaseInsensitive)) return face;
  }
  QFont::insertSubstitutions(faces[0], QStringList(std::begin(faces) + 1, std::end(faces)));
  return faces[0];
}

void FitCaption(QWidget& control) {
  QFont font = control.font();
  while (control.sizeHint().width() > control.width() && font.pixelSize() > kSmallestPixelSize) {
    font.setPixelSize(font.pixelSize() - 1);
    control.setFont(font);
  }
}

QMargins FrameMargins(const QWidget& window) {
  const QWindow* handle = window.windowHandle();
  return handle != nullptr ? handle->frameMargins() : QMargins();
}
