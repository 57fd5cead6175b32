// Nothing in the programs draws with OpenGL: on a real X server their
// windows start without the toolkit loading an OpenGL driver, unless the
// user chose a GL integration (which Qt 5 then loads at the first window). The test's own environment keeps the driver
// out of the tests' own windows; the programs here run without that setting.

#include "hostframes.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

class TestOpenGLOff : public QObject
{
    Q_OBJECT

private slots:
    void driverLoaded_data();
    void driverLoaded();
};

void TestOpenGLOff::driverLoaded_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("userChoice");  // QT_XCB_GL_INTEGRATION as the user set it
    QTest::addColumn<bool>("loaded");
    const QStringList fillHost = {QStringLiteral("chrome-extension://" VELTRIN_CHROMIUM_EXTENSION_ID "/")};
    QTest::newRow("window") << QStringList() << QByteArray() << false;
    QTest::newRow("fill host") << fillHost << QByteArray() << false;
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // Qt 6 loads the integration only once something draws with OpenGL.
    QTest::newRow("window, GLX chosen by the user") << QStringList() << QByteArray("xcb_glx") << true;
#endif
}

// The program shows its window and ends as the event loop starts; the
// dynamic linker lists every shared object it initialised.
void TestOpenGLOff::driverLoaded()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, userChoice);
    QFETCH(bool, loaded);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_XCB_GL_INTEGRATION"));
    if (!userChoice.isEmpty())
        environment.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QString::fromLatin1(userChoice));
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QUIT_AT_EXEC_PATH));
    environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    // A sanitizer build: its runtime comes after the preload, and a driver
    // the user chose brings its own leaks.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("verify_asan_link_order=0:detect_leaks=0"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(VELTRIN_PATH), arguments);
    QVERIFY2(startProblem(program).isEmpty(), "veltrin did not start");
    if (!arguments.isEmpty())
        program.write(HostFrames::framed(HostFrames::loginRequest));
    QVERIFY2(finishProblem(program).isEmpty(), "veltrin did not end");
    const QString log = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(log.contains(QStringLiteral("libqxcb.so")), "no X window was made");
    // glvnd's vendor libraries and Mesa's drivers.
    const QRegularExpression driver(QStringLiteral("calling init: (\\S*/(libGLX_|libEGL_)\\S*|\\S*_dri\\.so)"));
    const QRegularExpressionMatch found = driver.match(log);
    QVERIFY2(found.hasMatch() == loaded, qPrintable(found.hasMatch() ? found.captured(1) : QStringLiteral("none")));
}

QTEST_GUILESS_MAIN(TestOpenGLOff)
#include "tst_opengloff.moc"
