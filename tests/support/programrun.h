#ifndef VELTRIN_PROGRAMRUN_H
#define VELTRIN_PROGRAMRUN_H

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// A program a test runs to its end: what it is given, and how it waits.
struct ProgramRun
{
    enum Waiting {
        Blocking,  // nothing else happens meanwhile
        Answering  // this process's event loop keeps running: the program may ask it something (a clipboard)
    };

    ProgramRun(const QString &program = QString(), const QStringList &arguments = QStringList(),
               const QByteArray &input = QByteArray(),
               const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
               Waiting waiting = Blocking)
        : program(program), arguments(arguments), input(input), environment(environment), waiting(waiting)
    {
    }

    QString program;
    QStringList arguments;
    QByteArray input;  // written to stdin, which is closed then
    QProcessEnvironment environment;
    Waiting waiting;
    // Unix only: a session of its own, so no controlling terminal (glibc's
    // fatal messages go to stderr), and a stack limit in bytes (0: as it is).
    bool ownSession = false;
    unsigned long long stackLimit = 0;
};

// How the run went. problem says why it did not end on its own with an exit
// code (see programwait.h), empty when it did; exitCode is -1 then.
struct Outcome
{
    QByteArray problem;
    int exitCode = -1;
    int signal = 0;  // Unix: the signal it ended by
    QByteArray out;
    QByteArray err;
};

// Runs run.program with run.arguments, waiting programWaitMs at most.
Outcome runProgram(const ProgramRun &run);

#endif
