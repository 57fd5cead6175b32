// libFuzzer target: whatever the input, the derivation gives a well-formed
// password, and the same one every time.
//
// Input: 8 bytes of raw chain value, one control byte, then the payload. The
// control byte's lowest bit picks how the payload becomes text (UTF-8 bytes,
// invalid ones included, or raw UTF-16 code units, lone surrogates included);
// the rest picks where the payload splits into master phrase and site.

#include "chainhasher.h"
#include "chaintable.h"
#include "fragmentchain.h"

#include <QString>
#include <QStringView>
#include <QtEndian>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

namespace {

const FragmentChain &chain()
{
    static const FragmentChain parsed = parseFragmentChain(chainTable);
    return parsed;
}

const ChainHasher &hasher()
{
    static const ChainHasher instance;
    return instance;
}

[[noreturn]] void broken(const char *what, const QString &text)
{
    std::fprintf(stderr, "%s: \"%s\"\n", what, text.toUtf8().constData());
    std::abort();
}

// "-" and a number from 1 to 999 without leading zeros.
bool isFinalNumber(const QString &text, int from)
{
    const int digits = text.size() - from - 1;
    if (digits < 1 || digits > 3 || text.at(from) != QLatin1Char('-') || text.at(from + 1) == QLatin1Char('0'))
        return false;
    for (int i = from + 1; i < text.size(); ++i) {
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Can text from position `from` on be spelled by walking the chain from key?
// Successors can be prefixes of one another, so every match is tried.
bool spellsFrom(const QString &text, int from, const QString &key, std::set<std::pair<int, QString>> &failed)
{
    if (isFinalNumber(text, from))
        return true;
    if (failed.count({from, key}))
        return false;
    for (const QString &fragment : chain().value(key)) {
        if (!fragment.isEmpty() && QStringView(text).mid(from, fragment.size()) == fragment
            && spellsFrom(text, from + fragment.size(), fragment, failed))
            return true;
    }
    failed.insert({from, key});
    return false;
}

void checkForm(const QString &password)
{
    if (password.isEmpty())
        return;
    std::set<std::pair<int, QString>> failed;
    if (!spellsFrom(password, 0, chainStart, failed))
        broken("not a walk of the chain", password);
}

QString payloadText(const uint8_t *data, size_t size, bool utf16)
{
    if (!utf16)
        return QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    QString text(int(size / 2), Qt::Uninitialized);
    for (int i = 0; i < text.size(); ++i)
        text[i] = QChar(qFromLittleEndian<quint16>(data + 2 * i));
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 9)
        return 0;

    const quint64 value = qFromLittleEndian<quint64>(data);
    QString spelled;
    hasher().numberToText(spelled, value);
    checkForm(spelled);
    QString again = QStringLiteral("stale");
    hasher().numberToText(again, value & ((quint64(1) << 40) - 1));
    if (again != spelled)
        broken("value beyond 40 bits changed the text", spelled);

    const bool utf16 = data[8] & 1;
    const uint8_t *payload = data + 9;
    const size_t payloadSize = size - 9;
    size_t split = payloadSize == 0 ? 0 : (data[8] >> 1) % (payloadSize + 1);
    if (utf16)
        split &= ~size_t(1);
    const QString master = payloadText(payload, split, utf16);
    const QString site = payloadText(payload + split, payloadSize - split, utf16);

    const QString password = hasher().generate(master, site);
    checkForm(password);
    if (hasher().generate(master, site) != password)
        broken("same inputs, different password", password);

    QString hashed;
    hasher().hashText(master, hashed);
    checkForm(hashed);
    return 0;
}
