// SPDX-License-Identifier: MIT
// The one window: the three path fields, "Do it", the overwrite box and the script memo.
#pragma once

#include <QWidget>

#include "app/message_boxes.h"
#include "generator/run_context.h"
#include "generator/run_host.h"
#include "platform/script_lines.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// What the fields hold when the window is created; kv38's options can set them.
struct FieldPresets {
  QString working_folder;
  QString source_name;
  QString output_name;
};

// The folder the window starts in, and the names, as leaving the fields would tidy them.
FieldPresets TidiedPresets(const QString& folder, const QString& source, const QString& output);

class Tkv38f1 : public QWidget, public kv38::RunHost {
 public:
  Tkv38f1(const FieldPresets& presets, Dialogs& dialogs, QWidget* parent = nullptr);
  ~Tkv38f1() override;

  // Controls, named as their objectName.
  QLabel* laWrkFld;
  QLineEdit* eWrkFld;
  QPushButton* buWrkFld;
  QLabel* laSource;
  QLineEdit* eSrc;
  QPushButton* buSrc;
  QLabel* Label1;
  QLineEdit* eOP;
  QPushButton* buOP;
  QPushButton* buDoIt;
  QCheckBox* cbOverwrite;
  QPlainTextEdit* meSrc;
  QPushButton* buQuit;

  // The writer's working storage: LineBuf, SizeLine, SizeAttr, OutFile, PixelSize, RefWidth.
  kv38::WriterFields Fields;

  // Event handlers; each takes the control that raised the event.
  void FormCreate(QObject* Sender);
  void eSrcChange(QObject* Sender);
  void cbOverwriteClick(QObject* Sender);
  void eWrkFldExit(QObject* Sender);
  void eSrcExit(QObject* Sender);
  void eOPExit(QObject* Sender);
  void buWrkFldClick(QObject* Sender);
  void buDoItClick(QObject* Sender);
  void buQuitClick(QObject* Sender);

  void UpdateDoItState();

  // kv38::RunHost: what a generation run reads and shows through the window.
  kv38::ShortText WorkingFolder() const override;
  kv38::ShortText SourceName() const override;
  kv38::ShortText OutputName() const override;
  kv38::ScriptLines& Script() override { return script_; }
  void ShowMessage(const kv38::RunMessage& message) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  using Handler = void (Tkv38f1::*)(QObject*);

  void BuildControls(const FieldPresets& presets);
  void ConnectEvents();
  // Every handler is entered here: a platform error ends the handler and is shown in the
  // error box, and no exception reaches Qt.
  void Dispatch(Handler handler, QObject* sender);
  void ShowScript();
  // Gives the outer frame its size once the window manager has told its extent.
  void FitOuterFrame();

  Dialogs& dialogs_;
  kv38::ScriptLines script_;
  bool frame_fitted_ = false;
  int dispatch_depth_ = 0;
};
