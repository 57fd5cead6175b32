#include "programrun.h"

#include "programwait.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

// QProcess with what the run asks of the child before it starts the program.
class ChildProcess : public QProcess
{
public:
    explicit ChildProcess(const ProgramRun &run) : ownSession(run.ownSession), stackLimit(run.stackLimit)
    {
#if defined(Q_OS_UNIX) && QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        setChildProcessModifier([this] { prepareChild(); });
#endif
    }

protected:
#if defined(Q_OS_UNIX) && QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    void setupChildProcess() override { prepareChild(); }
#endif

private:
#ifdef Q_OS_UNIX
    // Runs in the child, between fork and exec.
    void prepareChild() const
    {
        if (ownSession)
            setsid();
        if (stackLimit) {
            rlimit limit;
            getrlimit(RLIMIT_STACK, &limit);
            limit.rlim_cur = rlim_t(stackLimit);
            setrlimit(RLIMIT_STACK, &limit);
        }
    }
#endif

    bool ownSession;
    unsigned long long stackLimit;
};

} // namespace

Outcome runProgram(const ProgramRun &run)
{
    ChildProcess process(run);
    process.setProcessEnvironment(run.environment);
    process.start(run.program, run.arguments);
    Outcome outcome;
    if (run.waiting == ProgramRun::Answering) {
        // No blocking wait, not even for the start: the event loop has to
        // keep running to answer, and to send what this process still owes
        // (a clipboard it just took) before the program asks for it.
        process.write(run.input);
        process.closeWriteChannel();
        QElapsedTimer timer;
        timer.start();
        while (process.state() != QProcess::NotRunning && timer.elapsed() < programWaitMs)
            QTest::qWait(10);
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(programWaitMs);
            outcome.problem = "still running after " + QByteArray::number(programWaitMs / 1000.0) + " s; killed";
            return outcome;
        }
    } else {
        outcome.problem = startProblem(process);
        if (!outcome.problem.isEmpty())
            return outcome;
        process.write(run.input);
        process.closeWriteChannel();
    }
    outcome.problem = finishProblem(process);
    outcome.out = process.readAllStandardOutput();
    outcome.err = process.readAllStandardError();
    if (outcome.problem.isEmpty())
        outcome.exitCode = process.exitCode();
#ifdef Q_OS_UNIX
    else if (process.exitStatus() == QProcess::CrashExit)
        outcome.signal = process.exitCode();  // QProcess keeps the signal's number in place of an exit code
#endif
    return outcome;
}
