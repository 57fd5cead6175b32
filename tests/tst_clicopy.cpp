// veltrin-cli --copy against a real X server: what other programs find on
// the clipboard while it runs, and what is left when it ends. The clipboard
// is read with xclip and python3-xlib, other X clients, not with the toolkit.

#include "knownpasswords.h"
#include "programrun.h"
#include "programwait.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QVector>

#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QByteArray phraseLine("correct horse\n");
const QByteArray copiedNotice("copied the password to the clipboard");

// How a run ends, besides a signal number.
const int takenOver = 0;
const int timeIsUp = -1;

// Another X client reading the clipboard.
Outcome readClipboard(const QString &target)
{
    return runProgram({QStringLiteral("xclip"),
                       {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"), target}});
}

// The X window that owns the clipboard selection, 0 when nobody does.
qlonglong clipboardOwner()
{
    const Outcome run = runProgram({QStringLiteral("/usr/bin/python3"),  // the one python3-xlib serves
                                    {QStringLiteral("-c"), QStringLiteral("from Xlib import display\n"
                                                                          "d = display.Display()\n"
                                                                          "owner = d.get_selection_owner(d.intern_atom('CLIPBOARD'))\n"
                                                                          "print(getattr(owner, 'id', owner))\n")}});
    bool ok = false;
    const qlonglong owner = run.out.trimmed().toLongLong(&ok);
    return run.exitCode == 0 && ok ? owner : -1;
}

// The changes of the clipboard's owner while it runs, as another X client
// sees them (tests/clipboard_events.py): "owner WINDOW", "owner 0" for a
// clipboard cleared by its owner, "client-closed" for an owner that went away
// still holding it.
class ClipboardEvents
{
public:
    ClipboardEvents()
    {
        watcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        watcher.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VELTRIN_TESTS_DIR "/clipboard_events.py")});
        while (!watcher.canReadLine() && watcher.waitForReadyRead(programWaitMs)) {
        }
        ready = watcher.readLine() == "ready\n";
    }

    ~ClipboardEvents()
    {
        if (watcher.state() != QProcess::NotRunning) {
            watcher.kill();
            watcher.waitForFinished(programWaitMs);
        }
    }

    // Stops listening; the events seen, one per entry.
    QByteArrayList finish()
    {
        watcher.closeWriteChannel();
        const QByteArray problem = finishProblem(watcher);
        if (!problem.isEmpty())
            return {"watcher: " + problem};
        return watcher.readAllStandardOutput().trimmed().split('\n');
    }

    bool ready = false;

private:
    QProcess watcher;
};

// What a CopyRun changes in the environment it inherits.
struct CopyEnvironment
{
    QString display;             // empty: the test's own
    bool runtimeDir = true;      // false: XDG_RUNTIME_DIR unset, as in a root or su shell
    bool phraseAtStart = true;   // false: the phrase waits for sendPhrase()
};

// veltrin-cli --copy with the phrase on stdin and stdout and stderr on pipes.
class CopyRun
{
public:
    explicit CopyRun(const QStringList &arguments, const CopyEnvironment &changes = CopyEnvironment())
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (changes.runtimeDir)
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
        else
            environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        if (!changes.display.isEmpty())
            environment.insert(QStringLiteral("DISPLAY"), changes.display);
        process.setProcessEnvironment(environment);
        process.setReadChannel(QProcess::StandardError);
        process.start(QStringLiteral(VELTRIN_CLI_PATH), arguments);
        problem = startProblem(process);
        if (problem.isEmpty() && changes.phraseAtStart)
            sendPhrase();
    }

    void sendPhrase()
    {
        process.write(phraseLine);
        process.closeWriteChannel();
    }

    ~CopyRun()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(programWaitMs);
        }
    }

    // Waits until the program says it has copied the password; when it does
    // not, problem says why.
    bool waitUntilCopied()
    {
        if (problem.isEmpty())
            problem = waitForStandardError(process, copiedNotice, err);
        return problem.isEmpty();
    }

    void sendSignal(int signalNumber) { ::kill(pid_t(process.processId()), signalNumber); }

    // The exit status, -1 when the program did not end on its own (problem
    // says why).
    int finish()
    {
        problem = finishProblem(process);
        err += process.readAllStandardError();
        out = process.readAllStandardOutput();
        return problem.isEmpty() ? process.exitCode() : -1;
    }

    // For a failed check: why a wait gave up, and what the program said.
    QByteArray report() const { return problem + '\n' + err; }

    QByteArray out;
    QByteArray err;
    QByteArray problem;

private:
    QTemporaryDir runtimeDir;
    QProcess process;
};

// An X server of the test's own, which it can end while veltrin-cli uses it.
// Its audit log tells when a client has come and gone. -noreset: a server
// that resets when its last client leaves (veltrin-cli's display check)
// refuses the next one for a moment.
class OwnXServer
{
public:
    OwnXServer()
    {
        server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                              QStringLiteral("tcp"), QStringLiteral("-noreset"), QStringLiteral("-audit"), QStringLiteral("4")});
        if (!server.waitForStarted(programWaitMs))
            return;
        while (!server.canReadLine() && server.waitForReadyRead(programWaitMs)) {
        }
        const QByteArray number = server.readLine().trimmed();
        if (!number.isEmpty())
            display = QStringLiteral(":") + QString::fromLatin1(number);
    }

    ~OwnXServer() { end(); }

    // Waits until the server's log says that a client has disconnected.
    bool waitForDisconnection()
    {
        server.setReadChannel(QProcess::StandardError);
        while (!log.contains(" disconnected")) {
            if (!server.waitForReadyRead(programWaitMs))
                return false;
            log += server.readAllStandardError();
        }
        return true;
    }

    void end()
    {
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(programWaitMs);
        }
    }

    QString display;  // empty when the server did not start

private:
    QProcess server;
    QByteArray log;
};

} // namespace

class TestCliCopy : public QObject
{
    Q_OBJECT

private slots:
    void servesPasswordAndHints_data();
    void servesPasswordAndHints();
    void ends_data();
    void ends();
    void noDisplay_data();
    void noDisplay();
    void displayGoesAway_data();
    void displayGoesAway();
    void noToolkitChatter();
    void timeLeftShownOnTerminal();
    void helperEndsWithCaller();
};

void TestCliCopy::servesPasswordAndHints_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("value");

    QTest::newRow("UTF-8 text") << QStringLiteral("UTF8_STRING") << QByteArray(correctHorsePassword);
    QTest::newRow("MIME plain text") << QStringLiteral("text/plain") << QByteArray(correctHorsePassword);
    QTest::newRow("do-not-record hint") << QStringLiteral("x-kde-passwordManagerHint") << QByteArray("secret");
}

void TestCliCopy::servesPasswordAndHints()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, value);

    CopyRun run({QStringLiteral("--copy"), QStringLiteral("example.com")});
    QVERIFY2(run.waitUntilCopied(), run.report().constData());
    QVERIFY2(run.err.contains("it will be cleared in 45 seconds"), run.err.constData());  // the default
    const Outcome targets = readClipboard(QStringLiteral("TARGETS"));
    QVERIFY2(targets.problem.isEmpty(), targets.problem.constData());
    QCOMPARE(targets.exitCode, 0);
    QVERIFY2(targets.out.split('\n').contains(target.toUtf8()), targets.out.constData());
    const Outcome read = readClipboard(target);
    QVERIFY2(read.problem.isEmpty(), read.problem.constData());
    QCOMPARE(read.exitCode, 0);
    QCOMPARE(read.out, value);

    run.sendSignal(SIGINT);
    const int exitCode = run.finish();
    QVERIFY2(run.problem.isEmpty(), run.report().constData());
    QCOMPARE(exitCode, 130);
    QCOMPARE(run.out, QByteArray());
    QVERIFY2(!run.err.contains(correctHorsePassword), run.err.constData());
}

void TestCliCopy::ends_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("ending");  // a signal number; takenOver: another program copies; timeIsUp: just wait
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("clipboardAfter");  // empty: cleared by veltrin-cli
    QTest::addColumn<QByteArray>("errContains");

    QTest::newRow("time is up") << 2 << timeIsUp << 0 << QByteArray() << QByteArray("cleared the clipboard.");
    QTest::newRow("another owner") << 60 << takenOver << 0 << QByteArray("someone else's text")
                                   << QByteArray("another program took the clipboard");
    QTest::newRow("Ctrl+C") << 60 << int(SIGINT) << 130 << QByteArray() << QByteArray("interrupted; cleared the clipboard.");
    QTest::newRow("termination") << 60 << int(SIGTERM) << 143 << QByteArray() << QByteArray("interrupted; cleared the clipboard.");
    QTest::newRow("hang-up") << 60 << int(SIGHUP) << 129 << QByteArray() << QByteArray("interrupted; cleared the clipboard.");
}

void TestCliCopy::ends()
{
    QFETCH(int, seconds);
    QFETCH(int, ending);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, clipboardAfter);
    QFETCH(QByteArray, errContains);

    ClipboardEvents events;
    QVERIFY(events.ready);
    QElapsedTimer timer;
    timer.start();
    CopyRun run({QStringLiteral("--copy=%1").arg(seconds), QStringLiteral("example.com")});
    QVERIFY2(run.waitUntilCopied(), run.report().constData());
    const qlonglong owner = clipboardOwner();
    QVERIFY(owner > 0);
    if (ending == takenOver) {
        const Outcome taking = runProgram({QStringLiteral("xclip"),
                                           {QStringLiteral("-i"), QStringLiteral("-selection"), QStringLiteral("clipboard")},
                                           clipboardAfter});
        QVERIFY2(taking.problem.isEmpty(), taking.problem.constData());
        QCOMPARE(taking.exitCode, 0);
    } else if (ending != timeIsUp) {
        run.sendSignal(ending);
    }
    const int ended = run.finish();
    QVERIFY2(run.problem.isEmpty(), run.report().constData());
    QCOMPARE(ended, exitCode);
    const qint64 elapsed = timer.elapsed();
    if (ending == timeIsUp)
        QVERIFY2(elapsed >= seconds * 1000, QByteArray::number(elapsed).constData());
    else
        QVERIFY2(elapsed < seconds * 1000 / 2, QByteArray::number(elapsed).constData());
    QCOMPARE(run.out, QByteArray());
    QVERIFY2(run.err.contains("it will be cleared in " + QByteArray::number(seconds) + " seconds"), run.err.constData());
    QVERIFY2(run.err.contains(errContains), run.err.constData());
    QVERIFY2(!run.err.contains("clearing the clipboard in"), run.err.constData());  // stderr is no terminal

    const QByteArrayList seen = events.finish();
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen.first(), "owner " + QByteArray::number(owner));
    if (clipboardAfter.isEmpty()) {
        // Cleared by the program itself, not merely dropped when it ended.
        QCOMPARE(seen.last(), QByteArray("owner 0"));
    } else {
        // The new owner's text stays: nothing cleared it when veltrin-cli ended.
        QVERIFY2(seen.last() != "owner 0" && seen.last() != seen.first(), seen.last().constData());
        const Outcome read = readClipboard(QStringLiteral("UTF8_STRING"));
        QCOMPARE(read.out, clipboardAfter);
    }
}

void TestCliCopy::noDisplay_data()
{
    QTest::addColumn<QString>("display");  // empty: DISPLAY unset
    QTest::addColumn<QByteArray>("errContains");

    QTest::newRow("DISPLAY not set") << QString() << QByteArray("there is no X display (DISPLAY is not set)");
    QTest::newRow("display not answering") << QStringLiteral(":65000")
                                           << QByteArray("cannot connect to the X display \":65000\"");
}

void TestCliCopy::noDisplay()
{
    QFETCH(QString, display);
    QFETCH(QByteArray, errContains);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    if (!display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), display);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VELTRIN_CLI_PATH), {QStringLiteral("--copy"), QStringLiteral("example.com")});
    const QByteArray started = startProblem(process);
    QVERIFY2(started.isEmpty(), started.constData());
    // stdin stays open and empty: a program that went on to read the phrase
    // would wait here for ever instead of ending.
    const QByteArray finished = finishProblem(process);
    QVERIFY2(finished.isEmpty(), finished.constData());
    QCOMPARE(process.exitCode(), 2);
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(err.contains(errContains), err.constData());
}

void TestCliCopy::displayGoesAway_data()
{
    QTest::addColumn<bool>("whileHeld");  // false: while the phrase is awaited
    QTest::addColumn<QByteArray>("lastLine");

    QTest::newRow("while the phrase is awaited") << false << QByteArray("veltrin-cli: cannot copy to the clipboard: cannot connect to the X display");
    QTest::newRow("while the clipboard is held") << true
                                                 << QByteArray("veltrin-cli: lost the connection to the X display; "
                                                               "the clipboard no longer holds the password\n");
}

// The X server ending under veltrin-cli is one line of its own and status 2,
// not the toolkit's abort (134) nor its exit with 1, a rejected phrase's status.
void TestCliCopy::displayGoesAway()
{
    QFETCH(bool, whileHeld);
    QFETCH(QByteArray, lastLine);

    OwnXServer server;
    QVERIFY(!server.display.isEmpty());
    CopyEnvironment changes;
    changes.display = server.display;
    changes.phraseAtStart = whileHeld;
    CopyRun run({QStringLiteral("--copy"), QStringLiteral("example.com")}, changes);
    if (whileHeld) {
        QVERIFY2(run.waitUntilCopied(), run.report().constData());
    } else {
        // The display was checked (a client came and went) before the phrase is read.
        QVERIFY(server.waitForDisconnection());
    }
    server.end();
    if (!whileHeld)
        run.sendPhrase();
    const int exitCode = run.finish();
    QVERIFY2(run.problem.isEmpty(), run.report().constData());
    QCOMPARE(exitCode, 2);
    QCOMPARE(run.out, QByteArray());
    QByteArrayList lines = run.err.split('\n');
    lines.removeLast();  // after the final line feed
    QVERIFY2(!lines.isEmpty() && lines.last().startsWith(lastLine.trimmed()), run.err.constData());
    QCOMPARE(lines.size(), whileHeld ? 2 : 1);  // the copy's notice, then why it ended
}

// A root, su or ssh shell has no XDG_RUNTIME_DIR; the toolkit's remark on that
// is none of the user's business.
void TestCliCopy::noToolkitChatter()
{
    CopyEnvironment changes;
    changes.runtimeDir = false;
    CopyRun run({QStringLiteral("--copy"), QStringLiteral("example.com")}, changes);
    QVERIFY2(run.waitUntilCopied(), run.report().constData());
    run.sendSignal(SIGINT);
    QCOMPARE(run.finish(), 130);
    QVERIFY2(run.problem.isEmpty(), run.report().constData());
    for (const QByteArray &line : run.err.trimmed().split('\n'))
        QVERIFY2(line.startsWith("veltrin-cli: "), run.err.constData());
}

void TestCliCopy::timeLeftShownOnTerminal()
{
    // stderr on a pseudo-terminal; the phrase still comes through a pipe.
    int phrasePipe[2];
    QVERIFY(pipe(phrasePipe) == 0);
    QCOMPARE(::write(phrasePipe[1], phraseLine.constData(), size_t(phraseLine.size())), ssize_t(phraseLine.size()));
    ::close(phrasePipe[1]);
    // Everything the child needs is made before the fork.
    QTemporaryDir runtimeDir;
    QProcessEnvironment childEnvironment = QProcessEnvironment::systemEnvironment();
    childEnvironment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
    QByteArrayList environment;
    for (const QString &variable : childEnvironment.toStringList())
        environment << variable.toLocal8Bit();
    QVector<char *> envp;
    for (QByteArray &variable : environment)
        envp << variable.data();
    envp << nullptr;
    char *const argv[] = {const_cast<char *>(VELTRIN_CLI_PATH), const_cast<char *>("--stdin"), const_cast<char *>("--copy=3"),
                          const_cast<char *>("example.com"), nullptr};
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
        dup2(phrasePipe[0], STDIN_FILENO);
        execve(VELTRIN_CLI_PATH, argv, envp.data());
        _exit(127);
    }
    ::close(phrasePipe[0]);
    QVERIFY(pid > 0);

    QByteArray screen;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        pollfd fd = {terminal, POLLIN, 0};
        if (timer.elapsed() > programWaitMs || poll(&fd, 1, 100) < 0)
            break;
        char buffer[256];
        const ssize_t got = (fd.revents & POLLIN) ? ::read(terminal, buffer, sizeof buffer) : 0;
        if (got > 0)
            screen.append(buffer, int(got));
        else if (fd.revents & (POLLHUP | POLLERR))
            break;
    }
    ::close(terminal);
    int status = 0;
    const QByteArray problem = childFinishProblem(pid, status);
    QVERIFY2(problem.isEmpty(), problem.constData());
    QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, describeStatus(status).constData());
    for (const char *shown : {"clearing the clipboard in 3 s", "clearing the clipboard in 2 s", "clearing the clipboard in 1 s",
                              "cleared the clipboard."})
        QVERIFY2(screen.contains(shown), screen.constData());
    QVERIFY2(!screen.contains(correctHorsePassword), screen.constData());
}

// veltrin-cli --copy killed outright: the helper that holds the password
// notices, clears the clipboard itself and ends, rather than serving it on.
void TestCliCopy::helperEndsWithCaller()
{
    ClipboardEvents events;
    QVERIFY(events.ready);
    CopyRun run({QStringLiteral("--copy=%1").arg(programWaitMs / 1000 * 10), QStringLiteral("example.com")});
    QVERIFY2(run.waitUntilCopied(), run.report().constData());
    const qlonglong owner = clipboardOwner();
    QVERIFY(owner > 0);
    run.sendSignal(SIGKILL);
    run.finish();
    QTRY_COMPARE_WITH_TIMEOUT(clipboardOwner(), 0LL, programWaitMs);
    // Cleared by the helper, not merely dropped as it went away.
    const QByteArrayList seen = events.finish();
    QCOMPARE(seen, QByteArrayList({"owner " + QByteArray::number(owner), "owner 0"}));
}

QTEST_GUILESS_MAIN(TestCliCopy)
#include "tst_clicopy.moc"
