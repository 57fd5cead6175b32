#ifndef VELTRIN_PROTOCOLSTREAMS_H
#define VELTRIN_PROTOCOLSTREAMS_H

#include "messageframe.h"

#include <QObject>

class QSocketNotifier;
class QTimer;

// The standard input and output as the browser connects them to its host:
// raw bytes both ways, nothing but protocol frames on the output.

// Called once, before anything is read or written: bytes pass unchanged
// (Windows would otherwise turn line feeds into CR LF and stop at ^Z).
void prepareProtocolStreams();

// The standard input, read with no buffer of its own.
class StandardInput : public ByteSource
{
public:
    qint64 read(char *data, qint64 size) override;
};

// Tells when the browser closes the standard input (the extension's port
// disconnected, or the browser quit) while the program still works on the
// one request, and when another message waits there. It reads nothing
// itself: the receiver of messageWaiting reads the message.
class StandardInputWatch : public QObject
{
    Q_OBJECT

public:
    explicit StandardInputWatch(QObject *parent = nullptr);

signals:
    // Once, as soon as the input is closed.
    void closed();
    // Bytes wait on the input (again at each look while they do).
    void messageWaiting();

private slots:
    void slotCheck();

private:
    // True once the writing end is closed; never reads.
    bool writerGone() const;
    // True while bytes wait to be read; never reads.
    bool bytesWaiting() const;

    // Wakes the watch when there is something to see on the input, where the
    // platform can; the timer looks at it regularly where it cannot.
    QSocketNotifier *notifier = nullptr;
    QTimer *timer;
};

// Writes all of frame to the standard output, unbuffered, so that no copy
// of a password stays in a stream buffer. False on an error.
bool writeToStandardOutput(const QByteArray &frame);

#endif
