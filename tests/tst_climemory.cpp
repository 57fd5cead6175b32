// What veltrin-cli's memory holds at its very end: the test traces the
// program, stops it as it exits (after its own clean-up, before the kernel
// takes its memory away) and searches all of it for the master phrase and
// the password, in UTF-8 and UTF-16. With --copy, the same for veltrin-copy,
// the helper that holds the password on the clipboard (a private X server).

#include "memoryscan.h"
#include "programrun.h"
#include "programwait.h"
#include "terminalscreen.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <functional>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

const int waitMs = programWaitMs;  // generous: only a hang uses it all

void writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    std::size_t left = std::size_t(bytes.size());
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written <= 0)
            return;
        data += written;
        left -= std::size_t(written);
    }
}

// Writes the phrase character by character, so no whole plain copy of it
// exists here; each character's bytes are overwritten once sent.
void sendPhrase(int fd, const MaskedSecret &phrase)
{
    for (int i = 0; i < phrase.characterCount(); ++i) {
        QByteArray bytes = phrase.character(i).toUtf8();
        writeAll(fd, bytes);
        explicit_bzero(bytes.data(), std::size_t(bytes.size()));
    }
}

// The waiting veltrin-cli is blocked in read(2) and, when its input is a
// pipe (pipe >= 0), the pipe is empty: every byte sent is taken. Being in
// read(2) alone can be the read that is about to take the last bytes.
bool waitUntilReading(pid_t pid, int pipe)
{
    QElapsedTimer timer;
    timer.start();
    const QString path = QStringLiteral("/proc/%1/syscall").arg(pid);
    while (timer.elapsed() < waitMs) {
        int unread = 0;
        const bool drained = pipe < 0 || (ioctl(pipe, FIONREAD, &unread) == 0 && unread == 0);
        QFile file(path);
        if (drained && file.open(QIODevice::ReadOnly) && file.readAll().startsWith("0 "))  // read(...)
            return true;
        QThread::msleep(5);
    }
    return false;
}

// Reads what the program shows on its terminal until it shows prompt.
bool waitForPrompt(int terminal, const QByteArray &prompt)
{
    QByteArray screen;
    return readScreenUntil(terminal, prompt, screen, waitMs);
}

// Waits for the next stop or the end of the traced child.
bool waitFor(pid_t pid, int &status)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < waitMs) {
        const pid_t got = waitpid(pid, &status, WNOHANG | __WALL);
        if (got == pid)
            return true;
        if (got < 0)
            return false;
        QThread::msleep(2);
    }
    return false;
}

// Set where the test runs under settings of glibc's allocator that the
// wiping leaves alone (tests/CMakeLists.txt), to say which: copies are
// expected there.
const QByteArray notWiped = qgetenv("VELTRIN_EXPECT_NOT_WIPED");

} // namespace

class TestCliMemory : public QObject
{
    Q_OBJECT

private slots:
    void noCopyLeftAtExit_data();
    void noCopyLeftAtExit();
    void noCopyLeftByCopyHelper();
};

void TestCliMemory::noCopyLeftAtExit_data()
{
    QTest::addColumn<bool>("terminal");
    QTest::newRow("phrase from standard input") << false;
    QTest::newRow("phrase typed on the terminal") << true;
}

void TestCliMemory::noCopyLeftAtExit()
{
    QFETCH(bool, terminal);
    const MaskedSecret phrase = MaskedSecret::generated(terminal ? 505 : 404, 40);
    int input[2] = {-1, -1};  // the pipe to stdin, or the terminal's master side in input[1]
    int output[2];
    QVERIFY(terminal || pipe2(input, O_CLOEXEC) == 0);
    QVERIFY(pipe2(output, O_CLOEXEC) == 0);
    const pid_t pid = terminal ? forkpty(&input[1], nullptr, nullptr, nullptr) : fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
        if (!terminal)
            dup2(input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        setenv("LD_PRELOAD", KEEP_DUMPABLE_PATH, 1);
        if (terminal)
            execl(VELTRIN_CLI_PATH, VELTRIN_CLI_PATH, "example.com", static_cast<char *>(nullptr));
        else
            execl(VELTRIN_CLI_PATH, VELTRIN_CLI_PATH, "--stdin", "example.com", static_cast<char *>(nullptr));
        _exit(127);
    }
    if (!terminal)
        ::close(input[0]);
    ::close(output[1]);
    struct Reaper
    {
        pid_t pid;
        ~Reaper()
        {
            if (pid <= 0)
                return;
            kill(pid, SIGKILL);
            int status;
            waitFor(pid, status);
        }
    } reaper{pid};

    int status = 0;
    QVERIFY(waitFor(pid, status));  // stopped at exec
    QVERIFY(WIFSTOPPED(status));
    QCOMPARE(ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void *>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL)), 0L);
    QCOMPARE(ptrace(PTRACE_CONT, pid, nullptr, nullptr), 0L);

    MemoryScan scan;
    const int phraseIndex = scan.add(QStringLiteral("master phrase"), phrase);

    // While the program waits for more, the phrase is in its memory: the
    // scan must find it there. (On standard input it waits for the rest of
    // the line, on the terminal for the confirmation.)
    if (terminal)
        QVERIFY(waitForPrompt(input[1], "Master phrase: "));
    sendPhrase(input[1], phrase);
    if (terminal) {
        writeAll(input[1], "\n");
        QVERIFY(waitForPrompt(input[1], "Confirm phrase: "));
    }
    QVERIFY(waitUntilReading(pid, terminal ? -1 : input[1]));
    QCOMPARE(kill(pid, SIGSTOP), 0);
    QVERIFY(waitFor(pid, status));
    QVERIFY(WIFSTOPPED(status) && WSTOPSIG(status) == SIGSTOP);
    QVERIFY(scan.run(pid));
    QVERIFY2(scan.count(phraseIndex, QStringLiteral("UTF-8 whole")) >= 1, qPrintable(scan.describe(phraseIndex)));
    QCOMPARE(ptrace(PTRACE_CONT, pid, nullptr, nullptr), 0L);

    if (terminal)
        sendPhrase(input[1], phrase);
    writeAll(input[1], "\n");
    for (;;) {
        QVERIFY(waitFor(pid, status));
        QVERIFY2(WIFSTOPPED(status), "ended without an exit stop");
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8)))
            break;
        QCOMPARE(ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void *>(quintptr(WSTOPSIG(status)))), 0L);
    }

    // The password is in the pipe by now; mask it at once.
    char shown[256];
    pollfd readable = {output[0], POLLIN, 0};
    QVERIFY(poll(&readable, 1, waitMs) == 1);
    const ssize_t got = ::read(output[0], shown, sizeof shown);
    ::close(output[0]);
    QVERIFY(got > 2 && shown[got - 1] == '\n');
    const MaskedSecret password = MaskedSecret::fromText(QString::fromUtf8(shown, int(got - 1)));
    explicit_bzero(shown, sizeof shown);
    const int passwordIndex = scan.add(QStringLiteral("password"), password);

    QVERIFY(scan.run(pid));
    // Heap, stacks and data: what a small program writes to, at least.
    QVERIFY2(scan.bytesScanned() > 1 << 18, qPrintable(QString::number(scan.bytesScanned())));
    if (!notWiped.isEmpty())
        QEXPECT_FAIL("", notWiped.constData(), Continue);
    QVERIFY2(scan.count(phraseIndex) + scan.count(passwordIndex) == 0,
             qPrintable(scan.describe(phraseIndex) + QStringLiteral("; ") + scan.describe(passwordIndex)));

    QCOMPARE(ptrace(PTRACE_CONT, pid, nullptr, nullptr), 0L);
    QVERIFY(waitFor(pid, status));
    reaper.pid = 0;
    ::close(input[1]);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
}

// veltrin-cli --copy and the helper it starts, both traced: each is stopped
// as it exits, after Ctrl+C has cleared the clipboard, and searched.
void TestCliMemory::noCopyLeftByCopyHelper()
{
    const MaskedSecret phrase = MaskedSecret::generated(606, 40);
    int input[2];
    int errors[2];
    QVERIFY(pipe2(input, O_CLOEXEC) == 0);
    QVERIFY(pipe2(errors, O_CLOEXEC) == 0);
    pid_t cli = fork();
    QVERIFY(cli >= 0);
    if (cli == 0) {
        dup2(input[0], STDIN_FILENO);
        dup2(errors[1], STDERR_FILENO);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        setenv("LD_PRELOAD", KEEP_DUMPABLE_PATH, 1);  // the helper inherits it
        execl(VELTRIN_CLI_PATH, VELTRIN_CLI_PATH, "--stdin", "--copy=60", "example.com", static_cast<char *>(nullptr));
        _exit(127);
    }
    ::close(input[0]);
    ::close(errors[1]);
    fcntl(errors[0], F_SETFL, O_NONBLOCK);
    pid_t helper = 0;
    struct Reaper
    {
        pid_t &cli;
        pid_t &helper;
        ~Reaper()
        {
            int status;
            for (const pid_t pid : {helper, cli}) {
                if (pid > 0 && kill(pid, SIGKILL) == 0)
                    waitFor(pid, status);
            }
        }
    } reaper{cli, helper};

    int status = 0;
    QVERIFY(waitFor(cli, status));  // stopped at exec
    QVERIFY(WIFSTOPPED(status));
    const long options = PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL | PTRACE_O_TRACEFORK | PTRACE_O_TRACEEXEC;
    QCOMPARE(ptrace(PTRACE_SETOPTIONS, cli, nullptr, reinterpret_cast<void *>(options)), 0L);
    QCOMPARE(ptrace(PTRACE_CONT, cli, nullptr, nullptr), 0L);

    MemoryScan scan;
    const int phraseIndex = scan.add(QStringLiteral("master phrase"), phrase);
    sendPhrase(input[1], phrase);
    writeAll(input[1], "\n");
    ::close(input[1]);

    // Keeps both running until what `until` waits for; false on a timeout.
    // exited is set to the process stopped at its exit, which is left stopped.
    QByteArray said;
    pid_t exited = 0;
    const auto run = [&](const std::function<bool()> &until) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < waitMs) {
            char buffer[512];
            const ssize_t got = ::read(errors[0], buffer, sizeof buffer);
            if (got > 0)
                said.append(buffer, int(got));
            if (until())
                return true;
            const pid_t stopped = waitpid(-1, &status, WNOHANG | __WALL);
            if (stopped <= 0 || !WIFSTOPPED(status)) {
                QThread::msleep(2);
                continue;
            }
            const int event = status >> 16;
            int passOn = 0;
            if (event == PTRACE_EVENT_FORK) {
                unsigned long child = 0;
                ptrace(PTRACE_GETEVENTMSG, stopped, nullptr, &child);
                helper = pid_t(child);
            } else if (event == PTRACE_EVENT_EXIT) {
                exited = stopped;
                continue;
            } else if (event == 0 && WSTOPSIG(status) != SIGSTOP && WSTOPSIG(status) != SIGTRAP) {
                passOn = WSTOPSIG(status);  // a signal on its way to the program
            }
            ptrace(PTRACE_CONT, stopped, nullptr, reinterpret_cast<void *>(quintptr(passOn)));
        }
        return false;
    };

    QVERIFY2(run([&] { return said.contains("copied the password"); }), said.constData());
    QVERIFY(helper > 0);
    Outcome held = runProgram({QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                                         QStringLiteral("clipboard")}});
    QVERIFY2(held.exitCode == 0 && !held.out.isEmpty(), held.problem.constData());
    const MaskedSecret password = MaskedSecret::fromText(QString::fromUtf8(held.out));
    explicit_bzero(held.out.data(), std::size_t(held.out.size()));
    const int passwordIndex = scan.add(QStringLiteral("password"), password);

    // Ctrl+C for veltrin-cli alone: it passes it on to the helper, which
    // clears the clipboard and ends first.
    QCOMPARE(kill(cli, SIGINT), 0);
    for (const pid_t process : {helper, cli}) {
        QVERIFY2(run([&] { return exited != 0; }), said.constData());
        QCOMPARE(exited, process);
        QVERIFY(scan.run(process));
        QVERIFY2(scan.bytesScanned() > 1 << 18, qPrintable(QString::number(scan.bytesScanned())));
        if (!notWiped.isEmpty())
            QEXPECT_FAIL("", notWiped.constData(), Continue);
        QVERIFY2(scan.count(phraseIndex) + scan.count(passwordIndex) == 0,
                 qPrintable((process == cli ? QStringLiteral("veltrin-cli: ") : QStringLiteral("veltrin-copy: "))
                            + scan.describe(phraseIndex) + QStringLiteral("; ") + scan.describe(passwordIndex)));
        exited = 0;
        QCOMPARE(ptrace(PTRACE_CONT, process, nullptr, nullptr), 0L);
    }
    helper = 0;  // reaped while veltrin-cli was waited for
    QVERIFY(waitFor(cli, status));
    cli = 0;
    ::close(errors[0]);
    QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 130, qPrintable(QString::number(status)));
    QVERIFY2(said.contains("interrupted; cleared the clipboard."), said.constData());
}

QTEST_GUILESS_MAIN(TestCliMemory)
#include "tst_climemory.moc"
