/*
 * Keeps secrets only in masked form and finds copies of them in memory buffers, with many forms
 * searched in one pass. MaskedSecret masks each code point with its own random key and turns the
 * whole text, its halves or every run of a given length into MaskedBytes forms in UTF-8 and
 * UTF-16. MemoryScan keeps the forms given to add and, after each add, rebuilds an index that
 * sorts forms by their first two bytes. search then looks up each buffer position in that index
 * and counts matches, which count and the describe methods report.
 */
#include "memoryscan.h"

#include <QRandomGenerator>
#include <QStringList>
#include <QVector>

#include <cstring>

void MaskedBytes::append(unsigned char plain)
{
    // Key bytes run from 1 to 255, so no stored byte equals its plain byte.
    const auto k = static_cast<unsigned char>(QRandomGenerator::system()->bounded(1, 256));
    key.append(static_cast<char>(k));
    masked.append(static_cast<char>(plain ^ k));
}

// Unmasks one byte; index must be in range. index() reads bytes 0 and 1 to sort the forms.
unsigned char MaskedBytes::byteAt(int index) const
{
    return static_cast<unsigned char>(masked.at(index) ^ key.at(index));
}

// True when memory holds the plain bytes, tested as memory[i] XOR key[i] against the masked byte,
// so the plain pattern is never rebuilt; masked.size() bytes must be readable at memory.
bool MaskedBytes::matchesAt(const unsigned char *memory) const
{
    for (int i = 0; i < masked.size(); ++i) {
        if ((memory[i] ^ static_cast<unsigned char>(key.at(i))) != static_cast<unsigned char>(masked.at(i)))
            return false;
    }
    return true;
}

MaskedSecret MaskedSecret::generated(quint32 seed, int length)
{
    struct Range
    {
        uint first;
        uint count;
    };
    // ASCII, Latin-1 letters, Cyrillic, CJK, emoji (outside the BMP).
    static const Range ranges[] = {{0x21, 94}, {0xe0, 32}, {0x430, 32}, {0x4e00, 512}, {0x1f600, 80}};
    // Zero is replaced by 1 because xorshift from zero stays zero; each character then takes one
    // draw for its range and one for its offset.
    quint32 state = seed ? seed : 1;
    const auto next = [&state] {
        // xorshift32: the same phrase on every run, no library behind it.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    MaskedSecret secret;
    for (int i = 0; i < length; ++i) {
        const Range &range = ranges[next() % 5];
        secret.appendCodePoint(range.first + next() % range.count);
    }
    return secret;
}

MaskedSecret MaskedSecret::generatedAtRandom(int length, quint32 &seed)
{
    // The odd random seed is handed back, so a failing test can report it and generated(seed,
    // length) rebuilds the same phrase.
    seed = QRandomGenerator::system()->generate() | 1u;
    return generated(seed, length);
}

MaskedSecret MaskedSecret::fromText(const QString &text)
{
    MaskedSecret secret;
    for (int i = 0; i < text.size(); ++i) {
        uint codePoint = text.at(i).unicode();
        // Only a real surrogate pair becomes one code point; a lone surrogate stays as its own.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        secret.appendCodePoint(codePoint);
    }
    return secret;
}

void MaskedSecret::appendCodePoint(uint codePoint)
{
    // The odd key is never 0, so no stored value equals its plain code point.
    const uint k = QRandomGenerator::system()->generate() | 1u;
    keys.append(k);
    codePoints.append(codePoint ^ k);
}

QString MaskedSecret::character(int index) const
{
    const char32_t plain = codePoints.at(index) ^ keys.at(index);
    return QString::fromUcs4(&plain, 1);
}

// Fails at the first differing code point or when text runs out, and the last check rejects
// trailing text.
bool MaskedSecret::equals(const QString &text) const
{
    int unit = 0;
    for (int i = 0; i < codePoints.size(); ++i) {
        if (unit >= text.size())
            return false;
        uint codePoint = text.at(unit).unicode();
        if (text.at(unit).isHighSurrogate() && unit + 1 < text.size()) {
            codePoint = QChar::surrogateToUcs4(text.at(unit), text.at(unit + 1));
            ++unit;
        }
        ++unit;
        if ((codePoint ^ keys.at(i)) != codePoints.at(i))
            return false;
    }
    return unit == text.size();
}

// Example: U+00E9 becomes C3 A9 in UTF-8 and E9 00 in UTF-16 little-endian, each byte masked.
MaskedBytes MaskedSecret::encoded(int from, int to, bool utf16) const
{
    MaskedBytes bytes;
    for (int i = from; i < to; ++i) {
        const uint c = codePoints.at(i) ^ keys.at(i);
        if (utf16) {
            const auto appendUnit = [&bytes](uint unit) {
                bytes.append(static_cast<unsigned char>(unit & 0xff));
                bytes.append(static_cast<unsigned char>(unit >> 8));
            };
            if (QChar::requiresSurrogates(c)) {
                appendUnit(QChar::highSurrogate(c));
                appendUnit(QChar::lowSurrogate(c));
            } else {
                appendUnit(c);
            }
        } else if (c < 0x80) {
            bytes.append(static_cast<unsigned char>(c));
        } else if (c < 0x800) {
            bytes.append(static_cast<unsigned char>(0xc0 | (c >> 6)));
            bytes.append(static_cast<unsigned char>(0x80 | (c & 0x3f)));
        } else if (c < 0x10000) {
            bytes.append(static_cast<unsigned char>(0xe0 | (c >> 12)));
            bytes.append(static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3f)));
            bytes.append(static_cast<unsigned char>(0x80 | (c & 0x3f)));
        } else {
            bytes.append(static_cast<unsigned char>(0xf0 | (c >> 18)));
            bytes.append(static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3f)));
            bytes.append(static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3f)));
            bytes.append(static_cast<unsigned char>(0x80 | (c & 0x3f)));
        }
    }
    return bytes;
}

// Six forms; with n = 1 both first halves are empty, and index leaves them out, so they never
// count.
QVector<MaskedSecret::Form> MaskedSecret::forms() const
{
    const int n = codePoints.size();
    QVector<Form> all;
    for (const bool utf16 : {false, true}) {
        const QString encoding = utf16 ? QStringLiteral("UTF-16") : QStringLiteral("UTF-8");
        all.append({encoding + QStringLiteral(" whole"), encoded(0, n, utf16)});
        all.append({encoding + QStringLiteral(" first half"), encoded(0, n / 2, utf16)});
        all.append({encoding + QStringLiteral(" second half"), encoded(n / 2, n, utf16)});
    }
    return all;
}

// Every window of length code points, in both encodings, numbered from 1: with 4 code points and
// length 3 this gives UTF-8 characters 1 to 3 and 2 to 4, then the same for UTF-16. A length
// beyond the secret gives no forms.
QVector<MaskedSecret::Form> MaskedSecret::runs(int length) const
{
    QVector<Form> all;
    for (const bool utf16 : {false, true}) {
        const QString encoding = utf16 ? QStringLiteral("UTF-16") : QStringLiteral("UTF-8");
        for (int from = 0; from + length <= codePoints.size(); ++from) {
            all.append({QStringLiteral("%1 characters %2 to %3").arg(encoding).arg(from + 1).arg(from + length),
                        encoded(from, from + length, utf16)});
        }
    }
    return all;
}

int MemoryScan::add(const QString &label, const MaskedSecret &secret)
{
    return add(label, secret.forms());
}

int MemoryScan::add(const QString &label, const QVector<MaskedSecret::Form> &forms)
{
    // index runs after every add, so all forms of all targets are sorted again each time; the
    // returned index is what count and describe take.
    Target target{label, forms, {}};
    target.counts.fill(0, target.forms.size());
    targets.append(target);
    index();
    return targets.size() - 1;
}

void MemoryScan::index()
{
    // A counting sort of all forms by their first two bytes, with byte 0 low. bucketStart first
    // counts each key one slot ahead, and the running sum then makes bucketStart[k] to
    // bucketStart[k + 1] the slice of entries for key k. Example: two forms starting 61 62 have
    // key 0x6262, so bucketStart[0x6263] counts 2 and that slice holds two entries.
    const int keys = 1 << 16;
    const auto keyOf = [](const MaskedBytes &bytes) { return bytes.byteAt(0) | bytes.byteAt(1) << 8; };
    // keys + 1 slots, so the slice of the last key also has an end.
    bucketStart.fill(0, keys + 1);
    entries.clear();
    singleBytes.clear();
    for (const Target &target : targets) {
        for (const MaskedSecret::Form &form : target.forms) {
            if (form.bytes.size() >= 2)
                ++bucketStart[keyOf(form.bytes) + 1];
        }
    }
    for (int k = 0; k < keys; ++k)
        bucketStart[k + 1] += bucketStart[k];
    entries.resize(bucketStart[keys]);
    // A copy of the starts serves as the next free place in each bucket while entries are put in.
    QVector<int> filled = bucketStart;
    for (int t = 0; t < targets.size(); ++t) {
        for (int f = 0; f < targets.at(t).forms.size(); ++f) {
            const MaskedBytes &bytes = targets.at(t).forms.at(f).bytes;
            const Entry entry{t, f, std::size_t(bytes.size())};
            if (bytes.size() >= 2)
                entries[filled[keyOf(bytes)]++] = entry;
            else if (bytes.size() == 1)
                singleBytes.append(entry);
        }
    }
}

// Counts every match in buffer[0, filled), leaving out matches that end within the first carried
// bytes.
void MemoryScan::search(const unsigned char *buffer, std::size_t carried, std::size_t filled)
{
    if (bucketStart.isEmpty())
        return;  // nothing to look for
    const int *starts = bucketStart.constData();
    const Entry *all = entries.constData();
    // Example: with 4095 carried bytes and a 2-byte form, a match at 4093 ends at 4095 and was
    // counted before, while one at 4094 reaches a new byte and counts.
    const auto found = [&](const Entry &entry, std::size_t at) {
        // Matches lying wholly within the carried bytes were counted last time.
        if (at + entry.size <= filled && at + entry.size > carried
            && targets.at(entry.target).forms.at(entry.form).bytes.matchesAt(buffer + at))
            ++targets[entry.target].counts[entry.form];
    };
    for (std::size_t at = 0; at < filled; ++at) {
        for (const Entry &entry : singleBytes)
            found(entry, at);
        // The last position has no second byte for a key, so only one-byte forms are tried there.
        if (at + 1 == filled)
            break;
        // The key is built as in index, the byte at at being low; only the forms in its bucket are
        // tried in full.
        const unsigned key = buffer[at] | unsigned(buffer[at + 1]) << 8;
        for (int e = starts[key]; e < starts[key + 1]; ++e)
            found(all[e], at);
    }
}

// The total over all forms of one secret.
int MemoryScan::count(int secret) const
{
    int sum = 0;
    for (const int count : targets.at(secret).counts)
        sum += count;
    return sum;
}

// The count for the form of that name, or -1 when no form has that name.
int MemoryScan::count(int secret, const QString &formName) const
{
    const Target &target = targets.at(secret);
    for (int f = 0; f < target.forms.size(); ++f) {
        if (target.forms.at(f).name == formName)
            return target.counts.at(f);
    }
    return -1;
}

QString MemoryScan::describe(int secret) const
{
    const Target &target = targets.at(secret);
    QStringList parts;
    for (int f = 0; f < target.forms.size(); ++f)
        parts << QStringLiteral("%1 %2").arg(target.forms.at(f).name).arg(target.counts.at(f));
    return target.label + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
}

QString MemoryScan::describeFound(int secret) const
{
    const Target &target = targets.at(secret);
    // Lists at most four forms that were found, then "..." if there are more, after a total such
    // as "label: 6 of 20 found"; the brackets are left off when nothing was found.
    const int shown = 4;
    QStringList parts;
    int found = 0;
    for (int f = 0; f < target.forms.size(); ++f) {
        if (target.counts.at(f) == 0)
            continue;
        if (++found <= shown)
            parts << QStringLiteral("%1 %2").arg(target.forms.at(f).name).arg(target.counts.at(f));
    }
    if (found > shown)
        parts << QStringLiteral("...");
    return QStringLiteral("%1: %2 of %3 found").arg(target.label).arg(found).arg(target.forms.size())
           + (parts.isEmpty() ? QString() : QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + QStringLiteral(")"));
}
