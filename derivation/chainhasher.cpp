#include "chainhasher.h"

#include "chaintable.h"

#include <QHash>
#include <QtEndian>

#include <cstring>

namespace {

const int iterationsPerInput = 10;
const quint64 chainValueMask = (quint64(1) << 40) - 1;
// Below this the walk stops spelling fragments and writes the final number.
const quint64 numberThreshold = 1000;
const int digestSize = 16;

// The two lowercase hex digits of every byte value, high half first.
struct HexPairs
{
    char pairs[256][2];
    constexpr HexPairs() : pairs()
    {
        const char digits[] = "0123456789abcdef";
        for (int byte = 0; byte < 256; ++byte) {
            pairs[byte][0] = digits[byte >> 4];
            pairs[byte][1] = digits[byte & 0x0f];
        }
    }
};
constexpr HexPairs hexPairs;

// The digests' hex text is plain ASCII, so its UTF-8 bytes are the hex
// characters themselves: the iterations can stay in bytes and skip the round
// trip through QString without changing a single digest input.
class HexIterator
{
public:
    explicit HexIterator(QCryptographicHash::Algorithm algorithm)
        : hash(algorithm)
        , hex(2 * digestSize, '0')
    {
    }

    // Replaces the current hex text by the hex text of the digest of bytes.
    void digest(const QByteArray &bytes)
    {
        hash.reset();
        hash.addData(bytes);
        storeHex(hash.result());
    }

    // Digests the current hex text with suffix right behind it, without
    // building the joined text.
    void digestWithSuffix(const QByteArray &suffix)
    {
        hash.reset();
        hash.addData(hex);
        hash.addData(suffix);
        storeHex(hash.result());
    }

    void digestCurrent() { digest(hex); }

    // The digest of the current hex text itself, for the final step.
    QByteArray rawDigestOfCurrent()
    {
        hash.reset();
        hash.addData(hex);
        return hash.result();
    }

private:
    void storeHex(const QByteArray &raw)
    {
        // hex is never shared, so writing through data() copies nothing.
        char *out = hex.data();
        const auto *bytes = reinterpret_cast<const unsigned char *>(raw.constData());
        for (int i = 0; i < digestSize; ++i)
            std::memcpy(out + 2 * i, hexPairs.pairs[bytes[i]], 2);
    }

    QCryptographicHash hash;
    QByteArray hex;
};

void appendDecimal(QString &text, quint64 number)
{
    char digits[20];
    int start = sizeof digits;
    do {
        digits[--start] = char('0' + number % 10);
        number /= 10;
    } while (number != 0);
    text += QLatin1String(digits + start, int(sizeof digits) - start);
}

} // namespace

ChainHasher::ChainHasher()
    : ChainHasher(chainTable)
{
}

ChainHasher::ChainHasher(const QString &table)
    : algorithm(QCryptographicHash::Md5)
    , chain(parseFragmentChain(table))
{
    linkChain();
}

void ChainHasher::linkChain()
{
    QHash<QString, int> linkOf;
    linkOf.reserve(chain.size());
    links.reserve(chain.size());
    for (auto entry = chain.cbegin(); entry != chain.cend(); ++entry) {
        linkOf.insert(entry.key(), links.size());
        links.append(ChainLink{&entry.value(), {}});
    }
    for (ChainLink &link : links) {
        link.successorLinks.reserve(link.successors->size());
        for (const QString &successor : *link.successors)
            link.successorLinks.append(linkOf.value(successor, -1));
    }
    startLink = linkOf.value(chainStart, -1);
}

QString ChainHasher::generate(const QString &masterPhrase, const QString &site) const
{
    HexIterator iterator(algorithm);

    iterator.digest(masterPhrase.toUtf8());
    for (int i = 1; i < iterationsPerInput; ++i)
        iterator.digestCurrent();

    // Only the first of the second ten digests sees the site, appended
    // directly behind the hex text.
    iterator.digestWithSuffix(site.toUtf8());
    for (int i = 1; i < iterationsPerInput; ++i)
        iterator.digestCurrent();

    QString result;
    spellDigest(iterator.rawDigestOfCurrent(), result);
    return result;
}

void ChainHasher::hashText(const QString &text, QString &result) const
{
    spellDigest(QCryptographicHash::hash(text.toUtf8(), algorithm), result);
}

void ChainHasher::spellDigest(const QByteArray &digest, QString &result) const
{
    numberToText(result, qFromLittleEndian<quint64>(digest.constData()));
}

void ChainHasher::numberToText(QString &result, quint64 value) const
{
    result.clear();
    result.reserve(64);  // a typical password fits: one allocation per call
    quint64 v = value & chainValueMask;
    int link = startLink;
    const QString *key = &chainStart;
    while (v != 0) {
        if (v >= numberThreshold && link >= 0) {
            const ChainLink &entry = links.at(link);
            const auto count = static_cast<quint64>(entry.successors->size());
            const int index = static_cast<int>(v % count);
            v /= count;
            key = &entry.successors->at(index);
            result += *key;
            link = entry.successorLinks.at(index);
        } else if (v >= numberThreshold && *key != chainStart) {
            // A key without an entry: start a new word, spending none of v.
            link = startLink;
            key = &chainStart;
        } else {
            result += QLatin1Char('-');
            appendDecimal(result, v % numberThreshold);
            v /= numberThreshold;
        }
    }
}
