#include "chainhasher.h"

#include <QtEndian>

namespace {

const int iterationsPerInput = 10;
const quint64 chainValueMask = (quint64(1) << 40) - 1;
// Below this the walk stops spelling fragments and writes the final number.
const quint64 numberThreshold = 1000;

// The digests' hex text is plain ASCII, so its UTF-8 bytes are the hex
// characters themselves: the iterations can stay in bytes and skip the round
// trip through QString without changing a single digest input.
class HexIterator
{
public:
    explicit HexIterator(QCryptographicHash::Algorithm algorithm) : hash(algorithm) {}

    // Replaces the current hex text by the hex text of the digest of bytes.
    void digest(const QByteArray &bytes)
    {
        hash.reset();
        hash.addData(bytes);
        const QByteArray raw = hash.result();
        static const char digits[] = "0123456789abcdef";
        for (int i = 0; i < digestSize; ++i) {
            const auto byte = static_cast<unsigned char>(raw.at(i));
            hex[2 * i] = digits[byte >> 4];
            hex[2 * i + 1] = digits[byte & 0x0f];
        }
    }

    void digestCurrent() { digest(current()); }

    // A view of the hex text; valid until the next digest.
    QByteArray current() const { return QByteArray::fromRawData(hex, hexSize); }

private:
    static const int digestSize = 16;
    static const int hexSize = 2 * digestSize;

    QCryptographicHash hash;
    char hex[hexSize] = {};
};

} // namespace

ChainHasher::ChainHasher()
    : ChainHasher(chainTable)
{
}

ChainHasher::ChainHasher(const QString &table)
    : algorithm(QCryptographicHash::Md5)
    , chain(parseFragmentChain(table))
{
}

QString ChainHasher::generate(const QString &masterPhrase, const QString &site) const
{
    HexIterator iterator(algorithm);

    iterator.digest(masterPhrase.toUtf8());
    for (int i = 1; i < iterationsPerInput; ++i)
        iterator.digestCurrent();

    // Only the first of the second ten digests sees the site, appended
    // directly behind the hex text.
    iterator.digest(iterator.current() + site.toUtf8());
    for (int i = 1; i < iterationsPerInput; ++i)
        iterator.digestCurrent();

    QString result;
    hashBytes(iterator.current(), result);
    return result;
}

void ChainHasher::hashText(const QString &text, QString &result) const
{
    hashBytes(text.toUtf8(), result);
}

void ChainHasher::hashBytes(const QByteArray &bytes, QString &result) const
{
    const QByteArray digest = QCryptographicHash::hash(bytes, algorithm);
    numberToText(result, qFromLittleEndian<quint64>(digest.constData()));
}

void ChainHasher::numberToText(QString &result, quint64 value) const
{
    result.clear();
    quint64 v = value & chainValueMask;
    QString key = chainStart;
    while (v != 0) {
        const auto entry = chain.constFind(key);
        if (v >= numberThreshold && entry != chain.cend()) {
            const QStringList &successors = *entry;
            const auto count = static_cast<quint64>(successors.size());
            const QString &next = successors.at(static_cast<int>(v % count));
            v /= count;
            result += next;
            key = next;
        } else if (v >= numberThreshold && key != chainStart) {
            // A key without an entry: start a new word, spending none of v.
            key = chainStart;
        } else {
            result += QLatin1Char('-');
            result += QString::number(v % numberThreshold);
            v /= numberThreshold;
        }
    }
}
