/*
 * Checks that a host is an IP address written exactly as a browser writes it in an origin. IPv4 is
 * checked part by part. IPv6 is parsed into eight 16-bit pieces, with "::" filled by zeros, then
 * serialized again and compared with the input, so any other spelling of the same address fails.
 */
#include "ipaddress.h"

#include <QStringList>
#include <QVector>

namespace {

int hexValue(QChar c)
{
    // Only lowercase hex digits count: an uppercase one gives -1 and the address is refused.
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c.unicode() - '0';
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        return c.unicode() - 'a' + 10;
    return -1;
}

// "" for no pieces, else pieces separated by single colons, each 1 to 4
// lowercase hex digits; false on anything else.
bool readPieces(const QString &text, QVector<quint16> &pieces)
{
    if (text.isEmpty())
        return true;
    for (const QString &piece : text.split(QLatin1Char(':'))) {
        if (piece.isEmpty() || piece.size() > 4)
            return false;
        int value = 0;
        for (QChar c : piece) {
            const int digit = hexValue(c);
            if (digit < 0)
                return false;
            value = value * 16 + digit;
        }
        pieces.append(quint16(value));
    }
    return true;
}

QString serializedIpv6(const QVector<quint16> &pieces)
{
    // The first longest run of zero pieces, if two or more long.
    int runStart = -1;
    // Starting at 1 means a lone zero piece never becomes the run: for 1:0:2:3:4:5:6:7 runStart
    // stays -1 and the zero is written "0".
    int runLength = 1;
    for (int i = 0; i < 8;) {
        int end = i;
        while (end < 8 && pieces.at(end) == 0)
            ++end;
        // The strict comparison keeps the first of equal runs: 1:0:0:2:0:0:3:4 gives
        // "1::2:0:0:3:4".
        if (end - i > runLength) {
            runStart = i;
            runLength = end - i;
        }
        i = end == i ? i + 1 : end;
    }
    QString text;
    for (int i = 0; i < 8; ++i) {
        if (i == runStart) {
            // The piece before the run already ends with a colon, so one more makes "::"; at the
            // start both colons are written here.
            text += i == 0 ? QStringLiteral("::") : QStringLiteral(":");
            i += runLength - 1;
            continue;
        }
        text += QString::number(pieces.at(i), 16);
        if (i < 7)
            text += QLatin1Char(':');
    }
    return text;
}

} // namespace

bool isCanonicalIpv4(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.at(0) == QLatin1Char('0')))
            return false;
        for (QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

bool isCanonicalIpv6(const QString &text)
{
    QVector<quint16> pieces;
    const int gap = text.indexOf(QStringLiteral("::"));
    if (gap < 0) {
        if (!readPieces(text, pieces) || pieces.size() != 8)
            return false;
    } else {
        QVector<quint16> tail;
        if (!readPieces(text.left(gap), pieces) || !readPieces(text.mid(gap + 2), tail)
            || pieces.size() + tail.size() > 7)
            return false;
        pieces.resize(8 - tail.size());
        pieces += tail;
    }
    // Parsed, then written back: only the form a browser writes matches.
    return serializedIpv6(pieces) == text;
}
