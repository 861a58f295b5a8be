// SPDX-License-Identifier: MIT
// kv38: the album page builder's window.

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QLocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/desktop_setup.h"
#include "app/main_window.h"
#include "app/window_options.h"
#include "frontend/path_fields.h"
#include "kv38_version.h"
#include "platform/interrupt_cleanup.h"

namespace {

// Qt's own options, as Qt reads them ("-style fusion", "--style fusion", "-style=fusion").
constexpr const char* kQtValueOptions[] = {"platform",
                                           "platformpluginpath",
                                           "platformtheme",
                                           "plugin",
                                           "qwindowgeometry",
                                           "qwindowicon",
                                           "qwindowtitle",
                                           "session",
                                           "style",
                                           "stylesheet",
                                           "display",
                                           "geometry",
                                           "title",
                                           "name",
                                           "visual",
                                           "ncols",
                                           "cmap",
                                           "qmljsdebugger"};
constexpr const char* kQtFlagOptions[] = {"reverse", "widgetcount", "sync",
                                          "nograb",  "dograb",      "testability"};

enum class QtOption { kNone, kFlag, kValue, kValueAttached };

QtOption AsQtOption(const char* argument, const char** name_out = nullptr) {
  if (argument[0] != '-') return QtOption::kNone;
  const char* name = argument + (argument[1] == '-' ? 2 : 1);
  for (const char* option : kQtValueOptions) {
    const std::size_t length = std::strlen(option);
    if (std::strncmp(name, option, length) != 0 || (name[length] != '\0' && name[length] != '='))
      continue;
    if (name_out != nullptr) *name_out = option;
    return name[length] == '=' ? QtOption::kValueAttached : QtOption::kValue;
  }
  for (const char* option : kQtFlagOptions) {
    if (std::strcmp(name, option) == 0) return QtOption::kFlag;
  }
  return QtOption::kNone;
}

// The arguments as Qt would leave them: without Qt's options and their values.
QStringList WithoutQtOptions(int argc, char** argv) {
  QStringList left{QString::fromLocal8Bit(argv[0])};
  for (int i = 1; i < argc; ++i) {
    switch (AsQtOption(argv[i])) {
      case QtOption::kNone:
        left << QString::fromLocal8Bit(argv[i]);
        break;
      case QtOption::kValue:
        ++i;
        break;
      case QtOption::kFlag:
      case QtOption::kValueAttached:
        break;
    }
  }
  return left;
}

// Whether Qt has somewhere to open the window: an X display or a Wayland compositor to
// connect to, or a platform or display named for it.
bool DisplayGiven(int argc, char** argv) {
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') return true;
  }
  for (int i = 1; i < argc; ++i) {
    const char* name = nullptr;
    if (AsQtOption(argv[i], &name) != QtOption::kNone && name != nullptr &&
        (std::strcmp(name, "platform") == 0 || std::strcmp(name, "display") == 0))
      return true;
  }
  return false;
}

// A parser's option made from kv38's option table, so that the parser takes what the help
// lists.
QCommandLineOption FromTable(const kv38::OptionDef& def, std::string_view default_value = {}) {
  const auto text = [](std::string_view bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  };
  return QCommandLineOption(text(def.name), QString(), text(def.value_name), text(default_value));
}

struct OwnOptions {
  QCommandLineOption folder = FromTable(kWindowFolderOption);
  QCommandLineOption source = FromTable(kWindowSourceOption, kv38::kDefaultSourceName);
  QCommandLineOption output = FromTable(kWindowOutputOption, kv38::kDefaultOutputName);
};

// Whatever is left once Qt's options are gone must be kv38's own; anything else is a
// usage error, told with the usage line.
bool ParsedOwnOptions(QCommandLineParser& parser, const OwnOptions& own,
                      const QStringList& arguments) {
  parser.addOptions({own.folder, own.source, own.output});
  if (parser.parse(arguments) && parser.positionalArguments().isEmpty()) return true;
  const QString problem =
      parser.errorText().isEmpty()
          ? QStringLiteral("unknown argument '%1'").arg(parser.positionalArguments().first())
          : parser.errorText();
  std::fprintf(stderr, "kv38: %s\n%s", problem.toLocal8Bit().constData(), WindowUsage().c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before Qt starts, so that they need no display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(WindowHelp().c_str(), stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::puts("kv38 " KV38_VERSION);
      return 0;
    }
  }

  // Without a display Qt would abort; a usage error is still told as one, and the missing
  // display in one line.
  const OwnOptions own;
  if (!DisplayGiven(argc, argv)) {
    QCommandLineParser early;
    if (!ParsedOwnOptions(early, own, WithoutQtOptions(argc, argv))) return 2;
    std::fputs(
        "kv38: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are not set); "
        "kv38-cli builds the page without one\n",
        stderr);
    return 1;
  }

  kv38::InstallInterruptCleanup();
  QGuiApplication::setDesktopFileName(QStringLiteral("kv38"));
  QApplication app(argc, argv);
  QCommandLineParser parser;
  const auto& [folder, source, output] = own;
  // Qt's options are gone from the arguments by now.
  if (!ParsedOwnOptions(parser, own, QApplication::arguments())) return 2;
  // Only now, so that kv38's own usage messages stay in one language.
  InstallQtTranslations(app, QLocale::system());

  const FieldPresets presets = TidiedPresets(
      parser.isSet(folder) ? parser.value(folder)
                           : QFile::decodeName(kv38::DefaultWorkingFolder().value_or("").c_str()),
      parser.value(source), parser.value(output));
  ModalDialogs dialogs;
  Tkv38f1 window(presets, dialogs);
  SetWindowIconOnceShown(window);
  window.show();
  // A window manager gives a new window the keyboard; without one it is asked for, so
  // that "Quit" has the focus at start-up there too.
  window.activateWindow();
  return QApplication::exec();
}
