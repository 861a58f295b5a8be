// SPDX-License-Identifier: MIT
// The window's two boxes: the message box and the error box, each modal and centred on its
// screen.
#pragma once

#include <QString>
#include <memory>

class QMessageBox;

// How the window shows its boxes. The real one opens modal boxes and waits; tests put
// in one that records what would have been shown.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The message box: the text, no icon, one "&OK" button; returns once it is closed.
  virtual void Message(const QString& text) = 0;
  // The error box: a platform error's text, shown with the stop icon.
  virtual void Error(const QString& text) = 0;
};

class ModalDialogs : public Dialogs {
 public:
  void Message(const QString& text) override;
  void Error(const QString& text) override;
};

// The boxes as ModalDialogs shows them, built but not opened. Once shown, each keeps its
// frame centred on its screen while its size settles.
std::unique_ptr<QMessageBox> MakeMessageBox(const QString& text);
std::unique_ptr<QMessageBox> MakeErrorBox(const QString& error_text);

// The message box's caption: the program file's name without its folder.
QString ProgramFileName();
// The error box's caption: that name without its extension, all but the first letter in
// lower case, at most 63 characters.
QString ApplicationTitle();
QString ApplicationTitle(const QString& program_file);
