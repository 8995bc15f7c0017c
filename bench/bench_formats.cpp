// Number formats against the standard library's std::to_chars on the same values. The figures
// to read are the ratios FormatX / ToChars measured in one run.
#include "core/NumberFormat.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <charconv>
#include <random>
#include <vector>

namespace {

// Both value sets hold exactly this many entries, and the timed loops index them with `i++ %
// kValueCount`, so a set shorter than this would be read past its end.
constexpr std::size_t kValueCount = 1024;

// What the counter sends: single-precision readings across the display range, widened.
const std::vector<double> &counterValues()
{
    // Built on the first call and kept. The benchmarks call this before their timed loop, so the
    // generation is not measured.
    static const std::vector<double> values = [] {
        // The fixed seed gives the same values on each run with the same standard library; the
        // distributions' output may differ between libraries.
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> reading(-99999.0f, 999999.0f);
        std::uniform_real_distribution<float> small(0.0f, 10.0f);
        std::vector<double> v;
        // Indices 0, 4, 8 and so on draw from 0 to 10, the rest from the wide range: 256 small
        // readings among the 1024.
        for (std::size_t i = 0; i < kValueCount; ++i)
            v.push_back(i % 4 == 0 ? double(small(rng)) : double(reading(rng)));
        return v;
    }();
    return values;
}

// Full doubles with many binary fraction digits, the slower case of the exact digits.
const std::vector<double> &doubleValues()
{
    static const std::vector<double> values = [] {
        std::mt19937_64 rng(11);
        std::uniform_real_distribution<double> any(-1e6, 1e6);
        std::vector<double> v;
        for (std::size_t i = 0; i < kValueCount; ++i)
            v.push_back(any(rng));
        return v;
    }();
    return values;
}

const std::vector<double> &valuesFor(const benchmark::State &state)
{
    // Reads the registered argument, so a benchmark that calls this must be registered with `Arg`;
    // a value other than 0 selects the full doubles.
    return state.range(0) == 0 ? counterValues() : doubleValues();
}

void BM_ToCharsFixed(benchmark::State &state)
{
    const auto &values = valuesFor(state);
    // Room for the longest double in fixed notation: a sign, 309 integer digits, the point and 2
    // decimals make 313 characters.
    char buffer[400];
    std::size_t i = 0;
    for (auto _ : state) {
        const auto result =
            std::to_chars(buffer, buffer + sizeof buffer, values[i++ % kValueCount], std::chars_format::fixed, 2);
        benchmark::DoNotOptimize(result.ptr);
        // The returned pointer alone does not keep the digits alive; this makes the writes to
        // `buffer` count as observed.
        benchmark::ClobberMemory();
    }
}

void BM_ToCharsGeneral15(benchmark::State &state)
{
    const auto &values = valuesFor(state);
    char buffer[64];
    std::size_t i = 0;
    for (auto _ : state) {
        const auto result =
            std::to_chars(buffer, buffer + sizeof buffer, values[i++ % kValueCount], std::chars_format::general, 15);
        benchmark::DoNotOptimize(result.ptr);
        benchmark::ClobberMemory();
    }
}

// The same with the QString every caller needs, to separate the string's own cost.
void BM_ToCharsGeneral15QString(benchmark::State &state)
{
    const auto &values = valuesFor(state);
    char buffer[64];
    std::size_t i = 0;
    for (auto _ : state) {
        const auto result =
            std::to_chars(buffer, buffer + sizeof buffer, values[i++ % kValueCount], std::chars_format::general, 15);
        // `to_chars` writes no terminating null, so the length comes from the returned end
        // pointer.
        QString text = QString::fromLatin1(buffer, result.ptr - buffer);
        benchmark::DoNotOptimize(text);
    }
}

void BM_FormatFixed(benchmark::State &state)
{
    const auto &values = valuesFor(state);
    std::size_t i = 0;
    for (auto _ : state) {
        QString text = norvik::FormatFixed(values[i++ % kValueCount], 2, u',');
        benchmark::DoNotOptimize(text);
    }
}

void BM_FormatGeneral15(benchmark::State &state)
{
    const auto &values = valuesFor(state);
    std::size_t i = 0;
    for (auto _ : state) {
        QString text = norvik::FormatGeneral(values[i++ % kValueCount], 15, u',');
        benchmark::DoNotOptimize(text);
    }
}

void BM_FromCharsFloat(benchmark::State &state)
{
    std::vector<std::string> texts;
    char buffer[64];
    for (const double v : counterValues()) {
        // Narrowing is exact because these values started as floats. Without a precision,
        // `to_chars` writes the shortest text that reads back as the same float.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, float(v));
        texts.emplace_back(buffer, result.ptr);
    }
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string &text = texts[i++ % kValueCount];
        float value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        benchmark::DoNotOptimize(value);
    }
}

void BM_ParseRegionalFloat(benchmark::State &state)
{
    std::vector<QString> texts;
    // Nine significant digits are enough to identify any float, but the text can be longer than
    // the shortest form `BM_FromCharsFloat` parses: 0.1f is 0.100000001 at nine digits, 0.1 at its
    // shortest.
    for (const double v : counterValues())
        texts.push_back(norvik::FormatGeneral(float(v), 9, u','));
    std::size_t i = 0;
    for (auto _ : state) {
        auto value = norvik::ParseRegionalFloat(texts[i++ % kValueCount], u',');
        benchmark::DoNotOptimize(value);
    }
}

} // namespace

// Argument 0: single-precision counter readings; 1: full doubles.
BENCHMARK(BM_ToCharsFixed)->Arg(0)->Arg(1);
BENCHMARK(BM_FormatFixed)->Arg(0)->Arg(1);
BENCHMARK(BM_ToCharsGeneral15)->Arg(0)->Arg(1);
BENCHMARK(BM_ToCharsGeneral15QString)->Arg(0)->Arg(1);
BENCHMARK(BM_FormatGeneral15)->Arg(0)->Arg(1);
// The two parsing benchmarks take no argument: they always use the counter readings and never call
// `valuesFor`.
BENCHMARK(BM_FromCharsFloat);
BENCHMARK(BM_ParseRegionalFloat);

BENCHMARK_MAIN();
