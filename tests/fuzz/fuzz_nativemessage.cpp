// libFuzzer target: whatever bytes the browser's end of the pipe sends, the
// message reader and the request parser either take a well-formed request
// or give a reason, and never read past the input nor take more room than
// the frame's cap allows.

#include "fillrequest.h"
#include "messageframe.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

class InputSource : public ByteSource
{
public:
    InputSource(const uint8_t *data, size_t size) : data(data), size(size) {}
    qint64 read(char *out, qint64 wanted) override
    {
        const size_t count = qMin(size_t(wanted), size - position);
        std::memcpy(out, data + position, count);
        position += count;
        return qint64(count);
    }

private:
    const uint8_t *data;
    size_t size;
    size_t position = 0;
};

[[noreturn]] void broken(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    InputSource source(data, size);
    const IncomingMessage message = readMessage(source);
    if (message.problem.isEmpty() == message.json.isEmpty())
        broken("a message is either read or refused");
    if (uint(message.json.size()) > maximumRequestSize)
        broken("a message beyond the cap was taken");
    // The bytes as a body too, so the parser sees them without a length.
    for (const QByteArray &json : {message.json, QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size))}) {
        const FillRequest request = parseFillRequest(json);
        if (!request.problem.isEmpty())
            continue;
        if (request.host.isEmpty() || request.host.size() > maximumHostLength)
            broken("a host of the wrong length was taken");
        if (request.scheme != QLatin1String("https") && request.scheme != QLatin1String("http"))
            broken("a scheme other than http or https was taken");
        if (parseFillRequest(QByteArray(R"({"request":"fill","origin":")") + request.origin().toUtf8() + "\"}").origin()
            != request.origin())
            broken("the origin does not read back the same");
    }
    return 0;
}
