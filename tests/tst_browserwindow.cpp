// The fill window's place on X11 under a window manager (openbox): centred
// over the browser window that asked, inside the screen. This test's own
// window stands in for the browser's: the test starts veltrin, as a browser
// starts its host.

#include "hostframes.h"
#include "programwait.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <QTest>

using namespace HostFrames;

namespace {

const char chromiumCaller[] = "chrome-extension://" VELTRIN_CHROMIUM_EXTENSION_ID "/";

QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!startProblem(process).isEmpty() || !finishProblem(process).isEmpty() || process.exitCode() != 0)
        return QByteArray();
    return process.readAllStandardOutput();
}

// A shown window's place on the screen (its frame left out), as the X server
// has it; an empty rectangle while there is no such window.
QRect windowGeometry(const QByteArray &id)
{
    QRect found;
    for (const QByteArray &line : run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"),
                                                                  QStringLiteral("--shell"), QString::fromLatin1(id)})
                                      .split('\n')) {
        const int value = line.mid(line.indexOf('=') + 1).toInt();
        if (line.startsWith("X="))
            found.moveLeft(value);
        else if (line.startsWith("Y="))
            found.moveTop(value);
        else if (line.startsWith("WIDTH="))
            found.setWidth(value);
        else if (line.startsWith("HEIGHT="))
            found.setHeight(value);
    }
    return found;
}

} // namespace

class TestBrowserWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void centredOverTheBrowser_data();
    void centredOverTheBrowser();

private:
    QTemporaryDir startedMarker;
    QProcess windowManager;
};

void TestBrowserWindow::initTestCase()
{
    // openbox runs its start-up command once it has taken over the screen
    // and managed what was there: windows shown from then on are its.
    QVERIFY(startedMarker.isValid());
    const QString started = startedMarker.filePath(QStringLiteral("started"));
    windowManager.start(QStringLiteral("openbox"),
                        {QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                         QStringLiteral("touch '%1'").arg(started)});
    QVERIFY2(startProblem(windowManager).isEmpty(), "openbox did not start");
    QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(started), "openbox did not finish starting", programWaitMs);
}

void TestBrowserWindow::cleanupTestCase()
{
    windowManager.terminate();
    QVERIFY(finishProblem(windowManager).isEmpty());
}

void TestBrowserWindow::centredOverTheBrowser_data()
{
    QTest::addColumn<QRect>("browser");  // where the stand-in is asked to go

    QTest::newRow("in the middle of the screen") << QRect(300, 200, 800, 600);
    QTest::newRow("at the top left") << QRect(0, 0, 500, 400);
    // Centred there, the window would reach past the screen's corner.
    QTest::newRow("at the bottom right") << QRect(960, 760, 300, 240);
}

void TestBrowserWindow::centredOverTheBrowser()
{
    QFETCH(QRect, browser);

    QWidget standIn;
    standIn.setWindowTitle(QStringLiteral("browser stand-in"));
    standIn.setGeometry(browser);
    standIn.show();
    QVERIFY(QTest::qWaitForWindowExposed(&standIn, programWaitMs));
    // As the browser's window is when its user presses the shortcut.
    standIn.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&standIn, programWaitMs));
    const QRect shown = standIn.geometry();

    QProcess host;
    QVERIFY2(startHost(host, QStringLiteral(VELTRIN_PATH), {QString::fromLatin1(chromiumCaller)}, loginRequest).isEmpty(),
             "veltrin did not start");
    auto endHost = qScopeGuard([&host] {
        host.kill();
        host.waitForFinished();
    });
    QByteArray pending;
    QCOMPARE(nextAnswer(host, pending).value(QStringLiteral("result")).toString(), QStringLiteral("waiting"));
    const QByteArray id = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"),
                                                          QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                                          QStringLiteral("^Veltrin: fill ")})
                              .trimmed();
    QVERIFY(!id.isEmpty());

    // Centred over the stand-in, give or take the frame's title bar, unless
    // that reaches past the screen, which it then touches.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QRect fill;
    auto placed = [&] {
        fill = windowGeometry(id);
        if (fill.isEmpty() || !screen.contains(fill))
            return false;
        const QPoint centre(qBound(screen.left() + fill.width() / 2, shown.center().x(), screen.right() - fill.width() / 2),
                            qBound(screen.top() + fill.height() / 2, shown.center().y(), screen.bottom() - fill.height() / 2));
        return (fill.center() - centre).manhattanLength() <= 40;
    };
    // A loop of its own: QTRY_ would wait twice as long again on failing.
    QElapsedTimer waited;
    waited.start();
    while (!placed() && waited.elapsed() < programWaitMs)
        QTest::qWait(50);
    QVERIFY2(placed(), qPrintable(QStringLiteral("the window is at %1,%2 %3x%4 over %5,%6 %7x%8")
                                      .arg(fill.x()).arg(fill.y()).arg(fill.width()).arg(fill.height())
                                      .arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())));

    // The browser goes: the window closes, and the host ends.
    host.closeWriteChannel();
    QVERIFY(finishProblem(host).isEmpty());
}

QTEST_MAIN(TestBrowserWindow)
#include "tst_browserwindow.moc"
