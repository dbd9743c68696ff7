// Factor reports and the export file. A hit is classified by a binary search in its k's
// ascending n set (membership picks the file, the n range picks the console suffix), appended
// to its file (opened and closed per factor so every reported factor is on disk) and echoed
// with a flush. The export merges the k's ascending sets through a small heap keyed by
// (n, position), which gives ascending n with ties in candidate-file order. A hit on a number
// that is not above p (p itself, or 0 for 1*2^0-1) is no factor and is not reported. With -u
// an n leaves the model, every stored copy of it, only once its line is in the file.
#include "core/factor_output.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <iostream>
#include <queue>
#include <utility>
#include <vector>

#include "arith/files.h"
#include "base/options.h"
#include "core/candidates.h"

uint64_t factor_write_failures = 0;
bool model_changed = false;

namespace {

// Whether k*2^n+1 (Proth) or k*2^n-1 (Riesel) is at most p. p divides such a number only when
// it is p itself (then a prime) or 0, so p is no factor of it. k is at least 1 and p at most
// 2^50, so from n = 51 on the number is always larger.
bool number_not_above(uint64_t p, int32_t k, uint32_t n)
{
    if (k < 1 || n > 50)
        return false;
    const uint64_t bound = mode == MODE_RIESEL ? p + 1 : p - 1;   // k*2^n may be at most this
    return uint64_t(k) <= bound >> n;
}

}  // namespace

void output_factor(uint64_t p, uint32_t kpos, uint32_t n, uint32_t xmod)
{
    if (number_not_above(p, ak[kpos], n))
        return;
    std::vector<uint32_t>& set = aunfacset[kpos];
    const auto it = std::lower_bound(set.begin(), set.end(), n);
    const bool found = it != set.end() && *it == n;
    const bool outside = n < nlow || n > nhigh;
    if (!found && !outputdupes)
        return;
    const std::string& file = found ? fact_txt_filename
                              : outside ? factrange_txt_filename
                                        : factexcl_txt_filename;
    const std::string line = std::to_string(p) + " | " + std::to_string(ak[kpos]) + "*2^" +
                             std::to_string(n) + (mode == MODE_RIESEL ? "-1" : "+1");
    const bool written = append_line(file, line);

    std::cout << line;
    const char* suffix = outside ? "outside range" : !found ? "duplicate" : nullptr;
    if (verbose >= 1) {
        std::cout << "\t(xmod " << xmod;
        if (suffix)
            std::cout << ", " << suffix;
        std::cout << ")";
    } else if (suffix) {
        std::cout << "\t(" << suffix << ")";
    }
    std::cout << std::endl;
    if (!written)
        std::cout << "Error: couldn't write to '" << file << "'" << std::endl;

    if (!written)
        ++factor_write_failures;
    else if (savezordat && found) {
        // A k may list the same n more than once: every copy goes with its factor.
        set.erase(it, std::upper_bound(it, set.end(), n));
        model_changed = true;
    }
}

bool write_tqr(const std::string& name, uint64_t sieve_depth)
{
    size_t lines = 0;
    for (uint32_t pos = 0; pos < num_k; ++pos)
        lines += aunfacset[pos].size();
    std::string out;
    out.reserve(32 + lines * 18);
    out += std::to_string(sieve_depth);
    out += ":M:0:2:258\n";

    using head = std::pair<uint32_t, uint32_t>;   // (n at the cursor, k position)
    std::priority_queue<head, std::vector<head>, std::greater<head>> heads;
    size_t cursor[MAX_K] = {};
    for (uint32_t pos = 0; pos < num_k; ++pos)
        if (!aunfacset[pos].empty())
            heads.push({aunfacset[pos][0], pos});

    char kbuf[MAX_K][16];
    size_t klen[MAX_K];
    for (uint32_t pos = 0; pos < num_k; ++pos) {
        char* end = std::to_chars(kbuf[pos], kbuf[pos] + 15, ak[pos]).ptr;
        *end++ = ' ';
        klen[pos] = size_t(end - kbuf[pos]);
    }

    char nbuf[16];
    while (!heads.empty()) {
        const head h = heads.top();
        heads.pop();
        const uint32_t pos = h.second;
        out.append(kbuf[pos], klen[pos]);
        out.append(nbuf, std::to_chars(nbuf, nbuf + sizeof nbuf, h.first).ptr);
        out += '\n';
        const std::vector<uint32_t>& set = aunfacset[pos];
        if (++cursor[pos] < set.size())
            heads.push({set[cursor[pos]], pos});
    }
    return write_file_atomically(name, out);
}
