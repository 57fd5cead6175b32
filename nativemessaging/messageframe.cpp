/*
 * Reads and writes native-messaging frames. readMessage reads the four length bytes, refuses a
 * zero, short or oversized length before taking room, then reads exactly that many bytes and
 * returns the JSON or a reason. frameMessage puts a reply's length in front of it.
 */
#include "messageframe.h"

#include <cstring>

namespace {

// Reads exactly size bytes, unless the input ends or fails first: how many.
qint64 readExactly(ByteSource &source, char *data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 got = source.read(data + done, size - done);
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}

} // namespace

IncomingMessage readMessage(ByteSource &source)
{
    char lengthBytes[4];
    const qint64 lengthRead = readExactly(source, lengthBytes, sizeof lengthBytes);
    // No bytes at all means the input ended between messages, which is told apart from a length
    // cut short.
    if (lengthRead == 0)
        return {QByteArray(), QStringLiteral("no message came")};
    if (lengthRead < qint64(sizeof lengthBytes))
        return {QByteArray(), QStringLiteral("the message's length was cut short")};
    quint32 length;
    // Copied rather than cast, so the length is read in the machine's own byte order without an
    // unaligned access.
    std::memcpy(&length, lengthBytes, sizeof length);
    if (length == 0)
        return {QByteArray(), QStringLiteral("the message is empty")};
    if (length > maximumRequestSize)
        return {QByteArray(), QStringLiteral("the message is longer than %1 bytes").arg(maximumRequestSize)};

    QByteArray json(int(length), Qt::Uninitialized);
    if (readExactly(source, json.data(), length) < qint64(length))
        return {QByteArray(), QStringLiteral("the message ended before its %1 bytes").arg(length)};
    return {json, QString()};
}

QByteArray frameMessage(const QByteArray &json)
{
    if (json.size() > maximumReplySize)
        return QByteArray();
    const quint32 length = quint32(json.size());
    QByteArray frame(int(sizeof length), Qt::Uninitialized);
    std::memcpy(frame.data(), &length, sizeof length);
    frame += json;
    return frame;
}
