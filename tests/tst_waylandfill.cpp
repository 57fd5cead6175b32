// veltrin started by a browser in a Wayland session: whether its fill window
// gets the keyboard focus is the compositor's decision, and the host's
// "waiting" reply must say what the compositor decided. Keys come through a
// virtual keyboard (wtype), as a person's do. The test's own window, with a
// field that has the focus, stands where the browser's would.

#include "hostframes.h"
#include "knownpasswords.h"
#include "programrun.h"
#include "programwait.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

using namespace HostFrames;

namespace {

const char chromiumCaller[] = "chrome-extension://" VELTRIN_CHROMIUM_EXTENSION_ID "/";

// The compositor's window that belongs to this process; empty while it has
// none.
QJsonObject windowOf(const QJsonObject &node, qint64 pid)
{
    if (qint64(node.value(QStringLiteral("pid")).toDouble()) == pid)
        return node;
    for (const QString &children : {QStringLiteral("nodes"), QStringLiteral("floating_nodes")}) {
        for (const QJsonValue &child : node.value(children).toArray()) {
            const QJsonObject found = windowOf(child.toObject(), pid);
            if (!found.isEmpty())
                return found;
        }
    }
    return QJsonObject();
}

} // namespace

class TestWaylandFill : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void focusReported_data();
    void focusReported();

private:
    static QByteArray run(const QString &program, const QStringList &arguments);

    QLineEdit *page = nullptr;
};

// The window that has the focus when the browser starts veltrin. sway gives
// the first window of a workspace the focus whatever its rules say.
void TestWaylandFill::init()
{
    page = new QLineEdit;
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page));
    QTRY_VERIFY(page->isActiveWindow());
}

void TestWaylandFill::cleanup()
{
    delete page;
    page = nullptr;
}

// Another client of the compositor, run to its end; its output.
QByteArray TestWaylandFill::run(const QString &program, const QStringList &arguments)
{
    // The event loop keeps running: the keys may be for this process.
    const Outcome outcome = runProgram({program, arguments, QByteArray(), QProcessEnvironment::systemEnvironment(),
                                        ProgramRun::Answering});
    [&] {
        QVERIFY2(outcome.problem.isEmpty(), (program.toUtf8() + ": " + outcome.problem).constData());
        QVERIFY2(outcome.exitCode == 0, (program.toUtf8() + ": " + outcome.out + outcome.err).constData());
    }();
    return outcome.out;
}

void TestWaylandFill::focusReported_data()
{
    QTest::addColumn<QByteArray>("origin");
    QTest::addColumn<bool>("refused");  // the compositor told to keep the focus from the window

    // sway focuses a new window unless a rule says no (as a compositor that
    // prevents focus stealing decides for a program no person turned to).
    // Rules stay for the session: each row's window has a title of its own.
    QTest::newRow("the compositor gives the focus") << QByteArray("https://login.example.co.uk") << false;
    QTest::newRow("the compositor keeps the focus elsewhere") << QByteArray("https://login.refused.example") << true;
}

void TestWaylandFill::focusReported()
{
    QFETCH(QByteArray, origin);
    QFETCH(bool, refused);

    if (refused)
        run(QStringLiteral("swaymsg"), {QStringLiteral("no_focus [title=\"refused\"]")});
    const QByteArray request = R"({"request":"fill","origin":")" + origin + "\"}";
    QProcess host;
    QVERIFY2(startHost(host, QStringLiteral(VELTRIN_PATH), {QString::fromLatin1(chromiumCaller)}, request).isEmpty(),
             "veltrin did not start");

    QByteArray pending;
    const QJsonObject waiting = nextAnswer(host, pending);
    QCOMPARE(waiting.value(QStringLiteral("result")).toString(), QStringLiteral("waiting"));
    QCOMPARE(waiting.value(QStringLiteral("focusTaken")).toBool(), !refused);

    // What the compositor says about the window it shows.
    const QJsonObject window = windowOf(
        QJsonDocument::fromJson(run(QStringLiteral("swaymsg"), {QStringLiteral("--raw"), QStringLiteral("-t"), QStringLiteral("get_tree")}))
            .object(),
        host.processId());
    QVERIFY2(!window.isEmpty(), "no window of veltrin's");
    QVERIFY(window.value(QStringLiteral("visible")).toBool());
    QCOMPARE(window.value(QStringLiteral("focused")).toBool(), !refused);

    // A person types the phrase twice and presses Return. Each run of wtype
    // is a new keyboard, whose very first key a client may miss while it
    // takes in the new keymap: a lone Shift goes first.
    run(QStringLiteral("wtype"), {QStringLiteral("-k"), QStringLiteral("Shift_L"), QStringLiteral("correct horse"),
                                  QStringLiteral("-k"), QStringLiteral("Tab"), QStringLiteral("correct horse"),
                                  QStringLiteral("-k"), QStringLiteral("Return")});
    if (refused) {
        // The keys went where the focus stayed (the field there has no next
        // one for Tab); the browser gives up and goes.
        QTRY_COMPARE(page->text(), QStringLiteral("correct horsecorrect horse"));
        QCOMPARE(host.state(), QProcess::Running);
        host.closeWriteChannel();
    } else {
        const QJsonObject answer = nextAnswer(host, pending);
        QCOMPARE(answer.value(QStringLiteral("result")).toString(), QStringLiteral("filled"));
        QCOMPARE(answer.value(QStringLiteral("password")).toString(), QString::fromLatin1(exampleCoUkPassword));
        QCOMPARE(page->text(), QString());
    }
    QVERIFY2(finishProblem(host).isEmpty(), "veltrin did not end");
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 0);
    QCOMPARE(pending + host.readAllStandardOutput(), QByteArray());
}

QTEST_MAIN(TestWaylandFill)
#include "tst_waylandfill.moc"
