// The k-range and k-range twin modes. Per prime p the residues 2^-n mod p are produced for
// consecutive n: one power for the first n, then one exact halving modulo p per step
// (u/2 or (u+p)/2), which gives the same residues as a power per n. The first powers of the
// primes that come next in the prime source's window are raised together, one prime per lane,
// and each prime then takes its own from that batch, so the order of the work is unchanged.
// A k of the range is hit by p exactly when k = 2^-n (k*2^n - 1) or k = p - 2^-n (k*2^n + 1)
// modulo p, so the marking walks the odd k of one class modulo 2p. All walks run in 64-bit
// arithmetic so that none wraps at khigh = 2^32 - 1, and each data file is rewritten
// atomically from its bitmap.
#include "modes/krange.h"

#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <iostream>
#include <limits>
#include <memory>
#include <new>
#include <sys/stat.h>

#include "arith/files.h"
#include "arith/kernels.h"
#include "arith/prime_source.h"
#include "arith/tokens.h"
#include "base/options.h"

bool krange_dominus = false;
bool krange_doplus = false;
uint8_t* krange_bitmapminus = nullptr;
uint8_t* krange_bitmapplus = nullptr;
uint8_t* krangetwin_bitmap = nullptr;
uint32_t krange_bitmapsize = 0;

namespace {

// Odd k of the range: klow, klow + 2, ..., khigh; none when khigh < klow.
uint64_t krange_count()
{
    if (krange_khigh < krange_klow)
        return 0;
    return (uint64_t(krange_khigh) - krange_klow) / 2 + 1;
}

// The bitmaps hold odd k only, so an even low end moves up to the next odd number first.
void krange_setup_range()
{
    if ((krange_klow & 1) == 0)
        krange_klow += 1;   // an even klow is at most 2^32 - 2, so this cannot wrap
    krange_bitmapsize = krange_khigh < krange_klow ? 0 : ((krange_khigh - krange_klow) >> 4) + 1;
}

uint8_t* krange_allocate(uint8_t* old)
{
    delete[] old;
    uint8_t* bitmap = new (std::nothrow) uint8_t[krange_bitmapsize ? krange_bitmapsize : 1];
    if (!bitmap) {
        std::cout << "Error: not enough memory for a bitmap of " << krange_bitmapsize
                  << " bytes" << std::endl;
        std::exit(1);
    }
    return bitmap;
}

// A file that is there but cannot be read must not be replaced by a sieve from scratch at the
// next range end, which would bring back every k it had eliminated: the run stops instead.
// Prints the line and returns false.
bool krange_unreadable(const std::string& name)
{
    std::cout << "Error: couldn't read '" << name << "'" << std::endl;
    return false;
}

void set_bit(uint8_t* bitmap, uint64_t i) { bitmap[i >> 3] |= uint8_t(1u << (i & 7)); }
bool bit_is_set(const uint8_t* bitmap, uint64_t i) { return (bitmap[i >> 3] >> (i & 7)) & 1; }

char* put_decimal(char* out, uint64_t v)
{
    char digits[20];
    int len = 0;
    do {
        digits[len++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    while (len)
        *out++ = digits[--len];
    return out;
}

// 2^-n mod p for the primes handed out next, raised in one batch at the first of them.
constexpr uint32_t batch_primes = 32;
constexpr uint64_t prime_limit = uint64_t(1) << 50;   // the kernels' bound; no p of a range reaches it

struct power_batch {
    uint64_t p[batch_primes];
    uint64_t power[batch_primes];
    uint32_t count = 0, next = 0;
    uint32_t n = 0;
};

power_batch batch;

// 2^-n mod p. p is normally the prime the source handed out last; when the batch does not hold
// it (a new window, or a caller that hands primes of its own), the next batch starts with it.
uint64_t inverse_power_of_2(uint64_t p, uint32_t n)
{
    if (batch.next < batch.count && batch.p[batch.next] == p && batch.n == n)
        return batch.power[batch.next++];
    uint32_t count = upcoming_primes(batch.p, batch_primes);
    if (count == 0 || batch.p[0] != p) {
        batch.p[0] = p;
        count = 1;
    }
    while (count > 1 && batch.p[count - 1] >= prime_limit)   // the source's window can pass the bound
        --count;
    batch.count = count;
    batch.n = n;
    inverse_pow2_primes(batch.power, batch.p, count, n);
    batch.next = 1;
    return batch.power[0];
}

}  // namespace

bool krange_initialize(const std::string& plus_name, const std::string& minus_name)
{
    krange_dominus = false;
    krange_doplus = false;
    krange_setup_range();
    bool ok = true;
    if (minus_name != "0") {
        krange_dominus = true;
        krange_bitmapminus = krange_allocate(krange_bitmapminus);
        ok = krange_readdat(minus_name, krange_bitmapminus);
    } else {
        delete[] krange_bitmapminus;
        krange_bitmapminus = nullptr;
    }
    if (!ok)
        return false;
    if (plus_name != "0") {
        krange_doplus = true;
        krange_bitmapplus = krange_allocate(krange_bitmapplus);
        ok = krange_readdat(plus_name, krange_bitmapplus);
    } else {
        delete[] krange_bitmapplus;
        krange_bitmapplus = nullptr;
    }
    return ok;
}

bool krangetwin_initialize(const std::string& name)
{
    krange_setup_range();
    krangetwin_bitmap = krange_allocate(krangetwin_bitmap);
    return krange_readdat(name, krangetwin_bitmap);
}

bool krange_readdat(const std::string& name, uint8_t* bitmap)
{
    struct stat info;
    const bool exists = ::stat(name.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode))
        return krange_unreadable(name);
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) {
        if (exists)
            return krange_unreadable(name);
        std::cout << "No krange file found, starting from scratch." << std::endl;
        std::memset(bitmap, 0, krange_bitmapsize);
        const uint64_t count = krange_count();
        for (uint64_t i = count; i < uint64_t(krange_bitmapsize) * 8; ++i)
            set_bit(bitmap, i);
        return true;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(f, std::fclose);
    std::cout << "Reading " << name << "..." << std::flush;
    std::memset(bitmap, 255, krange_bitmapsize);
    TokenReader in(f);
    // The header is not used, but bounded: a file without line ends is no k-range file.
    if (!in.skip_line(max_record_line)) {
        std::cout << " Failed: the first line of " << name << " is longer than "
                  << max_record_line << " characters." << std::endl;
        return false;
    }
    // Reading that stopped at text that is not a number, or at a pair cut short, would leave
    // the k after that point eliminated, gone from the file at its next rewrite: such a file
    // is refused, with the line and the token.
    std::string token;
    while (in.next(token)) {
        uint64_t k, n;
        if (!read_number_token(name, in.line, token, "the k of a pair", k))
            return false;
        const uint64_t k_line = in.line;
        const std::string k_token = token;
        if (!in.next(token)) {
            if (in.error)
                break;
            std::cout << " " << refusal_line(name, k_line, k_token, "the k has no n after it") << std::endl;
            return false;
        }
        if (!read_number_token(name, in.line, token, "the n of a pair", n))
            return false;
        // Only the odd k of the range have a bit; an even k would land on its odd neighbour.
        if (k >= krange_klow && k <= krange_khigh && ((k - krange_klow) & 1) == 0) {
            const uint64_t i = (k - krange_klow) >> 1;
            bitmap[i >> 3] ^= uint8_t(1u << (i & 7));
        }
    }
    if (in.error) {
        std::cout << std::endl;
        return krange_unreadable(name);
    }
    std::cout << " Done." << std::endl;
    return true;
}

void krange_do_p(uint64_t p)
{
    if (!krange_dominus && !krange_doplus)
        return;
    if (krange_nhigh < krange_nlow)
        return;
    uint64_t u = inverse_power_of_2(p, krange_nlow);   // ((p + 1)/2)^nlow mod p
    for (uint32_t n = krange_nlow;; ++n) {
        if (krange_dominus)
            krange_do_p_sign(p, u, krange_bitmapminus, n, -1);
        if (krange_doplus)
            krange_do_p_sign(p, p - u, krange_bitmapplus, n, +1);
        if (n == krange_nhigh)
            break;
        u = (u & 1) ? (u + p) >> 1 : u >> 1;   // u * 2^-1 mod p, exactly
    }
}

void krangetwin_do_p(uint64_t p)
{
    const uint64_t u = inverse_power_of_2(p, krange_nlow);
    krange_do_p_sign(p, u, krangetwin_bitmap, krange_nlow, -1);
    krange_do_p_sign(p, p - u, krangetwin_bitmap, krange_nlow, +1);
}

void krange_do_p_sign(uint64_t p, uint64_t r, uint8_t* bitmap, uint32_t n, int side)
{
    const uint64_t klow = krange_klow;
    const uint64_t khigh = krange_khigh;
    if (p >= khigh) {
        // r < p and r + p > khigh: r itself is the only k of the class that can be in range.
        if ((r & 1) == 0 || r < klow || r > khigh)
            return;
        const uint64_t i = (r - klow) >> 1;
        if (!bit_is_set(bitmap, i))
            std::cout << p << " | " << r << "*2^" << n << (side < 0 ? "-1" : "+1") << std::endl;
        set_bit(bitmap, i);
        return;
    }
    uint64_t k = r + (klow / p) * p;
    if ((k & 1) == 0)
        k += p;
    if (k < klow)
        k += 2 * p;
    if (k > khigh)
        return;
    // Consecutive odd k of the class are 2p apart, so their bits are p apart.
    const uint64_t last = (khigh - klow) >> 1;
    for (uint64_t i = (k - klow) >> 1; i <= last; i += p)
        set_bit(bitmap, i);
}

bool krange_writefile(const std::string& name, uint64_t sieve_depth, const uint8_t* bitmap)
{
    const uint64_t count = krange_count();
    char nlow_text[24];
    const size_t nlow_len = size_t(put_decimal(nlow_text, krange_nlow) - nlow_text);
    const std::string header = std::to_string(sieve_depth) + ":M:0:2:2\n";

    // Lines go to the file as they are made: a wide k range never has to fit in memory.
    return write_file_atomically_streamed(name, [&](const file_emit& emit) {
        emit(header.data(), header.size());
        char line[48];
        for (uint64_t i = 0; i < count; ++i) {
            if ((i & 7) == 0 && bitmap[i >> 3] == 255) {
                i += 7;   // a whole byte of eliminated k (spare bits included)
                continue;
            }
            if (bit_is_set(bitmap, i))
                continue;
            char* end = put_decimal(line, krange_klow + 2 * i);
            *end++ = ' ';
            std::memcpy(end, nlow_text, nlow_len);
            end += nlow_len;
            *end++ = '\n';
            emit(line, size_t(end - line));
        }
    });
}

namespace {

bool krange_write_one(const std::string& name, uint64_t sieve_depth, const uint8_t* bitmap)
{
    std::cout << "Writing " << name << "..." << std::flush;
    const bool written = krange_writefile(name, sieve_depth, bitmap);
    if (written)
        std::cout << " Done." << std::endl;
    else
        std::cout << " Failed: could not write " << name << ", the old file is kept." << std::endl;
    return written;
}

}  // namespace

std::vector<std::string> krange_writedat(const std::string& plus_name, const std::string& minus_name,
                                         uint64_t sieve_depth)
{
    std::vector<std::string> unwritten;
    if (krange_dominus && !krange_write_one(minus_name, sieve_depth, krange_bitmapminus))
        unwritten.push_back(minus_name);
    if (krange_doplus && !krange_write_one(plus_name, sieve_depth, krange_bitmapplus))
        unwritten.push_back(plus_name);
    return unwritten;
}

bool krangetwin_writedat(const std::string& name, uint64_t sieve_depth)
{
    return krange_write_one(name, sieve_depth, krangetwin_bitmap);
}
