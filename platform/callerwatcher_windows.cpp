#include "callerwatcher.h"

#include <QMetaObject>

#include <windows.h>

namespace {

// A pipe can't be waited on: a thread of its own reads it until it ends,
// and hands the news to the watcher's thread.
DWORD WINAPI readUntilEnd(void *watcher)
{
    char byte;
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr) && got > 0) {
    }
    QMetaObject::invokeMethod(static_cast<QObject *>(watcher), "slotInputReady", Qt::QueuedConnection);
    return 0;
}

} // namespace

CallerWatcher::CallerWatcher(QObject *parent)
    : QObject(parent)
{
    // Left running: it ends with the process, still blocked in its read.
    HANDLE thread = CreateThread(nullptr, 0, readUntilEnd, this, 0, nullptr);
    if (thread)
        CloseHandle(thread);
}

void CallerWatcher::slotInputReady()
{
    emit callerGone();
}
