#include "programwait.h"

#include <QProcess>
#include <QtTest>

#ifdef Q_OS_UNIX
#include "terminalscreen.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

// Expected passwords were computed once, independently of this code, with a
// Python model (hashlib.md5 and a hand-written walk over the published table).
static const char correctHorsePassword[] = "whyrulley-fai-96\n";  // "correct horse", "example.com"

namespace {

struct Outcome
{
    QByteArray problem;  // why the run did not end on its own: see programwait.h
    int exitCode = -1;
    int signal = 0;
    QByteArray out;
    QByteArray err;
};

#ifdef Q_OS_UNIX
// veltrin-cli run with a pseudo-terminal as its controlling terminal and
// stdin; stdout and stderr go to pipes of their own.
class TerminalRun
{
public:
    explicit TerminalRun(const QByteArrayList &arguments)
    {
        if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
            return;
        pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0) {
            dup2(outPipe[1], STDOUT_FILENO);
            dup2(errPipe[1], STDERR_FILENO);
            QVector<char *> argv;
            argv << const_cast<char *>(VELTRIN_CLI_PATH);
            for (const QByteArray &argument : arguments)
                argv << const_cast<char *>(argument.constData());
            argv << nullptr;
            execv(VELTRIN_CLI_PATH, argv.data());
            _exit(127);
        }
        ::close(outPipe[1]);
        ::close(errPipe[1]);
    }

    ~TerminalRun()
    {
        if (pid > 0 && !finished) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0)
            ::close(master);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
    }

    bool started() const { return pid > 0; }

    // Reads what the program shows on the terminal until it shows text.
    bool waitForScreen(const QByteArray &text) { return readScreenUntil(master, text, screen, programWaitMs); }

    void type(const QByteArray &keys) { QCOMPARE(::write(master, keys.constData(), size_t(keys.size())), ssize_t(keys.size())); }

    bool echoIsOn() const
    {
        termios settings;
        return tcgetattr(master, &settings) == 0 && (settings.c_lflag & ECHO);
    }

    Outcome finish()
    {
        Outcome outcome;
        int status = 0;
        outcome.problem = childFinishProblem(pid, status);
        finished = true;
        if (!outcome.problem.isEmpty())
            return outcome;
        if (WIFEXITED(status))
            outcome.exitCode = WEXITSTATUS(status);
        if (WIFSIGNALED(status))
            outcome.signal = WTERMSIG(status);
        outcome.out = drain(outPipe[0]);
        outcome.err = drain(errPipe[0]);
        // Whatever the terminal still has to show.
        pollfd fd = {master, POLLIN, 0};
        char buffer[256];
        ssize_t got;
        while (poll(&fd, 1, 0) > 0 && (got = ::read(master, buffer, sizeof buffer)) > 0)
            screen.append(buffer, int(got));
        return outcome;
    }

    QByteArray screen;

private:
    static QByteArray drain(int fd)
    {
        QByteArray all;
        char buffer[256];
        ssize_t got;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
            all.append(buffer, int(got));
        return all;
    }

    pid_t pid = -1;
    int master = -1;
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    bool finished = false;
};

#endif

Outcome runWithStdin(const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.start(QStringLiteral(VELTRIN_CLI_PATH), arguments);
    Outcome outcome;
    outcome.problem = startProblem(process);
    if (!outcome.problem.isEmpty())
        return outcome;
    process.write(input);
    process.closeWriteChannel();
    outcome.problem = finishProblem(process);
    if (!outcome.problem.isEmpty())
        return outcome;
    outcome.exitCode = process.exitCode();
    outcome.out = process.readAllStandardOutput();
    outcome.err = process.readAllStandardError();
    return outcome;
}

} // namespace

class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void phraseFromStdin_data();
    void phraseFromStdin();
    void phraseLimit_data();
    void phraseLimit();
    void longestPhraseIsWhole();
    void usage_data();
    void usage();
#ifdef Q_OS_UNIX
    void terminalLineLimit_data();
    void terminalLineLimit();
    void invalidSiteBytes();
    void phraseFromTerminal_data();
    void phraseFromTerminal();
    void endOfInputCancels_data();
    void endOfInputCancels();
    void interruptRestoresEcho();
#endif
#ifdef Q_OS_WIN
    void invalidSiteText_data();
    void invalidSiteText();
#endif
};

void TestCli::phraseFromStdin_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("errContains");

    const QStringList site{QStringLiteral("example.com")};
    const QByteArray password(correctHorsePassword);
    const QByteArray none;
    const QByteArray notUtf8("not valid UTF-8");
    const QByteArray empty("Empty phrase is not secure");

    QTest::newRow("line feed ends the phrase") << site << QByteArray("correct horse\n") << 0 << password << none;
    QTest::newRow("carriage return before line feed dropped") << site << QByteArray("correct horse\r\n") << 0 << password << none;
    QTest::newRow("no final line feed") << site << QByteArray("correct horse") << 0 << password << none;
    QTest::newRow("only the first line counts") << site << QByteArray("correct horse\nsecond line\n") << 0 << password << none;
    QTest::newRow("explicit --stdin") << QStringList{QStringLiteral("--stdin"), QStringLiteral("example.com")}
                                      << QByteArray("correct horse\n") << 0 << password << none;
    QTest::newRow("lone carriage return is kept") << site << QByteArray("correct horse\r") << 0 << QByteArray("selserlirth-38\n") << none;
    QTest::newRow("leading space kept") << site << QByteArray(" correct horse\n") << 0 << QByteArray("slill-bey-670\n") << none;
    QTest::newRow("site not trimmed") << QStringList{QStringLiteral(" example.com")} << QByteArray("correct horse\n") << 0
                                      << QByteArray("oesunlydie--438\n") << none;
    QTest::newRow("empty site") << QStringList{QString()} << QByteArray("correct horse\n") << 0 << QByteArray("kergods-eura-256\n") << none;
    QTest::newRow("site outside the BMP") << QStringList{QString::fromUtf8("\xf0\x9f\x94\x91.example")} << QByteArray("correct horse\n")
                                          << 0 << QByteArray("oesesown-sn-37\n") << none;
    QTest::newRow("site after option end") << QStringList{QStringLiteral("--"), QStringLiteral("-x")} << QByteArray("correct horse\n")
                                           << 0 << QByteArray("true-eivirst-827\n") << none;
    QTest::newRow("empty line rejected") << site << QByteArray("\n") << 1 << none << empty;
    QTest::newRow("no input rejected") << site << QByteArray() << 1 << none << empty;
    QTest::newRow("invalid byte") << site << QByteArray("correct\xff horse\n") << 2 << none << notUtf8;
    QTest::newRow("overlong encoding") << site << QByteArray("\xc0\xaf\n") << 2 << none << notUtf8;
    QTest::newRow("encoded surrogate") << site << QByteArray("\xed\xa0\x80\n") << 2 << none << notUtf8;
    QTest::newRow("truncated sequence") << site << QByteArray("caf\xc3\n") << 2 << none << notUtf8;
}

void TestCli::phraseFromStdin()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, errContains);

    const Outcome outcome = runWithStdin(arguments, input);
    QVERIFY2(outcome.problem.isEmpty(), outcome.problem.constData());
    QCOMPARE(outcome.exitCode, exitCode);
    QCOMPARE(outcome.out, out);
    if (errContains.isEmpty())
        QCOMPARE(outcome.err, QByteArray());
    else
        QVERIFY2(outcome.err.contains(errContains), outcome.err.constData());
    const QByteArray phrase = input.split('\n').first();
    if (phrase.size() > 1)
        QVERIFY(!outcome.err.contains(phrase));
}

void TestCli::phraseLimit_data()
{
    QTest::addColumn<QByteArray>("phrase");
    QTest::addColumn<int>("exitCode");

    // The window's fields take 32767 UTF-16 code units; so does veltrin-cli.
    const QByteArray e(QByteArray::fromHex("c3a9"));         // é: 2 bytes, 1 unit
    const QByteArray han(QByteArray::fromHex("e6bca2"));     // 漢: 3 bytes, 1 unit
    const QByteArray key(QByteArray::fromHex("f09f9491"));   // 🔑: 4 bytes, 2 units
    QTest::newRow("32767 ASCII characters") << QByteArray(32767, 'a') << 0;
    QTest::newRow("32768 ASCII characters") << QByteArray(32768, 'a') << 2;
    QTest::newRow("32767 two-byte characters") << e.repeated(32767) << 0;
    QTest::newRow("32768 two-byte characters") << e.repeated(32768) << 2;
    QTest::newRow("32767 three-byte characters") << han.repeated(32767) << 0;
    QTest::newRow("32768 three-byte characters") << han.repeated(32768) << 2;
    QTest::newRow("16383 pairs and one ASCII character") << key.repeated(16383) + 'a' << 0;
    QTest::newRow("16384 pairs") << key.repeated(16384) << 2;
    QTest::newRow("carriage return not counted") << QByteArray(32767, 'a') + '\r' << 0;
    QTest::newRow("one mebibyte line") << QByteArray(1 << 20, 'a') << 2;
}

void TestCli::phraseLimit()
{
    QFETCH(QByteArray, phrase);
    QFETCH(int, exitCode);

    const Outcome outcome = runWithStdin({QStringLiteral("example.com")}, phrase + "\nsecond line\n");
    QVERIFY2(outcome.problem.isEmpty(), outcome.problem.constData());
    QCOMPARE(outcome.exitCode, exitCode);
    if (exitCode == 0) {
        QCOMPARE(outcome.err, QByteArray());
        QVERIFY2(QRegularExpression(QStringLiteral("^[a-z-]+-[1-9][0-9]{0,2}\n$")).match(QString::fromLatin1(outcome.out)).hasMatch(),
                 outcome.out.constData());
    } else {
        QCOMPARE(outcome.out, QByteArray());
        QCOMPARE(outcome.err, QByteArray("veltrin-cli: the master phrase is longer than 32767 characters, "
                                         "the most the window's fields take\n"));
    }
}

// A phrase cut to fewer characters would give the same password as that
// shorter phrase.
void TestCli::longestPhraseIsWhole()
{
    const Outcome longest = runWithStdin({QStringLiteral("example.com")}, QByteArray(32767, 'a') + '\n');
    const Outcome shorter = runWithStdin({QStringLiteral("example.com")}, QByteArray(32766, 'a') + '\n');
    QVERIFY2(longest.problem.isEmpty(), longest.problem.constData());
    QVERIFY2(shorter.problem.isEmpty(), shorter.problem.constData());
    QCOMPARE(longest.exitCode, 0);
    QCOMPARE(shorter.exitCode, 0);
    QVERIFY(!longest.out.isEmpty());
    QVERIFY(longest.out != shorter.out);
}

#ifdef Q_OS_UNIX
void TestCli::terminalLineLimit_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("exitCode");

    // A terminal cuts a line to 4095 bytes in silence, so a line of that
    // length may have been cut and is refused.
    QTest::newRow("4094 bytes") << 4094 << 0;
    QTest::newRow("4095 bytes") << 4095 << 2;
    QTest::newRow("5000 bytes, cut by the terminal") << 5000 << 2;
}

void TestCli::terminalLineLimit()
{
    QFETCH(int, length);
    QFETCH(int, exitCode);

    TerminalRun run({QByteArray("example.com")});
    QVERIFY(run.started());
    QVERIFY2(run.waitForScreen("Master phrase: "), run.screen.constData());
    run.type(QByteArray(length, 'a') + '\n');
    if (exitCode == 0) {
        QVERIFY2(run.waitForScreen("Confirm phrase: "), run.screen.constData());
        run.type(QByteArray(length, 'a') + '\n');
    }
    const Outcome outcome = run.finish();
    QVERIFY2(outcome.problem.isEmpty(), outcome.problem.constData());
    QCOMPARE(outcome.exitCode, exitCode);
    if (exitCode == 0) {
        QCOMPARE(outcome.err, QByteArray());
    } else {
        QCOMPARE(outcome.out, QByteArray());
        QCOMPARE(outcome.err, QByteArray("veltrin-cli: the terminal passes at most 4094 bytes of a line; "
                                         "give a longer master phrase with --stdin\n"));
    }
    QVERIFY(run.echoIsOn());
}

void TestCli::invalidSiteBytes()
{
    // QProcess can only pass valid text, so a shell hands over the raw byte.
    QProcess process;
    process.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), QStringLiteral("printf 'correct horse\\n' | \"$0\" \"$(printf 'ex\\377ample')\""),
                   QStringLiteral(VELTRIN_CLI_PATH)});
    const QByteArray started = startProblem(process);
    QVERIFY2(started.isEmpty(), started.constData());
    const QByteArray finished = finishProblem(process);
    QVERIFY2(finished.isEmpty(), finished.constData());
    QCOMPARE(process.exitCode(), 2);
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    QVERIFY(process.readAllStandardError().contains("not valid UTF-8"));
}
#endif

void TestCli::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("outContains");
    QTest::addColumn<QByteArray>("errContains");

    // Started by its full path, it still names itself by its name alone.
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << 0 << QByteArray("Usage: veltrin-cli [options] SITE\n")
                            << QByteArray();
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << 0 << QByteArray("veltrin-cli 1.0.3\n") << QByteArray();
    QTest::newRow("missing site") << QStringList() << 2 << QByteArray() << QByteArray("missing SITE");
    QTest::newRow("two sites") << QStringList{QStringLiteral("a"), QStringLiteral("b")} << 2 << QByteArray() << QByteArray("more than one SITE");
    // Unknown options are named as typed, dashes and all.
    const auto unknown = [](const char *message) {
        return QByteArray("veltrin-cli: ") + message + "\nTry 'veltrin-cli --help'.\n";
    };
    QTest::newRow("unknown long option") << QStringList{QStringLiteral("--bogus"), QStringLiteral("a")} << 2 << QByteArray()
                                         << unknown("Unknown option '--bogus'.");
    QTest::newRow("unknown long option with a value") << QStringList{QStringLiteral("--phrase=secret"), QStringLiteral("a")} << 2
                                                      << QByteArray() << unknown("Unknown option '--phrase'.");
    QTest::newRow("unknown short option") << QStringList{QStringLiteral("-x"), QStringLiteral("a")} << 2 << QByteArray()
                                          << unknown("Unknown option '-x'.");
    QTest::newRow("unknown letters after a single dash") << QStringList{QStringLiteral("-bogus"), QStringLiteral("a")} << 2
                                                         << QByteArray() << unknown("Unknown option '-bogus'.");
    QTest::newRow("known and unknown letters together") << QStringList{QStringLiteral("-hx"), QStringLiteral("a")} << 2
                                                        << QByteArray() << unknown("Unknown option '-hx'.");
    QTest::newRow("two unknown options") << QStringList{QStringLiteral("--bogus"), QStringLiteral("-x"), QStringLiteral("a")} << 2
                                         << QByteArray() << unknown("Unknown options '--bogus', '-x'.");
    QTest::newRow("value given to --help") << QStringList{QStringLiteral("--help=yes")} << 2 << QByteArray()
                                           << unknown("Unexpected value after '--help'.");
    const QByteArray badSeconds("--copy=SECONDS takes a whole number of seconds from 1 to 3600");
    for (const char *seconds : {"", "0", "3601", "99999", "-5", "+5", "1.5", "abc", "0x10"}) {
        QTest::addRow("--copy=%s rejected", seconds) << QStringList{QStringLiteral("--copy=") + QString::fromLatin1(seconds),
                                                                    QStringLiteral("example.com")}
                                                     << 2 << QByteArray() << badSeconds;
    }
}

void TestCli::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, outContains);
    QFETCH(QByteArray, errContains);

    const Outcome outcome = runWithStdin(arguments, QByteArray("correct horse\n"));
    QVERIFY2(outcome.problem.isEmpty(), outcome.problem.constData());
    QCOMPARE(outcome.exitCode, exitCode);
    if (outContains.isEmpty())
        QCOMPARE(outcome.out, QByteArray());
    else
        QVERIFY2(outcome.out.contains(outContains), outcome.out.constData());
    if (errContains.isEmpty())
        QCOMPARE(outcome.err, QByteArray());
    else
        QVERIFY2(outcome.err.contains(errContains), outcome.err.constData());
}

#ifdef Q_OS_UNIX
void TestCli::phraseFromTerminal_data()
{
    QTest::addColumn<QByteArray>("master");
    QTest::addColumn<QByteArray>("confirmation");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    const QByteArray notEqual("veltrin-cli: Phrases are not equal\n");
    QTest::newRow("confirmed phrase") << QByteArray("correct horse") << QByteArray("correct horse") << 0
                                      << QByteArray(correctHorsePassword) << QByteArray();
    QTest::newRow("different phrases") << QByteArray("correct horse") << QByteArray("correct house") << 1 << QByteArray() << notEqual;
    QTest::newRow("case-only difference") << QByteArray("correct horse") << QByteArray("Correct horse") << 1 << QByteArray() << notEqual;
    QTest::newRow("empty master, confirmation given") << QByteArray() << QByteArray("correct horse") << 1 << QByteArray() << notEqual;
    QTest::newRow("both empty") << QByteArray() << QByteArray() << 1 << QByteArray()
                                << QByteArray("veltrin-cli: Empty phrase is not secure\n");
}

void TestCli::phraseFromTerminal()
{
    QFETCH(QByteArray, master);
    QFETCH(QByteArray, confirmation);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);

    TerminalRun run({QByteArray("example.com")});
    QVERIFY(run.started());
    QVERIFY2(run.waitForScreen("Master phrase: "), run.screen.constData());
    QVERIFY(!run.echoIsOn());
    run.type(master + '\n');
    QVERIFY2(run.waitForScreen("Confirm phrase: "), run.screen.constData());
    run.type(confirmation + '\n');
    const Outcome outcome = run.finish();

    QVERIFY2(outcome.problem.isEmpty(), outcome.problem.constData());
    QCOMPARE(outcome.exitCode, exitCode);
    QCOMPARE(outcome.out, out);
    QCOMPARE(outcome.err, err);
    QVERIFY(run.echoIsOn());
    if (!master.isEmpty())
        QVERIFY2(!run.screen.contains(master), run.screen.constData());
    if (!confirmation.isEmpty())
        QVERIFY2(!run.screen.contains(confirmation), run.screen.constData());
}

void TestCli::endOfInputCancels_data()
{
    QTest::addColumn<QByteArray>("masterKeys");
    QTest::addColumn<QByteArray>("confirmKeys");  // empty: never asked for
    QTest::addColumn<QByteArray>("err");

    // Ctrl+D is the terminal's end of input. After part of a line the first
    // one only hands that part over; the second ends the input.
    const QByteArray atMaster("veltrin-cli: cancelled by end of input at \"Master phrase:\"\n");
    const QByteArray atConfirm("veltrin-cli: cancelled by end of input at \"Confirm phrase:\"\n");
    QTest::newRow("Ctrl+D at Master phrase") << QByteArray("\x04") << QByteArray() << atMaster;
    QTest::newRow("Ctrl+D twice after part of the master phrase") << QByteArray("half a phr\x04\x04") << QByteArray() << atMaster;
    QTest::newRow("Ctrl+D at Confirm phrase") << QByteArray("correct horse\n") << QByteArray("\x04") << atConfirm;
    QTest::newRow("Ctrl+D twice after part of the confirmation")
        << QByteArray("correct horse\n") << QByteArray("correct horse\x04\x04") << atConfirm;
}

void TestCli::endOfInputCancels()
{
    QFETCH(QByteArray, masterKeys);
    QFETCH(QByteArray, confirmKeys);
    QFETCH(QByteArray, err);

    TerminalRun run({QByteArray("example.com")});
    QVERIFY(run.started());
    QVERIFY2(run.waitForScreen("Master phrase: "), run.screen.constData());
    QVERIFY(!run.echoIsOn());
    run.type(masterKeys);
    if (!confirmKeys.isEmpty()) {
        QVERIFY2(run.waitForScreen("Confirm phrase: "), run.screen.constData());
        run.type(confirmKeys);
    }
    const Outcome outcome = run.finish();

    QCOMPARE(outcome.exitCode, 2);
    QCOMPARE(outcome.out, QByteArray());
    QCOMPARE(outcome.err, err);
    QVERIFY(run.echoIsOn());
    if (confirmKeys.isEmpty())
        QVERIFY2(!run.screen.contains("Confirm phrase:"), run.screen.constData());
    QVERIFY2(!run.screen.contains("correct horse") && !run.screen.contains("half a phr"), run.screen.constData());
}

void TestCli::interruptRestoresEcho()
{
    TerminalRun run({QByteArray("example.com")});
    QVERIFY(run.started());
    QVERIFY(run.waitForScreen("Master phrase: "));
    QVERIFY(!run.echoIsOn());
    run.type("half a phr\x03");  // Ctrl+C
    const Outcome outcome = run.finish();
    QVERIFY2(outcome.problem.isEmpty(), outcome.problem.constData());
    QCOMPARE(outcome.signal, SIGINT);
    QCOMPARE(outcome.out, QByteArray());
    QVERIFY(run.echoIsOn());
}

#endif

#ifdef Q_OS_WIN
void TestCli::invalidSiteText_data()
{
    QTest::addColumn<QString>("site");

    // Windows passes arguments as UTF-16, which can carry halves of a pair
    // that no text encoding can: they are refused, not repaired.
    QTest::newRow("lone high surrogate") << QString(QChar(0xd83d)) + QStringLiteral(".example");
    QTest::newRow("lone low surrogate") << QStringLiteral("example") + QChar(0xdd11);
    QTest::newRow("pair in reverse order") << QString(QChar(0xdd11)) + QChar(0xd83d);
}

void TestCli::invalidSiteText()
{
    QFETCH(QString, site);

    const Outcome outcome = runWithStdin({site}, QByteArray("correct horse\n"));
    QVERIFY2(outcome.problem.isEmpty(), outcome.problem.constData());
    QCOMPARE(outcome.exitCode, 2);
    QCOMPARE(outcome.out, QByteArray());
    QVERIFY2(outcome.err.contains("argument 1 is not valid UTF-16"), outcome.err.constData());
}
#endif

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
