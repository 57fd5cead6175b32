#include "protocolstreams.h"

#include <QTimer>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

void prepareProtocolStreams()
{
    _setmode(0, _O_BINARY);
    _setmode(1, _O_BINARY);
}

qint64 StandardInput::read(char *data, qint64 size)
{
    return _read(0, data, unsigned(qMin<qint64>(size, 1 << 30)));
}

StandardInputWatch::StandardInputWatch(QObject *parent)
    : QObject(parent), timer(new QTimer(this))
{
    // Windows tells of a pipe's closed end only to the one who asks: the
    // timer asks regularly.
    timer->setInterval(100);
    connect(timer, SIGNAL(timeout()), this, SLOT(slotCheck()));
    timer->start();
}

void StandardInputWatch::slotCheck()
{
    if (writerGone()) {
        timer->stop();
        emit closed();
    } else if (bytesWaiting()) {
        emit messageWaiting();
    }
}

bool StandardInputWatch::bytesWaiting() const
{
    DWORD waiting = 0;
    return PeekNamedPipe(GetStdHandle(STD_INPUT_HANDLE), nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0;
}

bool StandardInputWatch::writerGone() const
{
    // Peeking reads nothing; a pipe whose writing end is closed answers
    // ERROR_BROKEN_PIPE (the browsers connect their hosts through pipes).
    DWORD waiting = 0;
    if (PeekNamedPipe(GetStdHandle(STD_INPUT_HANDLE), nullptr, 0, nullptr, &waiting, nullptr))
        return false;
    return GetLastError() == ERROR_BROKEN_PIPE;
}

bool writeToStandardOutput(const QByteArray &frame)
{
    const char *bytes = frame.constData();
    qint64 left = frame.size();
    while (left > 0) {
        const int written = _write(1, bytes, unsigned(left));
        if (written <= 0)
            return false;
        bytes += written;
        left -= written;
    }
    return true;
}
