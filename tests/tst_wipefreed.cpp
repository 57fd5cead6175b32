// The freed-memory wiping under the programs keeps the allocator's own checks
// and the process's own ways out: a fault ends the process with glibc's own
// message, as it would without the wiping; exit from a small stack, from a
// thread or from an alternate signal stack ends it normally; other
// allocators preloaded in glibc's place run both programs to their end; and
// under glibc's tunables the checks hold and both programs start, the wiping
// writing nothing under settings it does not know.

#include "knownpasswords.h"
#include "programrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <csignal>

namespace {

// veltrin-cli's output for "correct horse", "example.com".
const QByteArray correctHorseLine = QByteArray(correctHorsePassword) + '\n';

struct Run
{
    QByteArrayList arguments;  // the program first
    QByteArrayList environment;  // NAME=value, added to a clean one
    QByteArray input;
    unsigned long long stackLimit = 0;  // 0: as it is
};

// Runs a program in a session of its own (no terminal: glibc's fatal
// messages go to stderr) with only the environment given, and collects
// what it writes and how it ends.
Outcome runClean(const Run &run)
{
    ProgramRun program;
    program.program = QFile::decodeName(run.arguments.first());
    for (int i = 1; i < run.arguments.size(); ++i)
        program.arguments << QFile::decodeName(run.arguments.at(i));
    program.environment = QProcessEnvironment();
    for (const QByteArray &variable : run.environment) {
        const int equals = variable.indexOf('=');
        program.environment.insert(QFile::decodeName(variable.left(equals)), QFile::decodeName(variable.mid(equals + 1)));
    }
    program.input = run.input;
    program.ownSession = true;
    program.stackLimit = run.stackLimit;
    return runProgram(program);
}

QString describe(const Outcome &outcome)
{
    return QStringLiteral("%1exit code %2, signal %3, stderr: %4")
        .arg(outcome.problem.isEmpty() ? QString() : QString::fromLocal8Bit(outcome.problem) + QStringLiteral(", "))
        .arg(outcome.exitCode)
        .arg(outcome.signal)
        .arg(QString::fromLocal8Bit(outcome.err.right(2000)));
}

} // namespace

class TestWipeFreed : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void faultEndsWithAllocatorsMessage_data();
    void faultEndsWithAllocatorsMessage();
    void freedBlockIsWiped_data();
    void freedBlockIsWiped();
    void exitFromThreadIsNormal();
    void exitOnAlternateStackLeavesMemoryBelow();
    void smallStackLimit_data();
    void smallStackLimit();
    void otherAllocator_data();
    void otherAllocator();
    void faultUnderTunables_data();
    void faultUnderTunables();
    void freedBlockUnderTunables_data();
    void freedBlockUnderTunables();
    void programsStartUnderTunables_data();
    void programsStartUnderTunables();

private:
    QTemporaryDir home;
    QByteArrayList environment() const;
};

// A private home and runtime folder: nothing of the machine's own.
QByteArrayList TestWipeFreed::environment() const
{
    const QByteArray root = QFile::encodeName(home.path());
    return {"PATH=/usr/bin:/bin", "HOME=" + root, "XDG_RUNTIME_DIR=" + root + "/runtime",
            "XDG_CONFIG_HOME=" + root + "/config", "LIBC_FATAL_STDERR_=1", "QT_QPA_PLATFORM=offscreen"};
}

void TestWipeFreed::initTestCase()
{
    QVERIFY(home.isValid());
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("runtime")));
    QVERIFY(QFile::setPermissions(home.path() + QStringLiteral("/runtime"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void TestWipeFreed::faultEndsWithAllocatorsMessage_data()
{
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<QByteArray>("message");
    // glibc's own words for each fault, as an unwiped program prints them.
    QTest::newRow("small block freed twice") << QByteArray("double-free-cached")
                                             << QByteArray("free(): double free detected in tcache 2");
    QTest::newRow("small block freed twice with the per-thread cache full")
        << QByteArray("double-free-fast") << QByteArray("double free or corruption (fasttop)");
    QTest::newRow("large block freed twice") << QByteArray("double-free-binned")
                                             << QByteArray("double free or corruption (!prev)");
    QTest::newRow("block freed twice after merging into the heap's top")
        << QByteArray("double-free-top") << QByteArray("double free or corruption (top)");
    QTest::newRow("block freed twice in a thread's arena")
        << QByteArray("double-free-top-in-thread") << QByteArray("double free or corruption (out)");
    QTest::newRow("free of a fake 1 MiB mapped block") << QByteArray("invalid-free")
                                                       << QByteArray("munmap_chunk(): invalid pointer");
    QTest::newRow("realloc of a pointer inside a block") << QByteArray("invalid-realloc")
                                                         << QByteArray("realloc(): invalid pointer");
}

void TestWipeFreed::faultEndsWithAllocatorsMessage()
{
    QFETCH(QByteArray, scenario);
    QFETCH(QByteArray, message);
    const Outcome outcome = runClean({{WIPEFREEDPROBE_PATH, scenario}, environment(), {}, 0});
    QVERIFY2(outcome.signal == SIGABRT, qPrintable(describe(outcome)));
    QVERIFY2(outcome.err.contains(message), qPrintable(describe(outcome)));
}

void TestWipeFreed::freedBlockIsWiped_data()
{
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<QByteArray>("preload");  // an allocator in glibc's place
    QTest::newRow("main thread") << QByteArray("wiped") << QByteArray();
    QTest::newRow("another thread") << QByteArray("wiped-in-thread") << QByteArray();
    QTest::newRow("every form of delete") << QByteArray("deleted-wiped") << QByteArray();
    // These replace operator delete too, and take deleted blocks back
    // without going through free.
    QTest::newRow("main thread, tcmalloc") << QByteArray("wiped") << QByteArray(TCMALLOC_PATH);
    QTest::newRow("every form of delete, tcmalloc") << QByteArray("deleted-wiped") << QByteArray(TCMALLOC_PATH);
    QTest::newRow("main thread, jemalloc") << QByteArray("wiped") << QByteArray(JEMALLOC_PATH);
    QTest::newRow("every form of delete, jemalloc") << QByteArray("deleted-wiped") << QByteArray(JEMALLOC_PATH);
    QTest::newRow("every form of delete, glibc malloc-debug")
        << QByteArray("deleted-wiped") << QByteArray(MALLOC_DEBUG_PATH);
}

// The probe really frees through the wiping: without it, these fail.
void TestWipeFreed::freedBlockIsWiped()
{
    QFETCH(QByteArray, scenario);
    QFETCH(QByteArray, preload);
    QByteArrayList variables = environment();
    if (!preload.isEmpty()) {
        QVERIFY2(QFileInfo(QFile::decodeName(preload)).isFile(),
                 qPrintable(QStringLiteral("%1 is missing: scripts/test.sh installs it").arg(QFile::decodeName(preload))));
        variables << "LD_PRELOAD=" + preload;
    }
    const Outcome outcome = runClean({{WIPEFREEDPROBE_PATH, scenario}, variables, {}, 0});
    QVERIFY2(outcome.problem.isEmpty() && outcome.exitCode == 0, qPrintable(describe(outcome)));
}

void TestWipeFreed::exitFromThreadIsNormal()
{
    const Outcome outcome = runClean({{WIPEFREEDPROBE_PATH, "exit-from-thread"}, environment(), {}, 0});
    QVERIFY2(outcome.problem.isEmpty() && outcome.exitCode == 0, qPrintable(describe(outcome)));
}

// The alternate stack lies at the top of a file the probe maps; the 256 KiB
// below it must hold the file's pattern still when the probe has exited.
void TestWipeFreed::exitOnAlternateStackLeavesMemoryBelow()
{
    const int below = 256 * 1024;
    const int stack = 64 * 1024;
    QTemporaryFile file;
    QVERIFY(file.open());
    QVERIFY(file.write(QByteArray(below + stack, '\x5a')) == below + stack);
    file.close();
    const Outcome outcome = runClean(
        {{WIPEFREEDPROBE_PATH, "exit-on-alternate-stack", QFile::encodeName(file.fileName())}, environment(), {}, 0});
    QVERIFY2(outcome.problem.isEmpty() && outcome.exitCode == 0, qPrintable(describe(outcome)));
    QVERIFY(file.open());
    const QByteArray memory = file.read(below);
    QCOMPARE(memory.size(), below);
    QCOMPARE(memory.count('\x5a'), below);
}

void TestWipeFreed::smallStackLimit_data()
{
    QTest::addColumn<int>("kibibytes");
    QTest::newRow("ulimit -s 64") << 64;
    QTest::newRow("ulimit -s 128") << 128;
    QTest::newRow("ulimit -s 200") << 200;
    QTest::newRow("ulimit -s 256") << 256;
}

// The stack wipe at exit stays within what the stack may grow to.
void TestWipeFreed::smallStackLimit()
{
    QFETCH(int, kibibytes);
    const Outcome outcome = runClean({{VELTRIN_CLI_PATH, "--stdin", "example.com"}, environment(),
                                        "correct horse\n", static_cast<unsigned long long>(kibibytes) * 1024});
    QVERIFY2(outcome.problem.isEmpty() && outcome.exitCode == 0, qPrintable(describe(outcome)));
    QCOMPARE(outcome.out, correctHorseLine);
}

void TestWipeFreed::otherAllocator_data()
{
    QTest::addColumn<QByteArray>("library");  // preloaded, or the tool that runs the program
    QTest::addColumn<QByteArrayList>("variables");
    QTest::addColumn<bool>("window");
    const QByteArrayList none;
    const QByteArrayList check{"MALLOC_CHECK_=3"};
    QTest::newRow("jemalloc, veltrin-cli") << QByteArray(JEMALLOC_PATH) << none << false;
    QTest::newRow("jemalloc, window") << QByteArray(JEMALLOC_PATH) << none << true;
    QTest::newRow("tcmalloc, veltrin-cli") << QByteArray(TCMALLOC_PATH) << none << false;
    QTest::newRow("tcmalloc, window") << QByteArray(TCMALLOC_PATH) << none << true;
    QTest::newRow("glibc malloc-debug, veltrin-cli") << QByteArray(MALLOC_DEBUG_PATH) << check << false;
    QTest::newRow("glibc malloc-debug, window") << QByteArray(MALLOC_DEBUG_PATH) << check << true;
    QTest::newRow("valgrind, veltrin-cli") << QByteArray(VALGRIND_PATH) << none << false;
    QTest::newRow("valgrind, window") << QByteArray(VALGRIND_PATH) << none << true;
}

// Preloaded in glibc's place, an allocator gets every block back from the
// wiping: the command-line tool prints the password and exits 0, the window
// starts, shows itself and quits by itself with 0. Valgrind's allocator
// replaces glibc's from outside; any error it finds fails the run.
void TestWipeFreed::otherAllocator()
{
    QFETCH(QByteArray, library);
    QFETCH(QByteArrayList, variables);
    QFETCH(bool, window);
    QVERIFY2(QFileInfo(QFile::decodeName(library)).isFile(),
             qPrintable(QStringLiteral("%1 is missing: scripts/test.sh installs it").arg(QFile::decodeName(library))));
    const bool valgrind = library.endsWith("/valgrind");
    Run run;
    run.environment = environment() + variables;
    if (valgrind)
        run.arguments = {library, "-q", "--error-exitcode=9"};
    QByteArrayList preload;
    if (!valgrind)
        preload << library;
    if (window) {
        run.arguments += {VELTRIN_PATH, "-platform", "offscreen"};
        preload.prepend(QUIT_AT_EXEC_PATH);
    } else {
        run.arguments += {VELTRIN_CLI_PATH, "--stdin", "example.com"};
        run.input = "correct horse\n";
    }
    if (!preload.isEmpty())
        run.environment << "LD_PRELOAD=" + preload.join(' ');
    const Outcome outcome = runClean(run);
    QVERIFY2(outcome.problem.isEmpty() && outcome.exitCode == 0, qPrintable(describe(outcome)));
    if (!window)
        QCOMPARE(outcome.out, correctHorseLine);
}

void TestWipeFreed::faultUnderTunables_data()
{
    QTest::addColumn<QByteArray>("tunables");
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<QByteArray>("message");
    // glibc's own words, as the probe built without the wiping prints them
    // under the same settings.
    const QByteArray cached("free(): double free detected in tcache 2");
    // Settings the wiping does not write under.
    QTest::newRow("tcache_count=1, small block freed twice")
        << QByteArray("glibc.malloc.tcache_count=1") << QByteArray("double-free-cached") << cached;
    QTest::newRow("tcache_max=512, small block freed twice")
        << QByteArray("glibc.malloc.tcache_max=512") << QByteArray("double-free-cached") << cached;
    QTest::newRow("hugetlb=0x2, block freed twice in a thread's arena")
        << QByteArray("glibc.malloc.hugetlb=0x2") << QByteArray("double-free-top-in-thread")
        << QByteArray("double free or corruption (!prev)");
    QTest::newRow("hugetlb=02, block freed twice in a thread's arena")
        << QByteArray("glibc.malloc.hugetlb=02") << QByteArray("double-free-top-in-thread")
        << QByteArray("double free or corruption (!prev)");
    QTest::newRow("an allocator setting unknown here, small block freed twice")
        << QByteArray("glibc.malloc.not_a_setting=1") << QByteArray("double-free-cached") << cached;
    // Settings the wiping knows.
    QTest::newRow("tcache_count=0, small block freed twice")
        << QByteArray("glibc.malloc.tcache_count=0") << QByteArray("double-free-cached")
        << QByteArray("double free or corruption (fasttop)");
    QTest::newRow("hugetlb=1, block freed twice in a thread's arena")
        << QByteArray("glibc.malloc.hugetlb=1") << QByteArray("double-free-top-in-thread")
        << QByteArray("double free or corruption (out)");
    QTest::newRow("arena_max=1, block freed twice in a thread")
        << QByteArray("glibc.malloc.arena_max=1") << QByteArray("double-free-top-in-thread")
        << QByteArray("double free or corruption (top)");
    QTest::newRow("mmap_threshold=4096, small block freed twice")
        << QByteArray("glibc.malloc.mmap_threshold=4096") << QByteArray("double-free-cached") << cached;
    QTest::newRow("perturb=0xa5 and tcache_count=1, small block freed twice")
        << QByteArray("glibc.malloc.perturb=0xa5:glibc.malloc.tcache_count=1") << QByteArray("double-free-cached")
        << cached;
}

// Whatever glibc's tunables say, a fault still ends the process with
// glibc's own message.
void TestWipeFreed::faultUnderTunables()
{
    QFETCH(QByteArray, tunables);
    QFETCH(QByteArray, scenario);
    QFETCH(QByteArray, message);
    const Outcome outcome
        = runClean({{WIPEFREEDPROBE_PATH, scenario}, environment() << "GLIBC_TUNABLES=" + tunables, {}, 0});
    QVERIFY2(outcome.signal == SIGABRT, qPrintable(describe(outcome)));
    QVERIFY2(outcome.err.contains(message), qPrintable(describe(outcome)));
}

void TestWipeFreed::freedBlockUnderTunables_data()
{
    QTest::addColumn<QByteArray>("tunables");
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<bool>("wiped");
    QTest::newRow("tcache_count=1, main thread") << QByteArray("glibc.malloc.tcache_count=1") << QByteArray("wiped") << true;
    QTest::newRow("tcache_max=512, main thread") << QByteArray("glibc.malloc.tcache_max=512") << QByteArray("wiped") << true;
    QTest::newRow("tcache_count=0, another thread")
        << QByteArray("glibc.malloc.tcache_count=0") << QByteArray("wiped-in-thread") << true;
    QTest::newRow("hugetlb=1, another thread") << QByteArray("glibc.malloc.hugetlb=1") << QByteArray("wiped-in-thread") << true;
    QTest::newRow("arena_max=1 and mmap_threshold=4096, another thread")
        << QByteArray("glibc.malloc.arena_max=1:glibc.malloc.mmap_threshold=4096") << QByteArray("wiped-in-thread") << true;
    QTest::newRow("hugetlb=0x1, another thread") << QByteArray("glibc.malloc.hugetlb=0x1") << QByteArray("wiped-in-thread") << true;
    QTest::newRow("tcache_count=010, main thread") << QByteArray("glibc.malloc.tcache_count=010") << QByteArray("wiped") << true;
    QTest::newRow("a setting of another part of glibc, main thread")
        << QByteArray("glibc.pthread.rseq=0") << QByteArray("wiped") << true;
    // Heaps of another size, which glibc does not tell: nothing is written.
    QTest::newRow("hugetlb=0x2, another thread")
        << QByteArray("glibc.malloc.hugetlb=0x2") << QByteArray("wiped-in-thread") << false;
    QTest::newRow("hugetlb=02, another thread") << QByteArray("glibc.malloc.hugetlb=02") << QByteArray("wiped-in-thread") << false;
    QTest::newRow("an allocator setting unknown here, main thread")
        << QByteArray("glibc.malloc.not_a_setting=1") << QByteArray("wiped") << false;
    QTest::newRow("tcache_count given twice, main thread")
        << QByteArray("glibc.malloc.tcache_count=1:glibc.malloc.tcache_count=0") << QByteArray("wiped") << false;
    QTest::newRow("a value that is not a plain number, main thread")
        << QByteArray("glibc.malloc.tcache_count=1k") << QByteArray("wiped") << false;
    QTest::newRow("an octal value with a digit 8, main thread")
        << QByteArray("glibc.malloc.tcache_count=08") << QByteArray("wiped") << false;
    QTest::newRow("memory tagging, main thread") << QByteArray("glibc.mem.tagging=1") << QByteArray("wiped") << false;
}

// Under settings the wiping knows, a freed block is wiped; under any other,
// the block reaches glibc as it was, and says so: nothing is wiped there.
void TestWipeFreed::freedBlockUnderTunables()
{
    QFETCH(QByteArray, tunables);
    QFETCH(QByteArray, scenario);
    QFETCH(bool, wiped);
    const Outcome outcome
        = runClean({{WIPEFREEDPROBE_PATH, scenario}, environment() << "GLIBC_TUNABLES=" + tunables, {}, 0});
    QVERIFY2(outcome.problem.isEmpty() && outcome.exitCode == (wiped ? 0 : 1), qPrintable(describe(outcome)));
}

void TestWipeFreed::programsStartUnderTunables_data()
{
    QTest::addColumn<QByteArray>("tunables");
    QTest::addColumn<bool>("window");
    const char *const settings[] = {"hugetlb=0x2", "hugetlb=02", "hugetlb=2", "tcache_count=1", "tcache_max=512",
                                    "arena_max=1", "mmap_threshold=4096"};
    for (const char *setting : settings) {
        const QByteArray tunables = QByteArray("glibc.malloc.") + setting;
        QTest::addRow("%s, veltrin-cli --copy", setting) << tunables << false;
        QTest::addRow("%s, window", setting) << tunables << true;
    }
}

// Both programs start on the real X server (where the toolkit's threads
// allocate from arenas of their own), do their work and end with 0:
// veltrin-cli --copy holds the clipboard for a second and clears it, the
// window shows itself and quits by itself.
void TestWipeFreed::programsStartUnderTunables()
{
    QFETCH(QByteArray, tunables);
    QFETCH(bool, window);
    const QByteArray display = qgetenv("DISPLAY");
    QVERIFY2(!display.isEmpty(), "no X server: the test runs under tests/own-environment.sh --x11");
    Run run;
    run.environment = environment() << "GLIBC_TUNABLES=" + tunables << "DISPLAY=" + display;
    run.environment.removeAll("QT_QPA_PLATFORM=offscreen");
    run.environment << "QT_QPA_PLATFORM=xcb";
    if (window) {
        run.arguments = {VELTRIN_PATH};
        run.environment << QByteArray("LD_PRELOAD=") + QUIT_AT_EXEC_PATH;
    } else {
        run.arguments = {VELTRIN_CLI_PATH, "--stdin", "--copy=1", "example.com"};
        run.input = "correct horse\n";
    }
    const Outcome outcome = runClean(run);
    QVERIFY2(outcome.problem.isEmpty() && outcome.exitCode == 0, qPrintable(describe(outcome)));
    if (!window)
        QVERIFY2(outcome.err.contains("cleared the clipboard"), qPrintable(describe(outcome)));
}

QTEST_GUILESS_MAIN(TestWipeFreed)
#include "tst_wipefreed.moc"
