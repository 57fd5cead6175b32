// What veltrin-cli's memory holds at its very end: the test traces the
// program, stops it as it exits (after its own clean-up, before the kernel
// takes its memory away) and searches all of it for the master phrase and
// the password, in UTF-8 and UTF-16.

#include "memoryscan.h"
#include "programwait.h"
#include "terminalscreen.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QThread>

#include <cerrno>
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

QTEST_GUILESS_MAIN(TestCliMemory)
#include "tst_climemory.moc"
