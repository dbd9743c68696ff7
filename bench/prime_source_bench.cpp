// Speed of the prime source: windows sieved per second (with and without the p - 1 map) and
// primes handed out by next_sieved_p per second near 10^12. With QUERNEL_BENCH_RANGE set to
// "low:high" (as bench/prime_source.sh does) it also walks that whole range once per mode.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "arith/prime_source.h"
#include "base/options.h"

namespace {

std::vector<uint32_t> window_storage;

void prepare(uint32_t size, int32_t run_mode)
{
    if (window_storage.empty()) {
        window_storage.assign(4194304 / 32 + 1, 0);
        asievewindowprimebits = window_storage.data();
        eratosthenes_base(1 << 25);
    }
    sievewindowsize = size;
    mode = run_mode;
}

void start_range(uint64_t pmin)
{
    timeinterval.total_ticks = 0;
    time_start(&timeinterval);
    start_windows(pmin & ~uint64_t(1));
}

// Consecutive windows from low; args: window size, mode, low as a power of two (0 = 10^12).
void BM_WindowSieve(benchmark::State& state)
{
    const uint32_t size = uint32_t(state.range(0));
    prepare(size, int32_t(state.range(1)));
    const uint64_t low = state.range(2) == 0 ? 1000000000000ULL : uint64_t(1) << state.range(2);
    sievewindowlow = low;
    for (auto _ : state) {
        eratosthenes_window(sievewindowlow);
        sievewindowlow += 2 * uint64_t(size);
        benchmark::DoNotOptimize(asievewindowprimebits[0]);
    }
    state.counters["integers/s"] = benchmark::Counter(double(state.iterations()) * 2 * size,
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WindowSieve)
    ->ArgNames({"size", "mode", "log2low"})
    ->Args({524288, MODE_KRANGE, 0})
    ->Args({524288, MODE_PROTH, 0})
    ->Args({4194304, MODE_KRANGE, 0})
    ->Args({4194304, MODE_PROTH, 0})
    ->Args({524288, MODE_KRANGE, 49})
    ->Args({524288, MODE_PROTH, 49})
    ->Unit(benchmark::kMicrosecond);

// Primes handed out one by one, windows changing as they are used up.
void BM_NextSievedP(benchmark::State& state)
{
    prepare(uint32_t(state.range(0)), int32_t(state.range(1)));
    start_range(1000000000000ULL);
    for (auto _ : state)
        benchmark::DoNotOptimize(next_sieved_p());
    state.counters["primes/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NextSievedP)
    ->ArgNames({"size", "mode"})
    ->Args({524288, MODE_KRANGE})
    ->Args({524288, MODE_PROTH})
    ->Args({4194304, MODE_PROTH});

// The whole range given in QUERNEL_BENCH_RANGE, once.
void BM_Range(benchmark::State& state, uint64_t low, uint64_t high)
{
    prepare(uint32_t(state.range(0)), int32_t(state.range(1)));
    uint64_t count = 0, last = 0;
    for (auto _ : state) {
        start_range(low);
        count = 0;
        for (uint64_t p = next_sieved_p(); p <= high; p = next_sieved_p()) {
            ++count;
            last = p;
        }
    }
    benchmark::DoNotOptimize(last);
    state.counters["primes"] = double(count);
    state.counters["primes/s"] = benchmark::Counter(double(count) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

const bool range_registered = [] {
    const char* text = std::getenv("QUERNEL_BENCH_RANGE");
    if (text == nullptr)
        return false;
    const std::string s(text);
    const size_t colon = s.find(':');
    if (colon == std::string::npos)
        return false;
    const uint64_t low = std::stoull(s.substr(0, colon)), high = std::stoull(s.substr(colon + 1));
    benchmark::RegisterBenchmark("BM_Range", BM_Range, low, high)
        ->ArgNames({"size", "mode"})
        ->Args({524288, MODE_KRANGE})
        ->Args({524288, MODE_PROTH})
        ->Args({4194304, MODE_PROTH})
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    return true;
}();

}  // namespace
