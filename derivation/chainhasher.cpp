#include "chainhasher.h"

#include <QtEndian>

namespace {

const int iterationsPerInput = 10;
const quint64 chainValueMask = (quint64(1) << 40) - 1;
// Below this the walk stops spelling fragments and writes the final number.
const quint64 numberThreshold = 1000;
const int digestSize = 16;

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
        const QByteArray raw = rawDigest(bytes);
        static const char digits[] = "0123456789abcdef";
        // hex is never shared, so writing through data() copies nothing.
        char *out = hex.data();
        for (int i = 0; i < digestSize; ++i) {
            const auto byte = static_cast<unsigned char>(raw.at(i));
            out[2 * i] = digits[byte >> 4];
            out[2 * i + 1] = digits[byte & 0x0f];
        }
    }

    void digestCurrent() { digest(hex); }

    const QByteArray &current() const { return hex; }

    QByteArray rawDigest(const QByteArray &bytes)
    {
        hash.reset();
        hash.addData(bytes);
        return hash.result();
    }

private:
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
    QMap<QString, int> linkOf;
    for (auto entry = chain.cbegin(); entry != chain.cend(); ++entry) {
        linkOf.insert(entry.key(), links.size());
        links.append(ChainLink{&entry.value(), {}});
    }
    for (ChainLink &link : links) {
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
    iterator.digest(iterator.current() + site.toUtf8());
    for (int i = 1; i < iterationsPerInput; ++i)
        iterator.digestCurrent();

    QString result;
    spellDigest(iterator.rawDigest(iterator.current()), result);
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
    bool keyIsStart = true;
    while (v != 0) {
        if (v >= numberThreshold && link >= 0) {
            const ChainLink &entry = links.at(link);
            const auto count = static_cast<quint64>(entry.successors->size());
            const int index = static_cast<int>(v % count);
            v /= count;
            const QString &fragment = entry.successors->at(index);
            result += fragment;
            link = entry.successorLinks.at(index);
            keyIsStart = fragment == chainStart;
        } else if (v >= numberThreshold && !keyIsStart) {
            // A key without an entry: start a new word, spending none of v.
            link = startLink;
            keyIsStart = true;
        } else {
            result += QLatin1Char('-');
            appendDecimal(result, v % numberThreshold);
            v /= numberThreshold;
        }
    }
}
