#ifndef VELTRIN_MEMORYSCAN_H
#define VELTRIN_MEMORYSCAN_H

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstddef>

#if defined(_WIN32)
// A handle that may query and read the process's memory; nullptr is this
// process.
using ScannedProcess = void *;
#else
#include <sys/types.h>
using ScannedProcess = pid_t;  // 0 is this process
#endif

// Byte strings that a memory scan looks for, held only XOR-masked with a
// random key, so that the scanning process keeps no plain copy of its own.
class MaskedBytes
{
public:
    void append(unsigned char plain);
    int size() const { return masked.size(); }
    unsigned char byteAt(int index) const;
    bool matchesAt(const unsigned char *memory) const;

private:
    QByteArray masked;
    QByteArray key;
};

// A secret text, kept as masked code points, with the byte forms an
// attacker would look for: UTF-8 and UTF-16 (little-endian, as QString
// holds it in memory), each whole and as its first and second half, so that
// a copy missing its first or last character is still found.
class MaskedSecret
{
public:
    // A reproducible phrase of `length` characters drawn from ASCII, Latin-1,
    // Cyrillic, CJK and characters outside the BMP. Each character is masked
    // as soon as it is drawn.
    static MaskedSecret generated(quint32 seed, int length);
    // The same with a seed of its own, drawn anew each time, for a phrase
    // that no run has seen before; seed says which, for a failure message.
    static MaskedSecret generatedAtRandom(int length, quint32 &seed);
    // Masks the characters of `text` one by one.
    static MaskedSecret fromText(const QString &text);

    int characterCount() const { return codePoints.size(); }
    // One character, unmasked, for typing it: a single key's text.
    QString character(int index) const;
    // Whether text holds exactly this secret, compared without unmasking it whole.
    bool equals(const QString &text) const;

    struct Form
    {
        QString name;  // "UTF-8 whole", "UTF-16 second half", ...
        MaskedBytes bytes;
    };
    QVector<Form> forms() const;
    // Every run of `length` consecutive characters, UTF-8 and UTF-16: what
    // is left of a copy that was only partly overwritten.
    QVector<Form> runs(int length) const;

private:
    void appendCodePoint(uint codePoint);
    MaskedBytes encoded(int from, int to, bool utf16) const;

    QVector<uint> codePoints;  // each XOR-ed with the key below
    QVector<uint> keys;
};

// Counts the forms of some secrets in the readable memory of a process:
// on Linux read through /proc/PID/maps and /proc/PID/mem, on Windows through
// VirtualQueryEx and ReadProcessMemory. Everything the scan needs is
// prepared by add() and the constructor; run() allocates nothing from the
// heap, so it cannot overwrite what a freed block may still hold.
class MemoryScan
{
public:
    MemoryScan();
    ~MemoryScan();
    MemoryScan(const MemoryScan &) = delete;
    MemoryScan &operator=(const MemoryScan &) = delete;

    // Returns the secret's index for count() and describe().
    int add(const QString &label, const MaskedSecret &secret);
    int add(const QString &label, const QVector<MaskedSecret::Form> &forms);
    // In this process the scanner's own buffers are left out.
    bool run(ScannedProcess process);

    int count(int secret) const;  // all forms together
    QString describe(int secret) const;  // "master phrase: UTF-8 whole 0, ..."
    // How many forms were found, naming the first few: "pieces: 3 of 38 found (UTF-8 characters 3 to 8 1, ...)"
    QString describeFound(int secret) const;
    int count(int secret, const QString &formName) const;
    qint64 bytesScanned() const { return scanned; }

    static constexpr std::size_t chunkSize = 1 << 20;  // read at a time
    static constexpr std::size_t carryRoom = 4096;  // longer than any form searched for
    static constexpr std::size_t bufferSize = chunkSize + carryRoom;

private:
    struct Target
    {
        QString label;
        QVector<MaskedSecret::Form> forms;
        QVector<int> counts;
    };
    // Counts the matches in buffer[0, filled) that do not lie wholly within
    // the first `carried` bytes, the end of the previous read.
    void search(const unsigned char *buffer, std::size_t carried, std::size_t filled);
    void index();

    QVector<Target> targets;
    // The forms by their first two bytes, so that one pass over the memory
    // looks for all of them: the forms starting with key k are
    // entries[bucketStart[k]] to entries[bucketStart[k + 1] - 1]. Forms of
    // a single byte are looked for on their own.
    struct Entry
    {
        int target;
        int form;
        std::size_t size;
    };
    QVector<int> bucketStart;
    QVector<Entry> entries;
    QVector<Entry> singleBytes;
    unsigned char *area = nullptr;  // read buffer (Linux: /proc/PID/maps text, ranges)
    qint64 scanned = 0;
};

#endif
