// Another process of the same user tries what a debugger or a memory reader
// would: attach to the running program, and read its memory. Both programs
// must refuse, and must not be able to write a core file.
//
// Run as root, the attacker and its target both run as nobody: root may read
// any process, which proves nothing. The attacker starts the target itself,
// so a kernel that allows tracing only of one's own children still lets an
// unprotected program be read: the control row shows that the attack works.

#include "programwait.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QVector>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const int waitMs = programWaitMs;  // generous: only a hang uses it all
const uid_t nobody = 65534;

struct Attack
{
    bool attached = false;
    bool memoryRead = false;
};

// The start of /proc/PID/NAME as a terminated string, plain system calls
// only: the attacker runs in a forked child.
bool readProcFile(pid_t pid, const char *name, char *text, std::size_t size)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/%s", int(pid), name);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ssize_t got = read(fd, text, size - 1);
    close(fd);
    if (got <= 0)
        return false;
    text[got] = '\0';
    return true;
}

// CPU time and state from /proc/PID/stat; false once the process is gone.
bool readStat(pid_t pid, char &state, unsigned long long &cpuTime)
{
    char text[1024];
    if (!readProcFile(pid, "stat", text, sizeof text))
        return false;
    // "pid (comm) state ppid ..." - comm may hold spaces, so start after ')'.
    const char *rest = std::strrchr(text, ')');
    if (!rest)
        return false;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    if (std::sscanf(rest + 2, "%c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &state, &utime, &stime) != 3)
        return false;
    cpuTime = utime + stime;
    return true;
}

// Start-up is over once the program sleeps and uses no CPU for a while: it
// then waits for input or in its event loop, long after main's first step.
bool waitUntilSettled(pid_t pid)
{
    unsigned long long lastCpu = ~0ull;
    int quietSamples = 0;
    for (int elapsed = 0; elapsed < waitMs; elapsed += 20) {
        char state = 0;
        unsigned long long cpu = 0;
        if (!readStat(pid, state, cpu))
            return false;
        quietSamples = state == 'S' && cpu == lastCpu ? quietSamples + 1 : 0;
        if (quietSamples >= 15)
            return true;
        lastCpu = cpu;
        usleep(20000);
    }
    return false;
}

bool tryAttach(pid_t pid)
{
    if (ptrace(PTRACE_ATTACH, pid, nullptr, nullptr) != 0)
        return false;
    int status;
    waitpid(pid, &status, __WALL);
    ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
    return true;
}

bool tryReadMemory(pid_t pid)
{
    char line[256];
    if (!readProcFile(pid, "maps", line, sizeof line))
        return false;
    const unsigned long long address = std::strtoull(line, nullptr, 16);
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/mem", int(pid));
    const int mem = open(path, O_RDONLY | O_CLOEXEC);
    if (mem < 0)
        return false;
    char bytes[16];
    const bool read = pread(mem, bytes, sizeof bytes, off_t(address)) == ssize_t(sizeof bytes);
    close(mem);
    return read;
}

// The attacker, in a child process of the test: starts the target, attacks
// it, reports "<target pid> <attached> <read>" on report, then waits for the
// test to close release before it ends the target.
[[noreturn]] void attacker(const QByteArrayList &command, int input, int report, int release)
{
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0))
        _exit(3);
    const pid_t target = fork();
    if (target < 0)
        _exit(4);
    if (target == 0) {
        dup2(input, STDIN_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        QVector<char *> argv;
        for (const QByteArray &argument : command)
            argv << const_cast<char *>(argument.constData());
        argv << nullptr;
        execv(argv.first(), argv.data());
        _exit(127);
    }
    char text[64];
    if (waitUntilSettled(target)) {
        const bool attached = tryAttach(target);
        const bool memoryRead = tryReadMemory(target);
        const int length = std::snprintf(text, sizeof text, "%d %d %d\n", int(target), attached, memoryRead);
        (void)!write(report, text, size_t(length));
    }
    close(report);
    (void)!read(release, text, 1);
    kill(target, SIGKILL);
    waitpid(target, nullptr, 0);
    _exit(0);
}

// "Max core file size   0   0   bytes" from /proc/PID/limits.
QByteArray coreLimit(pid_t pid)
{
    QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!limits.open(QIODevice::ReadOnly))
        return QByteArray();
    for (const QByteArray &line : limits.readAll().split('\n')) {
        if (line.startsWith("Max core file size"))
            return line.mid(int(std::strlen("Max core file size"))).simplified();
    }
    return QByteArray();
}

} // namespace

class TestHardening : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void sameUserIsKeptOut_data();
    void sameUserIsKeptOut();

private:
    QString installed(const QString &program);

    QTemporaryDir programs;
};

void TestHardening::initTestCase()
{
    QVERIFY(programs.isValid());
    // nobody may not reach the build tree (a clone in root's home, say).
    QVERIFY(QFile::setPermissions(programs.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                      | QFileDevice::ReadOther | QFileDevice::ExeOther
                                                      | QFileDevice::ReadGroup | QFileDevice::ExeGroup));
}

void TestHardening::cleanupTestCase()
{
    programs.remove();
}

QString TestHardening::installed(const QString &program)
{
    const QString copy = programs.filePath(QFileInfo(program).fileName());
    if (!QFile::exists(copy))
        QFile::copy(program, copy);
    return copy;
}

void TestHardening::sameUserIsKeptOut_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("hardened");

    QTest::newRow("window") << QStringLiteral(VELTRIN_PATH) << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen")}
                            << true;
    QTest::newRow("command-line tool waiting for the phrase")
        << QStringLiteral(VELTRIN_CLI_PATH) << QStringList{QStringLiteral("--stdin"), QStringLiteral("example.com")} << true;
    QTest::newRow("--copy's helper waiting for the password")
        << QStringLiteral(VELTRIN_COPY_PATH) << QStringList{QStringLiteral("60")} << true;
    QTest::newRow("control: a program that does not protect itself") << QStringLiteral("/bin/cat") << QStringList() << false;
}

void TestHardening::sameUserIsKeptOut()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(bool, hardened);

    QByteArrayList command{QFile::encodeName(hardened ? installed(program) : program)};
    for (const QString &argument : arguments)
        command << argument.toUtf8();
    int input[2];
    int report[2];
    int release[2];
    QVERIFY(pipe2(input, O_CLOEXEC) == 0 && pipe2(report, O_CLOEXEC) == 0 && pipe2(release, O_CLOEXEC) == 0);
    const pid_t attackerPid = fork();
    QVERIFY(attackerPid >= 0);
    if (attackerPid == 0) {
        close(report[0]);
        close(release[1]);
        attacker(command, input[0], report[1], release[0]);
    }
    close(input[0]);
    close(report[1]);
    close(release[0]);

    QByteArray answer;
    pollfd readable = {report[0], POLLIN, 0};
    char text[64];
    ssize_t got;
    while (poll(&readable, 1, waitMs + 2000) == 1 && (got = read(report[0], text, sizeof text)) > 0)
        answer.append(text, int(got));
    close(report[0]);
    const QList<QByteArray> fields = answer.simplified().split(' ');
    const pid_t target = fields.size() == 3 ? pid_t(fields.at(0).toInt()) : 0;
    const QByteArray limit = target ? coreLimit(target) : QByteArray();
    close(release[1]);
    close(input[1]);
    int status = 0;
    QCOMPARE(waitpid(attackerPid, &status, 0), attackerPid);
    QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the attacker could not start the program as nobody");
    QVERIFY2(target > 0, "the program did not settle");

    QCOMPARE(fields.at(1) == "1", !hardened);
    QCOMPARE(fields.at(2) == "1", !hardened);
    if (hardened)
        QCOMPARE(limit, QByteArray("0 0 bytes"));
}

QTEST_GUILESS_MAIN(TestHardening)
#include "tst_hardening.moc"
