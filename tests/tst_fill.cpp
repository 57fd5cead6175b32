// The fill library in-process: the wait for the window's focus, and the
// exchange of one request (the waiting reply, the answer, the browser going
// away) as the frames the browser would read, without starting a program.

#include "fillhost.h"
#include "fillrequest.h"
#include "fillwindow.h"
#include "focuswait.h"
#include "hostframes.h"
#include "knownpasswords.h"
#include "messageframe.h"
#include "passwordwidget.h"
#include "programwait.h"
#include "widgetprobe.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <cstring>

using namespace WidgetProbe;

namespace {

// Stands for the browser's end of the standard input, on which the
// extension sends nothing after the request.
class BrowserInput : public QObject, public ByteSource
{
    Q_OBJECT

public:
    qint64 read(char *, qint64) override { return 0; }

signals:
    void closed();
    void messageWaiting();
};

// Longer than any test waits: a wait that ends sooner ended on the focus.
const int hourMs = 3600 * 1000;

// The results of the frames written, in order; a frame whose length bytes do
// not match its JSON, or that is no JSON object, gives a result that says so.
QStringList results(const QList<QByteArray> &frames, QList<QJsonObject> &answers)
{
    QStringList found;
    for (const QByteArray &frame : frames) {
        quint32 length = 0;
        if (frame.size() >= 4)
            std::memcpy(&length, frame.constData(), 4);
        const QJsonObject answer = QJsonDocument::fromJson(frame.mid(4)).object();
        if (frame.size() < 4 || quint32(frame.size()) != 4 + length || answer.isEmpty()) {
            found.append(QStringLiteral("bad frame ") + QString::fromLatin1(frame.toHex()));
            continue;
        }
        answers.append(answer);
        found.append(answer.value(QStringLiteral("result")).toString());
    }
    return found;
}

} // namespace

class TestFill : public QObject
{
    Q_OBJECT

public:
    // What happens around the wait for the focus.
    enum Focus { AlreadyActive, ActivatedDuring, OtherKeepsIt, NeverShown };
    // How the one request ends.
    enum Ending { PressReturn, PressEscape, CloseWindow, BrowserGoes, BrowserGoesAtOnce };

private slots:
    void focusWait_data();
    void focusWait();
    void exchange_data();
    void exchange();
};

void TestFill::focusWait_data()
{
    QTest::addColumn<int>("focus");
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<bool>("focusTaken");

    QTest::newRow("the window has the focus already") << int(AlreadyActive) << hourMs << true;
    QTest::newRow("the focus comes during the wait") << int(ActivatedDuring) << hourMs << true;
    QTest::newRow("another window keeps the focus") << int(OtherKeepsIt) << 200 << false;
    QTest::newRow("the window never shows") << int(NeverShown) << 200 << false;
}

// Settles once: as soon as the window has the focus, or at the time-out
// without it.
void TestFill::focusWait()
{
    QFETCH(int, focus);
    QFETCH(int, waitMs);
    QFETCH(bool, focusTaken);

    QWidget window;
    QWidget other;
    if (focus == AlreadyActive) {
        window.show();
        window.activateWindow();
        QTRY_VERIFY(window.isActiveWindow());
    } else if (focus == ActivatedDuring || focus == OtherKeepsIt) {
        // Shown first: the window system activates what it shows.
        window.show();
        other.show();
        other.activateWindow();
        QTRY_VERIFY(other.isActiveWindow());
        QVERIFY(!window.isActiveWindow());
    }
    QElapsedTimer waited;
    waited.start();
    FocusWait wait(&window, waitMs);
    QSignalSpy settled(&wait, SIGNAL(settled(bool)));
    if (focus == ActivatedDuring)
        window.activateWindow();
    QVERIFY(settled.wait(programWaitMs));
    QCOMPARE(settled.size(), 1);
    QCOMPARE(settled.first().first().toBool(), focusTaken);
    // A time-out that came early would tell the page "refused" too soon.
    if (!focusTaken)
        QVERIFY2(waited.elapsed() >= waitMs, qPrintable(QString::number(waited.elapsed())));
}

void TestFill::exchange_data()
{
    QTest::addColumn<bool>("typed");  // the phrases typed before the end
    QTest::addColumn<int>("ending");
    QTest::addColumn<QStringList>("written");  // the results of the frames, in order
    QTest::addColumn<QString>("password");

    const QString waiting = QStringLiteral("waiting");
    QTest::newRow("Return fills") << true << int(PressReturn)
                                  << QStringList{waiting, QStringLiteral("filled")}
                                  << QString::fromLatin1(exampleCoUkPassword);
    QTest::newRow("Escape cancels") << true << int(PressEscape) << QStringList{waiting, QStringLiteral("cancelled")}
                                    << QString();
    QTest::newRow("closing the window cancels") << false << int(CloseWindow)
                                                << QStringList{waiting, QStringLiteral("cancelled")} << QString();
    // The browser closes the connection while the window is open: the window
    // goes at once as if cancelled, and nothing more is written.
    QTest::newRow("the browser goes, the window untouched") << false << int(BrowserGoes) << QStringList{waiting}
                                                            << QString();
    QTest::newRow("the browser goes, the phrases typed") << true << int(BrowserGoes) << QStringList{waiting}
                                                         << QString();
    QTest::newRow("the browser goes before the focus settles") << false << int(BrowserGoesAtOnce) << QStringList()
                                                               << QString();
}

void TestFill::exchange()
{
    QFETCH(bool, typed);
    QFETCH(int, ending);
    QFETCH(QStringList, written);
    QFETCH(QString, password);

    const FillRequest request = parseFillRequest(HostFrames::loginRequest);
    QCOMPARE(request.problem, QString());
    BrowserInput browser;
    QList<QByteArray> frames;
    FillHost host(request, &browser, browser, [&frames](const QByteArray &frame) {
        frames.append(frame);
        return true;
    }, hourMs);
    QSignalSpy finished(&host, SIGNAL(finished()));
    FillWindow *window = host.window();
    QVERIFY(window->isVisible());

    if (ending == BrowserGoesAtOnce) {
        emit browser.closed();
    } else {
        // The waiting reply comes as the window gets the focus.
        QTRY_COMPARE_WITH_TIMEOUT(frames.size(), 1, programWaitMs);
        if (typed) {
            QTest::keyClicks(entry(fieldCaptioned(window, QStringLiteral("Master phrase"))),
                             QStringLiteral("correct horse"));
            QTest::keyClicks(entry(fieldCaptioned(window, QStringLiteral("Confirm phrase"))),
                             QStringLiteral("correct horse"));
        }
        if (ending == PressReturn)
            QTest::keyClick(entry(fieldCaptioned(window, QStringLiteral("Confirm phrase"))), Qt::Key_Return);
        else if (ending == PressEscape)
            QTest::keyClick(window, Qt::Key_Escape);
        else if (ending == CloseWindow)
            window->close();
        else
            emit browser.closed();
    }

    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, programWaitMs);
    QVERIFY(!window->isVisible());
    QList<QJsonObject> answers;
    QCOMPARE(results(frames, answers), written);
    if (!answers.isEmpty())
        QCOMPARE(answers.first().value(QStringLiteral("focusTaken")).toBool(), true);
    if (answers.size() > 1)
        QCOMPARE(answers.last().value(QStringLiteral("password")).toString(), password);
}

QTEST_MAIN(TestFill)
#include "tst_fill.moc"
