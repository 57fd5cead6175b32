// How much generate costs beside the 21 MD5 digests it cannot avoid.
//   build/qt5/bench/bench_derivation

#include "chainhasher.h"

#include <benchmark/benchmark.h>

#include <QCryptographicHash>
#include <QVector>

#include <chrono>

namespace {

// The exact bytes that generate digests, so the floor hashes the same data.
QVector<QByteArray> digestInputs(const QString &master, const QString &site)
{
    // Round 0 feeds the master's UTF-8 through ten hex MD5 digests, then the site is appended;
    // round 1 chains ten more, and the final text is the 21st input. Each input is stored before
    // it is hashed, so the list holds exactly the bytes each digest reads.
    QVector<QByteArray> inputs;
    QByteArray s = master.toUtf8();
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 10; ++i) {
            inputs << s;
            s = QCryptographicHash::hash(s, QCryptographicHash::Md5).toHex();
        }
        if (round == 0)
            s += site.toUtf8();
    }
    inputs << s;
    return inputs;
}

// The floor: nothing but the digests, through one reused hash object.
void digestFloor(const QVector<QByteArray> &inputs)
{
    // Reset before each input, so every result covers that input alone; DoNotOptimize keeps the
    // result from being discarded.
    QCryptographicHash hash(QCryptographicHash::Md5);
    for (const QByteArray &input : inputs) {
        hash.reset();
        hash.addData(input);
        benchmark::DoNotOptimize(hash.result());
    }
}

void generateBeside(benchmark::State &state, const QString &master, const QString &site, int batch)
{
    const ChainHasher hasher;
    const QVector<QByteArray> inputs = digestInputs(master, site);
    using Clock = std::chrono::steady_clock;
    // Summed over all iterations and reported once at the end, since each iteration times two
    // batches at once.
    Clock::duration generateTime{};
    Clock::duration floorTime{};
    for (auto _ : state) {
        // Interleaved batches, so both see the same machine conditions.
        const auto start = Clock::now();
        for (int i = 0; i < batch; ++i)
            benchmark::DoNotOptimize(hasher.generate(master, site));
        const auto middle = Clock::now();
        for (int i = 0; i < batch; ++i)
            digestFloor(inputs);
        const auto end = Clock::now();
        generateTime += middle - start;
        floorTime += end - middle;
    }
    // With 1000 iterations and a batch of 100, calls is 100000, so each per-call figure is total
    // microseconds divided by 100000.
    const double calls = double(state.iterations()) * batch;
    const auto perCall = [calls](Clock::duration total) {
        return std::chrono::duration<double, std::micro>(total).count() / calls;
    };
    state.counters["generate_us"] = perCall(generateTime);
    state.counters["floor_us"] = perCall(floorTime);
    // Above 1 when generate costs more than its digests alone: 3.0 µs beside 2.0 µs gives 1.5.
    state.counters["ratio"] = perCall(generateTime) / perCall(floorTime);
}

void BM_GenerateShort(benchmark::State &state)
{
    generateBeside(state, QStringLiteral("correct horse battery"), QStringLiteral("example.com"), 100);
}
BENCHMARK(BM_GenerateShort);

void BM_GenerateNonAscii(benchmark::State &state)
{
    generateBeside(state, QStringLiteral("p\u00e4ssphr\u00e4se \u00e9t\u00e9"), QStringLiteral("s\u00eete.example"), 100);
}
BENCHMARK(BM_GenerateNonAscii);

void BM_GenerateMiBPhrase(benchmark::State &state)
{
    // 1 << 20 is 1048576 characters, so one call already takes milliseconds and the batch is 1.
    const QString master(1 << 20, QLatin1Char('m'));
    generateBeside(state, master, QStringLiteral("example.com"), 1);
}
BENCHMARK(BM_GenerateMiBPhrase)->Unit(benchmark::kMillisecond);

void BM_NumberToText(benchmark::State &state)
{
    const ChainHasher hasher;
    QString result;
    quint64 value = 0x123456789aULL;
    for (auto _ : state) {
        hasher.numberToText(result, value);
        benchmark::DoNotOptimize(result);
        // A 64-bit linear congruential step that wraps on overflow, so each iteration converts a
        // different number.
        value = value * 6364136223846793005ULL + 1442695040888963407ULL;
    }
}
BENCHMARK(BM_NumberToText);

} // namespace

BENCHMARK_MAIN();
