#ifndef VELTRIN_PROGRAMWAIT_H
#define VELTRIN_PROGRAMWAIT_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>

#ifdef Q_OS_UNIX
#include <QThread>

#include <csignal>
#include <cerrno>
#include <cstring>
#include <sys/wait.h>
#endif

// How long a test waits for a program it started: to start, to show something,
// to end. Only a program that hangs uses all of it, so it is generous: under
// Wine on a loaded two-core machine one start alone can take many seconds.
#ifdef Q_OS_WIN
constexpr int programWaitMs = 120000;
#else
constexpr int programWaitMs = 60000;
#endif

// Why a wait gave up, in words that tell a slow machine from a fault: the
// program did not start, was still running (and is killed), or crashed.
// Empty when the program started, or ended on its own with an exit code.

inline QByteArray startProblem(QProcess &process, int waitMs = programWaitMs)
{
    if (process.waitForStarted(waitMs))
        return QByteArray();
    if (process.state() == QProcess::Starting) {
        process.kill();
        process.waitForFinished(waitMs);
        return "still not started after " + QByteArray::number(waitMs / 1000.0) + " s; killed";
    }
    return "did not start: " + process.errorString().toLocal8Bit();
}

inline QByteArray finishProblem(QProcess &process, int waitMs = programWaitMs)
{
    // waitForFinished says false for a program that has already ended.
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(waitMs)
        && process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(waitMs);
        return "still running after " + QByteArray::number(waitMs / 1000.0) + " s; killed";
    }
    if (process.error() == QProcess::FailedToStart)
        return "did not start: " + process.errorString().toLocal8Bit();
    if (process.exitStatus() == QProcess::CrashExit) {
#ifdef Q_OS_WIN
        return "crashed with status 0x" + QByteArray::number(uint(process.exitCode()), 16);
#else
        // QProcess keeps the signal's number in place of an exit code.
        return "crashed: signal " + QByteArray::number(process.exitCode()) + " (" + QByteArray(strsignal(process.exitCode())) + ')';
#endif
    }
    return QByteArray();
}

// Reads what process writes to stderr into said until said contains text;
// empty when it does, else why not.
inline QByteArray waitForStandardError(QProcess &process, const QByteArray &text, QByteArray &said, int waitMs = programWaitMs)
{
    process.setReadChannel(QProcess::StandardError);
    QElapsedTimer timer;
    timer.start();
    QByteArray problem;
    while (problem.isEmpty() && !said.contains(text)) {
        if (process.state() == QProcess::NotRunning) {
            problem = finishProblem(process);
            if (problem.isEmpty())
                problem = "ended with exit code " + QByteArray::number(process.exitCode()) + " before it said \"" + text + '"';
        } else if (timer.elapsed() > waitMs) {
            problem = "did not say \"" + text + "\" in " + QByteArray::number(waitMs / 1000.0) + " s";
        }
        process.waitForReadyRead(100);
        said += process.readAllStandardError();
    }
    return problem;
}

#ifdef Q_OS_UNIX
// The same for a child started with fork: waits for pid to end and leaves its
// wait status in status. Ending by a signal is no problem here, since some
// tests send one on purpose; describeStatus names it for their messages.
inline QByteArray childFinishProblem(pid_t pid, int &status, int waitMs = programWaitMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            return QByteArray();
        if (ended < 0)
            return "no such child: " + QByteArray(strerror(errno));
        if (timer.elapsed() > waitMs)
            break;
        QThread::msleep(5);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return "still running after " + QByteArray::number(waitMs / 1000.0) + " s; killed";
}

inline QByteArray describeStatus(int status)
{
    if (WIFEXITED(status))
        return "exit code " + QByteArray::number(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "ended by signal " + QByteArray::number(WTERMSIG(status)) + " (" + QByteArray(strsignal(WTERMSIG(status))) + ')';
    return "wait status " + QByteArray::number(status);
}
#endif

#endif
