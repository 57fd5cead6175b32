/*
 * Drives the main window through its widgets the way a user would: typing phrases and a site,
 * pressing Return or Ctrl+Return in fields, clicking the two generate buttons and pressing menu
 * shortcuts. It then checks the Password field, its countdown timer and the system clipboard. Each
 * test gets a fresh window from init, after the clipboard is set to a marker text so that a copy,
 * or the lack of one, can be seen; cleanup hides any tool tip and deletes the window. Fields are
 * found by caption, buttons and actions by text, and the clipboard secrecy hints are checked per
 * platform as plain data.
 */
#include "clipboardhints.h"
#include "knownpasswords.h"
#include "mainwindow.h"
#include "passwordwidget.h"
#include "version.h"
#include "widgetprobe.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

using namespace WidgetProbe;

// Registering ClipboardPlatform as a metatype lets it be a column of test data.
Q_DECLARE_METATYPE(ClipboardPlatform)

static const char copiedNotice[] = "<Copied to clipboard>";

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void fieldSetUp_data();
    void fieldSetUp();
    void tabOrder();
    void requests_data();
    void requests();
    void buttonToolTipNamesKey_data();
    void buttonToolTipNamesKey();
    void phraseCheck_data();
    void phraseCheck();
    void generateShowsThenEmpties();
    void sameRequestKeepsCountdown();
    void copyKeepsNotice();
    void copyCancelsPendingEmptying();
    void clearAll();
    void aboutBox();
    void clipboardHints_data();
    void clipboardHints();
    void exitEndsEventLoop();

private:
    PasswordWidget *field(const QString &caption) const;
    QPushButton *button(const QString &text) const;
    QAction *action(const QString &text) const;
    void fillIn(const QString &master, const QString &confirmation, const QString &site);

    // Owned by the test: created in init, deleted in cleanup, null in between.
    MainWindow *window = nullptr;
};

// requests and phraseCheck rely on a null result for a caption that names no field, such as a
// button's text, to choose between typing and clicking.
PasswordWidget *TestMainWindow::field(const QString &captionText) const
{
    return fieldCaptioned(window, captionText);
}

// Linear search by exact text, first match wins; null when no button matches, which lets
// phraseCheck fall back to a direct slot call.
QPushButton *TestMainWindow::button(const QString &text) const
{
    for (QPushButton *candidate : window->findChildren<QPushButton *>()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

QAction *TestMainWindow::action(const QString &text) const
{
    for (QAction *candidate : window->findChildren<QAction *>()) {
        // The "&About" menu's own action shares the entry's text.
        if (candidate->text() == text && !candidate->menu())
            return candidate;
    }
    return nullptr;
}

// Types through QTest::keyClicks into each entry in turn, so the window's own key handling and
// change signals run, unlike setText.
void TestMainWindow::fillIn(const QString &master, const QString &confirmation, const QString &site)
{
    QTest::keyClicks(entry(field(QStringLiteral("Master phrase"))), master);
    QTest::keyClicks(entry(field(QStringLiteral("Confirm phrase"))), confirmation);
    QTest::keyClicks(entry(field(QStringLiteral("Web Site"))), site);
}

void TestMainWindow::initTestCase()
{
    // Each test closes its window; that must not end the application, or
    // later modal boxes would return at once.
    QApplication::setQuitOnLastWindowClosed(false);
}

// The marker text lets each test tell a copy (clipboard changed) from no copy (still "held
// before").
void TestMainWindow::init()
{
    QGuiApplication::clipboard()->setText(QStringLiteral("held before"));
    window = new MainWindow(nullptr);
    window->show();
    // Waiting for exposure makes focus and geometry real before a test reads them.
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

void TestMainWindow::cleanup()
{
    // A tool tip left showing would satisfy the next test's isVisible check.
    QToolTip::hideText();
    delete window;
    window = nullptr;
}

// Each row gives a caption, whether the entry hides its text, the interval in milliseconds of the
// timer that setting text starts (0 for none) and the placeholder.
void TestMainWindow::fieldSetUp_data()
{
    QTest::addColumn<QString>("captionText");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<QString>("placeholder");

    QTest::newRow("master") << QStringLiteral("Master phrase") << true << 300000 << QStringLiteral("11 symbols or more");
    QTest::newRow("confirm") << QStringLiteral("Confirm phrase") << true << 300000 << QString();
    QTest::newRow("site") << QStringLiteral("Web Site") << false << 0 << QString();
    QTest::newRow("password") << QStringLiteral("Password") << false << 10000 << QString();
}

void TestMainWindow::fieldSetUp()
{
    QFETCH(QString, captionText);
    QFETCH(bool, hidden);
    QFETCH(int, timeout);
    QFETCH(QString, placeholder);

    PasswordWidget *subject = field(captionText);
    QVERIFY(subject);
    QCOMPARE(entry(subject)->echoMode(), hidden ? QLineEdit::Password : QLineEdit::Normal);
    QCOMPARE(entry(subject)->placeholderText(), placeholder);
    // Setting any text starts the field's timer if it has one; the running timers are then listed:
    // none for the site, exactly one with the row's interval otherwise.
    subject->setText(QStringLiteral("x"));
    const auto running = timers(subject);
    if (timeout == 0) {
        QVERIFY(running.isEmpty());
    } else {
        QCOMPARE(running.size(), 1);
        QCOMPARE(running.first().interval, timeout);
    }
}

void TestMainWindow::tabOrder()
{
    const QList<QWidget *> expected{entry(field(QStringLiteral("Master phrase"))), entry(field(QStringLiteral("Confirm phrase"))),
                                    entry(field(QStringLiteral("Web Site"))), entry(field(QStringLiteral("Password"))),
                                    button(QStringLiteral("Generate")), button(QStringLiteral("Generate and copy"))};
    // QTRY waits because focus arrives through the event loop after show.
    QTRY_COMPARE(QApplication::focusWidget(), expected.first());
    // Each Tab must move focus to the next widget in the list, in order, ending at the copy
    // button.
    for (int i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), expected.at(i));
    }
}

// Every field gets a Return row (show only) and a Ctrl+Return row (copy), plus one row per button:
// 4 × 2 + 2 = 10 rows.
void TestMainWindow::requests_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("copies");

    const QStringList captions{QStringLiteral("Master phrase"), QStringLiteral("Confirm phrase"), QStringLiteral("Web Site"),
                               QStringLiteral("Password")};
    for (const QString &captionText : captions) {
        QTest::addRow("Return in %s", qPrintable(captionText)) << captionText << Qt::KeyboardModifiers() << false;
        QTest::addRow("Ctrl+Return in %s", qPrintable(captionText))
            << captionText << Qt::KeyboardModifiers(Qt::ControlModifier) << true;
    }
    QTest::newRow("Generate button") << QStringLiteral("Generate") << Qt::KeyboardModifiers() << false;
    QTest::newRow("Generate and copy button") << QStringLiteral("Generate and copy") << Qt::KeyboardModifiers() << true;
}

void TestMainWindow::requests()
{
    QFETCH(QString, source);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, copies);

    fillIn(QStringLiteral("correct horse"), QStringLiteral("correct horse"), QStringLiteral("example.com"));
    // A request from the Password field ignores what that field holds.
    field(QStringLiteral("Password"))->setText(QStringLiteral("old"));
    // A field caption leads to a key press in that entry; any other source is a button's text and
    // is clicked.
    if (PasswordWidget *origin = field(source))
        QTest::keyClick(entry(origin), Qt::Key_Return, modifiers);
    else
        QTest::mouseClick(button(source), Qt::LeftButton);

    const QString password = QString::fromLatin1(correctHorsePassword);
    // A show leaves the password in the field and the clipboard untouched; a copy puts the
    // password on the clipboard and only the notice in the field.
    QCOMPARE(field(QStringLiteral("Password"))->text(), copies ? QString::fromLatin1(copiedNotice) : password);
    QCOMPARE(QGuiApplication::clipboard()->text(), copies ? password : QStringLiteral("held before"));
}

void TestMainWindow::buttonToolTipNamesKey_data()
{
    QTest::addColumn<QString>("buttonText");
    QTest::addColumn<bool>("copies");

    QTest::newRow("Generate") << QStringLiteral("Generate") << false;
    QTest::newRow("Generate and copy") << QStringLiteral("Generate and copy") << true;
}

// A button's tool tip names the keys that do what the button does, pressed
// in a field.
void TestMainWindow::buttonToolTipNamesKey()
{
    QFETCH(QString, buttonText);
    QFETCH(bool, copies);

    const QString toolTip = button(buttonText)->toolTip();
    // Spaces are stripped so that a tip written with spaces around "+" parses as one key sequence;
    // a tip naming several sequences, or none, fails the count check.
    const QKeySequence keys = QKeySequence::fromString(QString(toolTip).remove(QLatin1Char(' ')), QKeySequence::PortableText);
    QVERIFY2(keys.count() == 1, qPrintable(toolTip));
    fillIn(QStringLiteral("correct horse"), QStringLiteral("correct horse"), QStringLiteral("example.com"));
    // Pressing the parsed keys in the site field must then do what the button does.
    QTest::keySequence(entry(field(QStringLiteral("Web Site"))), keys);

    const QString password = QString::fromLatin1(correctHorsePassword);
    QCOMPARE(field(QStringLiteral("Password"))->text(), copies ? QString::fromLatin1(copiedNotice) : password);
    QCOMPARE(QGuiApplication::clipboard()->text(), copies ? password : QStringLiteral("held before"));
}

void TestMainWindow::phraseCheck_data()
{
    QTest::addColumn<QString>("master");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("message");

    // Equality is checked first: different phrases report inequality even when one of them is
    // empty, and only two empty phrases report the empty-phrase message; whitespace-only and
    // one-character phrases pass.
    const QString notEqual = QStringLiteral("Phrases are not equal");
    const QString site = QStringLiteral("Web Site");
    QTest::newRow("different phrases") << QStringLiteral("abc") << QStringLiteral("abd") << site << notEqual;
    QTest::newRow("case-only difference") << QStringLiteral("Abc") << QStringLiteral("abc") << site << notEqual;
    QTest::newRow("trailing space difference") << QStringLiteral("abc ") << QStringLiteral("abc") << site << notEqual;
    QTest::newRow("empty master, confirmation given") << QString() << QStringLiteral("abc") << site << notEqual;
    QTest::newRow("both empty") << QString() << QString() << site << QStringLiteral("Empty phrase is not secure");
    QTest::newRow("at the master field") << QStringLiteral("a") << QString() << QStringLiteral("Master phrase") << notEqual;
    QTest::newRow("at the Generate button") << QStringLiteral("a") << QString() << QStringLiteral("Generate") << notEqual;
    QTest::newRow("at the Generate and copy button") << QString() << QString() << QStringLiteral("Generate and copy")
                                                     << QStringLiteral("Empty phrase is not secure");
    // An empty source matches neither a field nor a button, so slotGenerate is called directly and
    // the tip anchors on the window.
    QTest::newRow("direct call, at the window") << QStringLiteral("a") << QString() << QString() << notEqual;
    QTest::newRow("spaces only pass") << QStringLiteral("   ") << QStringLiteral("   ") << site << QString();
    QTest::newRow("one character passes") << QStringLiteral("a") << QStringLiteral("a") << site << QString();
}

void TestMainWindow::phraseCheck()
{
    QFETCH(QString, master);
    QFETCH(QString, confirmation);
    QFETCH(QString, source);
    QFETCH(QString, message);

    fillIn(master, confirmation, QStringLiteral("example.com"));
    PasswordWidget *passwordField = field(QStringLiteral("Password"));
    passwordField->setText(QStringLiteral("shown before"));

    // origin is the widget the tip must be anchored to: the field, the button or the window
    // itself.
    QWidget *origin = window;
    if (PasswordWidget *originField = field(source)) {
        origin = originField;
        QTest::keyClick(entry(originField), Qt::Key_Return);
    } else if (QPushButton *originButton = button(source)) {
        origin = originButton;
        QTest::mouseClick(originButton, Qt::LeftButton);
    } else {
        window->slotGenerate();
    }

    // An empty message means the request passes: no tip shows, and the Password field has changed.
    if (message.isEmpty()) {
        QVERIFY(!QToolTip::isVisible());
        QVERIFY(passwordField->text() != QStringLiteral("shown before"));
        return;
    }
    // When the check fails, the tip shows and neither the Password field nor the clipboard may
    // change.
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), message);
    QCOMPARE(passwordField->text(), QStringLiteral("shown before"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("held before"));

    // The tip opens just below and right of the left edge's midpoint.
    const QPoint anchor = origin->mapToGlobal(QPoint(0, origin->height() / 2));
    // The tip is found as a visible top-level widget inheriting QTipLabel; if several are visible,
    // the last one wins.
    QWidget *tip = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QTipLabel") && widget->isVisible())
            tip = widget;
    }
    QVERIFY(tip);
    // The tip's top-left must lie 0 to 32 pixels right of and below the anchor; for example, an
    // anchor at (100,200) accepts any tip from (100,200) to (132,232).
    const QPoint offset = tip->pos() - anchor;
    QVERIFY2(offset.x() >= 0 && offset.x() <= 32 && offset.y() >= 0 && offset.y() <= 32,
             qPrintable(QStringLiteral("tip at %1,%2 from the anchor").arg(offset.x()).arg(offset.y())));
}

// Return in the site field shows the password with a counter of 16; the 10-second countdown is
// then run to its end without waiting.
void TestMainWindow::generateShowsThenEmpties()
{
    fillIn(QStringLiteral("correct horse"), QStringLiteral("correct horse"), QStringLiteral("example.com"));
    QTest::keyClick(entry(field(QStringLiteral("Web Site"))), Qt::Key_Return);
    PasswordWidget *passwordField = field(QStringLiteral("Password"));
    QCOMPARE(passwordField->text(), QString::fromLatin1(correctHorsePassword));
    QCOMPARE(counterText(passwordField), QStringLiteral("16"));

    // The ten seconds run out: deliver the countdown's own timer event.
    const auto running = timers(passwordField);
    QCOMPARE(running.size(), 1);
    QCOMPARE(running.first().interval, 10000);
    // A QTimerEvent carrying the countdown's own id makes the field act as if its timer had fired.
    QTimerEvent expiry(running.first().timerId);
    QApplication::sendEvent(passwordField, &expiry);
    QCOMPARE(passwordField->text(), QString());
    // Once emptied, the field has no timer left running.
    QVERIFY(timers(passwordField).isEmpty());
    // The phrases stay.
    QCOMPARE(field(QStringLiteral("Master phrase"))->text(), QStringLiteral("correct horse"));
}

// A second identical Generate, 300 ms after the first, must leave the field with one timer and
// without pushing the countdown's end later.
void TestMainWindow::sameRequestKeepsCountdown()
{
    fillIn(QStringLiteral("correct horse"), QStringLiteral("correct horse"), QStringLiteral("example.com"));
    PasswordWidget *passwordField = field(QStringLiteral("Password"));
    QTest::mouseClick(button(QStringLiteral("Generate")), Qt::LeftButton);
    const auto first = timers(passwordField);
    QCOMPARE(first.size(), 1);
    QTest::qWait(300);
    QTest::mouseClick(button(QStringLiteral("Generate")), Qt::LeftButton);
    const auto second = timers(passwordField);
    QCOMPARE(second.size(), 1);
    // Same text, no change: the countdown keeps its end (coarse timers may be 5% off).
    const int remaining = QAbstractEventDispatcher::instance()->remainingTime(second.first().timerId);
    // The bound is 10000 − 300 + 500 = 10200 ms: the full interval less the 300 ms waited, plus
    // 500 ms (5% of 10 s) for coarse-timer slack.
    QVERIFY2(remaining <= 10000 - 300 + 500, qPrintable(QString::number(remaining)));
}

void TestMainWindow::copyKeepsNotice()
{
    fillIn(QStringLiteral("correct horse"), QStringLiteral("correct horse"), QStringLiteral("example.com"));
    // Ctrl+Return in the confirm field copies: the field shows only the notice, its counter reads
    // 21 and no emptying timer runs.
    QTest::keyClick(entry(field(QStringLiteral("Confirm phrase"))), Qt::Key_Return, Qt::ControlModifier);

    PasswordWidget *passwordField = field(QStringLiteral("Password"));
    QCOMPARE(passwordField->text(), QString::fromLatin1(copiedNotice));
    QCOMPARE(counterText(passwordField), QStringLiteral("21"));
    QVERIFY(timers(passwordField).isEmpty());

    // The clipboard's MIME data must hold the password as text, plus one format for each of the
    // current platform's secrecy hints, each holding that hint's value.
    const QMimeData *copied = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    QVERIFY(copied);
    QCOMPARE(copied->text(), QString::fromLatin1(correctHorsePassword));
    // The hints themselves are pinned by clipboardHints; the Windows build
    // also reads them back through the Windows API (tst_windowsclipboard).
    const QVector<ClipboardHint> hints = clipboardSecrecyHints(currentClipboardPlatform(), copied->text());
    QVERIFY(!hints.isEmpty());
    for (const ClipboardHint &hint : hints)
        QCOMPARE(copied->data(hint.format), hint.value);
}

// A copy after a show stops the pending countdown: the notice replaces the password and no timer
// remains.
void TestMainWindow::copyCancelsPendingEmptying()
{
    fillIn(QStringLiteral("correct horse"), QStringLiteral("correct horse"), QStringLiteral("example.com"));
    PasswordWidget *passwordField = field(QStringLiteral("Password"));
    QTest::mouseClick(button(QStringLiteral("Generate")), Qt::LeftButton);
    QCOMPARE(timers(passwordField).size(), 1);
    QTest::mouseClick(button(QStringLiteral("Generate and copy")), Qt::LeftButton);
    QCOMPARE(passwordField->text(), QString::fromLatin1(copiedNotice));
    QVERIFY(timers(passwordField).isEmpty());
}

void TestMainWindow::clearAll()
{
    fillIn(QStringLiteral("correct horse"), QStringLiteral("correct horse"), QStringLiteral("example.com"));
    field(QStringLiteral("Password"))->setText(QStringLiteral("shown"));
    // Ctrl+E, pressed wherever focus is, empties every PasswordWidget but leaves the clipboard
    // alone.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_E, Qt::ControlModifier);
    for (PasswordWidget *each : window->findChildren<PasswordWidget *>())
        QCOMPARE(each->text(), QString());
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("held before"));
}

void TestMainWindow::aboutBox()
{
    // These are filled in by the poll timer from inside the box's modal loop.
    QString shownTitle;
    QString shownText;
    // The box runs its own event loop; read and close it from inside that loop.
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (box && box->isVisible()) {
                shownTitle = box->windowTitle();
                shownText = box->text();
                // Accepting the box ends its modal loop, so trigger() returns and the checks below
                // run.
                box->accept();
            }
        }
    });
    poll.start(10);
    // Only if no box showed; stopped with this function, or it would close a
    // later test's window on a slow platform.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    connect(&giveUp, &QTimer::timeout, this, [] { QApplication::closeAllWindows(); });
    giveUp.start(5000);
    // trigger() blocks in the box's own event loop until the poll accepts the box.
    action(QStringLiteral("&About"))->trigger();
    QCOMPARE(shownTitle, QStringLiteral("About"));
    // The expected text joins the literal and the VELTRIN_VERSION macro by string-literal
    // concatenation.
    QCOMPARE(shownText, QStringLiteral("Veltrin Password Generator\nVersion: " VELTRIN_VERSION));
}

void TestMainWindow::clipboardHints_data()
{
    QTest::addColumn<ClipboardPlatform>("platform");
    QTest::addColumn<QStringList>("formats");
    QTest::addColumn<QList<QByteArray>>("values");

    // Four zero bytes, the size of a DWORD, are expected for two of the Windows formats; the first
    // format carries the text "1".
    const QByteArray dwordZero(4, '\0');
    QTest::newRow("unix") << ClipboardPlatform::Unix << QStringList{QStringLiteral("x-kde-passwordManagerHint")}
                          << QList<QByteArray>{"secret"};
    QTest::newRow("windows") << ClipboardPlatform::Windows
                             << QStringList{QStringLiteral("ExcludeClipboardContentFromMonitorProcessing"),
                                            QStringLiteral("CanIncludeInClipboardHistory"),
                                            QStringLiteral("CanUploadToCloudClipboard")}
                             << QList<QByteArray>{"1", dwordZero, dwordZero};
    QTest::newRow("macos") << ClipboardPlatform::MacOS << QStringList{QStringLiteral("application/x-nspasteboard-concealed-type")}
                           << QList<QByteArray>{"pa\xc3\x9f"};
}

void TestMainWindow::clipboardHints()
{
    QFETCH(ClipboardPlatform, platform);
    QFETCH(QStringList, formats);
    QFETCH(QList<QByteArray>, values);

    // Hints must come in the listed order, with format and value matching at each index and no
    // extra or missing entries.
    const auto hints = clipboardSecrecyHints(platform, QStringLiteral("pa\u00df"));
    QCOMPARE(hints.size(), formats.size());
    for (int i = 0; i < hints.size(); ++i) {
        QCOMPARE(hints.at(i).format, formats.at(i));
        QCOMPARE(hints.at(i).value, values.at(i));
    }
}

// Ctrl+Q is sent once exec is running and must end the loop with code 0; the 5-second fallback
// ends it with 99 instead, so the compare fails rather than hanging.
void TestMainWindow::exitEndsEventLoop()
{
    QTimer::singleShot(0, this, [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier); });
    QTimer::singleShot(5000, this, [] { QCoreApplication::exit(99); });  // only if Ctrl+Q did nothing
    QCOMPARE(QCoreApplication::exec(), 0);
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
