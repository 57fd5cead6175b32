// veltrin on Windows as a browser starts it for a fill: a framed request
// through a pipe to its standard input, its window typed into through the
// system's keyboard input, the framed answers read back from the pipe of its
// standard output. Both pipes carry bytes as they are: a length byte that
// reads as a line end or Ctrl+Z in text mode must arrive unchanged. The
// browser's window that Chromium names on the command line keeps the fill
// window in front of it. The browser going away while the window is open
// closes the window as a cancel.

#include "hostframes.h"
#include "knownpasswords.h"
#include "programwait.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QPoint>
#include <QProcess>
#include <QTest>
#include <QVector>

#include <cstring>

#include <windows.h>

using namespace HostFrames;

namespace {

const char chromiumCaller[] = "chrome-extension://" VELTRIN_CHROMIUM_EXTENSION_ID "/";

// The title of the window that has the keyboard focus, if any: the window in
// front, once its thread has given it the focus too.
QString foregroundTitle()
{
    wchar_t title[256] = {};
    const HWND window = GetForegroundWindow();
    GUITHREADINFO thread = {};
    thread.cbSize = sizeof(thread);
    if (!window || !GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &thread)
        || thread.hwndFocus != window || GetWindowTextW(window, title, 256) <= 0)
        return QString();
    return QString::fromWCharArray(title);
}

void sendKeys(const QVector<INPUT> &keys)
{
    QVector<INPUT> sent = keys;
    QCOMPARE(SendInput(UINT(sent.size()), sent.data(), sizeof(INPUT)), UINT(sent.size()));
    // A key every 50 ms, a quick typist's pace: keys come as a person's do,
    // never faster than a window is made to take them.
    QTest::qWait(50);
}

INPUT virtualKey(WORD key, bool up)
{
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

// "type TEXT" types TEXT character by character; "key NAME" presses one key,
// Tab, Return or Escape, or Ctrl+A as "ctrl+a".
void typeCommand(const QString &command)
{
    const int space = command.indexOf(QLatin1Char(' '));
    const QString verb = command.left(space);
    const QString what = command.mid(space + 1);
    if (verb == QLatin1String("type")) {
        for (const QChar unit : what) {
            INPUT press = {};
            press.type = INPUT_KEYBOARD;
            press.ki.wScan = unit.unicode();
            press.ki.dwFlags = KEYEVENTF_UNICODE;
            INPUT release = press;
            release.ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
            sendKeys({press, release});
        }
        return;
    }
    if (what == QLatin1String("ctrl+a")) {
        sendKeys({virtualKey(VK_CONTROL, false), virtualKey('A', false), virtualKey('A', true),
                  virtualKey(VK_CONTROL, true)});
        return;
    }
    const WORD key = what == QLatin1String("Tab") ? VK_TAB : what == QLatin1String("Return") ? VK_RETURN : VK_ESCAPE;
    QVERIFY2(what == QLatin1String("Tab") || what == QLatin1String("Return") || what == QLatin1String("Escape"),
             qPrintable(command));
    sendKeys({virtualKey(key, false), virtualKey(key, true)});
}

// A fill request padded with spaces to exactly size bytes of JSON.
QByteArray paddedRequest(int size)
{
    QByteArray json = R"({"request":"fill","origin":"https://login.example.co.uk")";
    json += QByteArray(size - json.size() - 1, ' ') + '}';
    return json;
}

// Reads on until pending holds a whole frame, handling this thread's window
// messages meanwhile: a window owned by one of this thread's shares its input
// and waits for its answers to activation messages.
QJsonObject answerWhilePumping(QProcess &host, QByteArray &pending)
{
    QElapsedTimer waited;
    waited.start();
    quint32 length = 0;
    while (waited.elapsed() < programWaitMs && host.state() != QProcess::NotRunning) {
        pending += host.readAllStandardOutput();
        if (pending.size() >= 4) {
            std::memcpy(&length, pending.constData(), 4);
            if (quint32(pending.size()) >= 4 + length)
                break;
        }
        QTest::qWait(50);
    }
    return nextAnswer(host, pending);
}

// A window that stands for the browser's: top-level, visible, and far from
// where the fill window opens by itself (the screen's upper left quarter).
struct BrowserStandIn
{
    BrowserStandIn()
    {
        handle = CreateWindowExW(0, L"STATIC", L"Browser", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 500, 350, 700, 600,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~BrowserStandIn() { DestroyWindow(handle); }
    HWND handle;
};

QPoint centre(HWND window)
{
    RECT rect = {};
    GetWindowRect(window, &rect);
    return QPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
}

} // namespace

class TestWindowsFillHost : public QObject
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void refusals_data();
    void refusals();
    void browserWindow_data();
    void browserWindow();
    void browserGone();
};

void TestWindowsFillHost::answers_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("password");

    const QByteArray request = R"({"request":"fill","origin":"https://login.example.co.uk"})";
    const QStringList phrases{QStringLiteral("type correct horse"), QStringLiteral("key Tab"),
                              QStringLiteral("type correct horse")};
    QTest::newRow("Return fills, the site is the registrable domain")
        << request << phrases + QStringList{QStringLiteral("key Return")} << QStringLiteral("filled")
        << QString::fromLatin1(exampleCoUkPassword);
    QTest::newRow("the site stays editable")
        << request
        << phrases + QStringList{QStringLiteral("key Tab"), QStringLiteral("key ctrl+a"), QStringLiteral("type example.com"),
                                 QStringLiteral("key Return")}
        << QStringLiteral("filled") << QString::fromLatin1(correctHorsePassword);
    QTest::newRow("Escape cancels") << request << phrases + QStringList{QStringLiteral("key Escape")}
                                    << QStringLiteral("cancelled") << QString();
    // 0x0A0D: its length bytes are CR LF, which text mode would read as LF.
    QTest::newRow("length bytes CR LF") << paddedRequest(0x0A0D) << phrases + QStringList{QStringLiteral("key Return")}
                                        << QStringLiteral("filled") << QString::fromLatin1(exampleCoUkPassword);
    // 0x1A0D: a Ctrl+Z, which text mode would read as the input's end.
    QTest::newRow("length bytes CR Ctrl+Z") << paddedRequest(0x1A0D) << phrases + QStringList{QStringLiteral("key Return")}
                                            << QStringLiteral("filled") << QString::fromLatin1(exampleCoUkPassword);
}

void TestWindowsFillHost::answers()
{
    QFETCH(QByteArray, request);
    QFETCH(QStringList, keys);
    QFETCH(QString, result);
    QFETCH(QString, password);

    QProcess host;
    QVERIFY2(startHost(host, QStringLiteral(VELTRIN_PATH), {QString::fromLatin1(chromiumCaller)}, request).isEmpty(),
             "veltrin did not start");

    QByteArray pending;
    const QJsonObject waiting = nextAnswer(host, pending);
    QCOMPARE(waiting.value(QStringLiteral("result")).toString(), QStringLiteral("waiting"));
    QCOMPARE(waiting.value(QStringLiteral("focusTaken")).toBool(), true);
    // The window takes the keyboard focus itself: the keys go to whichever
    // window has it, as a person's do.
    QTRY_COMPARE_WITH_TIMEOUT(foregroundTitle(), QStringLiteral("Veltrin: fill https://login.example.co.uk"),
                              programWaitMs);
    for (const QString &command : keys) {
        typeCommand(command);
        if (QTest::currentTestFailed())
            return;
    }

    checkLastAnswer(host, pending, result, password, exampleCoUkPassword);
}

void TestWindowsFillHost::refusals_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("reason");  // a word of the error reply

    QTest::newRow("malformed") << framed("{\"request\":\"fill\",") << QStringLiteral("JSON");
    QTest::newRow("oversized") << QByteArray("\x01\x00\x01\x00", 4) + QByteArray(1000, ' ')
                               << QStringLiteral("longer than");
    QTest::newRow("truncated") << framed(paddedRequest(100)).left(20) << QStringLiteral("ended before");
    // A Ctrl+Z inside the JSON ends nothing in binary mode: the JSON is malformed.
    QTest::newRow("Ctrl+Z in the message") << framed(paddedRequest(100).replace(60, 1, "\x1a"))
                                           << QStringLiteral("JSON");
}

// Refused before any window opens: one error reply, and a prompt clean end.
void TestWindowsFillHost::refusals()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, reason);

    checkRefused(QStringLiteral(VELTRIN_PATH), {QString::fromLatin1(chromiumCaller)}, input, reason);
}

void TestWindowsFillHost::browserWindow_data()
{
    QTest::addColumn<QString>("parentWindow");  // "browser" for the stand-in's handle
    QTest::addColumn<bool>("owned");

    QTest::newRow("the browser's window") << QStringLiteral("browser") << true;
    QTest::newRow("no such window") << QStringLiteral("123456789") << false;
    QTest::newRow("not a number") << QStringLiteral("0x10") << false;
    QTest::newRow("the desktop") << QStringLiteral("desktop") << false;
}

// Chromium names its window after the origin: the fill window is kept in
// front of it, owned by it and centred over it, and fills as ever; a handle
// of no browser window changes nothing.
void TestWindowsFillHost::browserWindow()
{
    QFETCH(QString, parentWindow);
    QFETCH(bool, owned);

    BrowserStandIn browser;
    QVERIFY(browser.handle);
    if (parentWindow == QLatin1String("browser"))
        parentWindow = QString::number(quintptr(browser.handle));
    else if (parentWindow == QLatin1String("desktop"))
        parentWindow = QString::number(quintptr(GetDesktopWindow()));
    QProcess host;
    QVERIFY2(startHost(host, QStringLiteral(VELTRIN_PATH),
                       {QString::fromLatin1(chromiumCaller), QStringLiteral("--parent-window=") + parentWindow},
                       loginRequest).isEmpty(),
             "veltrin did not start");

    QByteArray pending;
    QCOMPARE(answerWhilePumping(host, pending).value(QStringLiteral("result")).toString(), QStringLiteral("waiting"));
    const QString title = QStringLiteral("Veltrin: fill https://login.example.co.uk");
    QTRY_COMPARE_WITH_TIMEOUT(foregroundTitle(), title, programWaitMs);
    const HWND fill = FindWindowW(nullptr, reinterpret_cast<const wchar_t *>(title.utf16()));
    QVERIFY(fill);
    QCOMPARE(GetWindow(fill, GW_OWNER), owned ? browser.handle : HWND(nullptr));
    if (owned) {
        const QPoint offset = centre(fill) - centre(browser.handle);
        QVERIFY2(offset.manhattanLength() <= 2, qPrintable(QStringLiteral("%1, %2 off the browser's centre")
                                                                .arg(offset.x()).arg(offset.y())));
    }
    for (const QString &command : {QStringLiteral("type correct horse"), QStringLiteral("key Tab"),
                                   QStringLiteral("type correct horse")}) {
        typeCommand(command);
        if (QTest::currentTestFailed())
            return;
    }
    // Still owned once typed into.
    QCOMPARE(GetWindow(fill, GW_OWNER), owned ? browser.handle : HWND(nullptr));
    typeCommand(QStringLiteral("key Return"));

    const QJsonObject answer = answerWhilePumping(host, pending);
    QCOMPARE(answer.value(QStringLiteral("result")).toString(), QStringLiteral("filled"));
    QCOMPARE(answer.value(QStringLiteral("password")).toString(), QString::fromLatin1(exampleCoUkPassword));
    QTRY_COMPARE_WITH_TIMEOUT(host.state(), QProcess::NotRunning, programWaitMs);
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 0);
}

// The browser closes its end of the input pipe: the window goes at once,
// nothing is written, and the program ends cleanly.
void TestWindowsFillHost::browserGone()
{
    QProcess host;
    QVERIFY2(startHost(host, QStringLiteral(VELTRIN_PATH), {QString::fromLatin1(chromiumCaller)}, loginRequest)
                 .isEmpty(),
             "veltrin did not start");
    QByteArray pending;
    QCOMPARE(nextAnswer(host, pending).value(QStringLiteral("result")).toString(), QStringLiteral("waiting"));
    // The window open, with the focus, before the browser goes.
    QTRY_COMPARE_WITH_TIMEOUT(foregroundTitle(), QStringLiteral("Veltrin: fill https://login.example.co.uk"),
                              programWaitMs);
    QCOMPARE(host.state(), QProcess::Running);

    host.closeWriteChannel();
    // At once: a window left open would wait for a person who has moved on.
    QVERIFY2(finishProblem(host, 20000).isEmpty(), "veltrin did not end when the browser went");
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 0);
    QCOMPARE(pending + host.readAllStandardOutput(), QByteArray());
}

QTEST_GUILESS_MAIN(TestWindowsFillHost)
#include "tst_windowsfillhost.moc"
