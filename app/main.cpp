// kv38: the album page builder's window.

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <cstdio>
#include <cstring>

#include "app/main_window.h"
#include "frontend/path_fields.h"
#include "kv38_version.h"
#include "platform/interrupt_cleanup.h"

namespace {

constexpr const char* kUsage = "usage: kv38 [--folder DIR] [--source NAME] [--output NAME]\n";
constexpr const char* kHelp =
    "Opens the kv38 window, which builds an HTML photo-album page from an album script.\n"
    "\n"
    "  --folder DIR    working folder to start with (default: the current folder)\n"
    "  --source NAME   album script inside the folder (default: photo.txt)\n"
    "  --output NAME   page to write inside the folder (default: photo.htm)\n"
    "  --help          show this help and exit\n"
    "  --version       show the version and exit\n"
    "\n"
    "Qt's own options, such as -platform, work as well. kv38-cli does the same run without\n"
    "a window.\n";

}  // namespace

int main(int argc, char** argv) {
  // Answered before Qt starts, so that they need no display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::puts("kv38 " KV38_VERSION);
      return 0;
    }
  }

  kv38::InstallInterruptCleanup();
  QApplication app(argc, argv);
  QCommandLineParser parser;
  const QCommandLineOption folder(QStringLiteral("folder"), QString(), QStringLiteral("DIR"));
  const QCommandLineOption source(QStringLiteral("source"), QString(), QStringLiteral("NAME"),
                                  QString::fromLatin1(kv38::kDefaultSourceName.data()));
  const QCommandLineOption output(QStringLiteral("output"), QString(), QStringLiteral("NAME"),
                                  QString::fromLatin1(kv38::kDefaultOutputName.data()));
  parser.addOptions({folder, source, output});
  // Qt's options are gone from the arguments by now; whatever is left must be ours.
  if (!parser.parse(QApplication::arguments()) || !parser.positionalArguments().isEmpty()) {
    const QString problem =
        parser.errorText().isEmpty()
            ? QStringLiteral("unknown argument '%1'").arg(parser.positionalArguments().first())
            : parser.errorText();
    std::fprintf(stderr, "kv38: %s\n%s", problem.toLocal8Bit().constData(), kUsage);
    return 2;
  }

  const FieldPresets presets = TidiedPresets(
      parser.isSet(folder) ? parser.value(folder)
                           : QFile::decodeName(kv38::DefaultWorkingFolder().value_or("").c_str()),
      parser.value(source), parser.value(output));
  ModalDialogs dialogs;
  Tkv38f1 window(presets, dialogs);
  window.show();
  return QApplication::exec();
}
