// SPDX-License-Identifier: MIT
// The least a Qt window of kv38's shape can cost to start: the same thirteen controls at
// the same places, and nothing else. The bench compares kv38's start-up with this one's.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("floor"));
  window.move(114, 73);
  window.resize(427, 232);
  const auto place = [](QWidget* control, int left, int top, int width, int height) {
    control->setGeometry(left, top, width, height);
  };
  place(new QLabel(QStringLiteral("Working folder:"), &window), 16, 16, 72, 13);
  place(new QLineEdit(QStringLiteral("/tmp/"), &window), 96, 16, 220, 21);
  place(new QPushButton(QStringLiteral("Browse"), &window), 328, 16, 65, 17);
  place(new QLabel(QStringLiteral("Source file:"), &window), 16, 48, 53, 13);
  place(new QLineEdit(QStringLiteral("photo.txt"), &window), 96, 48, 220, 21);
  place(new QPushButton(QStringLiteral("Browse"), &window), 328, 48, 65, 17);
  place(new QLabel(QStringLiteral("Output to..."), &window), 16, 80, 53, 13);
  place(new QLineEdit(QStringLiteral("photo.htm"), &window), 96, 80, 220, 21);
  place(new QPushButton(QStringLiteral("Browse"), &window), 328, 80, 65, 17);
  place(new QPushButton(QStringLiteral("Do it"), &window), 16, 112, 73, 33);
  place(new QCheckBox(QStringLiteral("Overwrite existing output file"), &window), 104, 112, 169,
        17);
  auto* memo = new QPlainTextEdit(QStringLiteral("meSrc"), &window);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  place(memo, 136, 136, 273, 73);
  place(new QPushButton(QStringLiteral("Quit"), &window), 16, 160, 73, 33);
  window.show();
  return QApplication::exec();
}
