/*
 * Searches a process's readable memory, its own or another's through /proc, for copies of secrets
 * that a test hands over without ever holding them in plain form. MaskedSecret keeps each code
 * point XORed with its own random odd key and turns a secret into MaskedBytes, the byte forms
 * searched for, each byte XORed again with a random nonzero key. MemoryScan takes secrets through
 * add, which fixes their forms and a slot of counts for each. run reads the maps file into a fixed
 * area mapped up front, walks the joined readable ranges chunk by chunk and counts every place a
 * form matches; count and describe report the last run.
 */
#include "memoryscan.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

// The key byte is drawn from 1 to 255 and is never 0, so a stored byte never equals its plain
// byte; key and masked grow together and always have the same length.
void MaskedBytes::append(unsigned char plain)
{
    const auto k = static_cast<unsigned char>(QRandomGenerator::system()->bounded(1, 256));
    key.append(static_cast<char>(k));
    masked.append(static_cast<char>(plain ^ k));
}

// Unmasks byte 0 alone, for the memchr filter in MemoryScan::run; the pattern must not be empty.
unsigned char MaskedBytes::firstByte() const
{
    return static_cast<unsigned char>(masked.at(0) ^ key.at(0));
}

// Compares memory[i] XOR key[i] with the masked byte, which holds exactly when memory[i] is the
// plain byte, so the plain pattern is never rebuilt. The caller must make sure masked.size() bytes
// are readable at memory.
bool MaskedBytes::matchesAt(const unsigned char *memory) const
{
    for (int i = 0; i < masked.size(); ++i) {
        if ((memory[i] ^ static_cast<unsigned char>(key.at(i))) != static_cast<unsigned char>(masked.at(i)))
            return false;
    }
    return true;
}

// Builds a fixed phrase of length code points from seed. Each character takes two draws, one
// choosing among the five ranges and one an offset within it, so one seed always gives the same
// phrase.
MaskedSecret MaskedSecret::generated(quint32 seed, int length)
{
    struct Range
    {
        uint first;
        uint count;
    };
    // ASCII, Latin-1 letters, Cyrillic, CJK, emoji (outside the BMP).
    static const Range ranges[] = {{0x21, 94}, {0xe0, 32}, {0x430, 32}, {0x4e00, 512}, {0x1f600, 80}};
    // xorshift from a zero state stays zero forever, so seed 0 is replaced by 1.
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

// Only a valid surrogate pair becomes one code point above U+FFFF; a lone surrogate is kept as a
// code point of its own.
MaskedSecret MaskedSecret::fromText(const QString &text)
{
    MaskedSecret secret;
    for (int i = 0; i < text.size(); ++i) {
        uint codePoint = text.at(i).unicode();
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
    // OR with 1 makes the key odd and so nonzero, which keeps every stored value different from
    // the plain code point.
    const uint k = QRandomGenerator::system()->generate() | 1u;
    keys.append(k);
    codePoints.append(codePoint ^ k);
}

// Unmasks one code point into a new QString, two UTF-16 units for one above U+FFFF; index must be
// in range.
QString MaskedSecret::character(int index) const
{
    const char32_t plain = codePoints.at(index) ^ keys.at(index);
    return QString::fromUcs4(&plain, 1);
}

// Walks text by code points alongside the stored ones and fails at the first difference or when
// text runs out first. The final check makes trailing text fail too: "é" against "éx" ends with
// unit 1 of 2 and gives false.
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

// Encodes the code points from index from up to but not including to, as UTF-16 little-endian or
// as UTF-8, each byte masked as it is appended.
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
            // Example: U+1F600 becomes the pair D83D DE00, appended as the bytes 3D D8 00 DE.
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

// Six forms, the whole text and both halves in each encoding, so a copy split in two or held in
// the other encoding is still found. With n = 5 the first half is characters 0 to 1 and the second
// 2 to 4; with n = 1 the first half is empty and run skips it.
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

namespace {

// Each pread asks for at most 1 MiB; the maps text is cut off at 4 MiB, and at most 65536 ranges
// are kept.
const std::size_t chunkSize = 1 << 20;
const std::size_t mapsRoom = 4 << 20;
const std::size_t maxRanges = 1 << 16;
const std::size_t carryRoom = 4096;  // longer than any form searched for

struct Range
{
    quintptr start;
    quintptr end;
};

// The area: read buffer (with room for the bytes carried over from the
// previous read), the maps text, the ranges parsed from it.
const std::size_t bufferSize = chunkSize + carryRoom;
// One mapping holds all three parts, so the scanner's own buffers lie in a single span that run
// can step over when it scans itself.
const std::size_t areaSize = bufferSize + mapsRoom + maxRanges * sizeof(Range);

// Reads lowercase hex digits from text up to end and leaves text on the first other character; no
// digits at all give 0.
quintptr parseHex(const char *&text, const char *end)
{
    quintptr value = 0;
    for (; text < end; ++text) {
        const char c = *text;
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            break;
        value = value * 16 + quintptr(digit);
    }
    return value;
}

// The readable mappings, adjacent ones joined, so that a copy lying across
// the border of two mappings is found too. Device mappings are left out.
std::size_t readableRanges(const char *text, std::size_t size, Range *ranges)
{
    std::size_t count = 0;
    const char *end = text + size;
    while (text < end && count < maxRanges) {
        const char *lineEnd = static_cast<const char *>(memchr(text, '\n', std::size_t(end - text)));
        if (!lineEnd)
            lineEnd = end;
        // "start-end perms offset dev inode   path"
        const char *p = text;
        const quintptr start = parseHex(p, lineEnd);
        // Steps over the '-' between the two addresses.
        ++p;
        const quintptr stop = parseHex(p, lineEnd);
        // Steps over the space before the permissions, whose first letter is 'r' for a readable
        // mapping.
        ++p;
        const bool readable = p < lineEnd && *p == 'r';
        const char *path = static_cast<const char *>(memchr(p, '/', std::size_t(lineEnd - p)));
        // A path under /dev/ marks a device mapping; exactly /dev/zero is still scanned.
        const bool device = path && lineEnd - path >= 5 && std::memcmp(path, "/dev/", 5) == 0
                            && !(lineEnd - path == 9 && std::memcmp(path, "/dev/zero", 9) == 0);
        if (readable && !device) {
            // Joined only when this mapping starts exactly where the last kept one ended; a
            // skipped mapping in between leaves a gap and so starts a new range.
            if (count > 0 && ranges[count - 1].end == start)
                ranges[count - 1].end = stop;
            else
                ranges[count++] = {start, stop};
        }
        // A last line without a newline sets text past end, which ends the loop.
        text = lineEnd + 1;
    }
    return count;
}

} // namespace

MemoryScan::MemoryScan()
{
    // On failure area is not set, and run then returns false at once.
    void *mapped = mmap(nullptr, areaSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped != MAP_FAILED)
        area = static_cast<unsigned char *>(mapped);
}

MemoryScan::~MemoryScan()
{
    if (area) {
        // Wipes the read buffer, which may still hold copies of scanned memory, before the pages
        // are given back.
        explicit_bzero(area, bufferSize);
        munmap(area, areaSize);
    }
}

int MemoryScan::add(const QString &label, const MaskedSecret &secret)
{
    // The forms are built once here; counts gets one slot per form, in the same order.
    Target target{label, secret.forms(), {}};
    target.counts.fill(0, target.forms.size());
    targets.append(target);
    // The returned index is what count and describe take.
    return targets.size() - 1;
}

bool MemoryScan::run(pid_t pid)
{
    // Counts and scanned are reset before any step that can fail, so a false return leaves zeros
    // rather than the last run's numbers.
    scanned = 0;
    for (Target &target : targets)
        target.counts.fill(0);
    if (!area)
        return false;
    unsigned char *buffer = area;
    char *mapsText = reinterpret_cast<char *>(area + bufferSize);
    Range *ranges = reinterpret_cast<Range *>(area + bufferSize + mapsRoom);

    char path[64];
    // pid 0 means this process itself.
    std::snprintf(path, sizeof path, pid ? "/proc/%d/maps" : "/proc/self/maps", int(pid));
    const int maps = open(path, O_RDONLY | O_CLOEXEC);
    if (maps < 0)
        return false;
    std::size_t mapsSize = 0;
    ssize_t got;
    // Reads until end of file or until mapsRoom is full; a longer maps text is cut off, and its
    // last line may be partial.
    while (mapsSize < mapsRoom && (got = read(maps, mapsText + mapsSize, mapsRoom - mapsSize)) > 0)
        mapsSize += std::size_t(got);
    close(maps);
    const std::size_t rangeCount = readableRanges(mapsText, mapsSize, ranges);

    std::snprintf(path, sizeof path, pid ? "/proc/%d/mem" : "/proc/self/mem", int(pid));
    const int mem = open(path, O_RDONLY | O_CLOEXEC);
    if (mem < 0)
        return false;
    const quintptr areaStart = reinterpret_cast<quintptr>(area);
    const quintptr areaEnd = areaStart + areaSize;
    for (std::size_t r = 0; r < rangeCount; ++r) {
        std::size_t carried = 0;  // bytes kept from the previous read of this range
        for (quintptr address = ranges[r].start; address < ranges[r].end;) {
            std::size_t want = std::min<std::size_t>(chunkSize, ranges[r].end - address);
            // Scanning itself, the area holds the very bytes just read and would count them again,
            // so the whole area is jumped over; carried is dropped because the bytes on either
            // side are not adjacent.
            if (pid == 0 && address >= areaStart && address < areaEnd) {
                // The scanner's own buffers hold what it read last.
                address = areaEnd;
                carried = 0;
                continue;
            }
            // Shortens a read that would run into the area so it stops at the area's start.
            if (pid == 0 && address < areaStart && address + want > areaStart)
                want = areaStart - address;
            // New bytes go after the carried ones; carried is at most carryRoom - 1 and want at
            // most chunkSize, so both fit in bufferSize.
            got = pread(mem, buffer + carried, want, static_cast<off_t>(address));
            if (got <= 0)
                break;  // unreadable from here on ([vvar] and the like)
            address += quintptr(got);
            scanned += got;
            const std::size_t filled = carried + std::size_t(got);
            for (Target &target : targets) {
                for (int f = 0; f < target.forms.size(); ++f) {
                    const MaskedBytes &pattern = target.forms.at(f).bytes;
                    const std::size_t size = std::size_t(pattern.size());
                    if (size == 0 || filled < size)
                        continue;
                    // Only positions holding the pattern's first byte are tried in full, and
                    // memchr finds them.
                    const unsigned char first = pattern.firstByte();
                    // Matches lying wholly within the carried bytes were counted last time.
                    std::size_t at = carried >= size ? carried - size + 1 : 0;
                    // Example: with 4095 carried bytes and a 10-byte pattern, at starts at 4086,
                    // the first position whose match reaches a new byte; last is the final
                    // position where the whole pattern still fits.
                    const std::size_t last = filled - size;
                    while (at <= last) {
                        const void *hit = memchr(buffer + at, first, last - at + 1);
                        if (!hit)
                            break;
                        at = std::size_t(static_cast<const unsigned char *>(hit) - buffer);
                        if (pattern.matchesAt(buffer + at))
                            ++target.counts[f];
                        ++at;
                    }
                }
            }
            // Keeps the last carryRoom - 1 bytes at the buffer's start, so a pattern of up to
            // carryRoom bytes lying across the border of two reads is found on the next read.
            carried = std::min(carryRoom - 1, filled);
            std::memmove(buffer, buffer + filled - carried, carried);
        }
    }
    close(mem);
    // The buffer held copies of scanned memory, so it is wiped before returning.
    explicit_bzero(buffer, bufferSize);
    return true;
}

// The total over all forms of one secret, from the last run.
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

// One line such as "label: UTF-8 whole 1, UTF-8 first half 0", each form with its count, in order.
QString MemoryScan::describe(int secret) const
{
    const Target &target = targets.at(secret);
    QStringList parts;
    for (int f = 0; f < target.forms.size(); ++f)
        parts << QStringLiteral("%1 %2").arg(target.forms.at(f).name).arg(target.counts.at(f));
    return target.label + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
}
