// Fuzz target of the candidate-file reader: any input is either refused with an empty model
// or gives a model whose invariants hold, and the model's rewrite reads back to the same n.
#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <vector>

#include "core/candidates.h"
#include "base/options.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Checks the globals that read_db filled, slot by slot for the first num_k slots: each slot's n
// must be ascending. When akpower is non-zero, each n must also be congruent to akequiv modulo
// akpower, akmod must be at most 49 times akpower, and every listed residue must lie below akmod
// in that same class.
void check_model()
{
    fuzz_check(num_k <= MAX_K, "num_k above 104");
    for (uint32_t pos = 0; pos < num_k; ++pos) {
        const std::vector<uint32_t>& set = aunfacset[pos];
        fuzz_check(std::is_sorted(set.begin(), set.end()), "n not ascending");
        // A slot whose akpower is 0 has only the ordering of its n checked.
        if (akpower[pos] == 0)
            continue;
        for (uint32_t n : set)
            fuzz_check(n % akpower[pos] == akequiv[pos], "n outside its class");
        fuzz_check(akmod[pos] % akpower[pos] == 0 && akmod[pos] / akpower[pos] <= 49, "akmod");
        fuzz_check(aknres[pos] >= 1 && aknres[pos] <= 10, "aknres");
        fuzz_check(kpowerlcm % akpower[pos] == 0 && kmodlcm % akmod[pos] == 0, "lcm");
        for (uint32_t i = 0; i < aknres[pos]; ++i)
            fuzz_check(akares[pos][i] < akmod[pos] && akares[pos][i] % akpower[pos] == akequiv[pos],
                       "akares");
    }
    // kmodlcm may pass 20000 only when kpowerlcm already does.
    fuzz_check(kpowerlcm > 20000 || kmodlcm <= 20000, "kmodlcm above 20000");
    fuzz_check(regular_grange != 0 && regular_grange % kmodlcm == 0, "regular_grange");
}

// The n that a rewrite keeps: the distinct n within [nlow, nhigh].
std::vector<uint32_t> kept(const std::vector<uint32_t>& set)
{
    std::vector<uint32_t> out;
    // The set is ascending (check_model holds that), so duplicates sit next to each other and
    // comparing with the last kept n drops them. For example, {5, 5, 9} with the bounds [1, 10]
    // gives {5, 9}.
    for (uint32_t n : set)
        if (n >= nlow && n <= nhigh && (out.empty() || out.back() != n))
            out.push_back(n);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet();
    // The lowest bit of the first byte picks the mode, so the same bytes are read in both modes.
    // An empty input is read in MODE_PROTH.
    mode = size != 0 && (data[0] & 1) ? MODE_RIESEL : MODE_PROTH;
    verbose = 0;
    const std::string name = fuzz_file("Zor.dat", data, size);
    if (!read_db(name)) {
        // A refusal must leave no slot holding n, except when num_k itself is above MAX_K.
        for (uint32_t i = 0; i < MAX_K; ++i)
            fuzz_check(aunfacset[i].empty() || num_k > MAX_K, "n left after a refusal");
        return 0;
    }
    check_model();
    // The rewrite keeps only the distinct n within the bounds, so the second read is compared with
    // this filtered copy of the first.
    std::vector<std::vector<uint32_t>> before;
    for (uint32_t pos = 0; pos < num_k; ++pos)
        before.push_back(kept(aunfacset[pos]));
    const uint32_t k_before = num_k;
    const std::string again = fuzz_path("again.dat");
    fuzz_check(dump_db(again), "rewrite failed");
    if (!read_db(again)) {
        // The rewritten text goes to stderr before the abort, so the report shows what the writer
        // produced.
        std::fprintf(stderr, "rewritten file:\n%s", fuzz_read(again).c_str());
        fuzz_check(false, "rewritten file refused");
    }
    fuzz_check(num_k == k_before, "rewrite changed num_k");
    for (uint32_t pos = 0; pos < num_k; ++pos)
        fuzz_check(aunfacset[pos] == before[pos], "rewrite changed the n");
    return 0;
}
