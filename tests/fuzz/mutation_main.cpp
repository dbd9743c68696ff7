// A small stand-in for libFuzzer's driver, for builds without it (the g++ sanitizer build):
// it runs every seed of the corpus directories given, then mutated copies of them (bytes
// flipped, inserted or removed, spans repeated, tokens of the file formats spliced in) until
// -max_total_time seconds have passed. -seed fixes the random sequence. Takes the same
// arguments as a libFuzzer target, so the tests run either kind the same way.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <random>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

const char* const tokens[] = {"\n", " ", "\t", "\r", "+", "-", "k=", "=", "0", "1", "9", "+1\n",
                              "4294967295", "4294967296", "18446744073709551615", "99999999999",
                              "pmin=", "pmax=", "Done\n", " @ 0 kp/s", ":M:0:2:2\n", "ABCD ",
                              "\t//sievedepth: ", "e3", ".5", ",", ""};   // "": a NUL

void mutate(std::string& s, std::mt19937& rng)
{
    const int steps = 1 + int(rng() % 4);
    for (int i = 0; i < steps; ++i) {
        const size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (rng() % 6) {
        case 0:
            if (!s.empty())
                s[at % s.size()] ^= char(1u << (rng() % 8));
            break;
        case 1:
            s.insert(at, 1, char(rng() % 256));
            break;
        case 2:
            if (!s.empty())
                s.erase(at % s.size(), 1 + rng() % 8);
            break;
        case 3: {
            const size_t n = sizeof tokens / sizeof tokens[0];
            const char* t = tokens[rng() % n];
            s.insert(at, *t ? std::string(t) : std::string(1, '\0'));
            break;
        }
        case 4:
            if (!s.empty()) {
                const size_t from = rng() % s.size();
                const size_t len = 1 + rng() % std::min<size_t>(64, s.size() - from);
                s.insert(at, s.substr(from, len));
            }
            break;
        default:
            if (!s.empty())
                s[at % s.size()] = char('0' + rng() % 10);
            break;
        }
    }
    if (s.size() > 8192)
        s.resize(8192);
}

std::vector<std::string> load_corpus(const std::string& dir)
{
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (!d)
        return out;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        out.push_back(fuzz_read(dir + "/" + e->d_name));
    }
    closedir(d);
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    double seconds = 10;
    unsigned seed = 1;
    std::vector<std::string> corpus;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("-max_total_time=", 0) == 0)
            seconds = std::stod(a.substr(16));
        else if (a.rfind("-seed=", 0) == 0)
            seed = unsigned(std::stoul(a.substr(6)));
        else if (a[0] != '-') {
            const std::vector<std::string> more = load_corpus(a);
            corpus.insert(corpus.end(), more.begin(), more.end());
        }
    }
    if (corpus.empty())
        corpus.push_back("");
    auto run = [](const std::string& s) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    };
    for (const std::string& s : corpus)
        run(s);
    std::mt19937 rng(seed);
    const auto start = std::chrono::steady_clock::now();
    uint64_t runs = corpus.size();
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
        std::string s = corpus[rng() % corpus.size()];
        mutate(s, rng);
        run(s);
        ++runs;
    }
    std::fprintf(stderr, "%llu executions, %zu seeds, no failure\n", (unsigned long long)runs, corpus.size());
    return 0;
}
