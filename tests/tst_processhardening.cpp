#include "programwait.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QVector>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>

// veltrin-cli keeps other processes out of its memory first thing in main.
// While it waits for its phrase on stdin, this test, another process of the
// same user, tries to get at it; a command interpreter waiting the same way
// shows what any unprotected process grants.
class TestProcessHardening : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void openFromAnotherProcess_data();
    void openFromAnotherProcess();
    void accessListReadBack_data();
    void accessListReadBack();

private:
    QProcess cli;
    QProcess shell;
};

namespace {

// An entry of a process's access list, read back through the Windows API.
struct AccessEntry
{
    QString sid;
    quint32 mask = 0;
    bool allows = false;
};

QString sidText(PSID sid)
{
    wchar_t *text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return QString();
    const QString result = QString::fromWCharArray(text);
    LocalFree(text);
    return result;
}

QVector<AccessEntry> accessList(DWORD pid)
{
    QVector<AccessEntry> entries;
    HANDLE process = OpenProcess(READ_CONTROL, FALSE, pid);
    if (!process)
        return entries;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    if (GetSecurityInfo(process, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                        &descriptor) == ERROR_SUCCESS && dacl) {
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            ACE_HEADER *header = nullptr;
            if (!GetAce(dacl, i, reinterpret_cast<void **>(&header)))
                continue;
            // Allowed and denied entries share their layout.
            const auto *ace = reinterpret_cast<const ACCESS_ALLOWED_ACE *>(header);
            entries.append({sidText(PSID(const_cast<DWORD *>(&ace->SidStart))), quint32(ace->Mask),
                            header->AceType == ACCESS_ALLOWED_ACE_TYPE});
        }
    }
    LocalFree(descriptor);
    CloseHandle(process);
    return entries;
}

QString currentUserSid()
{
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return QString();
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    QByteArray buffer(int(size), '\0');
    QString result;
    if (GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        result = sidText(reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid);
    CloseHandle(token);
    return result;
}

// main sets the access list a moment after the process starts; until then
// its default list lets the user read its memory.
bool waitUntilReplaced(DWORD pid)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < programWaitMs) {
        const QVector<AccessEntry> entries = accessList(pid);
        const bool grantsRead = std::any_of(entries.begin(), entries.end(), [](const AccessEntry &entry) {
            return entry.allows && (entry.mask & PROCESS_VM_READ);
        });
        if (!entries.isEmpty() && !grantsRead)
            return true;
        QThread::msleep(20);
    }
    return false;
}

} // namespace

void TestProcessHardening::initTestCase()
{
    cli.start(QStringLiteral(VELTRIN_CLI_PATH), {QStringLiteral("--stdin"), QStringLiteral("example.com")});
    const QByteArray cliStarted = startProblem(cli);
    QVERIFY2(cliStarted.isEmpty(), cliStarted.constData());
    QVERIFY2(waitUntilReplaced(DWORD(cli.processId())), "veltrin-cli never set its access list");

    shell.start(QStringLiteral("cmd.exe"), {QStringLiteral("/c"), QStringLiteral("set /p line=")});
    const QByteArray shellStarted = startProblem(shell);
    QVERIFY2(shellStarted.isEmpty(), shellStarted.constData());
}

void TestProcessHardening::cleanupTestCase()
{
    // No input at all: veltrin-cli reads no phrase and ends.
    cli.closeWriteChannel();
    const QByteArray cliFinished = finishProblem(cli);
    QVERIFY2(cliFinished.isEmpty(), cliFinished.constData());
    QCOMPARE(cli.exitCode(), 2);
    QCOMPARE(cli.readAllStandardOutput(), QByteArray());
    // The end of its input ends cmd.exe's wait for a line; killing it
    // instead can leave its console host running.
    shell.closeWriteChannel();
    if (!shell.waitForFinished(programWaitMs)) {
        shell.kill();
        shell.waitForFinished(programWaitMs);
    }
    QCOMPARE(shell.state(), QProcess::NotRunning);
}

void TestProcessHardening::openFromAnotherProcess_data()
{
    QTest::addColumn<bool>("hardened");
    QTest::addColumn<quint32>("access");
    QTest::addColumn<bool>("granted");

    QTest::newRow("read memory") << true << quint32(PROCESS_VM_READ) << false;
    QTest::newRow("write memory") << true << quint32(PROCESS_VM_WRITE) << false;
    QTest::newRow("change memory protection") << true << quint32(PROCESS_VM_OPERATION) << false;
    QTest::newRow("start a thread in it") << true << quint32(PROCESS_CREATE_THREAD) << false;
    QTest::newRow("duplicate its handles") << true << quint32(PROCESS_DUP_HANDLE) << false;
    QTest::newRow("suspend it") << true << quint32(PROCESS_SUSPEND_RESUME) << false;
    QTest::newRow("full access") << true << quint32(PROCESS_ALL_ACCESS) << false;
    QTest::newRow("see that it runs") << true << quint32(PROCESS_QUERY_LIMITED_INFORMATION) << true;
    QTest::newRow("wait for it") << true << quint32(SYNCHRONIZE) << true;
    QTest::newRow("end it") << true << quint32(PROCESS_TERMINATE) << true;
    QTest::newRow("read its access list") << true << quint32(READ_CONTROL) << true;
    QTest::newRow("unprotected process: read memory") << false << quint32(PROCESS_VM_READ) << true;
    QTest::newRow("unprotected process: full access") << false << quint32(PROCESS_ALL_ACCESS) << true;
}

void TestProcessHardening::openFromAnotherProcess()
{
    QFETCH(bool, hardened);
    QFETCH(quint32, access);
    QFETCH(bool, granted);

    const DWORD pid = DWORD(hardened ? cli.processId() : shell.processId());
    HANDLE process = OpenProcess(access, FALSE, pid);
    const DWORD error = GetLastError();
    if (process)
        CloseHandle(process);
    QVERIFY2(bool(process) == granted, qPrintable(QStringLiteral("Windows error %1").arg(error)));
    if (!granted)
        QCOMPARE(error, DWORD(ERROR_ACCESS_DENIED));
}

void TestProcessHardening::accessListReadBack_data()
{
    QTest::addColumn<QString>("sid");
    QTest::addColumn<quint32>("mask");

    // Windows narrows the owner's implicit rights (rewriting the list) to
    // those of the "owner rights" entry; Wine ignores that entry, so it is
    // read back here rather than tried.
    QTest::newRow("the user may see it run, wait for it and end it")
        << currentUserSid() << quint32(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE);
    QTest::newRow("the owner may only read the list") << QStringLiteral("S-1-3-4") << quint32(READ_CONTROL);
}

void TestProcessHardening::accessListReadBack()
{
    QFETCH(QString, sid);
    QFETCH(quint32, mask);

    const QVector<AccessEntry> entries = accessList(DWORD(cli.processId()));
    QCOMPARE(entries.size(), 2);  // nothing granted besides
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const AccessEntry &e) { return e.sid == sid; });
    QVERIFY(entry != entries.end());
    QVERIFY(entry->allows);
    QCOMPARE(entry->mask, mask);
}

QTEST_GUILESS_MAIN(TestProcessHardening)
#include "tst_processhardening.moc"
