// Reading and rewriting a full candidate file: 104 k with 200,000 n each, in residue classes
// n = e (mod m) with the gaps of a sieved file, half of the k also avoiding one class mod 5 (as
// covering sets make them), so the modulus search must count classes over every n.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>
#include <unistd.h>

#include "base/options.h"
#include "core/candidates.h"

namespace {

constexpr uint32_t N_PER_K = 200000;

std::string bench_name;

void remove_bench_file()
{
    std::remove(bench_name.c_str());
}

std::string bench_file()
{
    std::string& name = bench_name;
    if (!name.empty())
        return name;
    name = "/tmp/quernel-candidates-bench-" + std::to_string(getpid()) + ".dat";
    std::atexit(remove_bench_file);
    std::mt19937 rng(2024);
    const uint32_t periods[] = {2, 4, 6, 8, 12, 24, 36, 48};
    num_k = MAX_K;
    nlow = 1000000;
    nhigh = 40000000;
    for (uint32_t i = 0; i < MAX_K; ++i) {
        ak[i] = int32_t(1 + 2 * (rng() % 10000000));
        const uint32_t m = periods[i % 8], e = rng() % m;
        const uint32_t span = (nhigh - nlow) / m / N_PER_K;   // t values per n kept
        aunfacset[i].clear();
        for (uint32_t j = 0; j < N_PER_K; ++j) {
            uint32_t t = j * span + rng() % span;
            if (i % 2 == 0 && t % 5 == 0)
                t += 1;
            aunfacset[i].push_back(nlow + e + m * t);
        }
    }
    writefulln = false;
    dump_db(name);
    return name;
}

void BM_read_db(benchmark::State& state)
{
    const std::string name = bench_file();
    std::ostringstream quiet;
    std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
    for (auto _ : state) {
        if (!read_db(name))
            state.SkipWithError("read_db refused the file");
    }
    std::cout.rdbuf(old);
    state.counters["n"] = double(uint64_t(MAX_K) * N_PER_K);
}
BENCHMARK(BM_read_db)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_dump_db(benchmark::State& state)
{
    const std::string name = bench_file();
    std::ostringstream quiet;
    std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
    read_db(name);
    std::cout.rdbuf(old);
    writefulln = state.range(0) != 0;
    const std::string out = name + ".out";
    for (auto _ : state)
        benchmark::DoNotOptimize(dump_db(out));
    writefulln = false;
    std::remove(out.c_str());
    std::remove((out + ".tmp").c_str());
}
BENCHMARK(BM_dump_db)->Arg(0)->Arg(1)->ArgName("full")->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
