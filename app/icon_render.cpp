// SPDX-License-Identifier: MIT
// Draws kv38's SVG icon at build time, at the sizes window managers and task switchers ask
// for, into a C++ source of pixels: at start-up the window then neither loads the SVG
// library nor decodes a picture.
// usage: kv38-icon-render ICON.svg OUTPUT.cpp SIZE...
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>
#include <cstdio>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc < 4) {
    std::fputs("usage: kv38-icon-render ICON.svg OUTPUT.cpp SIZE...\n", stderr);
    return 2;
  }
  QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
  if (!renderer.isValid()) {
    std::fprintf(stderr, "kv38-icon-render: cannot read %s\n", argv[1]);
    return 1;
  }
  QFile output(QString::fromLocal8Bit(argv[2]));
  if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    std::fprintf(stderr, "kv38-icon-render: cannot write %s\n", argv[2]);
    return 1;
  }
  QTextStream out(&output);
  out << "// Drawn from kv38.svg by kv38-icon-render at build time.\n"
      << "#include \"app/icon_pixels.h\"\n\nnamespace {\n";
  QStringList sizes;
  for (int i = 3; i < argc; ++i) {
    const int size = QByteArray(argv[i]).toInt();
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    out << "const std::uint32_t kPixels" << size << "[] = {";
    for (int y = 0; y < size; ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      for (int x = 0; x < size; ++x)
        out << (x % 8 == 0 ? "\n    " : " ") << "0x" << Qt::hex << line[x] << Qt::dec << "u,";
    }
    out << "\n};\n";
    sizes << QStringLiteral("{%1, kPixels%1}").arg(size);
  }
  out << "\n}  // namespace\n\nconst IconPixels kIconPixels[] = {"
      << sizes.join(QStringLiteral(", "))
      << "};\nconst std::size_t kIconPixelsCount = " << sizes.size() << ";\n";
  return out.status() == QTextStream::Ok && output.flush() ? 0 : 1;
}
