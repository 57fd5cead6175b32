// veltrin as a Windows browser starts it for a fill: pipes for its standard
// input and output. The browser going away while the window is open closes
// the window as a cancel.

#include "hostframes.h"
#include "programwait.h"

#include <QProcess>
#include <QtTest>

using namespace HostFrames;

class TestWindowsFillHost : public QObject
{
    Q_OBJECT

private slots:
    void browserGone();
};

// The browser closes its end of the input pipe: the window goes at once,
// nothing is written, and the program ends cleanly.
void TestWindowsFillHost::browserGone()
{
    QProcess host;
    host.setProcessChannelMode(QProcess::SeparateChannels);
    host.start(QStringLiteral(VELTRIN_PATH), {QStringLiteral("chrome-extension://" VELTRIN_CHROMIUM_EXTENSION_ID "/")});
    QVERIFY2(startProblem(host).isEmpty(), "veltrin did not start");
    host.write(framed(R"({"request":"fill","origin":"https://login.example.co.uk"})"));
    QByteArray pending;
    QCOMPARE(nextAnswer(host, pending).value(QStringLiteral("result")).toString(), QStringLiteral("waiting"));
    QTest::qWait(1000);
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
