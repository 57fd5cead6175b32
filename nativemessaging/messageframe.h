#ifndef VELTRIN_MESSAGEFRAME_H
#define VELTRIN_MESSAGEFRAME_H

#include <QByteArray>
#include <QString>

// The browsers' native-messaging frames: four length bytes in the machine's
// own byte order, then that many bytes of UTF-8 JSON.

// Where a frame's bytes come from: the standard input, or a buffer in tests.
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    // Reads up to size bytes into data: how many, 0 at the end, -1 on an error.
    virtual qint64 read(char *data, qint64 size) = 0;
};

// One incoming message, read whole, or why not. Nothing past the message's
// own length is read.
struct IncomingMessage
{
    QByteArray json;
    QString problem;  // empty when json holds the message
};

// The most a request may have: a request names one origin, so anything
// larger is refused before a byte of room is taken for it.
const quint32 maximumRequestSize = 64 * 1024;
// Browsers refuse a host's message of 1 MiB or more.
const int maximumReplySize = 1024 * 1024 - 1;

IncomingMessage readMessage(ByteSource &source);

// The frame that carries json, or the empty array when json is too large to
// send.
QByteArray frameMessage(const QByteArray &json);

#endif
