/*
 * Tests the veltrin-cli program, and the window program veltrin where it runs without a display,
 * by starting each as a child process and checking its exit code, standard output and standard
 * error. Piped input goes through runWithStdin, which hands the program, arguments, input bytes
 * and environment to runProgram. On Unix, TerminalRun starts the program under a pseudo-terminal
 * instead, so prompts, echo, line editing, end of input and signals can be exercised by typing
 * into the master side. A TerminalRun is used in a fixed order: construct it, check started(),
 * wait for a prompt with waitForScreen(), type() keys, call finish(), then inspect screen and
 * echoIsOn(). Each slot named *_data fills the table that QFETCH reads row by row in the slot of
 * the same name.
 */
#include "knownpasswords.h"
#include "programrun.h"
#include "programwait.h"
#include "version.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>
#include <QVector>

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

namespace {

// veltrin-cli's output for "correct horse", "example.com".
const QByteArray correctHorseLine = QByteArray(correctHorsePassword) + '\n';

#ifdef Q_OS_UNIX
// veltrin-cli run with a pseudo-terminal as its controlling terminal and
// stdin; stdout and stderr go to pipes of their own.
class TerminalRun
{
public:
    // The argv entries point into the caller's arguments list, which stays alive for the whole
    // constructor; the child's copy of them is what execv reads.
    explicit TerminalRun(const QByteArrayList &arguments, const char *program = VELTRIN_CLI_PATH)
    {
        // Both pipes must exist before the fork so the child inherits their write ends; on failure
        // pid stays -1, and started() then reports false.
        if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
            return;
        QVector<char *> argv;
        // argv[0] is the program path itself, and execv needs the array to end with the null
        // pointer appended below.
        argv << const_cast<char *>(program);
        for (const QByteArray &argument : arguments)
            argv << const_cast<char *>(argument.constData());
        argv << nullptr;
        // forkpty gives the child a new session whose controlling terminal, stdin, stdout and
        // stderr are the slave side; master is the parent's end. The null settings leave the
        // terminal's defaults in place.
        pid = forkpty(&master, nullptr, nullptr, nullptr);
        // In the child, stdout and stderr are moved onto the pipes so the program's output stays
        // apart from what it shows on the terminal; stdin stays the terminal.
        if (pid == 0) {
            dup2(outPipe[1], STDOUT_FILENO);
            dup2(errPipe[1], STDERR_FILENO);
            execv(program, argv.data());
            // Only reached if execv failed; _exit leaves the copied test process without running
            // its exit handlers, and 127 is the status a shell gives a command it could not run.
            _exit(127);
        }
        ::close(outPipe[1]);
        ::close(errPipe[1]);
    }

    // After the constructor the parent has closed the pipes' write ends, so once the child and its
    // descendants are gone, reads on the read ends see end of file.
    ~TerminalRun()
    {
        // Only a started child that finish() has not reaped is killed. forkpty made the child a
        // session leader, so its process group id equals pid, and -pid reaches every process in
        // that group.
        if (pid > 0 && !finished) {
            // The whole session forkpty made: a failed check must not leave
            // a program the shell started holding the test's terminal.
            kill(-pid, SIGKILL);
            // Reaps the killed child so it does not linger as a zombie.
            waitpid(pid, nullptr, 0);
        }
        // master is -1 when forkpty never ran or failed; the pipe ends are closed whatever
        // happened.
        if (master >= 0)
            ::close(master);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
    }

    // True only in the parent after forkpty succeeded; a pipe or fork failure leaves pid at -1.
    bool started() const { return pid > 0; }

    // Reads what the program shows on the terminal until it shows text.
    bool waitForScreen(const QByteArray &text) { return readScreenUntil(master, text, screen, programWaitMs); }

    // Everything is written to the master in one call; the terminal's line discipline then treats
    // the bytes as keys, so erase, kill, end of input and interrupt characters take effect.
    void type(const QByteArray &keys) { QCOMPARE(::write(master, keys.constData(), size_t(keys.size())), ssize_t(keys.size())); }

    // Reads the terminal's current local modes through the master. Tests check that echo is off
    // while a prompt waits and on again once the program is done. A failed tcgetattr also reports
    // false.
    bool echoIsOn() const
    {
        termios settings;
        return tcgetattr(master, &settings) == 0 && (settings.c_lflag & ECHO);
    }

    // Waits for the child through childFinishProblem and marks it finished, so the destructor does
    // not kill it. If a problem is reported, the output is left unread. Otherwise the exit code or
    // the terminating signal is recorded, both pipes are read to end of file, and whatever the
    // terminal still holds is added to screen.
    Outcome finish()
    {
        Outcome outcome;
        int status = 0;
        outcome.problem = childFinishProblem(pid, status);
        finished = true;
        if (!outcome.problem.isEmpty())
            return outcome;
        // A child that ended either exited or was killed by a signal; the field for the other case
        // keeps the value Outcome starts with.
        if (WIFEXITED(status))
            outcome.exitCode = WEXITSTATUS(status);
        if (WIFSIGNALED(status))
            outcome.signal = WTERMSIG(status);
        // Read only after the child has ended, so the blocking reads end at end of file rather
        // than waiting for more output.
        outcome.out = drain(outPipe[0]);
        outcome.err = drain(errPipe[0]);
        // Whatever the terminal still has to show.
        pollfd fd = {master, POLLIN, 0};
        char buffer[256];
        ssize_t got;
        // A zero timeout makes poll return at once when nothing is left. The loop also stops when
        // read returns 0 or an error, as it can once the terminal's other side has closed.
        while (poll(&fd, 1, 0) > 0 && (got = ::read(master, buffer, sizeof buffer)) > 0)
            screen.append(buffer, int(got));
        return outcome;
    }

    // Collects everything read from the master: prompts, shell lines and anything echoed.
    // waitForScreen and finish both append to it, and tests search it for prompts and for typed
    // secrets that must not appear.
    QByteArray screen;

private:
    // Blocking reads until end of file or a read error, appending each chunk of up to 256 bytes.
    static QByteArray drain(int fd)
    {
        QByteArray all;
        char buffer[256];
        ssize_t got;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
            all.append(buffer, int(got));
        return all;
    }

    // pid is -1 until forkpty succeeds; in the parent it is the child's process id, which is also
    // its session and process group id.
    pid_t pid = -1;
    // The parent's end of the pseudo-terminal: keys are written to it, and the screen and terminal
    // settings are read from it.
    int master = -1;
    // Index 0 of each pipe is the read end the parent keeps; index 1 is the write end the child
    // takes as stdout or stderr.
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    // Set by finish() so the destructor leaves an already reaped child alone.
    bool finished = false;
};

#endif

// By default it runs veltrin-cli with the test's own environment; windowProgramWithoutDisplay
// passes the window program and a trimmed environment instead.
Outcome runWithStdin(const QStringList &arguments, const QByteArray &input,
                     const QString &program = QStringLiteral(VELTRIN_CLI_PATH),
                     const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    // The input bytes become the program's standard input, and the result carries exit code,
    // signal, output, error text and any problem running the program.
    return runProgram({program, arguments, input, environment});
}

} // namespace

// The slots run in declaration order. The Unix-only slots need a pseudo-terminal, /bin/sh or raw
// argument bytes; the Windows-only pair needs arguments passed as UTF-16.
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
    void unwritableOutput_data();
    void unwritableOutput();
    void windowProgramWithoutDisplay_data();
    void windowProgramWithoutDisplay();
    void leftPromptDiscardsTypedKeys_data();
    void leftPromptDiscardsTypedKeys();
    void stdinOnTerminal_data();
    void stdinOnTerminal();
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

// errContains is a substring stderr must hold; left empty, stderr must be empty. Exit code 0 comes
// with a password line, 1 with an empty phrase, and 2 with input that gives no usable phrase. The
// fixed expected passwords are what the derivation yields for each changed phrase or site.
void TestCli::phraseFromStdin_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("errContains");

    // Every row uses the site example.com unless it gives its own arguments.
    const QStringList site{QStringLiteral("example.com")};
    const QByteArray password(correctHorseLine);
    const QByteArray none;
    const QByteArray notUtf8("not valid UTF-8");
    const QByteArray empty("empty phrase is not secure");

    QTest::newRow("line feed ends the phrase") << site << QByteArray("correct horse\n") << 0 << password << none;
    // A single carriage return just before the line feed is dropped, so the password is still that
    // of correct horse.
    QTest::newRow("carriage return before line feed dropped") << site << QByteArray("correct horse\r\n") << 0 << password << none;
    QTest::newRow("no final line feed") << site << QByteArray("correct horse") << 0 << password << none;
    QTest::newRow("only the first line counts") << site << QByteArray("correct horse\nsecond line\n") << 0 << password << none;
    QTest::newRow("explicit --stdin") << QStringList{QStringLiteral("--stdin"), QStringLiteral("example.com")}
                                      << QByteArray("correct horse\n") << 0 << password << none;
    QTest::newRow("carriage return at the end of input dropped") << site << QByteArray("correct horse\r") << 0 << password << none;
    // Only one carriage return at the end is dropped; the other stays in the phrase, so the
    // password differs from correctHorseLine.
    QTest::newRow("carriage return inside the line kept") << site << QByteArray("correct horse\r\r\n") << 0
                                                          << QByteArray("selserlirth-38\n") << none;
    QTest::newRow("leading space kept") << site << QByteArray(" correct horse\n") << 0 << QByteArray("slill-bey-670\n") << none;
    QTest::newRow("site not trimmed") << QStringList{QStringLiteral(" example.com")} << QByteArray("correct horse\n") << 0
                                      << QByteArray("oesunlydie--438\n") << none;
    // An empty string is still one SITE argument and yields a password.
    QTest::newRow("empty site") << QStringList{QString()} << QByteArray("correct horse\n") << 0 << QByteArray("kergods-eura-256\n") << none;
    QTest::newRow("site outside the BMP") << QStringList{QString::fromUtf8("\xf0\x9f\x94\x91.example")} << QByteArray("correct horse\n")
                                          << 0 << QByteArray("oesesown-sn-37\n") << none;
    // The -- ends the options, so -x is taken as the site instead of being refused as an unknown
    // option.
    QTest::newRow("site after option end") << QStringList{QStringLiteral("--"), QStringLiteral("-x")} << QByteArray("correct horse\n")
                                           << 0 << QByteArray("true-eivirst-827\n") << none;
    // An empty phrase exits with 1, while input with no line at all exits with 2, as the next row
    // expects.
    QTest::newRow("empty line rejected") << site << QByteArray("\n") << 1 << none << empty;
    QTest::newRow("no input at all") << site << QByteArray() << 2 << none
                                     << QByteArray("veltrin-cli: no master phrase was read: standard input was empty\n");
    // The length 14 is given so the embedded NUL stays in the array; the C-string constructor
    // would stop at it.
    QTest::newRow("NUL in the phrase") << site << QByteArray("correct\0horse\n", 14) << 2 << none
                                       << QByteArray("the master phrase contains a NUL character");
    // Length 2 keeps the NUL followed by the line feed.
    QTest::newRow("NUL alone") << site << QByteArray("\0\n", 2) << 2 << none << QByteArray("contains a NUL character");
    // Each of these rows breaks a different UTF-8 rule, named by the row, and all must give the
    // same not-valid-UTF-8 refusal with exit code 2.
    QTest::newRow("invalid byte") << site << QByteArray("correct\xff horse\n") << 2 << none << notUtf8;
    QTest::newRow("overlong encoding") << site << QByteArray("\xc0\xaf\n") << 2 << none << notUtf8;
    QTest::newRow("encoded surrogate") << site << QByteArray("\xed\xa0\x80\n") << 2 << none << notUtf8;
    QTest::newRow("truncated sequence") << site << QByteArray("caf\xc3\n") << 2 << none << notUtf8;
}

// Runs veltrin-cli with the row's arguments and input through a pipe, then compares the outcome
// with the row.
void TestCli::phraseFromStdin()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, errContains);

    const Outcome outcome = runWithStdin(arguments, input);
    // A problem starting or waiting for the program is reported as the failure text.
    QVERIFY2(outcome.problem.isEmpty(), outcome.problem.constData());
    QCOMPARE(outcome.exitCode, exitCode);
    QCOMPARE(outcome.out, out);
    if (errContains.isEmpty())
        QCOMPARE(outcome.err, QByteArray());
    else
        QVERIFY2(outcome.err.contains(errContains), outcome.err.constData());
    // The first input line must not be repeated in stderr. Lines of one byte or none are skipped,
    // since such a byte can appear in any message. For example, input correct\xff horse\n checks
    // the 14-byte line correct\xff horse; the no-input row splits into one empty part and is
    // skipped.
    const QByteArray phrase = input.split('\n').first();
    if (phrase.size() > 1)
        QVERIFY(!outcome.err.contains(phrase));
}

// The limit counts UTF-16 code units, not bytes or characters: 32767 two-byte é are 65534 bytes
// and pass, while 16384 four-byte key signs are only 16384 characters but 32768 units and are
// refused. 16383 pairs plus a is 32766 + 1 = 32767 units and passes.
void TestCli::phraseLimit_data()
{
    QTest::addColumn<QByteArray>("phrase");
    QTest::addColumn<int>("exitCode");

    // The window's fields take 32767 UTF-16 code units; so does veltrin-cli.
    const QByteArray e(QByteArray::fromHex("c3a9"));         // é: 2 bytes, 1 unit
    // Three UTF-8 bytes that still count as one unit, so 32767 of them, 98301 bytes, stay within
    // the limit.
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
    // The trailing carriage return is dropped before counting, so 32767 a plus a carriage return
    // is still 32767 units.
    QTest::newRow("carriage return not counted") << QByteArray(32767, 'a') + '\r' << 0;
    // A line of 1 << 20 = 1048576 bytes has to be refused with the same exit code 2 as a line one
    // unit too long.
    QTest::newRow("one mebibyte line") << QByteArray(1 << 20, 'a') << 2;
}

// Measures the first line of piped input against the 32767-unit limit.
void TestCli::phraseLimit()
{
    QFETCH(QByteArray, phrase);
    QFETCH(int, exitCode);

    // A second line follows the phrase, so only the first line is measured and the limit check
    // does not rely on input ending there.
    const Outcome outcome = runWithStdin({QStringLiteral("example.com")}, phrase + "\nsecond line\n");
    QVERIFY2(outcome.problem.isEmpty(), outcome.problem.constData());
    QCOMPARE(outcome.exitCode, exitCode);
    if (exitCode == 0) {
        QCOMPARE(outcome.err, QByteArray());
        // A password is lowercase letters and hyphens, then a hyphen and a number from 1 to 999
        // without a leading zero; slill-bey-670 matches. Latin-1 maps each byte to one character,
        // so any non-ASCII byte fails the match.
        QVERIFY2(QRegularExpression(QStringLiteral("^[a-z-]+-[1-9][0-9]{0,2}\n$")).match(QString::fromLatin1(outcome.out)).hasMatch(),
                 outcome.out.constData());
    } else {
        // A refused phrase writes nothing to stdout and exactly one message to stderr.
        QCOMPARE(outcome.out, QByteArray());
        QCOMPARE(outcome.err, QByteArray("veltrin-cli: the master phrase is longer than 32767 characters, "
                                         "the most the window's fields take\n"));
    }
}

// A phrase cut to fewer characters would give the same password as that
// shorter phrase.
void TestCli::longestPhraseIsWhole()
{
    // The two phrases differ only in their last character, so equal passwords would mean the
    // longer one was cut before deriving.
    const Outcome longest = runWithStdin({QStringLiteral("example.com")}, QByteArray(32767, 'a') + '\n');
    const Outcome shorter = runWithStdin({QStringLiteral("example.com")}, QByteArray(32766, 'a') + '\n');
    QVERIFY2(longest.problem.isEmpty(), longest.problem.constData());
    QVERIFY2(shorter.problem.isEmpty(), shorter.problem.constData());
    QCOMPARE(longest.exitCode, 0);
    QCOMPARE(shorter.exitCode, 0);
    // Without this, an empty longest output next to a non-empty shorter one would pass the
    // inequality below.
    QVERIFY(!longest.out.isEmpty());
    QVERIFY(longest.out != shorter.out);
}

#ifdef Q_OS_UNIX
// On a terminal the program asks twice, and a line the terminal may have cut is refused with exit
// code 2.
void TestCli::terminalLineLimit_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("exitCode");

    // A terminal cuts a line to 4095 bytes in silence, so a line of that
    // length may have been cut and is refused.
    QTest::newRow("4094 bytes") << 4094 << 0;
    // 4095 bytes is exactly the terminal's cut length, so a line of this length cannot be told
    // from a cut one and is refused.
    QTest::newRow("4095 bytes") << 4095 << 2;
    QTest::newRow("5000 bytes, cut by the terminal") << 5000 << 2;
}

// Types a line of the given length at the prompt; only an accepted line leads to the confirmation
// prompt, which gets the same line.
void TestCli::terminalLineLimit()
{
    QFETCH(int, length);
    QFETCH(int, exitCode);

    // Without --stdin, a terminal run prompts for the phrase and then asks to confirm it.
    TerminalRun run({QByteArray("example.com")});
    QVERIFY(run.started());
    QVERIFY2(run.waitForScreen("Master phrase: "), run.screen.constData());
    run.type(QByteArray(length, 'a') + '\n');
    if (exitCode == 0) {
        QVERIFY2(run.waitForScreen("Confirm phrase: "), run.screen.constData());
        run.type(QByteArray(length, 'a') + '\n');
    }
    // A refused line ends the program after the first prompt, so finish() waits without a
    // confirmation being typed.
    const Outcome outcome = run.finish();
    QVERIFY2(outcome.problem.isEmpty(), outcome.problem.constData());
    QCOMPARE(outcome.exitCode, exitCode);
    if (exitCode == 0) {
        QCOMPARE(outcome.err, QByteArray());
    } else {
        QCOMPARE(outcome.out, QByteArray());
        // The refusal points to --stdin, which takes the whole phrase; stdinOnTerminal checks that
        // path.
        QCOMPARE(outcome.err, QByteArray("veltrin-cli: the terminal passes at most 4094 bytes of a line; "
                                         "give a longer master phrase with --stdin\n"));
    }
    // Echo must be back on whether the line was accepted or refused.
    QVERIFY(run.echoIsOn());
}

// The site argument carries the byte 0xFF, which is not valid UTF-8, and must be refused with exit
// code 2.
void TestCli::invalidSiteBytes()
{
    // QProcess can only pass valid text, so a shell hands over the raw byte.
    QProcess process;
    // The third argument becomes $0 inside the sh -c script, so "$0" runs veltrin-cli. printf's
    // octal escape builds the raw byte inside ex...ample, and the quoted command substitution
    // passes it as one argument.
    process.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), QStringLiteral("printf 'correct horse\\n' | \"$0\" \"$(printf 'ex\\377ample')\""),
                   QStringLiteral(VELTRIN_CLI_PATH)});
    const QByteArray started = startProblem(process);
    QVERIFY2(started.isEmpty(), started.constData());
    const QByteArray finished = finishProblem(process);
    QVERIFY2(finished.isEmpty(), finished.constData());
    // The phrase on stdin is valid, so the refusal can only come from the site.
    QCOMPARE(process.exitCode(), 2);
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    QVERIFY(process.readAllStandardError().contains("not valid UTF-8"));
}
#endif

// outContains and errContains are substrings; left empty, that stream must be empty. Every usage
// error exits with 2 and stderr ends with the one hint.
void TestCli::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("outContains");
    QTest::addColumn<QByteArray>("errContains");

    // Started by its full path, it still names itself by its name alone.
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << 0 << QByteArray("Usage: veltrin-cli [options] SITE\n")
                            << QByteArray();
    // VELTRIN_VERSION is a string literal joined at compile time, so the expected line follows the
    // build's version.
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << 0 << QByteArray("veltrin-cli " VELTRIN_VERSION "\n") << QByteArray();
    // Every usage error: one line naming what was wrong, then the one hint.
    const auto unknown = [](const char *message) {
        // Builds the exact two-line form: program name, colon and message, then the hint to run
        // --help.
        return QByteArray("veltrin-cli: ") + message + "\nTry 'veltrin-cli --help'.\n";
    };
    // The option lines must appear in the help text exactly as written here, spacing included.
    QTest::newRow("help in one voice") << QStringList{QStringLiteral("--help")} << 0
                                       << QByteArray("  -h, --help     Show this help.\n  -v, --version  Show the version.\n")
                                       << QByteArray();
    // No arguments at all: the phrase on stdin is not read for anything, and the site is reported
    // missing.
    QTest::newRow("missing site") << QStringList() << 2 << QByteArray() << unknown("missing SITE");
    // A name with spaces, typed unquoted: the hint shows it quoted for the shell in use.
#if defined(Q_OS_WIN)
    const char *quotedHint = "more than one SITE; for a name with spaces, quote it: veltrin-cli \"my bank\"";
#else
    // A POSIX shell takes single quotes literally, so the hint shows the two words joined inside
    // them.
    const char *quotedHint = "more than one SITE; for a name with spaces, quote it: veltrin-cli 'my bank'";
#endif
    QTest::newRow("two sites") << QStringList{QStringLiteral("my"), QStringLiteral("bank")} << 2 << QByteArray()
                               << unknown(quotedHint);
#if !defined(Q_OS_WIN)
    // Inside single quotes a quote cannot be written directly, so joe's becomes 'joe'\''s: close
    // the quote, an escaped quote, then open it again.
    QTest::newRow("quote in a name with spaces") << QStringList{QStringLiteral("joe's"), QStringLiteral("bank")} << 2
                                                 << QByteArray()
                                                 << unknown("more than one SITE; for a name with spaces, quote it: "
                                                            "veltrin-cli 'joe'\\''s bank'");
#endif
    // With a space instead of =, 30 becomes a second SITE, and the hint shows the attached form.
    QTest::newRow("time detached from --copy") << QStringList{QStringLiteral("--copy"), QStringLiteral("30"), QStringLiteral("example.com")}
                                               << 2 << QByteArray()
                                               << unknown("more than one SITE; for a time of 30 seconds, attach it: --copy=30");
#if !defined(Q_OS_WIN)
    // The window's site field takes 32767 UTF-16 code units. (A Windows
    // command line holds 32767 characters in all, so there no such site
    // arrives whole.)
    QTest::newRow("site of 32767 characters") << QStringList{QString(32767, QLatin1Char('s'))} << 0 << QByteArray("\n")
                                              << QByteArray();
    QTest::newRow("site of 32768 characters") << QStringList{QString(32768, QLatin1Char('s'))} << 2 << QByteArray()
                                              << unknown("SITE is longer than 32767 characters, the most the window's fields take");
#endif
    // Control characters from the arguments reach the terminal as escapes only.
    QTest::newRow("escape sequence in --copy=SECONDS")
        << QStringList{QStringLiteral("--copy=\x1b[31mred"), QStringLiteral("example.com")} << 2 << QByteArray()
        << unknown("--copy=SECONDS takes a whole number of seconds from 1 to 3600, not \"\\x1b[31mred\"");
    QTest::newRow("line break in an unknown option")
        << QStringList{QStringLiteral("--bo\ngus\u0085"), QStringLiteral("example.com")} << 2 << QByteArray()
        << unknown("unknown option '--bo\\x0agus\\u0085'");
    // Unknown options are named as typed, dashes and all.
    QTest::newRow("unknown long option") << QStringList{QStringLiteral("--bogus"), QStringLiteral("a")} << 2 << QByteArray()
                                         << unknown("unknown option '--bogus'");
    // Only the option's name is shown; its value, here secret, is left out of the message.
    QTest::newRow("unknown long option with a value") << QStringList{QStringLiteral("--phrase=secret"), QStringLiteral("a")} << 2
                                                      << QByteArray() << unknown("unknown option '--phrase'");
    QTest::newRow("unknown short option") << QStringList{QStringLiteral("-x"), QStringLiteral("a")} << 2 << QByteArray()
                                          << unknown("unknown option '-x'");
    QTest::newRow("unknown letters after a single dash") << QStringList{QStringLiteral("-bogus"), QStringLiteral("a")} << 2
                                                         << QByteArray() << unknown("unknown option '-bogus'");
    // The letters are reported as one option, and -h does not print help: the row expects exit
    // code 2 and an empty stdout.
    QTest::newRow("known and unknown letters together") << QStringList{QStringLiteral("-hx"), QStringLiteral("a")} << 2
                                                        << QByteArray() << unknown("unknown option '-hx'");
    QTest::newRow("two unknown options") << QStringList{QStringLiteral("--bogus"), QStringLiteral("-x"), QStringLiteral("a")} << 2
                                         << QByteArray() << unknown("unknown options '--bogus', '-x'");
    QTest::newRow("value given to --help") << QStringList{QStringLiteral("--help=yes")} << 2 << QByteArray()
                                           << unknown("unexpected value after '--help'");
    const QByteArray badSeconds("--copy=SECONDS takes a whole number of seconds from 1 to 3600");
    // Empty, 0 and 3601 test both ends of the 1 to 3600 range; the sign, fraction, letter and hex
    // rows test the form. Only the start of the message is compared, so the echoed value is not
    // checked.
    for (const char *seconds : {"", "0", "3601", "99999", "-5", "+5", "1.5", "abc", "0x10"}) {
        // addRow formats the row name like printf, so each value gets its own row name.
        QTest::addRow("--copy=%s rejected", seconds) << QStringList{QStringLiteral("--copy=") + QString::fromLatin1(seconds),
                                                                    QStringLiteral("example.com")}
                                                     << 2 << QByteArray() << badSeconds;
    }
}

// Every usage row gets a valid phrase on stdin, so a row that passes argument checks can go on to
// print a password.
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
    // One usage line, the help text's; no control character from the arguments.
    QVERIFY2(!outcome.err.contains("Usage:"), outcome.err.constData());
    // A raw escape byte or a line feed before gus would mean an argument's control characters
    // reached the terminal unescaped.
    QVERIFY2(!outcome.err.contains('\x1b') && !outcome.err.contains("\ngus"), outcome.err.constData());
}

#ifdef Q_OS_UNIX
// Each command runs under /bin/sh -c with veltrin-cli as $0. On Linux, writes to /dev/full fail as
// if the disk were full, and >&- closes stdout, so writes to it fail.
void TestCli::unwritableOutput_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("err");

    const QByteArray help("veltrin-cli: cannot write the help text to standard output\n");
    const QByteArray version("veltrin-cli: cannot write the version to standard output\n");
    QTest::newRow("--help into a full disk") << QStringLiteral("\"$0\" --help >/dev/full") << help;
    QTest::newRow("--version into a full disk") << QStringLiteral("\"$0\" --version >/dev/full") << version;
    QTest::newRow("--help with stdout closed") << QStringLiteral("\"$0\" --help >&-") << help;
    QTest::newRow("--version with stdout closed") << QStringLiteral("\"$0\" --version >&-") << version;
    // The phrase is piped in, so writing the password is the first step that can fail.
    QTest::newRow("password with stdout closed")
        << QStringLiteral("printf 'correct horse\\n' | \"$0\" example.com >&-")
        << QByteArray("veltrin-cli: cannot write the password to standard output\n");
}

// What could not be written is a failure, not a silent success.
void TestCli::unwritableOutput()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, err);

    QProcess process;
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command, QStringLiteral(VELTRIN_CLI_PATH)});
    const QByteArray started = startProblem(process);
    QVERIFY2(started.isEmpty(), started.constData());
    const QByteArray finished = finishProblem(process);
    QVERIFY2(finished.isEmpty(), finished.constData());
    QCOMPARE(process.readAllStandardError(), err);
    QCOMPARE(process.exitCode(), 2);
}

// display empty means DISPLAY is unset; :65000 is a display that, as the row names say, no server
// answers. The window program's own --version, -v and --help must work in both cases.
void TestCli::windowProgramWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("display");  // empty: DISPLAY unset
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    // One message for both missing and unreachable displays, with exit code 1.
    const QByteArray noWindow("veltrin: cannot open a window: no display could be reached; "
                              "on a terminal, veltrin-cli gives the same passwords\n");
    const QByteArray version("veltrin " VELTRIN_VERSION "\n");
    QTest::newRow("no display") << QStringList() << QString() << 1 << QByteArray() << noWindow;
    QTest::newRow("display not answering") << QStringList() << QStringLiteral(":65000") << 1 << QByteArray() << noWindow;
    QTest::newRow("--version without a display") << QStringList{QStringLiteral("--version")} << QString() << 0 << version
                                                 << QByteArray();
    QTest::newRow("-v with a display not answering") << QStringList{QStringLiteral("-v")} << QStringLiteral(":65000") << 0
                                                     << version << QByteArray();
    QTest::newRow("--help without a display") << QStringList{QStringLiteral("--help")} << QString() << 0
                                              << QByteArray("Usage: veltrin [options] [toolkit-options]\n") << QByteArray();
}

// The window program's own options need no display, and a missing display is
// one line of its own, not the toolkit's abort.
void TestCli::windowProgramWithoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, display);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);

    // All three variables that could pick a display or a platform are removed, so the test's own
    // session is never used; DISPLAY is then set only when the row gives one.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    if (!display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), display);
    // The window program gets empty stdin and the trimmed environment.
    const Outcome outcome = runWithStdin(arguments, QByteArray(), QStringLiteral(VELTRIN_PATH), environment);
    QVERIFY2(outcome.problem.isEmpty(), outcome.problem.constData());
    QCOMPARE(outcome.err, err);
    QCOMPARE(outcome.exitCode, exitCode);
    // On success only the first line is compared, since --help prints more after the usage line;
    // on failure stdout must be empty.
    if (exitCode == 0)
        QVERIFY2(outcome.out.startsWith(out), outcome.out.constData());
    else
        QCOMPARE(outcome.out, out);
}

// For each signal the half-typed keys are sent and the program is then killed by that signal, so
// exitStatus is 128 plus the signal number as a shell reports it; with SIGINT, which is 2, that is
// 130. sigabbrev_np gives the signal's name without SIG for the row name.
void TestCli::leftPromptDiscardsTypedKeys_data()
{
    QTest::addColumn<int>("signalNumber");  // 0: the keys end the input themselves
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<int>("exitStatus");    // as the shell reports it

    const QByteArray halfTyped("hunter2-my-master-phr");
    for (const int signalNumber : {SIGTERM, SIGHUP, SIGINT, SIGUSR1, SIGALRM})
        QTest::addRow("%s", sigabbrev_np(signalNumber)) << signalNumber << halfTyped << 128 + signalNumber;
    // Ctrl+D at an empty prompt ends the input before the rest is read, so the program exits with
    // 2; the remaining keys arrive in the same write and must be discarded too.
    QTest::newRow("end of input, then keys") << 0 << QByteArray("\x04") + halfTyped << 2;
}

// A prompt left other than by Return leaves nothing typed for the shell that
// reads the terminal next, where one Return would run it as a command and
// write it to the history.
void TestCli::leftPromptDiscardsTypedKeys()
{
    QFETCH(int, signalNumber);
    QFETCH(QByteArray, keys);
    QFETCH(int, exitStatus);

    // The inner shell shows its process number and becomes veltrin-cli; the
    // outer one then reads a line from the terminal, as a shell would.
    // Everything is shown on the terminal: stdout is a pipe of the test's.
    const QByteArray script(R"(sh -c 'echo "pid $$" >/dev/tty; exec "$0" example.com' "$0"; echo "status $?" >/dev/tty; )"
                            R"(IFS= read -r line; printf 'shell read [%s]\n' "$line" >/dev/tty)");
    // /bin/sh with -c runs the script, and the path given after it becomes the outer shell's $0.
    TerminalRun run({QByteArray("-c"), script, QByteArray(VELTRIN_CLI_PATH)}, "/bin/sh");
    QVERIFY(run.started());
    QVERIFY2(run.waitForScreen("Master phrase: "), run.screen.constData());
    // exec keeps the process id, so the id the inner shell printed is veltrin-cli's own.
    const QRegularExpressionMatch pid = QRegularExpression(QStringLiteral("pid ([0-9]+)")).match(QString::fromLatin1(run.screen));
    QVERIFY2(pid.hasMatch(), run.screen.constData());
    run.type(keys);
    // The write has put the keys in the terminal's input, where the shell
    // would read them unless the program drops them.
    if (signalNumber != 0)
        QCOMPARE(::kill(pid_t(pid.captured(1).toInt()), signalNumber), 0);
    // The status line shows the program has ended, before Return is typed for the shell.
    QVERIFY2(run.waitForScreen("status " + QByteArray::number(exitStatus)), run.screen.constData());
    // If any of the typed keys were still in the terminal's input, this Return would hand them to
    // the shell's read instead of an empty line.
    run.type("\n");
    QVERIFY2(run.waitForScreen("]"), run.screen.constData());
    QVERIFY2(run.screen.contains("shell read []"), run.screen.constData());
    QVERIFY(run.echoIsOn());
    const Outcome outcome = run.finish();
    QVERIFY2(outcome.problem.isEmpty(), outcome.problem.constData());
    // The program gave no password, so the stdout pipe holds nothing.
    QCOMPARE(outcome.out, QByteArray());
    // Echo was off while typing and the keys were discarded, so the half-typed phrase was never
    // shown, not even by the shell's printf.
    QVERIFY2(!run.screen.contains("hunter2"), run.screen.constData());
}

// phrase is the text the keys should yield; empty means the input is refused with exit code 2 and
// the row's exact err.
void TestCli::stdinOnTerminal_data()
{
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<QByteArray>("phrase");  // what the keys make; empty: refused
    QTest::addColumn<QByteArray>("err");

    // Longer than the terminal's own line of 4095 bytes, which would cut it.
    QByteArray longPhrase;
    // Appends numbered chunks until there are at least 5000 bytes, then cuts the result to exactly
    // 5000.
    for (int i = 0; longPhrase.size() < 5000; ++i)
        longPhrase += "correct horse " + QByteArray::number(i) + ' ';
    longPhrase.truncate(5000);
    QTest::newRow("5000 characters") << longPhrase + '\n' << longPhrase << QByteArray();
    QTest::newRow("32767 characters") << QByteArray(32767, 'a') + '\n' << QByteArray(32767, 'a') << QByteArray();
    QTest::newRow("32768 characters") << QByteArray(32768, 'a') + '\n' << QByteArray()
                                      << QByteArray("veltrin-cli: the master phrase is longer than 32767 characters, "
                                                    "the most the window's fields take\n");
    // A lone carriage return ends the line just as a line feed does.
    QTest::newRow("Return as carriage return") << QByteArray("correct horse\r") << QByteArray("correct horse") << QByteArray();
    // The terminal's erase (DEL) and kill (Ctrl+U) keys work as on any line.
    QTest::newRow("a character erased") << QByteArray("correct horsx\x7f" "e\n") << QByteArray("correct horse") << QByteArray();
    // One erase removes the whole two-byte character, not just its last byte.
    QTest::newRow("a two-byte character erased") << QByteArray("correct horse\xc3\xa9\x7f\n") << QByteArray("correct horse")
                                                 << QByteArray();
    // Ctrl+U discards wrong phrase, so only what follows it is the phrase.
    QTest::newRow("the line killed") << QByteArray("wrong phrase\x15" "correct horse\n") << QByteArray("correct horse")
                                     << QByteArray();
    QTest::newRow("Ctrl+D at the prompt") << QByteArray("\x04") << QByteArray()
                                          << QByteArray("veltrin-cli: cancelled by end of input at \"Master phrase:\"\n");
}

// --stdin on a terminal: asked for once, without echo, and taken whole
// however long it is.
void TestCli::stdinOnTerminal()
{
    // With --stdin on a terminal the program prompts once, with echo off, and takes lines longer
    // than the terminal's own line.
    QFETCH(QByteArray, keys);
    QFETCH(QByteArray, phrase);
    QFETCH(QByteArray, err);

    TerminalRun run({QByteArray("--stdin"), QByteArray("example.com")});
    QVERIFY(run.started());
    QVERIFY2(run.waitForScreen("Master phrase: "), run.screen.constData());
    // Echo must be off while the prompt waits, before any key is typed.
    QVERIFY(!run.echoIsOn());
    run.type(keys);
    const Outcome outcome = run.finish();
    QVERIFY2(outcome.problem.isEmpty(), outcome.problem.constData());
    QCOMPARE(outcome.err, err);
    QVERIFY(run.echoIsOn());
    // The aaaa check covers the long rows of a, which are not made of correct horse.
    QVERIFY2(!run.screen.contains("correct") && !run.screen.contains("aaaa"), run.screen.constData());
    if (phrase.isEmpty()) {
        QCOMPARE(outcome.exitCode, 2);
        QCOMPARE(outcome.out, QByteArray());
        return;
    }
    QCOMPARE(outcome.exitCode, 0);
    // Only this exact phrase has a known password; every other row is checked against the piped
    // run below.
    if (phrase == "correct horse")
        QCOMPARE(outcome.out, correctHorseLine);
    // The same password as the whole phrase through a pipe, not that of its
    // first 4095 bytes, where the terminal would have cut it.
    const Outcome piped = runWithStdin({QStringLiteral("example.com")}, phrase + '\n');
    QCOMPARE(outcome.out, piped.out);
    // When the phrase is longer than 4095 bytes, the password must differ from that of its first
    // 4095 bytes; shorter phrases skip this check.
    const Outcome cut = runWithStdin({QStringLiteral("example.com")}, phrase.left(4095) + '\n');
    if (phrase.size() > 4095)
        QVERIFY(outcome.out != cut.out);
}

// A mismatch exits with 1 and says the phrases are not equal, even when only the master phrase is
// empty. Only when both are empty is the phrase refused as not secure, also with exit code 1.
void TestCli::phraseFromTerminal_data()
{
    QTest::addColumn<QByteArray>("master");
    QTest::addColumn<QByteArray>("confirmation");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    const QByteArray notEqual("veltrin-cli: phrases are not equal\n");
    QTest::newRow("confirmed phrase") << QByteArray("correct horse") << QByteArray("correct horse") << 0
                                      << correctHorseLine << QByteArray();
    QTest::newRow("different phrases") << QByteArray("correct horse") << QByteArray("correct house") << 1 << QByteArray() << notEqual;
    QTest::newRow("case-only difference") << QByteArray("correct horse") << QByteArray("Correct horse") << 1 << QByteArray() << notEqual;
    QTest::newRow("empty master, confirmation given") << QByteArray() << QByteArray("correct horse") << 1 << QByteArray() << notEqual;
    QTest::newRow("both empty") << QByteArray() << QByteArray() << 1 << QByteArray()
                                << QByteArray("veltrin-cli: empty phrase is not secure\n");
}

// Types the master phrase and then the confirmation, each ended by Return, and checks the outcome,
// that echo is back on, and that neither phrase appeared on the screen.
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
    // Echo is checked off at the first prompt, and the screen check below shows it stayed off for
    // both phrases.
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
    // Empty phrases are skipped, since an empty array is contained in any screen.
    if (!master.isEmpty())
        QVERIFY2(!run.screen.contains(master), run.screen.constData());
    if (!confirmation.isEmpty())
        QVERIFY2(!run.screen.contains(confirmation), run.screen.constData());
}

// confirmKeys empty means the program must never ask for a confirmation. Each row leaves at one
// prompt, and err names which one.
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
    // The first Ctrl+D hands over half a phr without a line end, and the second then ends the
    // input at the same prompt.
    QTest::newRow("Ctrl+D twice after part of the master phrase") << QByteArray("half a phr\x04\x04") << QByteArray() << atMaster;
    QTest::newRow("Ctrl+D at Confirm phrase") << QByteArray("correct horse\n") << QByteArray("\x04") << atConfirm;
    QTest::newRow("Ctrl+D twice after part of the confirmation")
        << QByteArray("correct horse\n") << QByteArray("correct horse\x04\x04") << atConfirm;
}

// Types the keys at one or both prompts; every row must exit with 2, write no password, restore
// echo and show none of the typed text.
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
    // Here the outcome's problem field is not checked before the exit code is compared.
    const Outcome outcome = run.finish();

    QCOMPARE(outcome.exitCode, 2);
    QCOMPARE(outcome.out, QByteArray());
    QCOMPARE(outcome.err, err);
    QVERIFY(run.echoIsOn());
    // When cancelled at the first prompt, the second prompt must never appear.
    if (confirmKeys.isEmpty())
        QVERIFY2(!run.screen.contains("Confirm phrase:"), run.screen.constData());
    QVERIFY2(!run.screen.contains("correct horse") && !run.screen.contains("half a phr"), run.screen.constData());
}

// Ctrl+C while typing at a prompt must end the program by SIGINT and still leave echo on.
void TestCli::interruptRestoresEcho()
{
    TerminalRun run({QByteArray("example.com")});
    QVERIFY(run.started());
    QVERIFY(run.waitForScreen("Master phrase: "));
    QVERIFY(!run.echoIsOn());
    // With the terminal's default settings, Ctrl+C makes the line discipline send SIGINT to the
    // program; half a phr is typed first so the signal arrives partway through the line.
    run.type("half a phr\x03");  // Ctrl+C
    const Outcome outcome = run.finish();
    QVERIFY2(outcome.problem.isEmpty(), outcome.problem.constData());
    // The program must end by SIGINT itself, not by an exit code; echo was off at the prompt and
    // is on afterward, so its settings were put back before the process ended.
    QCOMPARE(outcome.signal, SIGINT);
    QCOMPARE(outcome.out, QByteArray());
    QVERIFY(run.echoIsOn());
}

#endif

#ifdef Q_OS_WIN
// Each site holds UTF-16 code units that do not form valid pairs; the row names say which case
// each one is.
void TestCli::invalidSiteText_data()
{
    QTest::addColumn<QString>("site");

    // Windows passes arguments as UTF-16, which can carry halves of a pair
    // that no text encoding can: they are refused, not repaired.
    QTest::newRow("lone high surrogate") << QString(QChar(0xd83d)) + QStringLiteral(".example");
    QTest::newRow("lone low surrogate") << QStringLiteral("example") + QChar(0xdd11);
    // A low unit followed by a high one: each half lacks its partner in the right order, so
    // neither forms a pair.
    QTest::newRow("pair in reverse order") << QString(QChar(0xdd11)) + QChar(0xd83d);
}

// The site must be refused with exit code 2, even with a valid phrase on stdin.
void TestCli::invalidSiteText()
{
    QFETCH(QString, site);

    const Outcome outcome = runWithStdin({site}, QByteArray("correct horse\n"));
    QVERIFY2(outcome.problem.isEmpty(), outcome.problem.constData());
    QCOMPARE(outcome.exitCode, 2);
    QCOMPARE(outcome.out, QByteArray());
    // The site is the first argument after the program name, hence argument 1 in the message.
    QVERIFY2(outcome.err.contains("argument 1 is not valid UTF-16"), outcome.err.constData());
}
#endif

// Runs the tests with a QCoreApplication, without a GUI; the .moc include supplies the meta-object
// for TestCli, which is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
