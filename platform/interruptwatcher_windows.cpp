#include "interruptwatcher.h"

#include <QMetaObject>

#include <windows.h>

#include <csignal>

namespace {

// The console calls its handler on a thread of its own; a
// queued call hands the event over to the watcher's thread.
InterruptWatcher *activeWatcher = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event)
{
    const int signalNumber = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
    QMetaObject::invokeMethod(activeWatcher, "interrupted", Qt::QueuedConnection, Q_ARG(int, signalNumber));
    // CTRL_CLOSE_EVENT ends the process when the handler returns, whatever
    // it says: give the event loop a moment to clear the clipboard first.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(2000);
    return TRUE;
}

} // namespace

InterruptWatcher::InterruptWatcher(QObject *parent)
    : QObject(parent)
{
    activeWatcher = this;
    if (!SetConsoleCtrlHandler(onConsoleEvent, TRUE))
        errorText = QStringLiteral("cannot watch for Ctrl+C");
}

InterruptWatcher::~InterruptWatcher()
{
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    activeWatcher = nullptr;
}

void InterruptWatcher::slotReadPipe()
{
    // The console's handler posts the event itself; no pipe to read.
}
