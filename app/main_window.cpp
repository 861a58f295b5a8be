// SPDX-License-Identifier: MIT
#include "app/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <exception>

#include "app/desktop_setup.h"
#include "frontend/output_policy.h"
#include "frontend/path_fields.h"
#include "generator/generation_run.h"
#include "platform/files.h"
#include "platform/platform_error.h"

namespace {

constexpr const char* kCaption = "KV38 (HTML Photo Album)";
constexpr const char* kBrowseMessage = "Not written yet, but values in edit box may be changed.";

// Where the window manager allows, the window's outer frame has this size.
constexpr QSize kOuterSize(435, 259);
constexpr QPoint kPosition(114, 73);
// The inside of a classic frame of that size, used until the real frame is known; without
// a window manager there is no frame and it stays so.
constexpr QSize kInitialClientSize(427, 232);

// File names are bytes; the fields hold what those bytes say in the file name encoding.
kv38::ShortText ToBytes(const QString& text) {
  return QFile::encodeName(text).toStdString();
}
QString NameFromBytes(const std::string& bytes) {
  return QFile::decodeName(bytes.c_str());
}

// Texts made from script lines are UTF-8 only when they hold valid UTF-8; anything else
// is read one character per byte.
QString TextFromBytes(const std::string& bytes, kv38::TextEncoding encoding) {
  const QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
  return encoding == kv38::TextEncoding::kSingleByte ? QString::fromLatin1(data)
                                                     : QString::fromUtf8(data);
}
QString TextFromBytes(const std::string& bytes) {
  return TextFromBytes(bytes, kv38::ClassifyEncoding(bytes));
}

}  // namespace

FieldPresets TidiedPresets(const QString& folder, const QString& source, const QString& output) {
  const kv38::PathFields fields =
      kv38::TidiedFields(ToBytes(folder), ToBytes(source), ToBytes(output));
  return {NameFromBytes(fields.folder), NameFromBytes(fields.source), NameFromBytes(fields.output)};
}

Tkv38f1::Tkv38f1(const FieldPresets& presets, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent), dialogs_(dialogs) {
  setObjectName(QStringLiteral("kv38f1"));
  QFont font(WindowFace());
  font.setPixelSize(11);
  font.setStyleHint(QFont::SansSerif);
  setFont(font);
  move(kPosition);
  resize(kInitialClientSize);

  {
    // A field lays out its text in the application's font before it takes the window's;
    // made with the window's face as the application's, none loads a face it never shows.
    const QFont application_font = QApplication::font();
    QApplication::setFont(font);
    BuildControls(presets);
    QApplication::setFont(application_font);
  }
  ConnectEvents();
  Dispatch(&Tkv38f1::FormCreate, this);
  buQuit->setFocus(Qt::OtherFocusReason);
}

Tkv38f1::~Tkv38f1() {
  // The fields outlive this part of the window while it is taken down; their last focus
  // change must not reach the exit handlers.
  for (QLineEdit* path : {eWrkFld, eSrc, eOP}) path->removeEventFilter(this);
}

void Tkv38f1::BuildControls(const FieldPresets& presets) {
  const auto place = [this](QWidget* control, const char* name, int left, int top, int width,
                            int height) {
    control->setObjectName(QLatin1String(name));
    control->setGeometry(left, top, width, height);
  };
  const auto button = [&](const char* name, const char* caption, int left, int top, int width,
                          int height) {
    auto* b = new QPushButton(QLatin1String(caption), this);
    place(b, name, left, top, width, height);
    // Buttons take the focus on a mouse press, so a field's exit runs before the click,
    // and Enter presses the focused button.
    b->setFocusPolicy(Qt::StrongFocus);
    b->setAutoDefault(true);
    return b;
  };
  const auto field = [&](const char* name, const QString& text, int top) {
    auto* e = new QLineEdit(text, this);
    place(e, name, 96, top, 220, 21);
    return e;
  };
  const auto label = [&](const char* name, const char* caption, int top, int width) {
    auto* l = new QLabel(QLatin1String(caption), this);
    // A face wider than the one the layout was made for would cut the caption; the label
    // may then grow up to just short of the field beside it, and beyond that its caption
    // gets smaller.
    place(l, name, 16, top, std::max(width, std::min(l->sizeHint().width(), 78)), 13);
    FitCaption(*l);
    return l;
  };

  laWrkFld = label("laWrkFld", "Working folder:", 16, 72);
  eWrkFld = field("eWrkFld", presets.working_folder, 16);
  buWrkFld = button("buWrkFld", "Browse", 328, 16, 65, 17);
  laSource = label("laSource", "Source file:", 48, 53);
  eSrc = field("eSrc", presets.source_name, 48);
  buSrc = button("buSrc", "Browse", 328, 48, 65, 17);
  Label1 = label("Label1", "Output to...", 80, 53);
  eOP = field("eOP", presets.output_name, 80);
  buOP = button("buOP", "Browse", 328, 80, 65, 17);
  buDoIt = button("buDoIt", "Do it", 16, 112, 73, 33);
  cbOverwrite = new QCheckBox(QStringLiteral("Overwrite existing output file"), this);
  place(cbOverwrite, "cbOverwrite", 104, 112, 169, 17);
  FitCaption(*cbOverwrite);
  cbOverwrite->setFocusPolicy(Qt::StrongFocus);
  meSrc = new QPlainTextEdit(QStringLiteral("meSrc"), this);
  place(meSrc, "meSrc", 136, 136, 273, 73);
  meSrc->setLineWrapMode(QPlainTextEdit::NoWrap);
  meSrc->setTabChangesFocus(true);
  buQuit = button("buQuit", "Quit", 16, 160, 73, 33);

  // What a screen reader says for each control; the captions stay as they are.
  laWrkFld->setBuddy(eWrkFld);
  laSource->setBuddy(eSrc);
  Label1->setBuddy(eOP);
  buWrkFld->setAccessibleName(QStringLiteral("Browse for the working folder"));
  buSrc->setAccessibleName(QStringLiteral("Browse for the source file"));
  buOP->setAccessibleName(QStringLiteral("Browse for the output file"));
  meSrc->setAccessibleName(QStringLiteral("Album script"));

  QWidget* const order[] = {buQuit, buDoIt,  eSrc,     eOP,         buSrc,
                            buOP,   eWrkFld, buWrkFld, cbOverwrite, meSrc};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
}

void Tkv38f1::ConnectEvents() {
  // Connected only now, so that filling the fields above raised no change.
  for (QLineEdit* path : {eWrkFld, eSrc, eOP}) {
    connect(path, &QLineEdit::textChanged, this,
            [this, path] { Dispatch(&Tkv38f1::eSrcChange, path); });
    path->installEventFilter(this);
  }
  // toggled, not clicked: every change of the state counts, whoever makes it.
  connect(cbOverwrite, &QCheckBox::toggled, this,
          [this] { Dispatch(&Tkv38f1::cbOverwriteClick, cbOverwrite); });
  for (QPushButton* browse : {buWrkFld, buSrc, buOP}) {
    connect(browse, &QPushButton::clicked, this,
            [this, browse] { Dispatch(&Tkv38f1::buWrkFldClick, browse); });
  }
  connect(buDoIt, &QPushButton::clicked, this, [this] { Dispatch(&Tkv38f1::buDoItClick, buDoIt); });
  connect(buQuit, &QPushButton::clicked, this, [this] { Dispatch(&Tkv38f1::buQuitClick, buQuit); });
}

bool Tkv38f1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut) {
    // Leaving for a box, a menu or another application is not leaving the field; its
    // exit runs once the focus moves on to another control of this window.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
      if (watched == eWrkFld) Dispatch(&Tkv38f1::eWrkFldExit, eWrkFld);
      if (watched == eSrc) Dispatch(&Tkv38f1::eSrcExit, eSrc);
      if (watched == eOP) Dispatch(&Tkv38f1::eOPExit, eOP);
    }
  }
  return QWidget::eventFilter(watched, event);
}

bool Tkv38f1::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (FrameMayHaveSettled(event->type())) FitOuterFrame();
  return handled;
}

void Tkv38f1::FitOuterFrame() {
  // The window manager tells the frame's extent only after the window is shown, and it
  // may never (none runs): until then the window keeps the inside of a classic frame.
  // Once, so that a later change of the frame (maximised, another theme) keeps what the
  // user sees.
  if (frame_fitted_ || !isVisible()) return;
  const QMargins frame = FrameMargins(*this);
  if (frame.isNull()) return;
  frame_fitted_ = true;
  resize(kOuterSize.shrunkBy(frame));
  move(kPosition);
}

void Tkv38f1::Dispatch(Handler handler, QObject* sender) {
  // A handler raised from inside another (a change caused by an exit) lets its error end
  // the outer one too; only the outermost entry shows it.
  if (dispatch_depth_ > 0) {
    (this->*handler)(sender);
    return;
  }
  ++dispatch_depth_;
  struct Leave {
    int& depth;
    ~Leave() { --depth; }
  } leave{dispatch_depth_};
  try {
    (this->*handler)(sender);
  } catch (const kv38::PlatformError& error) {
    dialogs_.Error(TextFromBytes(error.Text()));
  } catch (const std::exception& error) {
    dialogs_.Error(QString::fromLocal8Bit(error.what()));
  }
}

void Tkv38f1::FormCreate(QObject*) {
  setWindowTitle(QLatin1String(kCaption));
  UpdateDoItState();
  if (!kv38::ScriptExists(*this)) buDoIt->setEnabled(false);
}

void Tkv38f1::UpdateDoItState() {
  // Unchecking raises the box's click first, which disables "Do it" for the moment.
  cbOverwrite->setChecked(false);
  buDoIt->setEnabled(kv38::DoItEnabledAfterEdit({WorkingFolder(), SourceName(), OutputName()}));
}

void Tkv38f1::eSrcChange(QObject*) {
  UpdateDoItState();
}

void Tkv38f1::cbOverwriteClick(QObject*) {
  buDoIt->setEnabled(cbOverwrite->isChecked());
}

void Tkv38f1::eWrkFldExit(QObject*) {
  eWrkFld->setText(NameFromBytes(kv38::CompleteFolder(WorkingFolder())));
}

void Tkv38f1::eSrcExit(QObject*) {
  eSrc->setText(NameFromBytes(kv38::StripLeadingSeparator(SourceName())));
}

void Tkv38f1::eOPExit(QObject*) {
  eOP->setText(NameFromBytes(kv38::StripLeadingSeparator(OutputName())));
}

void Tkv38f1::buWrkFldClick(QObject*) {
  dialogs_.Message(QLatin1String(kBrowseMessage));
}

void Tkv38f1::buDoItClick(QObject*) {
  // The memo shows the script as the run left it, even when the run ended in an error;
  // when nothing was loaded it keeps what it showed, edits included.
  struct ShowScriptAfterRun {
    Tkv38f1& window;
    unsigned before;
    ~ShowScriptAfterRun() {
      if (window.script_.Revision() != before) window.ShowScript();
    }
  } show_script{*this, script_.Revision()};
  const kv38::PathFields fields{WorkingFolder(), SourceName(), OutputName()};
  // Without a script "Do it" goes grey before the run's message says why; a later edit of
  // a path field may enable it again.
  if (!kv38::ScriptExists(*this)) {
    buDoIt->setEnabled(false);
  } else if (kv38::DecideOutput(fields, cbOverwrite->isChecked()) ==
             kv38::OutputPolicy::kRefuseIsScript) {
    dialogs_.Message(TextFromBytes(kv38::IsScriptText(fields)));
    return;
  }
  // Whether a page may be replaced was decided when "Do it" was enabled; an enabled "Do it"
  // replaces whatever stands at the page's name, this window's own last page included. The
  // old page stays whole until the new one is complete.
  kv38::RunGeneration(*this, Fields, {.replace = kv38::Replace::kAllowed});
}

void Tkv38f1::buQuitClick(QObject*) {
  close();
}

void Tkv38f1::ShowScript() {
  std::string text;
  for (const std::string& line : script_.Lines()) text.append(line).append("\n");
  if (!text.empty()) text.pop_back();
  // The whole script decides, so that every line is shown the same way.
  meSrc->setPlainText(TextFromBytes(text, script_.Encoding()));
}

kv38::ShortText Tkv38f1::WorkingFolder() const {
  return ToBytes(eWrkFld->text());
}
kv38::ShortText Tkv38f1::SourceName() const {
  return ToBytes(eSrc->text());
}
kv38::ShortText Tkv38f1::OutputName() const {
  return ToBytes(eOP->text());
}

void Tkv38f1::ShowMessage(const kv38::RunMessage& message) {
  if (message.severity != kv38::Severity::kNote) dialogs_.Message(TextFromBytes(message.text));
}
