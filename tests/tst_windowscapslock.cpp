// The Caps Lock warning on Windows: Caps Lock pressed through the system's
// input queue (SendInput), as a keyboard's key would be.

#include "mainwindow.h"
#include "passwordwidget.h"
#include "widgetprobe.h"
#include "windowdriver.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QRect>
#include <QTest>

#include <windows.h>

using namespace WidgetProbe;
using namespace WindowDriver;

namespace {

// Tests the low bit of GetKeyState, which is the toggle state (on or off), not whether the key is
// held down.
bool capsLockToggled()
{
    return GetKeyState(VK_CAPITAL) & 1;
}

void pressCapsLock()
{
    // A full press is a key-down followed by a key-up of the same virtual key. A key-down alone
    // would leave the key held. Both events go in one SendInput call, so they enter the input
    // queue one after the other.
    INPUT keys[2] = {};
    keys[0].type = INPUT_KEYBOARD;
    keys[0].ki.wVk = VK_CAPITAL;
    keys[1] = keys[0];
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, keys, sizeof(INPUT));
}

} // namespace

class TestWindowsCapsLock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void warning_data();
    void warning();

private:
    void toggleCapsLock();

    MainWindow *window = nullptr;
    bool capsLockOn = false;  // as this test left it
};

// capsLockOn is flipped before the wait. If the QTRY_VERIFY below fails and returns, cleanup()
// still presses the key again and restores the system's state.
void TestWindowsCapsLock::toggleCapsLock()
{
    const bool before = capsLockToggled();
    pressCapsLock();
    capsLockOn = !capsLockOn;
    QTRY_VERIFY(capsLockToggled() != before);
}

void TestWindowsCapsLock::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("windows"));
    QApplication::setQuitOnLastWindowClosed(false);
    // capsLockOn starts false, and cleanup() only undoes this test's own presses. So a run must
    // begin with Caps Lock off, or the state it leaves would be wrong.
    QVERIFY2(!capsLockToggled(), "Caps Lock was on before the test");
}

void TestWindowsCapsLock::init()
{
    // Each row gets a new window, made active so that focus moves within it. cleanup() deletes it.
    window = new MainWindow(nullptr);
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
}

void TestWindowsCapsLock::cleanup()
{
    if (capsLockOn)
        toggleCapsLock();
    delete window;
    window = nullptr;
}

void TestWindowsCapsLock::warning_data()
{
    QTest::addColumn<QString>("caption");
    QTest::newRow("Master phrase") << QStringLiteral("Master phrase");
    QTest::newRow("Confirm phrase") << QStringLiteral("Confirm phrase");
}

void TestWindowsCapsLock::warning()
{
    QFETCH(QString, caption);

    QLineEdit *phrase = entry(fieldCaptioned(window, caption));
    const QRect before = phrase->geometry();
    QAction *warning = capsLockWarningOf(phrase);
    QVERIFY(warning);
    focusField(window, caption);
    QVERIFY(!warning->isVisible());

    toggleCapsLock();
    QTRY_VERIFY(warning->isVisible());
    QCOMPARE(warning->toolTip(), QStringLiteral("Caps Lock is on"));
    // The warning must appear without moving or resizing the field.
    QCOMPARE(phrase->geometry(), before);

    // Away from the field it goes; back in it, it comes again.
    focusField(window, QStringLiteral("Web Site"));
    QTRY_VERIFY(!warning->isVisible());
    focusField(window, caption);
    QTRY_VERIFY(warning->isVisible());

    toggleCapsLock();
    QTRY_VERIFY(!warning->isVisible());
}

QTEST_MAIN(TestWindowsCapsLock)
#include "tst_windowscapslock.moc"
