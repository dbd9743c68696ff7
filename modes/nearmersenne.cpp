// The near-Mersenne mode: 2^a - 2^b + 1 for nm_alow <= a <= nm_ahigh and 1 <= b < a.
// Per prime, 2^a mod p comes from one doubling per exponent, and a private hash table keeps the
// first exponent of every residue seen. p divides the pair's number exactly when
// 2^b = 2^a + 1 (mod p), so one lookup of 2^a + 1 gives the smallest such b and the others follow
// at steps of the order of 2, which the walk itself meets (2^a = 1) before it can matter.
// A pair is eliminated only when its number surely exceeds p (a > 50, or p < 2^(a-2)).
// Bitmap: one row of (nm_ahigh + 6) >> 3 bytes per a, bit b - 1, 1 = eliminated.
#include "modes/nearmersenne.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <stdexcept>
#include <sys/stat.h>

#include "arith/files.h"
#include "arith/tokens.h"
#include "base/options.h"
#include "core/giant_table.h"
#include "core/order_bound.h"

uint8_t* nm_bitmap = nullptr;
uint32_t nm_bitmapsize = 0;
uint64_t nm_candidates = 0;

namespace {

// Exponents are stored as 16-bit tags, 0 meaning an empty slot.
constexpr uint32_t max_exponent = 65535;

// The mode's own table, of the giant-step table's shape; the core's ahash/ahashexp are other
// objects. Code of this unnamed namespace sees these names first.
uint64_t* ahash = nullptr;
uint16_t* ahashexp = nullptr;
uint32_t hash_mask = 0;   // slots - 1, fixed when the table is allocated

inline void table_store(uint64_t r, uint32_t a)
{
    uint32_t s = static_cast<uint32_t>(r) & hash_mask;
    while (ahashexp[s] != 0)
        s = (s + 1) & hash_mask;
    ahash[s] = r;
    ahashexp[s] = static_cast<uint16_t>(a);
}

inline uint16_t table_lookup(uint64_t r, uint32_t j)
{
    uint32_t s = static_cast<uint32_t>(r) & hash_mask;
    uint32_t seen = 0;
    for (;;) {
        const uint16_t tag = ahashexp[s];
        if (tag == 0)
            return 0;
        if (ahash[s] == r) {
            if (seen == j)
                return tag;
            ++seen;
        }
        s = (s + 1) & hash_mask;
    }
}

// Stores r with tag a unless r is already present: a lookup and, on a miss, a store into the
// empty slot at which that lookup stopped, in one walk of the chain.
inline void table_store_first(uint64_t r, uint32_t a)
{
    uint32_t s = static_cast<uint32_t>(r) & hash_mask;
    while (ahashexp[s] != 0) {
        if (ahash[s] == r)
            return;
        s = (s + 1) & hash_mask;
    }
    ahash[s] = r;
    ahashexp[s] = static_cast<uint16_t>(a);
}

// Drops any earlier table (a repeated set-up) and allocates 2^bits empty slots.
bool allocate_table(int32_t bits)
{
    const size_t slots = size_t(1) << bits;
    delete[] ahash;
    delete[] ahashexp;
    ahash = new (std::nothrow) uint64_t[slots];
    ahashexp = new (std::nothrow) uint16_t[slots]();
    hash_mask = static_cast<uint32_t>(slots - 1);
    return ahash && ahashexp;
}

// Empties the table by its tags alone.
inline void clear_table() { std::memset(ahashexp, 0, (size_t(hash_mask) + 1) * sizeof(uint16_t)); }

inline uint32_t row_bytes() { return (nm_ahigh + 6) >> 3; }

inline uint64_t pairs_of_range()
{
    uint64_t n = 0;
    for (uint64_t a = nm_alow; a <= nm_ahigh; ++a)
        if (a > 1)
            n += a - 1;
    return n;
}

// Calls emit(da, db) for every pair standing, in file order, with the differences of the file.
template <typename Emit>
void for_each_standing(const uint8_t* bitmap, Emit emit)
{
    const uint32_t w = row_bytes();
    int32_t preva = 0, prevb = 0;
    const uint8_t* row = bitmap;
    for (uint64_t a = nm_alow; a <= nm_ahigh; ++a, row += w) {
        for (uint32_t b = 1; b < a;) {
            const uint32_t bit = b - 1;
            if ((bit & 7) == 0 && row[bit >> 3] == 0xFF) {   // eight pairs eliminated
                b += 8;
                continue;
            }
            if (!((row[bit >> 3] >> (bit & 7)) & 1)) {
                emit(static_cast<int32_t>(a) - preva, static_cast<int32_t>(b) - prevb);
                preva = static_cast<int32_t>(a);
                prevb = static_cast<int32_t>(b);
            }
            ++b;
        }
    }
}

}  // namespace

bool nm_initialize()
{
    if (nm_ahigh > max_exponent) {
        std::cout << "ahigh=" << nm_ahigh << " is too large: the exponent a can be at most "
                  << max_exponent << "." << std::endl;
        return false;
    }
    const uint32_t w = row_bytes();
    nm_bitmapsize = nm_alow <= nm_ahigh ? (nm_ahigh - nm_alow + 1) * w : 0;

    uint32_t h = 1;
    while ((1u << h) < nm_ahigh)
        ++h;
    hash_bits = static_cast<int32_t>(4 + h);

    // Called once per process; a repeated call (tests) starts afresh.
    delete[] nm_bitmap;
    nm_bitmap = new (std::nothrow) uint8_t[nm_bitmapsize ? nm_bitmapsize : 1];
    if (!allocate_table(hash_bits) || !nm_bitmap) {
        std::cout << "Not enough memory for the near-Mersenne bitmap of " << nm_bitmapsize
                  << " bytes." << std::endl;
        return false;
    }

    // A file that could not be read to its end is not sieved further: its rewrite would drop
    // the unread pairs.
    return nm_readdat(nm_abcfile, nm_bitmap);
}

bool nm_readdat(const std::string& name, uint8_t* bitmap)
{
    nm_candidates = 0;
    struct stat info;
    const bool exists = ::stat(name.c_str(), &info) == 0;
    std::FILE* f = exists && !S_ISDIR(info.st_mode) ? std::fopen(name.c_str(), "rb") : nullptr;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(f, [](std::FILE* g) { return g ? std::fclose(g) : 0; });
    std::unique_ptr<TokenReader> in;
    std::string token;
    if (f) {
        // A first read that fails (a file that opens but cannot be read) counts as unreadable.
        in.reset(new TokenReader(f));
        if (in->at_end() && in->error)
            in.reset();
    }
    if (!in && exists) {
        // A file that is there but cannot be read must not be replaced by a sieve from scratch
        // at the next range end, which would bring back every pair it had eliminated.
        std::cout << "Error: couldn't read '" << name << "'" << std::endl;
        return false;
    }
    if (!in) {
        std::cout << "No ABC file found, starting from scratch." << std::endl;
        std::memset(bitmap, 0, nm_bitmapsize);
        nm_candidates = pairs_of_range();
        return true;
    }

    std::cout << "Reading " << name << "..." << std::flush;
    std::memset(bitmap, 0xFF, nm_bitmapsize);
    const uint32_t w = row_bytes();
    if (!in->skip_line(max_record_line)) {
        std::cout << " Failed: the first line of " << name << " is longer than "
                  << max_record_line << " characters." << std::endl;
        return false;
    }
    // Text that is not a number, or a pair cut short, would end the reading before the end of
    // the file, leaving the pairs after it eliminated: such a file is refused, with the line
    // and the token.
    uint32_t a = 0, b = 0;   // running values, added modulo 2^32 and read as signed
    while (in->next(token)) {
        int32_t da, db;
        if (!read_number_token(name, in->line, token, "the a difference of a pair", da))
            return false;
        const uint64_t da_line = in->line;
        const std::string da_token = token;
        if (!in->next(token)) {
            if (in->error)
                break;
            std::cout << " " << refusal_line(name, da_line, da_token, "the a difference has no b difference after it")
                      << std::endl;
            return false;
        }
        if (!read_number_token(name, in->line, token, "the b difference of a pair", db))
            return false;
        a += static_cast<uint32_t>(da);
        b += static_cast<uint32_t>(db);
        const int32_t sa = static_cast<int32_t>(a), sb = static_cast<int32_t>(b);
        if (sa < 0 || static_cast<uint32_t>(sa) < nm_alow || static_cast<uint32_t>(sa) > nm_ahigh ||
            sb < 1 || sb >= sa)
            continue;
        const uint32_t bit = static_cast<uint32_t>(sb) - 1;
        uint8_t& byte = bitmap[size_t(a - nm_alow) * w + (bit >> 3)];
        byte ^= static_cast<uint8_t>(1u << (bit & 7));
        // A pair listed twice toggles back; the count follows the bitmap.
        if ((byte >> (bit & 7)) & 1)
            --nm_candidates;
        else
            ++nm_candidates;
    }
    if (in->error) {
        std::cout << " Failed: could not read " << name << " to its end." << std::endl;
        return false;
    }
    std::cout << " Done." << std::endl;
    return true;
}

void nm_do_p(uint64_t p)
{
    static uint32_t cnt = 0;
    if (++cnt == 10) {
        std::cout << "trying p: " << p << " (" << nm_candidates << " numbers left)\n";
        cnt = 0;
    }
    clear_table();

    // Any multiple of the order serves as the step until the walk meets the order itself; by
    // then every b of one residue below a is b0 + j * order, which a larger B would skip.
    uint64_t step = order_2_bound(p);

    // Smallest a with a > 50 or p < 2^(a-2): floor(log2 p) + 3, at most 51.
    uint32_t log2p = 0;
    for (uint64_t t = p; t > 1; t >>= 1)
        ++log2p;
    uint32_t a_first = log2p + 3 < 51 ? log2p + 3 : 51;
    if (a_first < nm_alow)
        a_first = nm_alow;

    const uint32_t ahigh = nm_ahigh;
    const uint32_t alow = nm_alow;
    const uint32_t w = row_bytes();
    uint64_t f = 1;
    for (uint32_t a = 1; a <= ahigh; ++a) {
        f += f;
        if (f >= p)
            f -= p;
        if (f == 1 && step > a)
            step = a;   // the order of 2 modulo p
        if (a >= a_first) {
            // f + 1 = p matches nothing stored: 2^b = 0 has no solution.
            const uint32_t b0 = table_lookup(f + 1, 0);
            if (b0 != 0) {
                uint8_t* row = nm_bitmap + size_t(a - alow) * w;
                for (uint64_t b = b0; b < a; b += step) {
                    const uint32_t bit = static_cast<uint32_t>(b) - 1;
                    const uint8_t mask = static_cast<uint8_t>(1u << (bit & 7));
                    if (!(row[bit >> 3] & mask)) {
                        row[bit >> 3] |= mask;
                        --nm_candidates;
                    }
                }
            }
        }
        table_store_first(f, a);
    }
}

bool nm_writefile(const std::string& name, uint64_t sieve_depth, const uint8_t* bitmap)
{
    std::string contents = "ABCD 2^$a-2^$b+1 [0 0]\t//sievedepth: " + std::to_string(sieve_depth) + "\n";
    char tmp[32];
    auto format = [&tmp](int32_t da, int32_t db) {
        char* e = std::to_chars(tmp, tmp + 12, da).ptr;
        *e++ = ' ';
        e = std::to_chars(e, e + 12, db).ptr;
        *e++ = '\n';
        return static_cast<size_t>(e - tmp);
    };
    // Lines go to the file as they are made: a large file never has to fit in memory.
    return write_file_atomically_streamed(name, [&](const file_emit& emit) {
        emit(contents.data(), contents.size());
        for_each_standing(bitmap, [&](int32_t da, int32_t db) { emit(tmp, format(da, db)); });
    });
}

bool nm_writedat(const std::string& name, uint64_t sieve_depth)
{
    std::cout << "Writing " << name << "..." << std::flush;
    const bool written = nm_writefile(name, sieve_depth, nm_bitmap);
    if (written)
        std::cout << " Done." << std::endl;
    else
        std::cout << " Failed: could not write " << name << ", the old file is kept." << std::endl;
    return written;
}

void hash_store(uint64_t r, uint32_t a) { table_store(r, a); }

uint16_t hash_lookup(uint64_t r, uint32_t j) { return table_lookup(r, j); }
