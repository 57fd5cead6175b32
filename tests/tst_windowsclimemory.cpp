// What veltrin-cli.exe's memory holds at its very end. The test starts it as
// its debugger, which gives it a handle with full access before the program
// closes its process to others, and stops it where it leaves: on a breakpoint
// at the entry of the system's process exit (RtlExitUserProcess), after its
// own clean-up, exit handlers and static destructors, before the system takes
// its memory away. There all of its memory is searched for the master phrase
// and the password, in UTF-8 and UTF-16, and for pieces of the phrase.

#include "memoryscan.h"
#include "secretwipe.h"

#include <QElapsedTimer>
#include <QTest>

#include <windows.h>

#include <cstring>
#include <string>

namespace {

const int waitMs = 10000;
const int pieceLength = 6;
const unsigned char breakpointInstruction = 0xcc;  // int3

// The child's ends of its standard input and output, and ours. The test
// keeps the child's end of its input open, to see how much it has read.
struct Pipes
{
    HANDLE childInput = nullptr;
    HANDLE input = nullptr;
    HANDLE output = nullptr;
    HANDLE childOutput = nullptr;

    ~Pipes()
    {
        for (HANDLE handle : {childInput, input, output, childOutput}) {
            if (handle)
                CloseHandle(handle);
        }
    }
    bool create()
    {
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        return CreatePipe(&childInput, &input, &inherited, 0) && SetHandleInformation(input, HANDLE_FLAG_INHERIT, 0)
               && CreatePipe(&output, &childOutput, &inherited, 0)
               && SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0);
    }
};

bool writeAll(HANDLE pipe, const char *bytes, DWORD size)
{
    DWORD written = 0;
    return WriteFile(pipe, bytes, size, &written, nullptr) && written == size;
}

// Writes the phrase character by character, so no whole plain copy of it
// exists here; each character's bytes are overwritten once sent.
bool sendPhrase(HANDLE pipe, const MaskedSecret &phrase)
{
    for (int i = 0; i < phrase.characterCount(); ++i) {
        QByteArray bytes = phrase.character(i).toUtf8();
        const bool sent = writeAll(pipe, bytes.constData(), DWORD(bytes.size()));
        wipeSecret(bytes.data(), std::size_t(bytes.size()));
        if (!sent)
            return false;
    }
    return true;
}

// The system's process exit, in this process; the system libraries lie at
// the same addresses in every process, which run() checks in the child.
void *processExit()
{
    return reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlExitUserProcess"));
}

// veltrin-cli.exe under this test as its debugger.
class DebuggedCli
{
public:
    ~DebuggedCli()
    {
        if (!info.hProcess)
            return;
        if (!ended) {
            TerminateProcess(info.hProcess, 1);
            if (atExit)
                ContinueDebugEvent(info.dwProcessId, exitThread, DBG_CONTINUE);
            atExit = false;
            waitFor([] { return false; });
        }
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }

    bool start(Pipes &pipes)
    {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = pipes.childInput;
        startup.hStdOutput = pipes.childOutput;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        const std::wstring program = QStringLiteral(VELTRIN_CLI_PATH).replace(QLatin1Char('/'), QLatin1Char('\\')).toStdWString();
        std::wstring commandLine = L"\"" + program + L"\" --stdin example.com";
        if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, DEBUG_ONLY_THIS_PROCESS,
                            nullptr, nullptr, &startup, &info))
            return false;
        CloseHandle(pipes.childOutput);
        pipes.childOutput = nullptr;
        return true;
    }

    HANDLE process() const { return info.hProcess; }
    bool hasEnded() const { return ended; }
    DWORD exitCode() const { return exitStatus; }
    bool stoppedAtExit() const { return atExit; }

    // Lets the program run, answering its debug events, until done() says
    // so or the program stops at its exit; false after the time is up.
    template<typename Done>
    bool waitFor(Done done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && !atExit && !ended) {
            if (timer.elapsed() > waitMs)
                return false;
            DEBUG_EVENT event;
            if (!WaitForDebugEvent(&event, 10))
                continue;
            handle(event);
        }
        return true;
    }

    // Takes the breakpoint out and lets the exit go on.
    bool leaveExit()
    {
        if (!atExit)
            return false;
        HANDLE thread = OpenThread(THREAD_GET_CONTEXT | THREAD_SET_CONTEXT, FALSE, exitThread);
        if (!thread)
            return false;
        CONTEXT context{};
        context.ContextFlags = CONTEXT_CONTROL;
        bool resumed = GetThreadContext(thread, &context);
        context.Rip = reinterpret_cast<DWORD64>(breakpoint);
        resumed = resumed && SetThreadContext(thread, &context) && restoreInstruction();
        CloseHandle(thread);
        atExit = false;
        return resumed && ContinueDebugEvent(info.dwProcessId, exitThread, DBG_CONTINUE);
    }

private:
    bool restoreInstruction()
    {
        SIZE_T written = 0;
        return WriteProcessMemory(info.hProcess, breakpoint, &original, 1, &written) && written == 1
               && FlushInstructionCache(info.hProcess, breakpoint, 1);
    }

    // The breakpoint goes in once the process exists, if the child's code
    // there is the same as this process's.
    void setBreakpoint()
    {
        breakpoint = processExit();
        unsigned char ours[16];
        unsigned char theirs[16];
        SIZE_T got = 0;
        std::memcpy(ours, breakpoint, sizeof ours);
        if (!ReadProcessMemory(info.hProcess, breakpoint, theirs, sizeof theirs, &got) || got != sizeof theirs
            || std::memcmp(ours, theirs, sizeof ours) != 0) {
            breakpoint = nullptr;
            return;
        }
        original = theirs[0];
        SIZE_T written = 0;
        if (!WriteProcessMemory(info.hProcess, breakpoint, &breakpointInstruction, 1, &written) || written != 1
            || !FlushInstructionCache(info.hProcess, breakpoint, 1))
            breakpoint = nullptr;
    }

    void handle(const DEBUG_EVENT &event)
    {
        DWORD continuation = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            if (event.u.CreateProcessInfo.hFile)
                CloseHandle(event.u.CreateProcessInfo.hFile);
            setBreakpoint();
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile)
                CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXCEPTION_DEBUG_EVENT: {
            const EXCEPTION_RECORD &record = event.u.Exception.ExceptionRecord;
            const auto *at = static_cast<const char *>(record.ExceptionAddress);
            const auto *expected = static_cast<const char *>(breakpoint);
            if (record.ExceptionCode == EXCEPTION_BREAKPOINT && expected && (at == expected || at == expected + 1)) {
                atExit = true;
                exitThread = event.dwThreadId;
                return;  // held until leaveExit()
            }
            // The loader's own breakpoint for a new debugger is passed over;
            // anything else is the program's to handle.
            if (record.ExceptionCode != EXCEPTION_BREAKPOINT)
                continuation = DBG_EXCEPTION_NOT_HANDLED;
            break;
        }
        case EXIT_PROCESS_DEBUG_EVENT:
            ended = true;
            exitStatus = event.u.ExitProcess.dwExitCode;
            break;
        default:
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continuation);
    }

    PROCESS_INFORMATION info{};
    void *breakpoint = nullptr;
    unsigned char original = 0;
    bool atExit = false;
    DWORD exitThread = 0;
    bool ended = false;
    DWORD exitStatus = 0;
};

} // namespace

class TestWindowsCliMemory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void noCopyLeftAtExit_data();
    void noCopyLeftAtExit();
};

void TestWindowsCliMemory::initTestCase()
{
    QVERIFY2(processExit(), "the system exports no RtlExitUserProcess");
}

void TestWindowsCliMemory::noCopyLeftAtExit_data()
{
    QTest::addColumn<quint32>("seed");  // 0: a new one each run
    QTest::addColumn<int>("length");
    QTest::newRow("40-character phrase from standard input") << 404u << 40;
    QTest::newRow("random 24-character phrase from standard input") << 0u << 24;
    // Its password's half, "eapuse", is in "_heapused", a name in a system
    // library's table that the program never wrote to.
    QTest::newRow("24-character phrase, its password's half in a library's names") << 2837216277u << 24;
}

void TestWindowsCliMemory::noCopyLeftAtExit()
{
    QFETCH(quint32, seed);
    QFETCH(int, length);
    const MaskedSecret phrase = seed ? MaskedSecret::generated(seed, length) : MaskedSecret::generatedAtRandom(length, seed);
    // A failure names the seed, so that the same phrase can be tried again.
    const QString phraseSeed = QStringLiteral("phrase seed %1: ").arg(seed);

    // The phrase is in the pipe before the program starts: its first read
    // takes all of it, and then it waits for the end of the line.
    Pipes pipes;
    QVERIFY(pipes.create());
    QVERIFY(sendPhrase(pipes.input, phrase));
    DebuggedCli cli;
    QVERIFY2(cli.start(pipes), qPrintable(QStringLiteral("Windows error %1").arg(GetLastError())));

    MemoryScan scan;
    const int phraseIndex = scan.add(QStringLiteral("master phrase"), phrase);
    const int piecesIndex = scan.add(QStringLiteral("pieces of the master phrase"), phrase.runs(pieceLength));

    // While the program waits, the phrase is in its memory: the scan must
    // find it there.
    const auto taken = [&pipes] {
        DWORD waiting = 0;
        return PeekNamedPipe(pipes.childInput, nullptr, 0, nullptr, &waiting, nullptr) && waiting == 0;
    };
    QVERIFY(cli.waitFor(taken));
    QVERIFY(!cli.hasEnded() && !cli.stoppedAtExit());
    QVERIFY(cli.waitFor([&scan, &cli, phraseIndex] {
        return scan.run(cli.process()) && scan.count(phraseIndex, QStringLiteral("UTF-8 whole")) >= 1;
    }));
    QVERIFY2(scan.count(phraseIndex, QStringLiteral("UTF-8 whole")) >= 1, qPrintable(scan.describe(phraseIndex)));
    const QString lastPiece = QStringLiteral("UTF-8 characters %1 to %2").arg(length - pieceLength + 1).arg(length);
    QVERIFY2(scan.count(piecesIndex, lastPiece) >= 1, qPrintable(scan.describeFound(piecesIndex)));

    QVERIFY(writeAll(pipes.input, "\n", 1));
    QVERIFY(cli.waitFor([] { return false; }));
    QVERIFY2(cli.stoppedAtExit(), "ended without stopping at its exit");

    // The password is in the pipe by now; mask it at once.
    char shown[256];
    DWORD got = 0;
    QVERIFY(ReadFile(pipes.output, shown, sizeof shown, &got, nullptr));
    QVERIFY(got > 2 && shown[got - 1] == '\n');
    const DWORD lineEnd = shown[got - 2] == '\r' ? 2 : 1;
    const MaskedSecret password = MaskedSecret::fromText(QString::fromUtf8(shown, int(got - lineEnd)));
    wipeSecret(shown, sizeof shown);
    const int passwordIndex = scan.add(QStringLiteral("password"), password);

    QVERIFY(scan.run(cli.process()));
    // Heap, stacks and data: what a small program writes to, at least.
    QVERIFY2(scan.bytesScanned() > 1 << 18, qPrintable(QString::number(scan.bytesScanned())));
    QVERIFY2(scan.count(phraseIndex) + scan.count(piecesIndex) + scan.count(passwordIndex) == 0,
             qPrintable(phraseSeed + scan.describe(phraseIndex) + QStringLiteral("; ") + scan.describe(passwordIndex)
                        + QStringLiteral("; ") + scan.describeFound(piecesIndex)));

    QVERIFY(cli.leaveExit());
    QVERIFY(cli.waitFor([] { return false; }));
    QVERIFY(cli.hasEnded());
    QCOMPARE(cli.exitCode(), DWORD(0));
}

QTEST_GUILESS_MAIN(TestWindowsCliMemory)
#include "tst_windowsclimemory.moc"
