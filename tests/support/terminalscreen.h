#ifndef VELTRIN_TERMINALSCREEN_H
#define VELTRIN_TERMINALSCREEN_H

#include <QByteArray>
#include <QElapsedTimer>

#include <poll.h>
#include <unistd.h>

// Reads what a program shows on its terminal (the master side of a pty) into
// screen until screen contains text. False when timeoutMs pass first or the
// terminal closes.
inline bool readScreenUntil(int terminal, const QByteArray &text, QByteArray &screen, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!screen.contains(text)) {
        pollfd readable = {terminal, POLLIN, 0};
        const int left = timeoutMs - int(timer.elapsed());
        if (left <= 0 || poll(&readable, 1, left) <= 0)
            return false;
        char buffer[256];
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        screen.append(buffer, int(got));
    }
    return true;
}

#endif
