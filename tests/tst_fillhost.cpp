// veltrin as a browser starts it for a fill: a framed request on its standard
// input, its window typed into through the X server as a person types, and
// the framed answers read back from its standard output.

#include "hostframes.h"
#include "knownpasswords.h"
#include "programwait.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The caller argument a Chromium-style browser passes to a native host. Literal concatenation with
// the build-defined extension id makes it an origin ending in a slash. It is the first argument of
// every started host here, and the single entry that registration expects in allowed_origins.
const char chromiumCaller[] = "chrome-extension://" VELTRIN_CHROMIUM_EXTENSION_ID "/";

} // namespace

using namespace HostFrames;

// Each slot runs the built program at VELTRIN_PATH as a child process. The typing tests reach its
// window only through xdotool and the X server, so they need a display and xdotool on the path.
class TestFillHost : public QObject
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void browserGone_data();
    void browserGone();
    void followUp_data();
    void followUp();
    void answeredAtOnce_data();
    void answeredAtOnce();
    void registration();
    void registrationRefused_data();
    void registrationRefused();

private:
    // Runs xdotool to its end and returns its trimmed output. An empty result also fails the
    // current test.
    static QByteArray xdotool(const QStringList &arguments);
    // Blocks until the titled window is shown and has the keyboard focus, then sends each command
    // in keys.
    static void typeIntoWindow(const QString &title, const QStringList &keys);
};

// What xdotool printed, trimmed; empty when it failed (the test fails too).
QByteArray TestFillHost::xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    // An empty problem means the start succeeded. Only then does finishProblem wait for the exit.
    QByteArray problem = startProblem(process);
    if (problem.isEmpty())
        problem = finishProblem(process);
    // QVERIFY2 and QCOMPARE return from the function they sit in, and here that function must
    // return a QByteArray. Inside a void lambda they record the failure and return from the lambda
    // only, so the empty result below is still returned.
    [&] {
        QVERIFY2(problem.isEmpty(), ("xdotool " + problem).constData());
        QCOMPARE(process.exitCode(), 0);
    }();
    return problem.isEmpty() && process.exitCode() == 0 ? process.readAllStandardOutput().trimmed() : QByteArray();
}

// Once the window titled title shows and has the X server's keyboard focus,
// which it takes itself, types keys (xdotool commands, each "type TEXT" or
// "key KEY") to whichever window has the focus, as a person's keys go.
void TestFillHost::typeIntoWindow(const QString &title, const QStringList &keys)
{
    const QByteArray window =
        xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                 QStringLiteral("--name"), QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')});
    // The program takes the focus itself some time after the window maps, so this polls. It
    // compares the id of the focused window with the id found above.
    QTRY_VERIFY_WITH_TIMEOUT(xdotool({QStringLiteral("getwindowfocus")}) == window, programWaitMs);
    for (const QString &command : keys) {
        // Splits at the first space. "type correct horse" gives the command "type" and the
        // argument "correct horse", and "key ctrl+a" gives "key" and "ctrl+a". Every command must
        // hold a space, or left and mid would each pass the whole string.
        const int space = command.indexOf(QLatin1Char(' '));
        // Sends the keys 20 ms apart, so they arrive one at a time as a person's do.
        xdotool({command.left(space), QStringLiteral("--delay"), QStringLiteral("20"), command.mid(space + 1)});
    }
}

void TestFillHost::answers_data()
{
    QTest::addColumn<QByteArray>("origin");
    QTest::addColumn<QByteArray>("frame");  // the frame that holds the field, when not the page
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("keys");  // xdotool commands, each "type TEXT" or "key KEY"
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("password");

    const QString https = QStringLiteral("Veltrin: fill https://login.example.co.uk");
    // The master phrase, Tab to the confirm field, and the same phrase again. Each row adds its
    // own ending.
    const QStringList phrases{QStringLiteral("type correct horse"), QStringLiteral("key Tab"),
                              QStringLiteral("type correct horse")};
    // The page is on a subdomain. The expected password is the one for example.co.uk, the
    // registrable domain.
    QTest::newRow("Return fills, the site is the registrable domain")
        << QByteArray("https://login.example.co.uk") << QByteArray() << https << phrases + QStringList{QStringLiteral("key Return")}
        << QStringLiteral("filled") << QString::fromLatin1(exampleCoUkPassword);
    // The scheme and the port change only the title. The site, and so the password, stays
    // example.co.uk.
    QTest::newRow("http is named not secure")
        << QByteArray("http://login.example.co.uk:8080") << QByteArray()
        << QStringLiteral("Veltrin: fill http://login.example.co.uk:8080 (not secure)")
        << phrases + QStringList{QStringLiteral("key Return")} << QStringLiteral("filled")
        << QString::fromLatin1(exampleCoUkPassword);
    // A second Tab reaches the site field, and ctrl+a with the typing replaces it. The expected
    // password is then the one for the edited site, not the page's.
    QTest::newRow("the site stays editable")
        << QByteArray("https://login.example.co.uk") << QByteArray() << https
        << phrases + QStringList{QStringLiteral("key Tab"), QStringLiteral("key ctrl+a"), QStringLiteral("type example.com"),
                                 QStringLiteral("key Return")}
        << QStringLiteral("filled") << QString::fromLatin1(correctHorsePassword);
    QTest::newRow("Escape cancels") << QByteArray("https://login.example.co.uk") << QByteArray() << https
                                    << phrases + QStringList{QStringLiteral("key Escape")} << QStringLiteral("cancelled")
                                    << QString();
    // "correct hors" differs by one letter. Return leaves the window open, so Escape is needed to
    // end the fill, which then answers "cancelled".
    QTest::newRow("unequal phrases fill nothing")
        << QByteArray("https://login.example.co.uk") << QByteArray() << https
        << QStringList{QStringLiteral("type correct horse"), QStringLiteral("key Tab"), QStringLiteral("type correct hors"),
                       QStringLiteral("key Return"), QStringLiteral("key Escape")}
        << QStringLiteral("cancelled") << QString();
    // Return with both fields empty also leaves the window open until Escape.
    QTest::newRow("an empty phrase fills nothing")
        << QByteArray("https://login.example.co.uk") << QByteArray() << https
        << QStringList{QStringLiteral("key Return"), QStringLiteral("key Escape")} << QStringLiteral("cancelled")
        << QString();
    // The window names the frame's origin; the site, and so the password,
    // is the page's, which the frame shares.
    QTest::newRow("a frame of the same site is named")
        << QByteArray("https://login.example.co.uk") << QByteArray("https://auth.example.co.uk")
        << QStringLiteral("Veltrin: fill https://auth.example.co.uk") << phrases + QStringList{QStringLiteral("key Return")}
        << QStringLiteral("filled") << QString::fromLatin1(exampleCoUkPassword);
    // The title shows the frame's http origin with the not-secure mark. The password still follows
    // the page's site.
    QTest::newRow("an http frame in an https page is not secure")
        << QByteArray("https://login.example.co.uk") << QByteArray("http://auth.example.co.uk:8080")
        << QStringLiteral("Veltrin: fill http://auth.example.co.uk:8080 (not secure)")
        << phrases + QStringList{QStringLiteral("key Return")} << QStringLiteral("filled")
        << QString::fromLatin1(exampleCoUkPassword);
}

void TestFillHost::answers()
{
    QFETCH(QByteArray, origin);
    QFETCH(QByteArray, frame);
    QFETCH(QString, title);
    QFETCH(QStringList, keys);
    QFETCH(QString, result);
    QFETCH(QString, password);

    const QByteArray request = R"({"request":"fill","origin":")" + origin
                               + (frame.isEmpty() ? QByteArray() : R"(","frame":")" + frame) + "\"}";
    QProcess host;
    QVERIFY2(startHost(host, QStringLiteral(VELTRIN_PATH), {QString::fromLatin1(chromiumCaller)}, request).isEmpty(),
             "veltrin did not start");

    // pending is passed to every later read on this process. browserGone adds it to the rest of
    // the output and expects nothing, so it holds output read but not yet taken as an answer.
    QByteArray pending;
    const QJsonObject waiting = nextAnswer(host, pending);
    // The "waiting" answer, with focusTaken, comes before any key is sent. Typing only after it
    // makes sure the keys reach the fill window.
    QCOMPARE(waiting.value(QStringLiteral("result")).toString(), QStringLiteral("waiting"));
    QCOMPARE(waiting.value(QStringLiteral("focusTaken")).toBool(), true);
    typeIntoWindow(title, keys);

    // Reads the final answer and checks its result and its password against the row.
    checkLastAnswer(host, pending, result, password, exampleCoUkPassword);
}

void TestFillHost::browserGone_data()
{
    QTest::addColumn<QStringList>("keys");  // xdotool commands typed before the browser goes

    QTest::newRow("the window untouched") << QStringList();
    QTest::newRow("the phrases typed, not yet sent")
        << QStringList{QStringLiteral("type correct horse"), QStringLiteral("key Tab"), QStringLiteral("type correct horse")};
}

// The browser closes the connection (the extension's port gone, the browser
// quit) while the window is open: the window goes at once as if cancelled,
// nothing is filled or written, and the program ends cleanly.
void TestFillHost::browserGone()
{
    QFETCH(QStringList, keys);

    QProcess host;
    QVERIFY2(startHost(host, QStringLiteral(VELTRIN_PATH), {QString::fromLatin1(chromiumCaller)}, loginRequest)
                 .isEmpty(),
             "veltrin did not start");
    QByteArray pending;
    QCOMPARE(nextAnswer(host, pending).value(QStringLiteral("result")).toString(), QStringLiteral("waiting"));
    // With an empty keys list this still waits for the window and its focus, then types nothing.
    typeIntoWindow(QStringLiteral("Veltrin: fill https://login.example.co.uk"), keys);

    // Ending the child's standard input is how the browser going away reaches the program.
    host.closeWriteChannel();
    // At once: a window left open would wait for a person who has moved on.
    QVERIFY2(finishProblem(host, 10000).isEmpty(), "veltrin did not end when the browser went");
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 0);
    // The "waiting" answer was already taken. Any further bytes, read or not, would be a frame
    // written after the browser went.
    QCOMPARE(pending + host.readAllStandardOutput(), QByteArray());
    // A clean end writes nothing to standard error either.
    QCOMPARE(host.readAllStandardError(), QByteArray());
}

void TestFillHost::followUp_data()
{
    QTest::addColumn<QByteArray>("message");  // what the extension sends while the window is open
    QTest::addColumn<QString>("result");      // the host's next answer

    // After the raise the host answers "waiting" again, with the focus taken back.
    QTest::newRow("a second gesture raises the window, which takes the focus back")
        << QByteArray(R"({"request":"raise"})") << QStringLiteral("waiting");
    QTest::newRow("a second request ends the fill") << QByteArray(loginRequest) << QStringLiteral("cancelled");
    QTest::newRow("a malformed message ends the fill") << QByteArray(R"({"request":)") << QStringLiteral("cancelled");
}

// While the window is open, the extension may ask for it again; nothing else.
void TestFillHost::followUp()
{
    QFETCH(QByteArray, message);
    QFETCH(QString, result);

    QProcess host;
    QVERIFY2(startHost(host, QStringLiteral(VELTRIN_PATH), {QString::fromLatin1(chromiumCaller)}, loginRequest)
                 .isEmpty(),
             "veltrin did not start");
    QByteArray pending;
    QCOMPARE(nextAnswer(host, pending).value(QStringLiteral("focusTaken")).toBool(), true);
    // The focused window now is the fill window, as the focusTaken check just showed.
    const QByteArray window = xdotool({QStringLiteral("getwindowfocus")});
    // The keyboard goes elsewhere (the root window), as when the browser took it back.
    const QByteArray root = xdotool({QStringLiteral("search"), QStringLiteral("--maxdepth"), QStringLiteral("0"),
                                     QStringLiteral("")});
    // --sync waits until the focus has moved. Otherwise the check below could see the old focus.
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::fromLatin1(root)});
    // Proves the focus left the window, so that the later comparison shows the raise took it back.
    QVERIFY(xdotool({QStringLiteral("getwindowfocus")}) != window);

    // Sent with the same length framing as the request, while the window is still open.
    host.write(framed(message));
    const QJsonObject answer = nextAnswer(host, pending);
    QCOMPARE(answer.value(QStringLiteral("result")).toString(), result);
    if (result == QLatin1String("waiting")) {
        QCOMPARE(answer.value(QStringLiteral("focusTaken")).toBool(), true);
        QCOMPARE(xdotool({QStringLiteral("getwindowfocus")}), window);
        // The Escape goes to the focused window, which must be the fill window again, and ends the
        // fill.
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        checkLastAnswer(host, pending, QStringLiteral("cancelled"), QString(), exampleCoUkPassword);
    } else {
        // A follow-up other than a raise answers "cancelled" and the program ends by itself with
        // status 0.
        QVERIFY2(finishProblem(host).isEmpty(), "veltrin did not end");
        QCOMPARE(host.exitCode(), 0);
    }
}

void TestFillHost::answeredAtOnce_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("text");  // a word of the error reply, or the site of the same-site one

    const QStringList chromium{QString::fromLatin1(chromiumCaller)};
    const QByteArray request = R"({"request":"fill","origin":"https://login.example.co.uk"})";
    const QString error = QStringLiteral("error");
    // The JSON stops after a comma, so it cannot be parsed.
    QTest::newRow("malformed") << chromium << framed("{\"request\":\"fill\",") << error << QStringLiteral("JSON");
    // A fill request with a "site" member, which the host does not accept.
    QTest::newRow("unknown member") << chromium << framed(R"({"request":"fill","origin":"https://a.org","site":"b.org"})")
                                    << error << QStringLiteral("unknown member");
    QTest::newRow("oversized") << chromium << QByteArray("\x01\x00\x01\x00", 4) + QByteArray(1000, ' ') << error
                               << QStringLiteral("longer than");
    // The first 20 bytes of a valid frame. The input ends before the length the prefix announces.
    QTest::newRow("truncated") << chromium << framed(request).left(20) << error << QStringLiteral("ended before");
    // The row places bytes that are not valid UTF-8 inside the origin string. The error names
    // JSON, as for the malformed row.
    QTest::newRow("bad UTF-8") << chromium << framed(R"({"request":"fill","origin":"https://a.org)" + QByteArray("\xc0\xaf\"}"))
                               << error << QStringLiteral("JSON");
    // Empty input: end of file before any length bytes.
    QTest::newRow("nothing") << chromium << QByteArray() << error << QStringLiteral("no message");
    QTest::newRow("another Chromium extension")
        << QStringList{QStringLiteral("chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/")} << framed(request) << error
        << QStringLiteral("other than");
    QTest::newRow("another Firefox extension")
        << QStringList{QStringLiteral("/tmp/x.json"), QStringLiteral("evil@example.com")} << framed(request) << error
        << QStringLiteral("other than");
    // A frame's site is the host's to judge, before the user is asked for
    // access to the frame, and again when the fill is asked for.
    const QString otherSite = QStringLiteral("the field is in a frame of other.example, another site than example.co.uk");
    // The frame shares the page's registrable domain, and the answer names that domain.
    QTest::newRow("the site of a frame of the same site")
        << chromium << framed(R"({"request":"site","origin":"https://login.example.co.uk","frame":"https://auth.example.co.uk"})")
        << QStringLiteral("same-site") << QStringLiteral("example.co.uk");
    QTest::newRow("the site of a frame of another site")
        << chromium << framed(R"({"request":"site","origin":"https://login.example.co.uk","frame":"https://other.example"})")
        << error << otherSite;
    // The frame's host is a.other.example, yet the error names other.example. This is the same
    // text the site request gives, so both judge by registrable domain.
    QTest::newRow("a fill in a frame of another site")
        << chromium << framed(R"({"request":"fill","origin":"https://login.example.co.uk","frame":"https://a.other.example"})")
        << error << otherSite;
}

// Answered before any window opens, with one reply and a prompt clean end.
void TestFillHost::answeredAtOnce()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QString, result);
    QFETCH(QString, text);

    // Checks the single reply, its result and text, and a prompt end of the program.
    checkAnsweredAtOnce(QStringLiteral(VELTRIN_PATH), arguments, input, result, text);
}

// --register-browsers writes a manifest for each browser of the user's that
// names this very program; --unregister-browsers takes them away again.
void TestFillHost::registration()
{
    // The manifest paths are built from both variables. The test fails if either is unset rather
    // than guess a location.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString home = qEnvironmentVariable("HOME");
    QVERIFY(!config.isEmpty() && !home.isEmpty());
    const QString name = QStringLiteral("/org.veltrin.fill.json");
    // Each pair holds a manifest path and the member that lists who may call the host. The two
    // Chromium-style paths use origins, and the .mozilla one uses extension ids.
    const QList<QPair<QString, QString>> manifests{
        {config + QStringLiteral("/chromium/NativeMessagingHosts") + name, QStringLiteral("allowed_origins")},
        {config + QStringLiteral("/google-chrome/NativeMessagingHosts") + name, QStringLiteral("allowed_origins")},
        {home + QStringLiteral("/.mozilla/native-messaging-hosts") + name, QStringLiteral("allowed_extensions")}};

    QProcess add;
    add.start(QStringLiteral(VELTRIN_PATH), {QStringLiteral("--register-browsers")});
    QVERIFY(finishProblem(add).isEmpty());
    QCOMPARE(add.exitCode(), 0);
    const QByteArray said = add.readAllStandardOutput();
    for (const auto &manifest : manifests) {
        // The program's output must name each manifest path it wrote.
        QVERIFY2(said.contains(manifest.first.toUtf8()), said.constData());
        QFile file(manifest.first);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(manifest.first));
        const QJsonObject written = QJsonDocument::fromJson(file.readAll()).object();
        // The manifest must name the program by its absolute path, as QFileInfo resolves
        // VELTRIN_PATH.
        QCOMPARE(written.value(QStringLiteral("path")).toString(), QFileInfo(QStringLiteral(VELTRIN_PATH)).absoluteFilePath());
        QCOMPARE(written.value(QStringLiteral("name")).toString(), QStringLiteral("org.veltrin.fill"));
        const QJsonArray allowed = written.value(manifest.second).toArray();
        QCOMPARE(allowed.size(), 1);
        QCOMPARE(allowed.first().toString(), manifest.second == QLatin1String("allowed_origins")
                                                 ? QString::fromLatin1(chromiumCaller)
                                                 : QStringLiteral("fill@veltrin.org"));
    }

    QProcess remove;
    remove.start(QStringLiteral(VELTRIN_PATH), {QStringLiteral("--unregister-browsers")});
    QVERIFY(finishProblem(remove).isEmpty());
    QCOMPARE(remove.exitCode(), 0);
    for (const auto &manifest : manifests)
        QVERIFY2(!QFile::exists(manifest.first), qPrintable(manifest.first));
}

void TestFillHost::registrationRefused_data()
{
    QTest::addColumn<QByteArray>("folder");  // the program runs from a copy there, when given
    QTest::addColumn<QByteArray>("home");    // HOME, "-" for none
    QTest::addColumn<QString>("reason");

    // The folder name holds a byte that is not UTF-8, while HOME is left as the test has it.
    QTest::newRow("a program path that is not UTF-8") << QByteArray("v\xffltrin") << qgetenv("HOME")
                                                       << QStringLiteral("not valid UTF-8");
    // "-" removes HOME from the child's environment altogether.
    QTest::newRow("no HOME") << QByteArray() << QByteArray("-") << QStringLiteral("HOME is not an absolute path");
    // A relative HOME. The child runs in the temporary folder, so anything it made from that HOME
    // would show up in the check at the end.
    QTest::newRow("a relative HOME") << QByteArray() << QByteArray("home") << QStringLiteral("HOME is not an absolute path");
}

// Refused with the reason and status 1, and nothing written.
void TestFillHost::registrationRefused()
{
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, home);
    QFETCH(QString, reason);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    QString program = QStringLiteral(VELTRIN_PATH);
    if (!folder.isEmpty()) {
        // A copy, not a link: the program finds its own path with the links
        // resolved. Started through a link of a plain name.
        QFile original(QStringLiteral(VELTRIN_PATH));
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray bytes = original.readAll();
        // The folder name cannot pass through QString, so the copy is made with POSIX calls on the
        // raw bytes.
        const QByteArray copied = QFile::encodeName(work.path()) + '/' + folder;
        QCOMPARE(::mkdir(copied.constData(), 0755), 0);
        // O_EXCL makes the open fail if a file is already there.
        const int fd = ::open((copied + "/veltrin").constData(), O_WRONLY | O_CREAT | O_EXCL, 0755);
        QVERIFY(fd >= 0);
        // The whole program must go out in one write. A short write counts as failure.
        const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size());
        // The descriptor is closed before written is checked, so a failing QVERIFY, which returns,
        // leaves no descriptor open.
        QCOMPARE(::close(fd), 0);
        QVERIFY(written);
        // The program is started through this link of a plain name in the temporary folder.
        program = work.filePath(QStringLiteral("start"));
        QCOMPARE(::symlink((copied + "/veltrin").constData(), QFile::encodeName(program).constData()), 0);
    }
    QProcess add;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // HOME is removed first, so the "-" row leaves it absent, and the other rows replace it.
    environment.remove(QStringLiteral("HOME"));
    if (home != "-")
        environment.insert(QStringLiteral("HOME"), QString::fromLocal8Bit(home));
    add.setProcessEnvironment(environment);
    add.setWorkingDirectory(work.path());
    add.start(program, {QStringLiteral("--register-browsers")});
    QVERIFY(finishProblem(add).isEmpty());
    // The copy is removed before any check, so a failing check, which returns early, does not
    // leave it behind.
    if (!folder.isEmpty()) {
        // Not a name QTemporaryDir can spell.
        const QByteArray copied = QFile::encodeName(work.path()) + '/' + folder;
        ::unlink((copied + "/veltrin").constData());
        ::rmdir(copied.constData());
    }
    // Status 1, with the row's reason on standard error and nothing on standard output.
    QCOMPARE(add.exitCode(), 1);
    const QString said = QString::fromUtf8(add.readAllStandardError());
    QVERIFY2(said.contains(reason), qPrintable(said));
    QCOMPARE(add.readAllStandardOutput(), QByteArray());
    const QString name = QStringLiteral("/org.veltrin.fill.json");
    // Neither the Chromium nor the .mozilla manifest may have been written.
    QVERIFY(!QFileInfo::exists(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/chromium/NativeMessagingHosts") + name));
    QVERIFY(!QFileInfo::exists(qEnvironmentVariable("HOME") + QStringLiteral("/.mozilla/native-messaging-hosts") + name));
    // Apart from the "start" link when a copy was used, the working folder must stay empty. A
    // relative HOME has then created nothing in it.
    QCOMPARE(QDir(work.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             folder.isEmpty() ? QStringList() : QStringList{QStringLiteral("start")});
}

// The test process itself shows no window, since the windows belong to the child programs.
QTEST_GUILESS_MAIN(TestFillHost)
#include "tst_fillhost.moc"
