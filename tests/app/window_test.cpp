// SPDX-License-Identifier: MIT
// The window driven through its real widgets on the offscreen platform.
#include <QAccessible>
#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>
#include <memory>

#include "app/desktop_setup.h"
#include "app/main_window.h"
#include "support/scripts.h"

namespace {

// Checks the main window by sending key presses and clicks to its real widgets, then reading back
// field texts, enabled states, the memo, the page on disk and the dialogs asked for. Tests that
// need files write them before calling Open, since what is on disk when the window is built
// decides whether "Do it" starts enabled. Texts the window wants to show are recorded in dialogs_,
// and the box tests build the real boxes themselves. A function ending in _data supplies the rows
// that the test of the same name fetches.
class RecordingDialogs : public Dialogs {
 public:
  void Message(const QString& text) override { messages << text; }
  void Error(const QString& text) override { errors << text; }
  QStringList messages;
  QStringList errors;
};

// The tests below rely on its picture "beach", its size line W50 and its one caption, "Sea".
const QByteArray kGoodScript = QByteArray::fromStdString(kv38::test::kGoodScript);

// Replaces whatever the file held. A failed check marks the running test as failed but returns
// only from this helper, not from the test that called it.
void WriteFile(const QString& name, const QByteArray& content) {
  QFile file(name);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(file.write(content), content.size());
}

// A file that cannot be opened reads as empty, just like an empty one, so tests that need a page
// to be absent ask QFile::exists instead.
QByteArray ReadFile(const QString& name) {
  QFile file(name);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// Qt Test calls init before and cleanup after every data row, so a row never sees another row's
// window, files or recorded messages.
class WindowTest : public QObject {
  Q_OBJECT

 private:
  // QTemporaryDir's path has no separator at its end, so one is put in front of the name.
  QString Path(const QString& name) const { return dir_->path() + QLatin1Char('/') + name; }
  // Ends with a separator like a tidied working folder, so it can be compared with the text of
  // eWrkFld as it is.
  QString Folder() const { return dir_->path() + QLatin1Char('/'); }

  // A window on the test's own folder, shown and active like one a person works in.
  void Open(const FieldPresets& presets) {
    window_ = std::make_unique<Tkv38f1>(presets, dialogs_);
    window_->show();
    window_->activateWindow();
    // While no window is active, QApplication::focusWidget() is null, and the tab test sends its
    // keys to that widget.
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  }
  void Open() {
    Open(TidiedPresets(Folder(), QStringLiteral("photo.txt"), QStringLiteral("photo.htm")));
  }

  // Focus moved the way a person moves it: Tab, or a click.
  void Leave(QWidget* field) {
    // Only a field that has the focus can lose it, so it is given the focus before Tab takes it
    // away.
    field->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(field, Qt::Key_Tab);
  }

  std::unique_ptr<QTemporaryDir> dir_;
  RecordingDialogs dialogs_;
  // Declared after dialogs_ and so destroyed before it: the window reports to that object for as
  // long as it lives.
  std::unique_ptr<Tkv38f1> window_;

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // The same object serves every test, so what an earlier one recorded has to be emptied here.
    dialogs_ = RecordingDialogs();
  }
  void cleanup() {
    // The window goes first, while the folder its fields name is still there.
    window_.reset();
    dir_.reset();
  }

  void controlsStandAsLaidOut_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::newRow("laWrkFld") << "laWrkFld" << QRect(16, 16, 72, 13) << "Working folder:";
    QTest::newRow("buWrkFld") << "buWrkFld" << QRect(328, 16, 65, 17) << "Browse";
    QTest::newRow("laSource") << "laSource" << QRect(16, 48, 53, 13) << "Source file:";
    QTest::newRow("eSrc") << "eSrc" << QRect(96, 48, 220, 21) << "photo.txt";
    QTest::newRow("buSrc") << "buSrc" << QRect(328, 48, 65, 17) << "Browse";
    QTest::newRow("Label1") << "Label1" << QRect(16, 80, 53, 13) << "Output to...";
    QTest::newRow("eOP") << "eOP" << QRect(96, 80, 220, 21) << "photo.htm";
    QTest::newRow("buOP") << "buOP" << QRect(328, 80, 65, 17) << "Browse";
    QTest::newRow("buDoIt") << "buDoIt" << QRect(16, 112, 73, 33) << "Do it";
    QTest::newRow("cbOverwrite") << "cbOverwrite" << QRect(104, 112, 169, 17)
                                 << "Overwrite existing output file";
    // The memo starts out showing its own name. Later tests take that text as the sign that no
    // script was loaded.
    QTest::newRow("meSrc") << "meSrc" << QRect(136, 136, 273, 73) << "meSrc";
    QTest::newRow("buQuit") << "buQuit" << QRect(16, 160, 73, 33) << "Quit";
  }
  void controlsStandAsLaidOut() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    Open();
    auto* control = window_->findChild<QWidget*>(name);
    QVERIFY(control != nullptr);
    if (qobject_cast<QLabel*>(control) != nullptr) {
      // Labels may grow where the face is wider, never into the field beside them.
      QCOMPARE(control->pos(), geometry.topLeft());
      QCOMPARE(control->height(), geometry.height());
      // The fields start at x = 96 and QRect::right() is x + width - 1. A label at x = 16 may thus
      // be up to 80 wide, since 16 + 80 - 1 = 95; at 81 it would reach the field.
      QVERIFY(control->width() >= geometry.width() && control->geometry().right() < 96);
    } else {
      QCOMPARE(control->geometry(), geometry);
    }
    // A control matches at most one of these casts. One that matched none would leave the text
    // empty and fail the comparison.
    QString shown;
    if (auto* l = qobject_cast<QLabel*>(control)) shown = l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(control)) shown = b->text();
    if (auto* e = qobject_cast<QLineEdit*>(control)) shown = e->text();
    if (auto* m = qobject_cast<QPlainTextEdit*>(control)) shown = m->toPlainText();
    QCOMPARE(shown, text);
  }

  void windowStartsAsLaidOut() {
    Open();
    QCOMPARE(window_->windowTitle(), QStringLiteral("KV38 (HTML Photo Album)"));
    QCOMPARE(window_->eWrkFld->text(), Folder());
    QCOMPARE(window_->eWrkFld->geometry(), QRect(96, 16, 220, 21));
    QCOMPARE(window_->pos(), QPoint(114, 73));
    QCOMPARE(window_->font().pixelSize(), 11);
    QVERIFY(!window_->cbOverwrite->isChecked());
    QCOMPARE(window_->meSrc->lineWrapMode(), QPlainTextEdit::NoWrap);
    // Quit has the focus at the start, which is why the first Tab in the next test lands on "Do
    // it".
    QCOMPARE(QApplication::focusWidget(), window_->buQuit);
  }

  void tabVisitsEveryControlInOrder() {
    WriteFile(Path("photo.txt"), kGoodScript);  // so that "Do it" is enabled and takes focus
    Open();
    const QStringList expected = {"buDoIt",  "eSrc",     "eOP",         "buSrc", "buOP",
                                  "eWrkFld", "buWrkFld", "cbOverwrite", "meSrc", "buQuit"};
    QStringList visited;
    // Ten steps make one full round from Quit back to Quit. The step from meSrc to buQuit also
    // shows that the memo passes Tab on instead of taking it as text.
    for (int i = 0; i < expected.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, expected);
  }

  // The rows pin down three rules. At the start "Do it" needs a script and no page. A click on the
  // box makes "Do it" follow the box, whether or not a page exists. An edit unchecks the box and
  // leaves "Do it" enabled only if no page stands at the output, even when there is no script.
  void doItFollowsTheOutputAndTheBox_data() {
    QTest::addColumn<bool>("script");
    QTest::addColumn<bool>("output");
    QTest::addColumn<QString>("actions");  // c: click the box, t: type in a field
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("checked");
    QTest::newRow("fresh folder") << true << false << "" << true << false;
    QTest::newRow("no script at start") << false << false << "" << false << false;
    QTest::newRow("no script, then typing") << false << false << "t" << true << false;
    QTest::newRow("page exists at start") << true << true << "" << false << false;
    QTest::newRow("page exists, box checked") << true << true << "c" << true << true;
    QTest::newRow("page exists, checked, then typing") << true << true << "ct" << false << false;
    QTest::newRow("no page, box checked") << true << false << "c" << true << true;
    // The second click unchecks the box, and "Do it" goes with it although there is no page to
    // overwrite. The next row shows that an edit brings it back.
    QTest::newRow("no page, box checked and unchecked") << true << false << "cc" << false << false;
    QTest::newRow("unchecked, then typing") << true << false << "cct" << true << false;
  }
  void doItFollowsTheOutputAndTheBox() {
    QFETCH(bool, script);
    QFETCH(bool, output);
    QFETCH(QString, actions);
    QFETCH(bool, enabled);
    QFETCH(bool, checked);
    if (script) WriteFile(Path("photo.txt"), kGoodScript);
    if (output) WriteFile(Path("photo.htm"), "old");
    Open();
    for (const QChar action : actions) {
      if (action == QLatin1Char('c')) QTest::mouseClick(window_->cbOverwrite, Qt::LeftButton);
      if (action == QLatin1Char('t')) {
        // The field goes from photo.txt to photo.txtx and back, so the window sees real changes
        // while the name ends up as it was. End puts the cursor behind the name, so that Backspace
        // takes away the new letter.
        QTest::keyClick(window_->eSrc, Qt::Key_End);
        QTest::keyClicks(window_->eSrc, QStringLiteral("x"));
        QTest::keyClick(window_->eSrc, Qt::Key_Backspace);
      }
    }
    QCOMPARE(window_->buDoIt->isEnabled(), enabled);
    QCOMPARE(window_->cbOverwrite->isChecked(), checked);
  }

  // Presses of "Do it" and what happens around them. Each press is preceded by backdating
  // the page, so that a page the last press wrote is told from one it left alone.
  void pressingDoIt_data() {
    QTest::addColumn<QString>("folder");  // inside the test's folder; "missing/" is not there
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("page");  // a page stands there before the window opens
    // d: press "Do it"; k: the same with the keyboard; c: click the box; t: type in a field;
    // o: another program puts its page there; m: the user edits the memo; s: the script's
    // caption becomes "Sky" on disk; S: the output field is made to name the script.
    QTest::addColumn<QString>("actions");
    QTest::addColumn<QString>("written");  // the page's caption, a fresh page; or old, other, none
    QTest::addColumn<QString>("memo");     // the memo's text, or the script's caption
    QTest::addColumn<QString>("message");  // the one message expected, if any
    QTest::addColumn<bool>("enabled");     // "Do it" at the end
    const QString none;
    // Compared with the window's message exactly, spacing included.
    const QString missing = QStringLiteral("Source file and/or working foldernot valid.");
    // Begins a row with the test's own folder and photo.htm as the output; the caller streams the
    // remaining columns, from the page flag to the button's last state.
    const auto row = [](const char* name) -> QTestData& {
      return QTest::newRow(name) << QString() << QStringLiteral("photo.htm");
    };
    row("one press writes the page") << false << "d"
                                     << "Sea"
                                     << "Sea" << none << true;
    row("a second press writes it again") << false << "dd"
                                          << "Sea"
                                          << "Sea" << none << true;
    row("by keyboard, twice") << false << "kk"
                              << "Sea"
                              << "Sea" << none << true;
    // The first press writes the page, "other" then takes its place, and the second press writes
    // over that without the box being checked. An edit in between would have disabled "Do it",
    // because the page exists by then.
    row("another program's page in between is replaced") << false << "dod"
                                                         << "Sea"
                                                         << "Sea" << none << true;
    row("box checked, no page: enabled, and two presses") << false << "cdd"
                                                          << "Sea"
                                                          << "Sea" << none << true;
    row("page there, box checked: two presses replace it") << true << "cdd"
                                                           << "Sea"
                                                           << "Sea" << none << true;
    // The memo is a view and not the source of the page: notes typed into it are gone once the
    // second run has loaded the script again.
    row("the second run reloads an edited memo") << false << "dmd"
                                                 << "Sea"
                                                 << "Sea" << none << true;
    // The new caption must turn up in both the page and the memo, so neither may come from what
    // the first press read.
    row("the second run reads the script anew") << false << "dsd"
                                                << "Sky"
                                                << "Sky" << none << true;
    row("page there: a click on the disabled Do it does nothing") << true << "d"
                                                                  << "old"
                                                                  << "meSrc" << none << false;
    row("box checked and unchecked, no page: Do it does nothing") << false << "ccd"
                                                                  << "none"
                                                                  << "meSrc" << none << false;
    row("page there, checked, then typing: disabled again") << true << "ctd"
                                                            << "old"
                                                            << "meSrc" << none << false;
    // The partial names typed on the way, such as "photo.t", belong to no file. The last letter
    // completes photo.txt, which exists, so the output counts as taken and "Do it" ends up
    // disabled.
    row("an edit naming the script as the output does not enable it") << false << "Sd"
                                                                      << "none"
                                                                      << "meSrc" << none << false;
    // The checked box enables "Do it" here, so it is the run itself that has to refuse. The %1 is
    // filled in with the test's folder when the messages are compared.
    QTest::newRow("the script as the output, box checked: said, nothing written")
        << QString() << "photo.txt" << false << "cd"
        << "none"
        << "meSrc"
        << QStringLiteral(
               "The output file %1photo.txt is the source file; the page is not "
               "written over it.")
        << true;
    QTest::newRow("missing folder: disabled at start") << "missing/"
                                                       << "photo.htm" << false << "d"
                                                       << "none"
                                                       << "meSrc" << none << false;
    // No page can stand in a folder that is not there, so the edit enables "Do it". The press then
    // finds no script, says so and disables the button again.
    QTest::newRow("missing folder: typing enables, pressing says so and disables")
        << "missing/"
        << "photo.htm" << false << "td"
        << "none"
        << "meSrc" << missing << false;
  }
  // Replays a row's actions one by one on a live window, then compares the dialogs, the button,
  // the page and the memo. Script and picture lie in the test's own folder even when the working
  // folder is the missing one, so that row finds neither.
  void pressingDoIt() {
    QFETCH(QString, folder);
    QFETCH(QString, output);
    QFETCH(bool, page);
    QFETCH(QString, actions);
    QFETCH(QString, written);
    QFETCH(QString, memo);
    QFETCH(QString, message);
    QFETCH(bool, enabled);
    const QByteArray script = kGoodScript;
    WriteFile(Path("photo.txt"), script);
    // The picture the script names. One byte will do, since the checks look at the page and not at
    // the image.
    WriteFile(Path("beach.jpg"), "x");
    const QString htm = Path(folder + QStringLiteral("photo.htm"));
    if (page) WriteFile(htm, "old");
    Open(TidiedPresets(Folder() + folder, QStringLiteral("photo.txt"), output));
    const QDateTime backdated(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    for (const QChar action : actions) {
      switch (action.toLatin1()) {
        case 'd':
        case 'k':
          if (QFile::exists(htm)) {
            QFile file(htm);
            // ReadWrite opens the file without emptying it, so the page gets a new date but keeps
            // its bytes; the rows that expect "old" depend on that.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(backdated, QFileDevice::FileModificationTime));
          }
          if (action == QLatin1Char('d')) {
            QTest::mouseClick(window_->buDoIt, Qt::LeftButton);
          } else {
            // Space presses a push button that has the focus, and the focus arrives here as it
            // would by Tab.
            window_->buDoIt->setFocus(Qt::TabFocusReason);
            QTest::keyClick(window_->buDoIt, Qt::Key_Space);
          }
          break;
        case 'c':
          QTest::mouseClick(window_->cbOverwrite, Qt::LeftButton);
          break;
        case 't':
          QTest::keyClick(window_->eSrc, Qt::Key_End);
          QTest::keyClicks(window_->eSrc, QStringLiteral("x"));
          QTest::keyClick(window_->eSrc, Qt::Key_Backspace);
          break;
        case 'o':
          WriteFile(htm, "other");
          break;
        case 'm':
          window_->meSrc->setFocus(Qt::OtherFocusReason);
          QTest::keyClicks(window_->meSrc, QStringLiteral("my notes"));
          break;
        case 's':
          WriteFile(Path("photo.txt"), QByteArray(script).replace("Sea", "Sky"));
          break;
        case 'S':
          window_->eOP->setFocus(Qt::OtherFocusReason);
          window_->eOP->selectAll();
          QTest::keyClicks(window_->eOP, QStringLiteral("photo.txt"));
          break;
        default:
          QFAIL("unknown action");
      }
    }
    QCOMPARE(dialogs_.errors, QStringList());
    // A message without a %1 comes back from arg unchanged, so one expression serves all rows.
    QCOMPARE(dialogs_.messages,
             message.isEmpty() ? QStringList() : QStringList{message.arg(Folder())});
    QCOMPARE(window_->buDoIt->isEnabled(), enabled);
    if (written == QLatin1String("none")) {
      QVERIFY(!QFile::exists(htm));
    } else if (written == QLatin1String("old") || written == QLatin1String("other")) {
      QCOMPARE(ReadFile(htm), written.toLatin1());
    } else {
      // The caption must stand on a line of its own right before the closing tag, with CR LF line
      // ends; the same word elsewhere in the page does not count.
      QVERIFY(ReadFile(htm).contains("\r\n" + written.toLatin1() + "\r\n</p>\r\n"));
      // A page that the last press left alone still carries the year 2001, so any later year means
      // it was written by that press.
      QVERIFY2(QFileInfo(htm).lastModified().toUTC().date().year() > 2001,
               "the last press wrote the page");
    }
    const QString shown = window_->meSrc->toPlainText();
    if (memo == QLatin1String("meSrc")) {
      QCOMPARE(shown, memo);
    } else {
      // The expected memo is the script with CR LF turned into single line feeds and its ends
      // trimmed. For "Sea" the replacement changes nothing; for "Sky" it gives the script as
      // action s wrote it.
      QCOMPARE(shown, QString::fromLatin1(QByteArray(script).replace("Sea", memo.toLatin1()))
                          .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                          .trimmed());
    }
    // Checked in every row, since two of them name the script itself as the output.
    QVERIFY2(ReadFile(Path("photo.txt")).startsWith("Data for KV38"), "the script is left whole");
  }

  // Folder and name are joined by plain concatenation, so the separator belongs at the end of the
  // folder and not at the start of the name. Just one is taken from a name: "//photo.txt" becomes
  // "/photo.txt".
  void leavingAFieldTidiesIt_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("tidied");
    QTest::newRow("folder gets a separator") << "eWrkFld"
                                             << "/album"
                                             << "/album/";
    QTest::newRow("empty folder is the root") << "eWrkFld"
                                              << ""
                                              << "/";
    QTest::newRow("folder with separator stays") << "eWrkFld"
                                                 << "/album/"
                                                 << "/album/";
    QTest::newRow("output loses one") << "eOP"
                                      << "/photo.htm"
                                      << "photo.htm";
    QTest::newRow("source keeps one of two") << "eSrc"
                                             << "//photo.txt"
                                             << "/photo.txt";
    QTest::newRow("plain name stays") << "eSrc"
                                      << "photo.txt"
                                      << "photo.txt";
  }
  void leavingAFieldTidiesIt() {
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, tidied);
    Open();
    auto* edit = window_->findChild<QLineEdit*>(field);
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
    // Empties the field first, so that the row with nothing to type really leaves it empty.
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, typed);
    // The spy starts after the typing and so counts only what the tidying does: one change from
    // "/album" to "/album/", none for a text that is tidy already.
    QSignalSpy changes(edit, &QLineEdit::textChanged);
    QTest::keyClick(edit, Qt::Key_Tab);
    QCOMPARE(edit->text(), tidied);
    QCOMPARE(changes.count(), typed == tidied ? 0 : 1);
  }

  void theSameTextRaisesNoChange() {
    WriteFile(Path("photo.txt"), kGoodScript);
    WriteFile(Path("photo.htm"), "old");
    Open();
    // With a page on disk, a change raised by mistake would show twice: the box would be unchecked
    // and "Do it" disabled.
    QTest::mouseClick(window_->cbOverwrite, Qt::LeftButton);
    QVERIFY(window_->buDoIt->isEnabled());
    // A change would uncheck the box; the folder already ends with a separator.
    window_->eWrkFld->setText(window_->eWrkFld->text());
    // Leaving runs the tidying as well, which must not set a text that needs nothing.
    Leave(window_->eWrkFld);
    QVERIFY(window_->cbOverwrite->isChecked());
    QVERIFY(window_->buDoIt->isEnabled());
  }

  void switchingAwayIsNotLeaving_data() {
    QTest::addColumn<Qt::FocusReason>("reason");
    QTest::newRow("another application") << Qt::ActiveWindowFocusReason;
    QTest::newRow("a popup menu") << Qt::PopupFocusReason;
  }
  void switchingAwayIsNotLeaving() {
    QFETCH(Qt::FocusReason, reason);
    Open();
    window_->eWrkFld->setFocus(Qt::OtherFocusReason);
    window_->eWrkFld->setText(QStringLiteral("/album"));
    // Sent by hand to carry the wanted reason. The field keeps the real focus, so the move to Quit
    // further down is a true exit and tidies the text.
    QFocusEvent away(QEvent::FocusOut, reason);
    QApplication::sendEvent(window_->eWrkFld, &away);
    QCOMPARE(window_->eWrkFld->text(), QStringLiteral("/album"));
    window_->buQuit->setFocus(Qt::OtherFocusReason);
    QCOMPARE(window_->eWrkFld->text(), QStringLiteral("/album/"));
  }

  void browseShowsOneMessageAndChangesNothing() {
    Open();
    for (QPushButton* browse : {window_->buWrkFld, window_->buSrc, window_->buOP}) {
      QTest::mouseClick(browse, Qt::LeftButton);
    }
    const QString text = QStringLiteral("Not written yet, but values in edit box may be changed.");
    QCOMPARE(dialogs_.messages, (QStringList{text, text, text}));
    QCOMPARE(window_->eSrc->text(), QStringLiteral("photo.txt"));
    QCOMPARE(window_->meSrc->toPlainText(), QStringLiteral("meSrc"));
  }

  // The click takes the focus from the folder field before the button acts. Leaving turns the
  // folder's "album" into "album/", where photo.htm exists, so "Do it" is disabled in the middle
  // of the click and no run starts.
  void aClickAfterAnExitThatDisablesDoItDoesNothing() {
    // QFile creates no folders, so album has to exist before files are written into it.
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("album")));
    WriteFile(Path("album/photo.txt"), kGoodScript);
    WriteFile(Path("album/photo.htm"), "last week's page");
    Open();
    window_->eWrkFld->setFocus(Qt::OtherFocusReason);
    window_->eWrkFld->selectAll();
    QTest::keyClicks(window_->eWrkFld, Path("album"));
    QVERIFY2(window_->buDoIt->isEnabled(), "albumphoto.htm does not exist");
    QTest::mouseClick(window_->buDoIt, Qt::LeftButton);
    QCOMPARE(window_->eWrkFld->text(), Path("album/"));
    QVERIFY(!window_->buDoIt->isEnabled());
    QCOMPARE(dialogs_.messages, QStringList());
    QCOMPARE(ReadFile(Path("album/photo.htm")), QByteArray("last week's page"));
    QVERIFY(!QFile::exists(Path("albumphoto.htm")));
  }

  void aRunWritesThePageAndShowsTheScript() {
    // The blank lines after the end of the script are there to be dropped: the memo text expected
    // below stops at "!ESF".
    WriteFile(Path("photo.txt"), kGoodScript + "\r\n   \r\n");
    WriteFile(Path("beach.jpg"), "x");
    Open();
    QTest::mouseClick(window_->buDoIt, Qt::LeftButton);
    QCOMPARE(dialogs_.messages, QStringList());
    QCOMPARE(dialogs_.errors, QStringList());
    // The script's size line W50 comes out as width=320.
    QVERIFY(ReadFile(Path("photo.htm")).contains("<img src=\"beach.jpg\" width=320>\r\n"));
    QCOMPARE(window_->meSrc->toPlainText(),
             QStringLiteral("Data for KV38\n!=\nbeach\nW50\nSea\n!SP\n!ESF"));
    QVERIFY2(window_->buDoIt->isEnabled(), "Do it stays as it was after a run");
  }

  // The batch programs warn that browsers ignore the attribute; the window's page is the
  // same and its run says nothing of it.
  void aSizeLetterOtherThanWOrHIsWrittenAndNotSaid() {
    WriteFile(Path("photo.txt"), "Data for KV38\r\n!=\r\nbeach\r\nX50\r\n!SP\r\n!ESF\r\n");
    WriteFile(Path("beach.jpg"), "x");
    Open();
    QTest::mouseClick(window_->buDoIt, Qt::LeftButton);
    QCOMPARE(dialogs_.messages, QStringList());
    QCOMPARE(dialogs_.errors, QStringList());
    // The number is worked out as for W50, giving 320, but "error" stands where the width
    // attribute would be.
    QVERIFY(ReadFile(Path("photo.htm")).contains("<img src=\"beach.jpg\"error320>\r\n"));
  }

  void aStoppedRunStillShowsTheScript() {
    // This text has neither the opening line "Data for KV38" nor the closing "!ESF". The run gives
    // two messages and writes no page, but the memo is loaded all the same.
    WriteFile(Path("photo.txt"), "Hello\r\nworld\r\n");
    Open();
    QTest::mouseClick(window_->buDoIt, Qt::LeftButton);
    QCOMPARE(dialogs_.messages.size(), 2);
    QCOMPARE(window_->meSrc->toPlainText(), QStringLiteral("Hello\nworld"));
    QVERIFY(!QFile::exists(Path("photo.htm")));
  }

  void theMemoShowsUtf8AsUtf8AndOtherBytesAsLatin1() {
    WriteFile(Path("photo.txt"), "Data for KV38\r\ncaf\xc3\xa9\r\n!ESF\r\n");
    // 0xEF would open a three-byte UTF-8 character, but the "v" after it is no continuation byte.
    // The text is therefore read as Latin-1, where the byte is U+00EF, spelled C3 AF in the
    // comparison below.
    WriteFile(Path("latin.txt"), "Data for KV38\r\nna\xefve\r\n!ESF\r\n");
    Open();
    QTest::mouseClick(window_->buDoIt, Qt::LeftButton);
    QVERIFY(window_->meSrc->toPlainText().contains(QString::fromUtf8("caf\xc3\xa9")));
    // The new output name belongs to no file yet, so these edits leave "Do it" enabled for the
    // second press without the box.
    window_->eSrc->setText(QStringLiteral("latin.txt"));
    window_->eOP->setText(QStringLiteral("latin.htm"));
    QTest::mouseClick(window_->buDoIt, Qt::LeftButton);
    QCOMPARE(window_->meSrc->toPlainText(), QString::fromUtf8("Data for KV38\nna\xc3\xafve\n!ESF"));
  }

  void aRefusedLoadKeepsTheMemoAndShowsTheErrorBox() {
    // 32759 bytes are refused already, nine short of 32768, so the limit lies a little below the
    // 32K that the message speaks of.
    WriteFile(Path("photo.txt"), QByteArray(32759, 'x'));
    Open();
    window_->meSrc->setPlainText(QStringLiteral("my edits"));
    QTest::mouseClick(window_->buDoIt, Qt::LeftButton);
    QCOMPARE(dialogs_.errors, QStringList{"Text greater than 32K"});
    // A refused load must leave the memo untouched, so the user's own text is still there and not
    // an empty or half-filled memo.
    QCOMPARE(window_->meSrc->toPlainText(), QStringLiteral("my edits"));
    QVERIFY(!QFile::exists(Path("photo.htm")));
  }

  void anErrorEndsTheRunAndTheWindowCarriesOn() {
    // The size ends in the letter O and not in a zero, so "5O" cannot be converted to a number.
    WriteFile(Path("photo.txt"), "Data for KV38\r\n!=\r\nbeach\r\nW5O\r\n!SP\r\n!ESF\r\n");
    Open();
    QTest::mouseClick(window_->buDoIt, Qt::LeftButton);
    QCOMPARE(dialogs_.errors, QStringList{"'5O' is not a valid integer value"});
    QVERIFY2(window_->meSrc->toPlainText().startsWith(QStringLiteral("Data for KV38")),
             "the memo shows the script even after an error");
    // The next event is handled as usual.
    QTest::mouseClick(window_->buOP, Qt::LeftButton);
    // The Browse click accounts for this one message, so the failed run spoke only through the
    // error box.
    QCOMPARE(dialogs_.messages.size(), 1);
  }

  void theRealBoxesAreBuiltAsTheyShouldBe() {
    const auto message = MakeMessageBox(
        QStringLiteral("Last line of file must be \"!ESF\" (<command> End Script File)"));
    QCOMPARE(message->windowTitle(), QStringLiteral("window_tests"));
    QCOMPARE(message->icon(), QMessageBox::NoIcon);
    // As rich text, "<command>" in this message would be taken for a tag and not shown.
    QCOMPARE(message->textFormat(), Qt::PlainText);
    QCOMPARE(message->buttons().size(), 1);
    QCOMPARE(message->buttons().first()->text(), QStringLiteral("&OK"));
    // With a single button, Enter and Escape must both lead to it, so that either key closes the
    // box.
    QCOMPARE(message->defaultButton(), message->buttons().first());
    QCOMPARE(message->escapeButton(), message->buttons().first());
    QCOMPARE(message->windowModality(), Qt::ApplicationModal);
    // The caller's pointer is the box's only owner; a parent would delete it too.
    QVERIFY(message->parent() == nullptr);

    const auto error = MakeErrorBox(QStringLiteral("Disk full"));
    // The error box adds a full stop to the text it is given.
    QCOMPARE(error->text(), QStringLiteral("Disk full."));
    QCOMPARE(error->icon(), QMessageBox::Critical);
    QCOMPARE(error->windowTitle(), QStringLiteral("window_tests"));
    QCOMPARE(error->buttons().size(), 1);
    QCOMPARE(error->standardButton(error->buttons().first()), QMessageBox::Ok);
    QCOMPARE(error->escapeButton(), error->buttons().first());
  }

  // The title is the file's name without folder and extension, its first letter kept as it is and
  // the others in lower case: "kV38.bin" gives "kv38".
  void theErrorBoxCaptionIsTheProgramsTitle_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("title");
    QTest::newRow("upper case") << "KV38.EXE"
                                << "Kv38";
    QTest::newRow("folder dropped") << "/usr/bin/kv38"
                                    << "kv38";
    QTest::newRow("first letter kept") << "kV38.bin"
                                       << "kv38";
    // The 70 letters are cut to 63: the first "A" as it stands, then 62 in lower case.
    QTest::newRow("at most 63") << QString(70, QLatin1Char('A')) + ".EXE"
                                << QLatin1Char('A') + QString(62, QLatin1Char('a'));
  }
  void theErrorBoxCaptionIsTheProgramsTitle() {
    QFETCH(QString, program);
    QFETCH(QString, title);
    QCOMPARE(ApplicationTitle(program), title);
  }

  void presetFieldsAreTidiedAndRaiseNothing() {
    // The presets go through the same rules as a field that is left, but before the window exists.
    // The folder album is never made here, and opening a window on it must still raise no message.
    const FieldPresets presets =
        TidiedPresets(Path("album"), QStringLiteral("/my.txt"), QStringLiteral("//my.htm"));
    QCOMPARE(presets.working_folder, Path("album/"));
    QCOMPARE(presets.source_name, QStringLiteral("my.txt"));
    QCOMPARE(presets.output_name, QStringLiteral("/my.htm"));
    Open(presets);
    QCOMPARE(window_->eWrkFld->text(), Path("album/"));
    QCOMPARE(dialogs_.messages, QStringList());
  }

  // Run once with the fonts installed, and once each with only DejaVu (a stock desktop)
  // and only Liberation (the metric-compatible faces); KV38_TEST_FONT names the face.
  void captionsAreShownWhole_data() {
    QTest::addColumn<QString>("name");
    for (const char* name : {"laWrkFld", "laSource", "Label1", "cbOverwrite", "buWrkFld", "buSrc",
                             "buOP", "buDoIt", "buQuit"})
      QTest::newRow(name) << name;
  }
  void captionsAreShownWhole() {
    QFETCH(QString, name);
    Open();
    auto* control = window_->findChild<QWidget*>(name);
    QVERIFY(control != nullptr);
    const QString face = qEnvironmentVariable("KV38_TEST_FONT");
    // If the wanted face is not installed, Qt falls back to another one. The test then fails here
    // instead of measuring the wrong letters.
    if (!face.isEmpty()) QCOMPARE(QFontInfo(control->font()).family(), face);
    // A Browse button is 65 pixels wide, so with 8 set aside its caption may take up to 57.
    if (auto* b = qobject_cast<QPushButton*>(control)) {
      // A button's hint holds a minimum width of its own; its caption is what must fit.
      QVERIFY2(b->fontMetrics().horizontalAdvance(b->text()) + 8 <= b->width(), qPrintable(name));
    } else {
      QVERIFY2(control->sizeHint().width() <= control->width(),
               qPrintable(QStringLiteral("%1 needs %2 px, has %3")
                              .arg(name)
                              .arg(control->sizeHint().width())
                              .arg(control->width())));
      QVERIFY(control->fontMetrics().height() <= control->height());
    }
    // The window's font is 11 pixels high. A caption may be shrunk to fit, but the width checks
    // above must not be met with letters below 8.
    QVERIFY2(control->font().pixelSize() >= 8, "a caption is made smaller only so far");
  }

  // A field is announced by the label beside it. The three Browse buttons look alike, so each
  // needs a spoken name that says what it browses for.
  void screenReadersGetANameForEachControl_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::newRow("folder field") << "eWrkFld"
                                  << "Working folder:";
    QTest::newRow("source field") << "eSrc"
                                  << "Source file:";
    QTest::newRow("output field") << "eOP"
                                  << "Output to...";
    QTest::newRow("folder Browse") << "buWrkFld"
                                   << "Browse for the working folder";
    QTest::newRow("source Browse") << "buSrc"
                                   << "Browse for the source file";
    QTest::newRow("output Browse") << "buOP"
                                   << "Browse for the output file";
    QTest::newRow("memo") << "meSrc"
                          << "Album script";
    QTest::newRow("overwrite box") << "cbOverwrite"
                                   << "Overwrite existing output file";
  }
  void screenReadersGetANameForEachControl() {
    QFETCH(QString, control);
    QFETCH(QString, name);
    Open();
    auto* widget = window_->findChild<QWidget*>(control);
    QVERIFY(widget != nullptr);
    // Read through Qt's accessibility interface, so what counts is what assistive software is told
    // and not the caption on the screen.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible != nullptr);
    QCOMPARE(accessible->text(QAccessible::Name), name);
  }

  void theBoxesStandInTheMiddleOfTheScreen_data() {
    QTest::addColumn<bool>("error");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("later_text");  // set once the box is shown; it then grows
    QTest::newRow("message") << false << "Not written yet, but values in edit box may be changed."
                             << "";
    QTest::newRow("error") << true << "Disk full"
                           << "";
    QTest::newRow("message that grows")
        << false << "short" << QString(QStringLiteral("a much longer line of text\n")).repeated(6);
  }
  void theBoxesStandInTheMiddleOfTheScreen() {
    QFETCH(bool, error);
    QFETCH(QString, text);
    QFETCH(QString, later_text);
    const auto box = error ? MakeErrorBox(text) : MakeMessageBox(text);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    if (!later_text.isEmpty()) {
      // Centring once when the box is shown is not enough: a longer text changes the size, and the
      // box has to move back to the middle by itself.
      const QSize before = box->size();
      box->setText(later_text);
      // The new size arrives with later events, so the check is repeated while the event loop
      // runs.
      QTRY_VERIFY(box->size() != before);
    }
    const QPoint middle = box->screen()->availableGeometry().center();
    // manhattanLength adds the horizontal and the vertical distance, so a centre one pixel off in
    // both directions still passes.
    QTRY_VERIFY2((box->frameGeometry().center() - middle).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("frame centre %1,%2")
                                .arg(box->frameGeometry().center().x())
                                .arg(box->frameGeometry().center().y())));
  }

  // What a busy window manager does when it reports the real frame late: the box lands
  // off the middle with no new size, and must still end up there.
  void aBoxPutOffTheMiddleWhileItsFrameSettlesGoesBack() {
    const auto box = MakeErrorBox(QStringLiteral("Disk full"));
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    // Moved as soon as the box is exposed, without a wait, so that the move falls in the time when
    // the box still corrects its place.
    box->move(10, 20);
    const QPoint middle = box->screen()->availableGeometry().center();
    QTRY_VERIFY2((box->frameGeometry().center() - middle).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("frame at %1,%2").arg(box->x()).arg(box->y())));
  }

  void aBoxMovedByTheUserStaysWhereItWasPut() {
    const auto box = MakeMessageBox(QStringLiteral("Disk full"));
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    // Until its frame has settled the box goes back to the middle; no hand is that quick,
    // and once it has settled a move must stick.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          // Each try moves the box and gives it 150 ms to jump back; the first try after which it
          // has stayed ends the loop.
          box->move(10, 20);
          QTest::qWait(150);
          return box->pos() == QPoint(10, 20);
        }(),
        10000);
    // Another half second without a new move shows that the place holds and was not just caught
    // between two corrections.
    QTest::qWait(500);
    QCOMPARE(box->pos(), QPoint(10, 20));
  }

  void theIconIsDrawn() {
    const QIcon icon = WindowIcon();
    QVERIFY(!icon.isNull());
    const QImage image = icon.pixmap(QSize(64, 64)).toImage();
    QCOMPARE(image.size(), QSize(64, 64));
    // The picture's sky, in the middle of its upper half.
    QCOMPARE(image.pixelColor(24, 16), QColor(0x87, 0xce, 0xeb));
    // The corner is fully transparent, so the picture does not fill its square.
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
  }

  void theIconComesOnceTheWindowIsShown() {
    // A window with no icon of its own reports the application's, so one set earlier would make
    // the check before show() fail.
    QApplication::setWindowIcon(QIcon());
    // Built here and not through Open, which would show the window before its missing icon could
    // be checked.
    window_ = std::make_unique<Tkv38f1>(
        TidiedPresets(Folder(), QStringLiteral("photo.txt"), QStringLiteral("photo.htm")),
        dialogs_);
    SetWindowIconOnceShown(*window_);
    QVERIFY(window_->windowIcon().isNull());
    window_->show();
    QTRY_VERIFY(!window_->windowIcon().isNull());
    QCOMPARE(window_->windowIcon().pixmap(QSize(64, 64)).toImage().pixelColor(24, 16),
             QColor(0x87, 0xce, 0xeb));
    QVERIFY2(!MakeMessageBox(QStringLiteral("x"))->windowIcon().isNull(), "boxes get it too");
  }

  void qtSpeaksTheUsersLanguageAndTheWindowKeepsItsTexts() {
    QTranslator* french = InstallQtTranslations(*QCoreApplication::instance(), QLocale::French);
    if (french == nullptr) QSKIP("Qt's French translations are not installed");
    // The translator works for the whole application. The guard takes it out even when a check
    // below returns early, so the tests that follow do not run in French.
    const auto remove = qScopeGuard([french] {
      QCoreApplication::removeTranslator(french);
      delete french;
    });
    // Proves that French is in force; without it the English captions below would show nothing.
    QCOMPARE(QCoreApplication::translate("QLineEdit", "&Undo"), QStringLiteral("&Annuler"));
    Open();
    QCOMPARE(window_->buWrkFld->text(), QStringLiteral("Browse"));
    QCOMPARE(window_->cbOverwrite->text(), QStringLiteral("Overwrite existing output file"));
    QCOMPARE(MakeMessageBox(QStringLiteral("x"))->buttons().first()->text(), QStringLiteral("&OK"));
  }

  void quitClosesTheWindow() {
    Open();
    QTest::mouseClick(window_->buQuit, Qt::LeftButton);
    // Closing only hides the window; window_ owns it until cleanup, so it can still be asked.
    QVERIFY(!window_->isVisible());
  }
};

int main(int argc, char** argv) {
  // The tests drive real widgets without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt picks its platform when this object is built, so the variable has to be set before it, and
  // no widget may be made until it exists.
  QApplication app(argc, argv);
  WindowTest test;
  // The result is zero when no test failed, so the exit status tells the outcome.
  return QTest::qExec(&test, argc, argv);
}

#include "window_test.moc"
