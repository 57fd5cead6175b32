// The window on a real X server: keys and the primary selection travel
// through the server (xdotool, xclip), the way a person's keys and another
// program's paste do.

#include "chainhasher.h"
#include "chaintable.h"
#include "mainwindow.h"
#include "passwordwidget.h"
#include "widestpassword.h"
#include "programwait.h"
#include "widgetprobe.h"
#include "windowdriver.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QWidget>
#include <QtMath>

#include <functional>

using namespace WidgetProbe;
using namespace WindowDriver;

class TestXcbWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void clearAllFromEveryField_data();
    void clearAllFromEveryField();
    void entryKeysStillWork_data();
    void entryKeysStillWork();
    void requestKeys_data();
    void requestKeys();
    void exitKey();
    void primarySelection_data();
    void primarySelection();
    void otherSelectionStays();
    void rowsLineUp_data();
    void rowsLineUp();
    void wholePasswordShown_data();
    void wholePasswordShown();
    void writtenPasswordShowsItsStart();
    void capsLockWarning_data();
    void capsLockWarning();
    void pasteStopsAtNul_data();
    void pasteStopsAtNul();
    void capsLockWarningPaintedOnlyWhileOn_data();
    void capsLockWarningPaintedOnlyWhileOn();
    void textKeepsClearOfCapsLockWarning();

private:
    PasswordWidget *field(const QString &caption) const;
    void fillIn();
    void focus(const QString &caption);
    static void xdotool(const QStringList &arguments);
    static Outcome xclip(const QStringList &arguments);
    void toggleCapsLock();
    static QImage onScreen(const QWidget *widget, const QRect &area);

    MainWindow *window = nullptr;
    bool capsLockOn = false;  // as this test left it on the server
};

PasswordWidget *TestXcbWindow::field(const QString &captionText) const
{
    return fieldCaptioned(window, captionText);
}

void TestXcbWindow::fillIn()
{
    WindowDriver::fillIn(window);
}

void TestXcbWindow::focus(const QString &captionText)
{
    focusField(window, captionText);
}

// Keys through the X server's test extension, as if typed.
void TestXcbWindow::xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    QByteArray problem = startProblem(process);
    if (problem.isEmpty())
        problem = finishProblem(process);
    QVERIFY2(problem.isEmpty(), ("xdotool " + problem).constData());
    QCOMPARE(process.exitCode(), 0);
}

Outcome TestXcbWindow::xclip(const QStringList &arguments)
{
    return runClient(QStringLiteral("xclip"), arguments);
}

void TestXcbWindow::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestXcbWindow::init()
{
    window = new MainWindow(nullptr);
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
}

void TestXcbWindow::cleanup()
{
    if (capsLockOn)
        toggleCapsLock();
    delete window;
    window = nullptr;
}

void TestXcbWindow::clearAllFromEveryField_data()
{
    QTest::addColumn<QString>("source");
    QTest::newRow("from Master phrase") << QStringLiteral("Master phrase");
    QTest::newRow("from Confirm phrase") << QStringLiteral("Confirm phrase");
    QTest::newRow("from Web Site") << QStringLiteral("Web Site");
    QTest::newRow("from Password") << QStringLiteral("Password");
}

// Whatever had the focus, what is typed after Clear all goes into Master
// phrase, hidden: a phrase typed again must not show in Web Site or Password.
void TestXcbWindow::clearAllFromEveryField()
{
    QFETCH(QString, source);
    fillIn();
    field(QStringLiteral("Password"))->setText(QStringLiteral("shown"));
    focus(source);
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+e")});
    for (PasswordWidget *each : window->findChildren<PasswordWidget *>())
        QTRY_COMPARE(each->text(), QString());
    xdotool({QStringLiteral("type"), QStringLiteral("again")});
    typedIntoMasterPhraseAlone(window, QStringLiteral("again"));
}

void TestXcbWindow::entryKeysStillWork_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("expected");

    // "example.com" with the cursor at its end.
    QTest::newRow("Home then typing") << QStringList{QStringLiteral("Home"), QStringLiteral("w")} << QStringLiteral("wexample.com");
    QTest::newRow("Home then Ctrl+K") << QStringList{QStringLiteral("Home"), QStringLiteral("ctrl+k")} << QString();
    QTest::newRow("BackSpace") << QStringList{QStringLiteral("BackSpace")} << QStringLiteral("example.co");
    QTest::newRow("Ctrl+Shift+E is no shortcut") << QStringList{QStringLiteral("ctrl+shift+e")} << QStringLiteral("example.com");
}

void TestXcbWindow::entryKeysStillWork()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, expected);

    fillIn();
    focus(QStringLiteral("Web Site"));
    xdotool(QStringList{QStringLiteral("key")} + keys);
    QTRY_COMPARE(field(QStringLiteral("Web Site"))->text(), expected);
    QCOMPARE(field(QStringLiteral("Master phrase"))->text(), QStringLiteral("correct horse"));
}

void TestXcbWindow::requestKeys_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("copies");

    QTest::newRow("Return in Master phrase") << QStringLiteral("Master phrase") << QStringLiteral("Return") << false;
    QTest::newRow("Ctrl+Return in Web Site") << QStringLiteral("Web Site") << QStringLiteral("ctrl+Return") << true;
}

void TestXcbWindow::requestKeys()
{
    QFETCH(QString, source);
    QFETCH(QString, key);
    QFETCH(bool, copies);

    QGuiApplication::clipboard()->setText(QStringLiteral("held before"));
    fillIn();
    focus(source);
    xdotool({QStringLiteral("key"), key});
    const QString password = QString::fromLatin1(correctHorsePassword);
    QTRY_COMPARE(field(QStringLiteral("Password"))->text(), copies ? QStringLiteral("<Copied to clipboard>") : password);
    QCOMPARE(QGuiApplication::clipboard()->text(), copies ? password : QStringLiteral("held before"));
}

void TestXcbWindow::exitKey()
{
    focus(QStringLiteral("Master phrase"));
    QTimer::singleShot(0, this, [] { xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")}); });
    QTimer::singleShot(5000, this, [] { QCoreApplication::exit(99); });  // only if Ctrl+Q did nothing
    QCOMPARE(QCoreApplication::exec(), 0);
}

void TestXcbWindow::primarySelection_data()
{
    QTest::addColumn<bool>("byMouse");
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QString>("shownAfter");

    const QString timeout = QStringLiteral("ten seconds run out");
    const QString clearAll = QStringLiteral("ctrl+e");
    const QString copy = QStringLiteral("ctrl+Return");
    QTest::newRow("keyboard selection, ten seconds run out") << false << timeout << QString();
    QTest::newRow("keyboard selection, Clear all") << false << clearAll << QString();
    QTest::newRow("mouse selection, ten seconds run out") << true << timeout << QString();
    QTest::newRow("mouse selection, Clear all") << true << clearAll << QString();
    QTest::newRow("keyboard selection, replaced by the copy notice") << false << copy
                                                                     << QStringLiteral("<Copied to clipboard>");
}

void TestXcbWindow::primarySelection()
{
    QFETCH(bool, byMouse);
    QFETCH(QString, ending);
    QFETCH(QString, shownAfter);

    QGuiApplication::clipboard()->setText(QStringLiteral("held before"));
    fillIn();
    focus(QStringLiteral("Web Site"));
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    PasswordWidget *passwordField = field(QStringLiteral("Password"));
    QTRY_COMPARE(passwordField->text(), QString::fromLatin1(correctHorsePassword));

    QLineEdit *shown = entry(passwordField);
    if (byMouse) {
        const QPoint from = shown->mapToGlobal(QPoint(2, shown->height() / 2));
        const QPoint to = shown->mapToGlobal(QPoint(shown->width() - 2, shown->height() / 2));
        xdotool({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                 QStringLiteral("mousedown"), QStringLiteral("1"),
                 QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y()),
                 QStringLiteral("mouseup"), QStringLiteral("1")});
    } else {
        focus(QStringLiteral("Password"));
        xdotool({QStringLiteral("key"), QStringLiteral("End"), QStringLiteral("shift+Home")});
    }
    QTRY_COMPARE(shown->selectedText(), QString::fromLatin1(correctHorsePassword));

    const Outcome targets = xclip({QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("primary"),
                                   QStringLiteral("-t"), QStringLiteral("TARGETS")});
    QCOMPARE(targets.exitCode, 0);
    QVERIFY2(targets.out.split('\n').contains("x-kde-passwordManagerHint"), targets.out.constData());
    const Outcome selected = xclip({QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("primary")});
    QCOMPARE(selected.out, QByteArray(correctHorsePassword));

    if (ending == QStringLiteral("ten seconds run out")) {
        const auto running = timers(passwordField);
        QCOMPARE(running.size(), 1);
        QTimerEvent expiry(running.first().timerId);
        QApplication::sendEvent(passwordField, &expiry);
    } else {
        xdotool({QStringLiteral("key"), ending});
    }
    QTRY_COMPARE(passwordField->text(), shownAfter);

    const Outcome after = xclip({QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("primary")});
    QVERIFY2(!after.out.contains(correctHorsePassword), after.out.constData());
    const Outcome clipboard = xclip({QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    // Only a copy request puts anything on the clipboard, and nothing takes it off.
    QCOMPARE(clipboard.out, shownAfter.isEmpty() ? QByteArray("held before") : QByteArray(correctHorsePassword));
}

void TestXcbWindow::otherSelectionStays()
{
    fillIn();
    field(QStringLiteral("Password"))->setText(QStringLiteral("shown"));
    focus(QStringLiteral("Web Site"));
    xdotool({QStringLiteral("key"), QStringLiteral("End"), QStringLiteral("shift+Home")});
    QTRY_COMPARE(entry(field(QStringLiteral("Web Site")))->selectedText(), QStringLiteral("example.com"));
    field(QStringLiteral("Password"))->setText(QString());

    const Outcome selected = xclip({QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("primary")});
    QCOMPARE(selected.out, QByteArray("example.com"));
}

void TestXcbWindow::rowsLineUp_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("one digit") << 1;
    QTest::newRow("five digits") << 12345;
}

// The counters of the other fields show "0".
void TestXcbWindow::rowsLineUp()
{
    QFETCH(int, length);

    field(QStringLiteral("Master phrase"))->setText(QString(length, QLatin1Char('x')));
    QTRY_COMPARE(entry(field(QStringLiteral("Master phrase")))->width(), entry(field(QStringLiteral("Web Site")))->width());
    for (PasswordWidget *each : window->findChildren<PasswordWidget *>())
        QCOMPARE(entry(each)->geometry().right(), entry(field(QStringLiteral("Web Site")))->geometry().right());
}

void TestXcbWindow::wholePasswordShown_data()
{
    QTest::addColumn<QString>("password");

    // The longest in characters the table can spell (41), found by an
    // exhaustive Python search over the published rows; and the longest of
    // the passwords of phrase "abc" for the sites s1 to s5000 (28).
    QTest::newRow("longest in characters") << QStringLiteral("pliegfriegfriegfriegfriegfriendlymphs-111");
    QTest::newRow("longest for abc, s1 to s5000") << QStringLiteral("frightystheuroyaguards-eu-19");

    // The widest in the entry's own font, which need not be the longest.
    const QFontMetricsF metrics(QLineEdit().font());
    const WidestPassword widest = widestPassword(parseFragmentChain(chainTable), [&metrics](QChar character) {
        return qCeil(metrics.horizontalAdvance(character) * 4);
    });
    QString widestText;
    ChainHasher().numberToText(widestText, widest.value);
    QTest::newRow("widest in the font in use") << widestText;
}

// At the size the window opens with, the entry shows the password whole:
// with the cursor at its end, the first character is still in view.
void TestXcbWindow::wholePasswordShown()
{
    QFETCH(QString, password);

    QLineEdit *shown = entry(field(QStringLiteral("Password")));
    field(QStringLiteral("Password"))->setText(password);
    focus(QStringLiteral("Password"));
    xdotool({QStringLiteral("key"), QStringLiteral("End")});
    QTRY_COMPARE(shown->cursorPosition(), password.size());
    shown->repaint();  // the entry settles its scrolling when it paints
    const QRect inside = shown->contentsRect();
    QCOMPARE(shown->cursorPositionAt(QPoint(inside.left() + 1, inside.center().y())), 0);
    QVERIFY2(inside.contains(shown->inputMethodQuery(Qt::ImCursorRectangle).toRect()),
             qPrintable(QStringLiteral("%1 px of text in an entry %2 px wide")
                            .arg(QFontMetricsF(shown->font()).horizontalAdvance(password))
                            .arg(shown->width())));
}

// Once the user narrows the window, a password no longer fits, and it is its
// beginning that shows.
void TestXcbWindow::writtenPasswordShowsItsStart()
{
    window->resize(window->minimumSizeHint().width(), window->height());
    QLineEdit *shown = entry(field(QStringLiteral("Password")));
    const QString password = QStringLiteral("pliegfriegfriegfriegfriegfriendlymphs-111") + QString(40, QLatin1Char('x'));
    field(QStringLiteral("Password"))->setText(password);
    shown->repaint();
    const QRect inside = shown->contentsRect();
    QCOMPARE(shown->cursorPositionAt(QPoint(inside.left() + 1, inside.center().y())), 0);
    QVERIFY(shown->cursorPositionAt(QPoint(inside.right() - 1, inside.center().y())) < password.size());
}

void TestXcbWindow::toggleCapsLock()
{
    xdotool({QStringLiteral("key"), QStringLiteral("Caps_Lock")});
    capsLockOn = !capsLockOn;
}

void TestXcbWindow::capsLockWarning_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("warns");
    QTest::newRow("Master phrase") << QStringLiteral("Master phrase") << true;
    QTest::newRow("Confirm phrase") << QStringLiteral("Confirm phrase") << true;
    QTest::newRow("Web Site") << QStringLiteral("Web Site") << false;
}

// Caps Lock pressed through the X server, as on a keyboard.
void TestXcbWindow::capsLockWarning()
{
    QFETCH(QString, caption);
    QFETCH(bool, warns);

    QLineEdit *phrase = entry(field(caption));
    const QRect before = phrase->geometry();
    focus(caption);
    toggleCapsLock();
    if (!warns) {
        QTest::qWait(200);
        QVERIFY(!capsLockWarningOf(phrase) || !capsLockWarningOf(phrase)->isVisible());
        return;
    }
    QAction *warning = capsLockWarningOf(phrase);
    QVERIFY(warning);
    QTRY_VERIFY(warning->isVisible());
    QCOMPARE(warning->toolTip(), QStringLiteral("Caps Lock is on"));
    QCOMPARE(phrase->geometry(), before);

    // Away from the field it goes; back in it, it comes again.
    focus(QStringLiteral("Web Site"));
    QTRY_VERIFY(!warning->isVisible());
    focus(caption);
    QTRY_VERIFY(warning->isVisible());

    toggleCapsLock();
    QTRY_VERIFY(!warning->isVisible());
    QCOMPARE(phrase->geometry(), before);
}

void TestXcbWindow::pasteStopsAtNul_data()
{
    QTest::addColumn<QString>("selection");
    QTest::addColumn<QString>("target");  // what the other program offers the text as

    // GTK programs and browsers offer the MIME name as well.
    const QString mime = QStringLiteral("text/plain;charset=utf-8");
    QTest::newRow("Ctrl+V from the clipboard") << QStringLiteral("clipboard") << mime;
    QTest::newRow("middle click from the primary selection") << QStringLiteral("primary") << mime;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Qt 5 ends X11's own text at the NUL before the window sees it: the
    // paste is cut all the same, but cannot be told.
    QTest::newRow("X11's UTF8_STRING alone") << QStringLiteral("clipboard") << QStringLiteral("UTF8_STRING");
#endif
}

// Another program offers a text with a NUL: the phrase field takes what comes
// before it and says so, whichever way it is pasted.
void TestXcbWindow::pasteStopsAtNul()
{
    QFETCH(QString, selection);
    QFETCH(QString, target);

    const Outcome offered = runClient(QStringLiteral("sh"), {QStringLiteral("-c"),
                                                             QStringLiteral("printf 'correct\\000horse' | xclip -i -selection \"$0\" -t \"$1\""),
                                                             selection, target});
    QCOMPARE(offered.exitCode, 0);
    focus(QStringLiteral("Master phrase"));
    QLineEdit *phrase = entry(field(QStringLiteral("Master phrase")));
    if (selection == QStringLiteral("clipboard")) {
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+v")});
    } else {
        const QPoint at = phrase->mapToGlobal(QPoint(phrase->width() / 2, phrase->height() / 2));
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                 QStringLiteral("2")});
    }
    QTRY_COMPARE(phrase->text(), QStringLiteral("correct"));
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("Only the text before a NUL character was taken: a phrase cannot hold one"));
    QToolTip::hideText();
}

// What the X server shows of a piece of a widget: what was painted and
// flushed, stale pixels and all, not what the widget would paint now.
QImage TestXcbWindow::onScreen(const QWidget *widget, const QRect &area)
{
    const QPoint at = widget->mapTo(widget->window(), area.topLeft());
    return widget->screen()
        ->grabWindow(widget->window()->winId(), at.x(), at.y(), area.width(), area.height())
        .toImage();
}

void TestXcbWindow::capsLockWarningPaintedOnlyWhileOn_data()
{
    QTest::addColumn<QString>("caption");
    QTest::newRow("Master phrase") << QStringLiteral("Master phrase");
    QTest::newRow("Confirm phrase") << QStringLiteral("Confirm phrase");
}

// Nothing of the warning is painted while Caps Lock is off: at start, with
// the focus in the field or not, and after Caps Lock went on and off again.
void TestXcbWindow::capsLockWarningPaintedOnlyWhileOn()
{
    QFETCH(QString, caption);

    QLineEdit *phrase = entry(field(caption));
    const QRect icon = trailingIconArea(phrase);
    auto painted = [&] { return !onlyGround(onScreen(phrase, icon), phrase); };
    QTest::qWait(200);
    QVERIFY2(!painted(), "at start");
    focus(caption);
    QTest::qWait(200);
    QVERIFY2(!painted(), "with the focus");

    toggleCapsLock();
    QTRY_VERIFY2(painted(), "Caps Lock on");
    focus(QStringLiteral("Web Site"));
    QTRY_VERIFY2(!painted(), "Caps Lock on, the focus elsewhere");
    focus(caption);
    QTRY_VERIFY2(painted(), "Caps Lock on, the focus back");
    toggleCapsLock();
    QTRY_VERIFY2(!painted(), "Caps Lock off again");
    focus(QStringLiteral("Web Site"));
    focus(caption);
    QTest::qWait(200);
    QVERIFY2(!painted(), "Caps Lock off, the focus back");
}

// A phrase wider than the field, the caret at its end: when the warning
// comes, the text scrolls clear of it, and nothing of the text or the caret
// stays beside it. The caret does not blink here, so the screen can be
// compared with what the entry paints.
void TestXcbWindow::textKeepsClearOfCapsLockWarning()
{
    const int flashTime = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);
    QLineEdit *phrase = entry(field(QStringLiteral("Master phrase")));
    focus(QStringLiteral("Master phrase"));
    phrase->setText(QString(100, QLatin1Char('x')));
    QTRY_COMPARE(onScreen(phrase, phrase->rect()), phrase->grab().toImage().convertToFormat(QImage::Format_RGB32));

    toggleCapsLock();
    QTRY_VERIFY(capsLockWarningOf(phrase)->isVisible());
    const QRect icon = phrase->findChild<QToolButton *>()->geometry();
    const QRect besideIcon(icon.right() + 1, icon.top(), phrase->width() - 3 - icon.right() - 1, icon.height());
    QTest::qWait(300);
    QVERIFY2(onlyGround(onScreen(phrase, besideIcon), phrase), "right of the icon");
    QVERIFY(phrase->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x() < icon.left());
    QCOMPARE(onScreen(phrase, phrase->rect()), phrase->grab().toImage().convertToFormat(QImage::Format_RGB32));
    QApplication::setCursorFlashTime(flashTime);
}

QTEST_MAIN(TestXcbWindow)
#include "tst_xcbwindow.moc"
