/*
 * Tests PasswordWidget, a captioned line edit with a length counter, an optional password echo and
 * a countdown that empties the text a set number of milliseconds after its last change, where 0
 * turns the countdown off. The constructor takes the caption, whether the text is hidden, the
 * time-out and an optional parent. The WidgetProbe helpers reach into a field for its caption
 * label, its line edit, the counter's text and its running timers. The keys test also checks the
 * pressedEnter and pressedCtrlEnter signals. Paste tests show the field, clear any tooltip first
 * and then check the text that was kept and the tooltip that reports a cut.
 */
#include "passwordwidget.h"
#include "widgetprobe.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QWidget>

using namespace WidgetProbe;

namespace {

// A parent that records the keys its child field lets through.
class KeyRecorder : public QWidget
{
public:
    // Every non-modifier key that reached this parent, in order; the keys test expects either
    // exactly the tested key or nothing.
    QList<int> keys;

protected:
    // The parent only sees a key the line edit ignored, because Qt passes an ignored key press on
    // to the parent widget.
    void keyPressEvent(QKeyEvent *event) override
    {
        // keyClick presses the modifier keys too; only the key itself matters.
        static const QList<int> modifierKeys{Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_Meta};
        if (!modifierKeys.contains(event->key()))
            keys << event->key();
    }
};

} // namespace

class TestPasswordWidget : public QObject
{
    Q_OBJECT

private slots:
    void freshField();
    void keys_data();
    void keys();
    void counter_data();
    void counter();
    void countdownRestartsOnEachChange();
    void countdownEmptiesOnce();
    void emptiedTextCannotBeUndone_data();
    void emptiedTextCannotBeUndone();
    void sameTextLeavesCountdownAlone();
    void stopRightAfterSetTextKeepsText();
    void emptyingArmsQuietCountdown();
    void zeroTimeoutNeverEmpties();
    void hiddenField();
    void entryKeepsWidth_data();
    void entryKeepsWidth();
    void counterNamesWhatItCounts();
    void cutInputIsReported_data();
    void cutInputIsReported();
    void pasteStopsAtNul_data();
    void pasteStopsAtNul();
};

// A field that no one has touched is empty and counts 0. Its caption is the buddy label of the
// line edit, so the caption's mnemonic moves focus there. Because the field is not hidden, it
// echoes normally. No countdown runs before the first change, even though the time-out here is 100
// ms.
void TestPasswordWidget::freshField()
{
    PasswordWidget field(QStringLiteral("Caption"), false, 100);
    QCOMPARE(field.text(), QString());
    QCOMPARE(counterText(&field), QStringLiteral("0"));
    QCOMPARE(caption(&field)->text(), QStringLiteral("Caption"));
    QCOMPARE(caption(&field)->buddy(), static_cast<QWidget *>(entry(&field)));
    QCOMPARE(entry(&field)->echoMode(), QLineEdit::Normal);
    QVERIFY(timers(&field).isEmpty());
}

// Each row gives how many presses to send, how many pressedEnter and pressedCtrlEnter signals to
// expect and whether the key falls through to the parent. Shift leaves Return as plain Enter.
// Keypad Enter raises neither signal and is passed on to the parent, like F5.
void TestPasswordWidget::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("presses");
    QTest::addColumn<int>("enter");
    QTest::addColumn<int>("ctrlEnter");
    QTest::addColumn<bool>("reachesParent");

    QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << 1 << 1 << 0 << false;
    QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ControlModifier) << 1 << 0 << 1 << false;
    QTest::newRow("Shift+Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ShiftModifier) << 1 << 1 << 0 << false;
    QTest::newRow("Ctrl+Shift+Return") << int(Qt::Key_Return) << (Qt::ControlModifier | Qt::ShiftModifier) << 1 << 0 << 1 << false;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << 1 << 0 << 0 << true;
    QTest::newRow("auto-repeated Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << 3 << 3 << 0 << false;
    QTest::newRow("key the entry ignores") << int(Qt::Key_F5) << Qt::KeyboardModifiers() << 1 << 0 << 0 << true;
}

void TestPasswordWidget::keys()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, presses);
    QFETCH(int, enter);
    QFETCH(int, ctrlEnter);
    QFETCH(bool, reachesParent);

    KeyRecorder parent;
    // A time-out of 0 keeps a countdown out of this test, and the parent owns the field and
    // deletes it.
    PasswordWidget *field = new PasswordWidget(QStringLiteral("Field"), false, 0, &parent);
    parent.show();
    QSignalSpy enterSpy(field, SIGNAL(pressedEnter()));
    QSignalSpy ctrlEnterSpy(field, SIGNAL(pressedCtrlEnter()));

    // The first press is a full click with its modifiers. Later presses are sent straight to the
    // line edit as auto-repeated key presses, so the auto-repeat row expects one pressedEnter for
    // each of its 3 presses.
    for (int i = 0; i < presses; ++i) {
        if (i == 0) {
            QTest::keyClick(entry(field), Qt::Key(key), modifiers);
        } else {
            QKeyEvent repeat(QEvent::KeyPress, key, modifiers, QString(), true);
            QApplication::sendEvent(entry(field), &repeat);
        }
    }

    QCOMPARE(enterSpy.count(), enter);
    QCOMPARE(ctrlEnterSpy.count(), ctrlEnter);
    QCOMPARE(parent.keys, reachesParent ? QList<int>{key} : QList<int>());
}

// Each row types some text, then presses Backspace a number of times, then calls setText if
// written is not null, and names the counter text it expects.
void TestPasswordWidget::counter_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("backspaces");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("count");

    QTest::newRow("typing") << QStringLiteral("abc") << 0 << QString() << QStringLiteral("3");
    QTest::newRow("deleting") << QStringLiteral("abc") << 1 << QString() << QStringLiteral("2");
    QTest::newRow("deleting everything") << QStringLiteral("ab") << 2 << QString() << QStringLiteral("0");
    QTest::newRow("setText") << QString() << 0 << QStringLiteral("hello") << QStringLiteral("5");
    QTest::newRow("setText replaces typed text") << QStringLiteral("abcdef") << 0 << QStringLiteral("xy") << QStringLiteral("2");
    // The character after 'a' lies outside the BMP and takes two UTF-16 code units, so the counter
    // shows 1 + 2 = 3.
    QTest::newRow("outside the BMP counts two") << QString() << 0 << QString::fromUtf8("a\xf0\x9f\x94\x91") << QStringLiteral("3");
}

void TestPasswordWidget::counter()
{
    QFETCH(QString, typed);
    QFETCH(int, backspaces);
    QFETCH(QString, written);
    QFETCH(QString, count);

    PasswordWidget field(QStringLiteral("Field"), false, 0);
    QTest::keyClicks(entry(&field), typed);
    for (int i = 0; i < backspaces; ++i)
        QTest::keyClick(entry(&field), Qt::Key_Backspace);
    // The rows that skip setText use a null QString, so the test tests for null rather than for
    // empty.
    if (!written.isNull())
        field.setText(written);
    QCOMPARE(counterText(&field), count);
}

// Eight keys are typed 50 ms apart, about 400 ms in all, which is longer than the 300 ms time-out.
// Each key restarts the one countdown instead of adding another, so the text survives and a single
// timer runs throughout.
void TestPasswordWidget::countdownRestartsOnEachChange()
{
    const int timeout = 300;
    PasswordWidget field(QStringLiteral("Field"), false, timeout);
    QElapsedTimer sinceLastKey;
    qint64 longestGap = 0;
    for (int i = 0; i < 8; ++i) {
        if (i > 0)
            longestGap = qMax(longestGap, sinceLastKey.elapsed());
        QTest::keyClick(entry(&field), Qt::Key_A);
        sinceLastKey.start();
        QCOMPARE(timers(&field).size(), 1);
        QTest::qWait(50);
    }
    // If any gap between keys reached the time-out, the countdown could rightly have fired, so the
    // test skips instead of failing.
    if (longestGap >= timeout)
        QSKIP("the machine stalled between keystrokes; the timing below would prove nothing");
    // Typing lasted longer than the time-out, yet nothing was emptied.
    QCOMPARE(field.text(), QStringLiteral("aaaaaaaa"));
    QTRY_COMPARE_WITH_TIMEOUT(field.text(), QString(), 5000);
}

// textChanged fires three times: once for "a", once for "ab" and once for the emptying. Waiting
// 120 ms afterwards, four time-outs long, shows that emptying the text starts no further countdown
// and brings no more changes.
void TestPasswordWidget::countdownEmptiesOnce()
{
    PasswordWidget field(QStringLiteral("Field"), false, 30);
    QSignalSpy changes(entry(&field), SIGNAL(textChanged(QString)));
    QTest::keyClicks(entry(&field), QStringLiteral("ab"));
    QTRY_COMPARE_WITH_TIMEOUT(field.text(), QString(), 5000);
    QCOMPARE(counterText(&field), QStringLiteral("0"));
    QVERIFY(timers(&field).isEmpty());
    QTest::qWait(120);
    QCOMPARE(changes.count(), 3);  // two keystrokes, one emptying
    QVERIFY(timers(&field).isEmpty());
}

void TestPasswordWidget::emptiedTextCannotBeUndone_data()
{
    QTest::addColumn<bool>("typed");
    QTest::newRow("typed text") << true;
    QTest::newRow("text written by the window") << false;
}

// A shown password that has emptied itself must not come back with Ctrl+Z.
void TestPasswordWidget::emptiedTextCannotBeUndone()
{
    QFETCH(bool, typed);
    PasswordWidget field(QStringLiteral("Field"), false, 30);
    if (typed)
        QTest::keyClicks(entry(&field), QStringLiteral("secret"));
    else
        field.setText(QStringLiteral("secret"));
    QTRY_COMPARE_WITH_TIMEOUT(field.text(), QString(), 5000);

    QSignalSpy changes(entry(&field), SIGNAL(textChanged(QString)));
    QTest::keyClick(entry(&field), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(field.text(), QString());
    QVERIFY(!entry(&field)->isUndoAvailable());
    QCOMPARE(changes.count(), 0);
}

// Setting the text it already holds must not restart the countdown. With a 2000 ms time-out and a
// slack of 100 ms, after a 500 ms wait the time left must be at most 2000 - 500 + 100 = 1600 ms.
// After a different text it must be at least 2000 - 100 - 100 = 1800 ms, where the extra 100 ms
// covers the time between setText and the query.
void TestPasswordWidget::sameTextLeavesCountdownAlone()
{
    const int timeout = 2000;
    // Coarse timers may be placed up to 5% away from their interval.
    const int slack = timeout / 20;
    // Returns -1 unless exactly one timer runs, so both bounds checks below fail when no countdown
    // is running.
    auto remaining = [](PasswordWidget *field) {
        const auto running = timers(field);
        return running.size() == 1 ? QAbstractEventDispatcher::instance()->remainingTime(running.first().timerId) : -1;
    };

    PasswordWidget field(QStringLiteral("Field"), false, timeout);
    field.setText(QStringLiteral("same"));
    QTest::qWait(500);

    field.setText(QStringLiteral("same"));
    const int afterSameText = remaining(&field);
    QVERIFY2(afterSameText >= 0 && afterSameText <= timeout - 500 + slack, qPrintable(QString::number(afterSameText)));

    field.setText(QStringLiteral("other"));
    const int afterChange = remaining(&field);
    QVERIFY2(afterChange >= timeout - slack - 100, qPrintable(QString::number(afterChange)));
}

// stopClearTimer cancels a countdown that setText has just started. The text is still there after
// 150 ms, five time-outs long. A second call with nothing running does nothing.
void TestPasswordWidget::stopRightAfterSetTextKeepsText()
{
    PasswordWidget field(QStringLiteral("Field"), false, 30);
    field.setText(QStringLiteral("notice"));
    field.stopClearTimer();
    QVERIFY(timers(&field).isEmpty());
    QTest::qWait(150);
    QCOMPARE(field.text(), QStringLiteral("notice"));

    field.stopClearTimer();  // nothing running: no effect
    QCOMPARE(field.text(), QStringLiteral("notice"));

    // The next change arms the countdown again.
    QTest::keyClick(entry(&field), Qt::Key_X);
    QCOMPARE(timers(&field).size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(field.text(), QString(), 5000);
}

// Setting an empty text still starts a countdown. It runs out without changing anything, and the
// counter stays at 0.
void TestPasswordWidget::emptyingArmsQuietCountdown()
{
    PasswordWidget field(QStringLiteral("Field"), false, 30);
    field.setText(QStringLiteral("text"));
    field.setText(QString());
    QCOMPARE(counterText(&field), QStringLiteral("0"));
    QCOMPARE(timers(&field).size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(timers(&field).isEmpty(), 5000);
    QCOMPARE(field.text(), QString());
}

// With a time-out of 0, neither typing nor setText starts a timer.
void TestPasswordWidget::zeroTimeoutNeverEmpties()
{
    PasswordWidget field(QStringLiteral("Field"), false, 0);
    QTest::keyClicks(entry(&field), QStringLiteral("kept"));
    field.setText(QStringLiteral("still kept"));
    QVERIFY(timers(&field).isEmpty());
    QTest::qWait(100);
    QCOMPARE(field.text(), QStringLiteral("still kept"));
}

// A hidden field echoes in password mode, so it shows six copies of one mask character and none of
// the typed letters. text() still returns the real text, and the counter counts it.
void TestPasswordWidget::hiddenField()
{
    PasswordWidget field(QStringLiteral("Secret"), true, 0);
    QTest::keyClicks(entry(&field), QStringLiteral("s3cret"));
    QCOMPARE(field.text(), QStringLiteral("s3cret"));
    QCOMPARE(counterText(&field), QStringLiteral("6"));
    QCOMPARE(entry(&field)->echoMode(), QLineEdit::Password);
    const QString shown = entry(&field)->displayText();
    QCOMPARE(shown.size(), 6);
    QVERIFY(!shown.contains(QLatin1Char('s')));
    QCOMPARE(shown, QString(6, shown.at(0)));
}

// The lengths give the counter one, two and five digits.
void TestPasswordWidget::entryKeepsWidth_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("one digit") << 9;
    QTest::newRow("two digits") << 13;
    QTest::newRow("five digits") << 12345;
}

// The field is shown at 300 px wide. After a long text is set, the line edit keeps the width it
// had when empty, so a counter with more digits takes no width from it.
void TestPasswordWidget::entryKeepsWidth()
{
    QFETCH(int, length);

    PasswordWidget field(QStringLiteral("Field"), false, 0);
    field.resize(300, field.sizeHint().height());
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    const int emptyWidth = entry(&field)->width();
    field.setText(QString(length, QLatin1Char('8')));
    QCOMPARE(counterText(&field), QString::number(length));
    // Posted layout requests are delivered and the layout is activated now, so the width is read
    // after the counter's new text has had its effect.
    QApplication::sendPostedEvents();
    field.layout()->activate();
    QCOMPARE(entry(&field)->width(), emptyWidth);
}

// The caption label has the line edit as its buddy, so the one QLabel without a buddy is the
// counter. Its accessible name reads "<caption> length: <n>" and follows the typing.
void TestPasswordWidget::counterNamesWhatItCounts()
{
    PasswordWidget field(QStringLiteral("Master phrase"), true, 0);
    QLabel *counter = nullptr;
    for (QLabel *label : field.findChildren<QLabel *>()) {
        if (!label->buddy())
            counter = label;
    }
    QVERIFY(counter);
    QCOMPARE(counter->accessibleName(), QStringLiteral("Master phrase length: 0"));
    QTest::keyClicks(entry(&field), QStringLiteral("abc"));
    QCOMPARE(counter->accessibleName(), QStringLiteral("Master phrase length: 3"));
}

// The limit is 32767 characters, the line edit's own limit. For example, 32760 held plus 10 pasted
// makes 32770, so 32767 are kept and the cut is reported. 3 held plus 10 pasted keeps all 13, and
// nothing is reported.
void TestPasswordWidget::cutInputIsReported_data()
{
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<int>("held");     // characters in the field before
    QTest::addColumn<int>("pasted");   // characters pasted with Ctrl+V
    QTest::addColumn<int>("kept");     // characters in the field after
    QTest::addColumn<bool>("reported");

    // The field takes 32767 characters, the line edit's own limit.
    QTest::newRow("paste that fills the field") << false << 0 << 32767 << 32767 << false;
    QTest::newRow("paste one too long") << false << 0 << 32768 << 32767 << true;
    QTest::newRow("paste one too long, hidden") << true << 0 << 32768 << 32767 << true;
    QTest::newRow("paste into a nearly full field") << true << 32760 << 10 << 32767 << true;
    QTest::newRow("short paste") << true << 3 << 10 << 13 << false;
}

void TestPasswordWidget::cutInputIsReported()
{
    QFETCH(bool, hidden);
    QFETCH(int, held);
    QFETCH(int, pasted);
    QFETCH(int, kept);
    QFETCH(bool, reported);

    PasswordWidget field(QStringLiteral("Caption"), hidden, 0);
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    // A tooltip left by an earlier row is hidden first, so isVisible below reflects this paste
    // only.
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    field.setText(QString(held, QLatin1Char('a')));
    QGuiApplication::clipboard()->setText(QString(pasted, QLatin1Char('b')));
    QTest::keyClick(entry(&field), Qt::Key_V, Qt::ControlModifier);

    QCOMPARE(field.text().size(), kept);
    QCOMPARE(counterText(&field), QString::number(kept));
    if (reported) {
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("Only the first 32767 characters were taken: the field holds no more"));
    } else {
        // Waits 50 ms to give a late tooltip time to appear before checking that none is shown.
        QTest::qWait(50);
        QVERIFY(!QToolTip::isVisible());
    }
    // Hides the tooltip so it cannot carry over into the next row.
    QToolTip::hideText();
}

void TestPasswordWidget::pasteStopsAtNul_data()
{
    QTest::addColumn<QByteArray>("offered");  // UTF-8, as another program offers it
    QTest::addColumn<bool>("asText");         // offered as the toolkit's text rather than as bytes
    QTest::addColumn<bool>("fromMenu");       // pasted with the context menu rather than Ctrl+V
    QTest::addColumn<QString>("kept");
    QTest::addColumn<bool>("reported");

    // The explicit length of 13 keeps the embedded NUL in the bytes; the 7 characters before it
    // are what the field should keep. In the terminating-NUL row, the text before the NUL is the
    // whole phrase, so nothing is lost and nothing is reported.
    const QByteArray withNul("correct\0horse", 13);
    const QString before = QStringLiteral("correct");
    QTest::newRow("bytes with a NUL, Ctrl+V") << withNul << false << false << before << true;
    QTest::newRow("text with a NUL, Ctrl+V") << withNul << true << false << before << true;
    QTest::newRow("bytes with a NUL, menu") << withNul << false << true << before << true;
    QTest::newRow("text with a NUL, menu") << withNul << true << true << before << true;
    QTest::newRow("a terminating NUL cuts nothing") << QByteArray("correct horse\0", 14) << false << false
                                                    << QStringLiteral("correct horse") << false;
    QTest::newRow("no NUL, Ctrl+V") << QByteArray("correct horse") << false << false << QStringLiteral("correct horse") << false;
    QTest::newRow("no NUL, menu") << QByteArray("correct horse") << false << true << QStringLiteral("correct horse") << false;
}

// A phrase field never holds a NUL, and a paste cut at one says so.
void TestPasswordWidget::pasteStopsAtNul()
{
    QFETCH(QByteArray, offered);
    QFETCH(bool, asText);
    QFETCH(bool, fromMenu);
    QFETCH(QString, kept);
    QFETCH(bool, reported);

    PasswordWidget field(QStringLiteral("Master phrase"), true, 0);
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    // QClipboard::setMimeData takes ownership of the data. The asText rows store a QString that
    // still holds the NUL; the other rows store raw bytes under a UTF-8 text/plain type.
    auto *data = new QMimeData;
    if (asText)
        data->setText(QString::fromUtf8(offered.constData(), offered.size()));
    else
        data->setData(QStringLiteral("text/plain;charset=utf-8"), offered);
    QGuiApplication::clipboard()->setMimeData(data);
    QLineEdit *lineEdit = entry(&field);
    if (fromMenu) {
        // A keyboard context-menu event at (1, 1) opens the line edit's standard menu as the
        // active popup.
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(1, 1), lineEdit->mapToGlobal(QPoint(1, 1)));
        QApplication::sendEvent(lineEdit, &event);
        QMenu *menu = nullptr;
        QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr);
        QAction *paste = nullptr;
        // Paste is found by its "&Paste" prefix, and the last matching action wins.
        for (QAction *action : menu->actions()) {
            if (action->text().startsWith(QStringLiteral("&Paste")))
                paste = action;
        }
        QVERIFY(paste != nullptr);
        QVERIFY(paste->isEnabled());
        // By its mnemonic, as a keyboard user picks it: Qt 6.8 ignores a
        // click that comes at once after the menu opened.
        QTest::keyClick(menu, Qt::Key_P);
        QTRY_VERIFY(!menu->isVisible());
    } else {
        QTest::keyClick(lineEdit, Qt::Key_V, Qt::ControlModifier);
    }

    QCOMPARE(field.text(), kept);
    if (reported) {
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("Only the text before a NUL character was taken: a phrase cannot hold one"));
    } else {
        QTest::qWait(50);
        QVERIFY(!QToolTip::isVisible());
    }
    QToolTip::hideText();
}

QTEST_MAIN(TestPasswordWidget)
#include "tst_passwordwidget.moc"
