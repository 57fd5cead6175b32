#include "protocolstreams.h"

#include <fcntl.h>
#include <io.h>

void prepareProtocolStreams()
{
    _setmode(0, _O_BINARY);
    _setmode(1, _O_BINARY);
}

qint64 StandardInput::read(char *data, qint64 size)
{
    return _read(0, data, unsigned(qMin<qint64>(size, 1 << 30)));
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
