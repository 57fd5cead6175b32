/*
 * Runs veltrin-cli in a new console and drives it as a person at the keyboard would. ConsoleRun
 * detaches this process from its own console, starts the child with CREATE_NEW_CONSOLE and
 * attaches to that console. It then writes key records into the console's input buffer and reads
 * characters back from its screen buffer. The tests type the master and confirmation phrases and
 * check the exit code and what the screen shows and hides. They also check that input echo is off
 * during the prompts and on again afterwards. Other tests compare the console's password with the
 * one from --stdin for long phrases, end the input with Ctrl+Z or Ctrl+D, interrupt with Ctrl+C,
 * and start the program with no input to see it wait for a key.
 */
#include "knownpasswords.h"
#include "programwait.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QVector>

#include <windows.h>


namespace {

// veltrin-cli in a console of its own, which this test shares: it types
// into the console's input and reads what the console shows.
class ConsoleRun
{
public:
    explicit ConsoleRun(const QString &arguments)
    {
        // A process can be attached to only one console, so this process's own console is dropped
        // first, letting AttachConsole below join the child's.
        FreeConsole();
        // A child inherits whether Ctrl+C is ignored; veltrin-cli must not.
        SetConsoleCtrlHandler(nullptr, FALSE);
        // The command line is held in a writable QString because CreateProcessW may write into
        // that buffer. data() gives the UTF-16 characters that wchar_t holds on Windows.
        QString commandLine = QStringLiteral("\"%1\" %2").arg(QStringLiteral(VELTRIN_CLI_PATH), arguments);
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        // No handles are inherited and no standard handles are set, so the child reads from and
        // writes to its new console itself.
        if (!CreateProcessW(nullptr, reinterpret_cast<wchar_t *>(commandLine.data()), nullptr, nullptr, FALSE,
                            CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &child)) {
            problem = "did not start: error " + QByteArray::number(quint32(GetLastError()));
            return;
        }
        // Ctrl+C in the shared console reaches this process too.
        SetConsoleCtrlHandler(nullptr, TRUE);
        QElapsedTimer timer;
        timer.start();
        // AttachConsole fails until the child's console exists, so it is retried every 10 ms for
        // up to programWaitMs. On timeout, problem is set and input and output stay invalid, so
        // started() returns false.
        while (!AttachConsole(child.dwProcessId)) {
            if (timer.elapsed() > programWaitMs) {
                problem = "its console could not be reached in " + QByteArray::number(programWaitMs / 1000) + " s";
                return;
            }
            Sleep(10);
        }
        // CONIN$ and CONOUT$ open the attached console's input buffer and its active screen
        // buffer. Read and write access is needed for GetConsoleMode, WriteConsoleInputW and
        // ReadConsoleOutputCharacterW.
        input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
        output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    }

    // A test can return early while the child is still prompting, so the child is terminated here
    // before its handles are closed.
    ~ConsoleRun()
    {
        if (child.hProcess) {
            TerminateProcess(child.hProcess, 1);
            CloseHandle(child.hProcess);
            CloseHandle(child.hThread);
        }
        if (input != INVALID_HANDLE_VALUE)
            CloseHandle(input);
        if (output != INVALID_HANDLE_VALUE)
            CloseHandle(output);
        // Detaches from the child's console, so the next ConsoleRun can attach to a new one.
        FreeConsole();
    }

    ConsoleRun(const ConsoleRun &) = delete;
    ConsoleRun &operator=(const ConsoleRun &) = delete;

    // Returns false if any step of the constructor failed. problem explains only a failed start or
    // a failed attach, not a failure to open CONIN$ or CONOUT$.
    bool started() const { return child.hProcess && input != INVALID_HANDLE_VALUE && output != INVALID_HANDLE_VALUE; }

    // Everything the console shows, its lines joined by line feeds. The
    // console pads lines with spaces, so trailing ones are dropped.
    QString screen() const
    {
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (!GetConsoleScreenBufferInfo(output, &info))
            return QString();
        QString text;
        // Reads rows 0 through the cursor's row, each as wide as the buffer; rows below the cursor
        // are not read. Example: with the cursor on row 2, three lines are returned.
        const int width = info.dwSize.X;
        QVector<wchar_t> line(width);
        for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
            DWORD got = 0;
            ReadConsoleOutputCharacterW(output, line.data(), DWORD(width), COORD{0, row}, &got);
            text += QString::fromWCharArray(line.data(), int(got)).trimmed() + QLatin1Char('\n');
        }
        return text;
    }

    bool waitForScreen(const QString &text) const
    {
        QElapsedTimer timer;
        timer.start();
        // The whole screen is read again every 10 ms until text appears or programWaitMs passes.
        // While the screen buffer cannot be read, screen() is empty, and the loop simply keeps
        // waiting.
        while (!screen().contains(text)) {
            if (timer.elapsed() > programWaitMs)
                return false;
            Sleep(10);
        }
        return true;
    }

    bool echoIsOn() const
    {
        DWORD mode = 0;
        // ENABLE_ECHO_INPUT is the input buffer's mode that shows typed characters. The tests
        // expect it off while a phrase is typed and on again after the program ends.
        return GetConsoleMode(input, &mode) && (mode & ENABLE_ECHO_INPUT);
    }

    // Key presses, as the keyboard would give them.
    bool type(const QString &keys)
    {
        // Each UTF-16 unit becomes a key-down record and a key-up record carrying that unit, so a
        // surrogate pair gives two pairs of records. Enter gets VK_RETURN. Units 1 to 26 other
        // than 13 get the letter's virtual key with left Ctrl held. Example: 3 becomes 'C' with
        // Ctrl, the record a real Ctrl+C press gives.
        QVector<INPUT_RECORD> records;
        for (const QChar key : keys) {
            for (const bool down : {true, false}) {
                INPUT_RECORD record = {};
                record.EventType = KEY_EVENT;
                record.Event.KeyEvent.bKeyDown = down;
                record.Event.KeyEvent.wRepeatCount = 1;
                record.Event.KeyEvent.uChar.UnicodeChar = key.unicode();
                if (key == QLatin1Char('\r'))
                    record.Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
                // Ctrl+C is 3, Ctrl+D 4, Ctrl+Z 26.
                if (key.unicode() >= 1 && key.unicode() <= 26 && key != QLatin1Char('\r')) {
                    record.Event.KeyEvent.wVirtualKeyCode = WORD('A' + key.unicode() - 1);
                    record.Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
                }
                records << record;
            }
        }
        DWORD written = 0;
        // Returns true only if the console accepted every record.
        return WriteConsoleInputW(input, records.data(), DWORD(records.size()), &written)
               && written == DWORD(records.size());
    }

    // The exit code once the program has ended, or -1 with the reason in problem.
    long finish()
    {
        DWORD code = 0;
        // On timeout, only the reason is set; the destructor terminates the child.
        if (WaitForSingleObject(child.hProcess, programWaitMs) != WAIT_OBJECT_0) {
            problem = "still running after " + QByteArray::number(programWaitMs / 1000) + " s; killed";
            return -1;
        }
        if (!GetExitCodeProcess(child.hProcess, &code)) {
            problem = "no exit code: error " + QByteArray::number(quint32(GetLastError()));
            return -1;
        }
        // long is 32 bits on Windows, so a status such as STATUS_CONTROL_C_EXIT comes out
        // negative, the same value as long(STATUS_CONTROL_C_EXIT) in interruptRestoresEcho().
        return long(code);
    }

    // Why the program could not be started, reached or waited for.
    QByteArray problem;

private:
    // Zeroed, so a failed CreateProcessW leaves hProcess null for started() and the destructor to
    // see.
    PROCESS_INFORMATION child = {};
    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE output = INVALID_HANDLE_VALUE;
};

} // namespace

class TestWindowsConsole : public QObject
{
    Q_OBJECT

private slots:
    void phraseFromConsole_data();
    void phraseFromConsole();
    void longPhraseMatchesStandardInput_data();
    void longPhraseMatchesStandardInput();
    void endOfInputCancels_data();
    void endOfInputCancels();
    void interruptRestoresEcho();
    void ownConsoleWaitsForKey();
};

void TestWindowsConsole::phraseFromConsole_data()
{
    QTest::addColumn<QString>("master");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<long>("exitCode");
    QTest::addColumn<QString>("shown");

    const QString phrase = QStringLiteral("correct horse");
    // A successful row expects the fixed password for the phrase and exit code 0. The failing rows
    // expect an error message and exit code 1.
    QTest::newRow("confirmed phrase") << phrase << phrase << 0L << QString::fromLatin1(correctHorsePassword);
    QTest::newRow("non-ASCII phrase arrives as UTF-16")
        << QStringLiteral("caf\u00e9") << QStringLiteral("caf\u00e9") << 0L << QString::fromLatin1(cafePassword);
    QTest::newRow("different phrases") << phrase << QStringLiteral("correct house") << 1L
                                       << QStringLiteral("phrases are not equal");
    // Enter alone at both prompts.
    QTest::newRow("empty phrase") << QString() << QString() << 1L << QStringLiteral("empty phrase is not secure");
}

void TestWindowsConsole::phraseFromConsole()
{
    QFETCH(QString, master);
    QFETCH(QString, confirmation);
    QFETCH(long, exitCode);
    QFETCH(QString, shown);

    ConsoleRun run(QStringLiteral("example.com"));
    QVERIFY2(run.started(), run.problem.constData());
    QVERIFY2(run.waitForScreen(QStringLiteral("Master phrase:")), qPrintable(run.screen()));
    // Echo must be off before any key is typed. Later, the whole screen is searched for both
    // phrases.
    QVERIFY(!run.echoIsOn());
    QVERIFY(run.type(master + QLatin1Char('\r')));
    QVERIFY2(run.waitForScreen(QStringLiteral("Confirm phrase:")), qPrintable(run.screen()));
    QVERIFY(run.type(confirmation + QLatin1Char('\r')));
    const long ended = run.finish();
    QVERIFY2(run.problem.isEmpty(), run.problem.constData());
    QCOMPARE(ended, exitCode);

    const QString screen = run.screen();
    QVERIFY2(screen.contains(shown), qPrintable(screen));
    // Empty phrases are skipped, because every string contains the empty string.
    if (!master.isEmpty())
        QVERIFY2(!screen.contains(master), qPrintable(screen));
    if (!confirmation.isEmpty())
        QVERIFY2(!screen.contains(confirmation), qPrintable(screen));
    // The console's input mode outlives the program, so finding echo on after it ended shows the
    // program restored it.
    QVERIFY(run.echoIsOn());
}

void TestWindowsConsole::longPhraseMatchesStandardInput_data()
{
    QTest::addColumn<QString>("phrase");

    // veltrin-cli reads the console 256 UTF-16 units at a time.
    const QString key = QString::fromUtf8("\xf0\x9f\x94\x91");  // a surrogate pair
    // 255 'a' units and then the key's two units put the high surrogate at unit 256 and the low
    // one at unit 257. The pair is therefore split between the first 256-unit read and the second.
    QTest::newRow("pair split between two reads") << QString(255, QLatin1Char('a')) + key + QStringLiteral("b");
    // The console hands the line over with a carriage return and a line feed. With 255 'a' units,
    // the carriage return is unit 256, ending the first read, and the line feed begins the second.
    QTest::newRow("line ending split between two reads") << QString(255, QLatin1Char('a'));
    // Repeated text with non-ASCII characters, followed by 100 surrogate pairs (200 units), spans
    // several 256-unit reads.
    QTest::newRow("many reads, non-ASCII throughout")
        << QString::fromUtf8("caf\xc3\xa9 \xe6\xbc\xa2 ").repeated(60) + key.repeated(100);
}

// Passwords from the console and from --stdin (whose passwords are checked
// against fixed values) must agree for the same phrase.
void TestWindowsConsole::longPhraseMatchesStandardInput()
{
    QFETCH(QString, phrase);

    ConsoleRun run(QStringLiteral("example.com"));
    QVERIFY2(run.started(), run.problem.constData());
    QVERIFY2(run.waitForScreen(QStringLiteral("Master phrase:")), qPrintable(run.screen()));
    QVERIFY(run.type(phrase + QLatin1Char('\r')));
    QVERIFY2(run.waitForScreen(QStringLiteral("Confirm phrase:")), qPrintable(run.screen()));
    QVERIFY(run.type(phrase + QLatin1Char('\r')));
    const long ended = run.finish();
    QVERIFY2(run.problem.isEmpty(), run.problem.constData());
    QCOMPARE(ended, 0L);
    // The password is the last non-empty line on the screen.
    const QStringList lines = run.screen().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());

    QProcess fromStdin;
    fromStdin.start(QStringLiteral(VELTRIN_CLI_PATH), {QStringLiteral("--stdin"), QStringLiteral("example.com")});
    const QByteArray started = startProblem(fromStdin);
    QVERIFY2(started.isEmpty(), started.constData());
    // Here the phrase goes in as UTF-8 through a pipe instead of as UTF-16 key records. The
    // comparison below is exact, so --stdin must print only the password line to standard output.
    fromStdin.write(phrase.toUtf8() + '\n');
    fromStdin.closeWriteChannel();
    const QByteArray finished = finishProblem(fromStdin);
    QVERIFY2(finished.isEmpty(), finished.constData());
    QCOMPARE(fromStdin.exitCode(), 0);
    QCOMPARE(lines.last().toLatin1() + '\n', fromStdin.readAllStandardOutput());
}

void TestWindowsConsole::endOfInputCancels_data()
{
    QTest::addColumn<QString>("masterKeys");
    QTest::addColumn<QString>("confirmKeys");  // empty: never asked for
    QTest::addColumn<QString>("prompt");

    // The console hands a line over at Enter only: Ctrl+Z, or a Unix user's
    // Ctrl+D, anywhere in it ends the input.
    const QString ctrlZ(QChar(0x1a));
    const QString ctrlD(QChar(0x04));
    const QString master = QStringLiteral("Master phrase:");
    const QString confirm = QStringLiteral("Confirm phrase:");
    const QString phrase = QStringLiteral("correct horse\r");
    // Ending input at the first prompt leaves confirmKeys empty, so the test never waits for
    // "Confirm phrase:", and the screen must not show it.
    QTest::newRow("Ctrl+Z Enter at Master phrase") << ctrlZ + QLatin1Char('\r') << QString() << master;
    QTest::newRow("Ctrl+D Enter at Master phrase") << ctrlD + QLatin1Char('\r') << QString() << master;
    // Characters typed before Ctrl+Z on the same line must not be used and must not reach the
    // screen.
    QTest::newRow("Ctrl+Z after part of the master phrase") << QStringLiteral("half a phr") + ctrlZ + QLatin1Char('\r') << QString()
                                                           << master;
    QTest::newRow("Ctrl+Z Enter at Confirm phrase") << phrase << ctrlZ + QLatin1Char('\r') << confirm;
    QTest::newRow("Ctrl+D Enter at Confirm phrase") << phrase << ctrlD + QLatin1Char('\r') << confirm;
}

void TestWindowsConsole::endOfInputCancels()
{
    QFETCH(QString, masterKeys);
    QFETCH(QString, confirmKeys);
    QFETCH(QString, prompt);

    ConsoleRun run(QStringLiteral("example.com"));
    QVERIFY(run.started());
    QVERIFY2(run.waitForScreen(QStringLiteral("Master phrase:")), qPrintable(run.screen()));
    QVERIFY(!run.echoIsOn());
    QVERIFY(run.type(masterKeys));
    if (!confirmKeys.isEmpty()) {
        QVERIFY2(run.waitForScreen(QStringLiteral("Confirm phrase:")), qPrintable(run.screen()));
        QVERIFY(run.type(confirmKeys));
    }
    // Ending the input gives exit code 2, distinct from the 1 of rejected phrases.
    QCOMPARE(run.finish(), 2L);

    const QString screen = run.screen();
    QVERIFY2(screen.contains(QStringLiteral("veltrin-cli: cancelled by end of input at \"%1\"").arg(prompt)), qPrintable(screen));
    if (confirmKeys.isEmpty())
        QVERIFY2(!screen.contains(QStringLiteral("Confirm phrase:")), qPrintable(screen));
    // Neither the confirmed phrase nor the partial one may appear, whichever prompt was cancelled.
    QVERIFY2(!screen.contains(QStringLiteral("correct horse")) && !screen.contains(QStringLiteral("half a phr")), qPrintable(screen));
    QVERIFY(run.echoIsOn());
}

void TestWindowsConsole::interruptRestoresEcho()
{
    ConsoleRun run(QStringLiteral("example.com"));
    QVERIFY2(run.started(), run.problem.constData());
    QVERIFY2(run.waitForScreen(QStringLiteral("Master phrase:")), qPrintable(run.screen()));
    QVERIFY(!run.echoIsOn());
    // Ctrl+C reaches the child as a key record built by type(). This process ignores Ctrl+C, as
    // set in ConsoleRun's constructor, so only the child reacts to it.
    QVERIFY(run.type(QStringLiteral("half a phr") + QChar(3)));  // Ctrl+C
    // Ended by the default handler: Windows' exit code says so, Wine's is 0.
    const long exitCode = run.finish();
    QVERIFY2(run.problem.isEmpty(), run.problem.constData());
    QVERIFY2(exitCode == long(STATUS_CONTROL_C_EXIT) || exitCode == 0, qPrintable(QString::number(exitCode)));
    const QString screen = run.screen();
    QVERIFY2(!screen.contains(QStringLiteral("Confirm phrase:")), qPrintable(screen));
    // The part typed before Ctrl+C must not have been echoed.
    QVERIFY2(!screen.contains(QStringLiteral("half a phr")), qPrintable(screen));
    QVERIFY(run.echoIsOn());
}

// Opened with a double click, veltrin-cli is alone on a console of its own,
// which would close with it: it says to run it from a Command Prompt and
// waits for a key. Its standard error comes here through a pipe, so the test
// reads it without joining the console, and joins only to press the key;
// its input is no pipe (none at all here), as a double click gives none.
void TestWindowsConsole::ownConsoleWaitsForKey()
{
    // This test sets up the console itself instead of using ConsoleRun, since it needs a pipe for
    // standard error and no input handle. It detaches first, so it can attach to the child's
    // console later.
    FreeConsole();
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    QVERIFY(CreatePipe(&readEnd, &writeEnd, &inherited, 0));
    // Only the write end is inherited; the read end stays in this process.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    QString commandLine = QStringLiteral("\"%1\"").arg(QStringLiteral(VELTRIN_CLI_PATH));
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    // Only hStdError is set, so the child's standard input and output handles are null.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION child = {};
    const bool started = CreateProcessW(nullptr, reinterpret_cast<wchar_t *>(commandLine.data()), nullptr, nullptr,
                                        TRUE, CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &child);
    // Our copy of the write end is closed at once, leaving the child as the pipe's only writer.
    CloseHandle(writeEnd);
    QVERIFY2(started, QByteArray::number(quint32(GetLastError())).constData());
    // Cleanup's destructor runs on every return from the test, including a failed QVERIFY, so the
    // child is killed and the console detached in every case.
    struct Cleanup
    {
        PROCESS_INFORMATION &child;
        HANDLE pipe;
        ~Cleanup()
        {
            TerminateProcess(child.hProcess, 1);
            CloseHandle(child.hProcess);
            CloseHandle(child.hThread);
            CloseHandle(pipe);
            FreeConsole();
        }
    } cleanup{child, readEnd};

    QByteArray said;
    QElapsedTimer timer;
    timer.start();
    // PeekNamedPipe makes sure data is waiting before ReadFile, so the read never blocks on an
    // empty pipe. The loop reads up to 512 bytes per pass until the last sentence arrives or
    // programWaitMs passes. The checks below then show what is missing.
    while (!said.contains("Press a key to close this window.") && timer.elapsed() < programWaitMs) {
        DWORD available = 0;
        char buffer[512];
        DWORD got = 0;
        if (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) && available > 0
            && ReadFile(readEnd, buffer, qMin<DWORD>(available, sizeof buffer), &got, nullptr))
            said.append(buffer, int(got));
        else
            Sleep(10);
    }
    QVERIFY2(said.contains("veltrin-cli: missing SITE\n"), said.constData());
    QVERIFY2(said.contains("run it from a Command Prompt (cmd.exe)"), said.constData());
    QVERIFY2(said.contains("Press a key to close this window."), said.constData());
    // A zero timeout checks at once that the process is still alive, waiting for a key.
    QCOMPARE(WaitForSingleObject(child.hProcess, 0), DWORD(WAIT_TIMEOUT));  // it waits

    // This process ignores Ctrl+C before joining the child's console, as in ConsoleRun.
    SetConsoleCtrlHandler(nullptr, TRUE);
    QVERIFY(AttachConsole(child.dwProcessId));
    HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    QVERIFY(input != INVALID_HANDLE_VALUE);
    INPUT_RECORD key = {};
    key.EventType = KEY_EVENT;
    // Only a key-down record is written, and the program ends on it.
    key.Event.KeyEvent.bKeyDown = TRUE;
    key.Event.KeyEvent.wRepeatCount = 1;
    key.Event.KeyEvent.uChar.UnicodeChar = L' ';
    DWORD written = 0;
    QVERIFY(WriteConsoleInputW(input, &key, 1, &written) && written == 1);
    CloseHandle(input);
    QCOMPARE(WaitForSingleObject(child.hProcess, programWaitMs), DWORD(WAIT_OBJECT_0));
    DWORD code = 0;
    QVERIFY(GetExitCodeProcess(child.hProcess, &code));
    // After the key, the program still exits with code 2.
    QCOMPARE(code, DWORD(2));
}

QTEST_GUILESS_MAIN(TestWindowsConsole)
#include "tst_windowsconsole.moc"
