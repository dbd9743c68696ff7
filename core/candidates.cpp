// Candidate file reader and writer. The reader scans the file through a refilled buffer
// (header values and each k's first n by formatted extraction, the other n as tokens), checks
// every rule of a valid file as it goes, and derives the per-k period, residue classes and
// modulus. Periods whose lcm would pass the moduli's bound (k with one n, or a few far apart)
// are cut down to divisors that keep it there, so that no k's long period lengthens the
// searches of all the others. The modulus search counts classes only for multipliers that can still win (the lcm
// bound and the best score so far cap the class count), so a k with many n costs a few passes.
// The writer sizes the file in a first pass, fills it in a second and replaces the old file
// atomically, so a kill or a full disk leaves the old file whole.
#include "core/candidates.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sys/stat.h>

#include "arith/files.h"
#include "arith/number_theory.h"
#include "arith/tokens.h"
#include "base/options.h"

uint32_t num_k = 0;
uint32_t nlow = 0;
uint32_t nhigh = 20000000;
uint32_t kpowerlcm = 0;
uint32_t kmodlcm = 0;
uint32_t regular_grange = 0;
int32_t ak[MAX_K];
std::vector<uint32_t> aunfacset[MAX_K];
uint32_t akpower[MAX_K];
uint32_t akequiv[MAX_K];
int32_t alegk[MAX_K];
uint32_t akmod[MAX_K];
uint32_t aknres[MAX_K];
uint32_t akares[MAX_K][10];

namespace {

constexpr uint32_t MODLCM_BOUND = 20000;
constexpr uint32_t MAX_MULTIPLIER = 49;
constexpr uint32_t MAX_CLASSES = 10;
constexpr uint32_t K_LIMIT = (1u << 30) - 1;
// The periods as read are kept while their lcm is at most this (the bound of the moduli), and
// the period that k with a single n take when no k keeps its own.
constexpr uint32_t PERIOD_LCM_BOUND = MODLCM_BOUND;
constexpr uint32_t FREE_PERIOD = 720;

// The reader's window on the file (a buffer refilled as the scan moves on, so that a large
// file never sits in memory as a whole), its place in it, and the line, for its messages.
std::string db_name;
std::FILE* db_file = nullptr;
std::vector<char> db_buffer;
const char* db_pos = nullptr;
const char* db_end = nullptr;
bool db_eof = false;
bool db_error = false;
uint32_t db_line = 1;

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Moves the unread text to the front of the buffer and reads more after it; false when the
// file has nothing more.
bool refill()
{
    if (db_eof)
        return false;
    // What is kept is at most one token of bounded length: the buffer never grows.
    const size_t keep = size_t(db_end - db_pos);
    const size_t from = size_t(db_pos - db_buffer.data());
    std::memmove(db_buffer.data(), db_buffer.data() + from, keep);
    const size_t got = std::fread(db_buffer.data() + keep, 1, db_buffer.size() - keep, db_file);
    db_pos = db_buffer.data();
    db_end = db_pos + keep + got;
    if (got == 0) {
        db_eof = true;
        db_error = std::ferror(db_file) != 0;
    }
    return got != 0;
}

// Skips white space, counting line ends; false at the end of the file.
bool skip_blanks()
{
    for (;;) {
        while (db_pos != db_end && is_blank(*db_pos)) {
            if (*db_pos == '\n')
                ++db_line;
            ++db_pos;
        }
        if (db_pos != db_end)
            return true;
        if (!refill())
            return false;
    }
}

// End of the token at the reader's place (up to the next white space), read into the buffer
// in full. A token longer than max_token_length ends after max_token_length + 1 characters,
// which its reader refuses. The place itself is not moved, but may be relocated: take db_pos
// after the call.
const char* token_end()
{
    size_t scanned = 0;
    for (;;) {
        const char* q = db_pos + scanned;
        const char* limit = db_end - db_pos > ptrdiff_t(max_token_length)
                                ? db_pos + max_token_length + 1
                                : db_end;
        while (q != limit && !is_blank(*q))
            ++q;
        if (q != db_end || db_eof)
            return q;
        scanned = size_t(q - db_pos);
        if (!refill())
            return db_end;
    }
}

std::string current_token()
{
    const char* e = token_end();
    return std::string(db_pos, e);
}

bool too_long(const char* s, const char* e) { return size_t(e - s) > max_token_length; }

// The longest token that the writer makes, "k=1073741823", has 12 characters.
const std::string& too_long_text = too_long_token_text;

// One formatted extraction of an unsigned number at the reader's place, with the platform's
// rules (the same as toint32's); the number must fill its token. On success the place moves
// past the token; on failure what says why.
bool extract_here(uint32_t& value, std::string& what)
{
    const char* q = token_end();
    what = too_long(db_pos, q) ? too_long_text : token_number(db_pos, q, value);
    if (!what.empty())
        return false;
    db_pos = q;
    return true;
}

// Prints the refusal line of an invalid file, empties the model and returns false.
bool refuse(uint32_t line, const std::string* token, const std::string& what)
{
    if (db_error)
        std::cout << refusal_line(db_name, 0, "the file could not be read") << std::endl;
    else if (token)
        std::cout << refusal_line(db_name, line, *token, what) << std::endl;
    else
        std::cout << refusal_line(db_name, line, what) << std::endl;
    for (uint32_t i = 0; i < MAX_K; ++i)
        std::vector<uint32_t>().swap(aunfacset[i]);
    num_k = 0;
    return false;
}

bool refuse(const std::string& what) { return refuse(0, nullptr, what); }

bool refuse_at(const std::string& token, const std::string& what) { return refuse(db_line, &token, what); }

bool refuse_line(const std::string& what) { return refuse(db_line, nullptr, what); }

// Moves a finished k's n from the scratch array into its set (allocated at its exact size)
// and sets its period and residue as read.
void finish_k(uint32_t pos, uint32_t g, std::vector<uint32_t>& scratch)
{
    std::vector<uint32_t>& set = aunfacset[pos];
    set.assign(scratch.begin(), scratch.end());
    scratch.clear();
    if (set.empty()) {
        akpower[pos] = 0;
        akequiv[pos] = 0;
    } else if (g != 0) {
        akpower[pos] = g;
        akequiv[pos] = set.back() % g;
    } else {
        akpower[pos] = set.back();   // 0 when the k's only n is 0: left out of the analysis
        akequiv[pos] = 0;
    }
}

// Every search's strides are multiples of the lcm of all periods, so one k with a long period
// (a single n, whose period is the n itself, or a few n far apart) beside k with short ones
// would raise every k's baby walks to its own size, and two such k can pass 32 bits. A divisor
// of a k's period is a period of its n as well, and a single n lies in one class of any
// modulus. So when the periods as read have an lcm above the bound and are not all equal, the
// shortest are kept while their lcm stays within the bound, and each other k takes the gcd of
// its period with that lcm (a single n takes the lcm itself); when none can be kept, they
// take the same with 720 in its place. The k's n then lie in fewer classes than the searches
// test, and those classes are as wide as the short periods' classes.
void bound_periods()
{
    uint64_t lcm = 1;
    bool equal = true;
    uint32_t order[MAX_K];
    uint32_t count = 0;
    for (uint32_t pos = 0; pos < num_k; ++pos) {
        const uint32_t P = akpower[pos];
        if (P == 0)
            continue;
        equal = equal && (count == 0 || P == akpower[order[0]]);
        order[count++] = pos;
        if (lcm <= PERIOD_LCM_BOUND)   // once above the bound the value no longer matters
            lcm = (P / gcd6432(lcm, P)) * lcm;
    }
    if (lcm <= PERIOD_LCM_BOUND || equal)
        return;
    std::stable_sort(order, order + count, [](uint32_t a, uint32_t b) { return akpower[a] < akpower[b]; });
    uint32_t kept = 1;
    bool any_kept = false;
    bool reduce[MAX_K] = {};
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t pos = order[i];
        const uint64_t with = uint64_t(kept / gcd32(kept, akpower[pos])) * akpower[pos];
        if (with <= PERIOD_LCM_BOUND) {
            kept = uint32_t(with);
            any_kept = true;
        } else {
            reduce[pos] = true;
        }
    }
    const uint32_t R = any_kept ? kept : FREE_PERIOD;
    for (uint32_t pos = 0; pos < num_k; ++pos) {
        if (!reduce[pos])
            continue;
        const std::vector<uint32_t>& set = aunfacset[pos];
        akpower[pos] = set.front() == set.back() ? R : gcd32(akpower[pos], R);
        akequiv[pos] = set.back() % akpower[pos];
    }
}

std::string format_g(double x)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", x);
    return buf;
}

// Calls f(n mod m) for the n of an ascending set in order until f returns false. Residues
// follow the differences, so a division is needed only for a gap of m or more.
template <typename F>
void each_residue(const std::vector<uint32_t>& set, uint32_t m, F&& f)
{
    uint32_t r = set[0] % m;
    uint32_t prev = set[0];
    for (uint32_t n : set) {
        const uint32_t d = n - prev;
        prev = n;
        r += d < m ? d : d % m;
        if (r >= m)
            r -= m;
        if (!f(r))
            return;
    }
}

// Number of distinct n mod m of an ascending set, counted up to limit + 1 at most.
uint32_t count_classes(const std::vector<uint32_t>& set, uint32_t m, uint32_t limit,
                       std::vector<uint8_t>& mark)
{
    uint32_t seen[MAX_CLASSES + 1];
    uint32_t count = 0;
    each_residue(set, m, [&](uint32_t r) {
        if (!mark[r]) {
            mark[r] = 1;
            seen[count++] = r;
        }
        return count <= limit;
    });
    for (uint32_t i = 0; i < count; ++i)
        mark[seen[i]] = 0;
    return count;
}

// The distinct n mod m of the set, in the order in which the n first give them (at most 10).
uint32_t collect_classes(const std::vector<uint32_t>& set, uint32_t m, uint32_t* out)
{
    uint32_t count = 0;
    each_residue(set, m, [&](uint32_t r) {
        if (std::find(out, out + count, r) == out + count)
            out[count++] = r;
        return count < MAX_CLASSES;
    });
    return count;
}

// Chooses akmod for the k at pos: the multiplier l of akpower with the best score l/c
// (c the class count, at most 10) whose modulus keeps kmodlcm within the bound.
void choose_modulus(uint32_t pos, std::vector<uint8_t>& mark)
{
    const std::vector<uint32_t>& set = aunfacset[pos];
    const uint32_t period = akpower[pos];
    double best = 0;
    uint32_t chosen = 1;
    for (uint32_t l = 1; l <= MAX_MULTIPLIER; ++l) {
        const uint64_t m = uint64_t(l) * period;
        if (m > MODLCM_BOUND)
            break;   // the lcm is at least m, and m only grows
        const uint64_t lcm = uint64_t(kmodlcm / gcd32(kmodlcm, uint32_t(m))) * m;
        if (lcm > MODLCM_BOUND)
            continue;
        // The largest class count that would still beat the best score.
        uint32_t limit = 0;
        for (uint32_t c = 1; c <= MAX_CLASSES && double(l) / c > best + 1e-10; ++c)
            limit = c;
        if (limit == 0)
            continue;
        const uint32_t c = count_classes(set, uint32_t(m), limit, mark);
        if (c > limit)
            continue;
        best = double(l) / c;
        chosen = l;
        if (verbose >= 2)
            std::cout << "k: " << ak[pos] << " a: " << m << "(" << l << "*" << period << ") :"
                      << " " << c << " diff. a/diff: " << format_g(double(m) / c)
                      << " factor: " << format_g(double(l) / c) << "\n";
    }
    if (verbose >= 2)
        std::cout << "\n";
    akmod[pos] = chosen * period;
    kmodlcm = (akmod[pos] / gcd32(kmodlcm, akmod[pos])) * kmodlcm;
    aknres[pos] = collect_classes(set, akmod[pos], akares[pos]);
}

uint32_t decimal_length(uint32_t v)
{
    uint32_t len = 1;
    while (v >= 10) {
        v /= 10;
        ++len;
    }
    return len;
}

// Writes v in decimal at p; returns the end.
char* put_decimal(char* p, uint32_t v)
{
    char* end = p + decimal_length(v);
    char* q = end;
    do {
        *--q = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    return end;
}

// Calls line(plus, value) for each n line that the writer gives the k at pos: the distinct n
// within [nlow, nhigh] in ascending order, the first in full and the others as "+" and the
// difference, except with -full and after a written n of 0.
template <typename Line>
void k_lines(uint32_t pos, Line& line)
{
    bool written = false;
    uint32_t last = 0;
    for (uint32_t n : aunfacset[pos]) {
        if (n < nlow || n > nhigh || (written && n == last))
            continue;
        if (written && !writefulln && last != 0)
            line(true, n - last);
        else
            line(false, n);
        written = true;
        last = n;
    }
}

// Empties the model and its per-k tables before a file is read into them.
void clear_model()
{
    for (uint32_t i = 0; i < MAX_K; ++i) {
        std::vector<uint32_t>().swap(aunfacset[i]);
        ak[i] = 0;
        akpower[i] = akequiv[i] = akmod[i] = aknres[i] = 0;
        alegk[i] = 0;
    }
}

// The header: the k count, nlow and nhigh.
bool read_header()
{
    uint32_t* header[3] = {&num_k, &nlow, &nhigh};
    for (uint32_t* value : header) {
        uint32_t v;
        std::string fault;
        if (!skip_blanks() || !extract_here(v, fault)) {
            const std::string what = "the header must be three numbers: the k count, nlow and nhigh";
            return db_pos == db_end ? refuse(what) : refuse_at(current_token(), what + "; " + fault);
        }
        *value = v;
    }
    if (num_k > MAX_K) {
        std::cout << "Error: this version of quernel is limited to a maximum of " << MAX_K
                  << " k values." << std::endl;
        std::cout << "Contact Edrun and persuade him to up the limit a bit..." << std::endl;
        return false;
    }
    if (nlow > nhigh)
        return refuse_line("the header's nlow " + std::to_string(nlow) + " is above its nhigh " +
                           std::to_string(nhigh));
    return true;
}

// An n token of the current k, in full or as "+" increment: n and its difference d from the
// k's last n (prev), or false after the refusal.
bool read_n_token(const char* tok, const char* tok_end, uint32_t prev, uint32_t& n, uint32_t& d)
{
    const char first = *tok;
    std::string fault;
    if (first == '+') {
        if (tok + 1 == tok_end || tok[1] < '0' || tok[1] > '9')
            return refuse_at(std::string(tok, tok_end),
                             tok + 1 == tok_end ? "no number after \"+\""
                                                : "an increment is \"+\" and digits, not " +
                                                      described_char(tok[1]) + " after the \"+\"");
        if (!(fault = token_number(tok + 1, tok_end, d)).empty())
            return refuse_at(std::string(tok, tok_end), "the increment: " + fault);
        if (uint64_t(prev) + d > UINT32_MAX)
            return refuse_at(std::string(tok, tok_end), "n above 4294967295");
        n = prev + d;
    } else {
        if (first < '0' || first > '9')
            return refuse_at(std::string(tok, tok_end), "not a number");
        if (!(fault = token_number(tok, tok_end, n)).empty())
            return refuse_at(std::string(tok, tok_end), fault);
        if (n < prev)
            return refuse_at(std::string(tok, tok_end), "n " + std::to_string(n) +
                                 " is below the n " + std::to_string(prev) + " before it");
        d = n - prev;
    }
    return true;
}

// The k tokens and their n, each k's ascending n gathered and handed to finish_k; total
// counts the n read.
bool read_k_lists(uint64_t& total)
{
    uint32_t count_k = 0;      // k tokens seen
    bool open = false;         // a k is being read
    uint32_t g = 0;            // running gcd of the current k's differences
    uint32_t prev = 0;         // the current k's last n
    std::vector<uint32_t> scratch;   // the current k's n

    while (skip_blanks()) {
        const char* tok_end = token_end();
        const char* tok = db_pos;
        if (too_long(tok, tok_end))
            return refuse_at(std::string(tok, tok_end), too_long_text);
        db_pos = tok_end;
        const char first = *tok;
        std::string fault;
        if (first == 'k') {
            if (open) {
                total += scratch.size();
                finish_k(count_k - 1, g, scratch);
            }
            if (count_k == num_k)
                return refuse_at(std::string(tok, tok_end), "more k values than the " +
                                     std::to_string(num_k) + " that the header gives");
            uint32_t k;
            if (tok_end - tok >= 3)
                fault = token_number(tok + 2, tok_end, k);
            if (tok_end - tok < 3 || !fault.empty() || k < 1 || k > K_LIMIT)
                return refuse_at(std::string(tok, tok_end),
                                 "k must be a number from 1 to " + std::to_string(K_LIMIT) +
                                     (fault.empty() ? "" : "; " + fault));
            const uint32_t pos = count_k++;
            ak[pos] = int32_t(k);
            open = true;
            g = 0;
            if (!skip_blanks() || *db_pos == 'k')
                continue;   // a k whose n were all factored: kept with no n
            uint32_t n;
            if (!extract_here(n, fault))
                return refuse_at(current_token(), "no first n for k=" + std::to_string(k) + "; " + fault);
            scratch.push_back(n);
            prev = n;
            continue;
        }
        if (!open)
            return refuse_at(std::string(tok, tok_end), "n value before the first k");
        uint32_t n, d;
        if (!read_n_token(tok, tok_end, prev, n, d))
            return false;
        if (d != 0 && (g == 0 || d % g != 0))
            g = g == 0 ? d : gcd32(g, d);
        scratch.push_back(n);
        prev = n;
    }
    if (open) {
        total += scratch.size();
        finish_k(count_k - 1, g, scratch);
    }
    if (count_k < num_k)
        return refuse("the header gives " + std::to_string(num_k) + " k values, the file holds " +
                              std::to_string(count_k));
    return true;
}

// From the n read: the periods and residue classes of each k, the Legendre factors, the
// least common multiples of the periods and moduli, and the giant-step range.
void build_class_tables(uint64_t total)
{
    bound_periods();
    if (verbose >= 1) {
        for (uint32_t pos = 0; pos < num_k; ++pos)
            std::cout << "k: " << ak[pos] << ". n = " << akequiv[pos] << " (mod " << akpower[pos]
                      << "). " << aunfacset[pos].size() << " n values.\n";
        std::cout << total << " n values in total.\n";
    }

    for (uint32_t pos = 0; pos < num_k; ++pos) {
        const int32_t k = ak[pos];
        const int32_t r = k % 3;
        if (mode == MODE_RIESEL)
            alegk[pos] = r == 1 ? 2 * k : r == 2 ? k : 0;
        else
            alegk[pos] = r == 1 ? -k : r == 2 ? -2 * k : 0;
    }

    // At most the bound, or the one period that every k shares.
    kpowerlcm = 1;
    for (uint32_t pos = 0; pos < num_k; ++pos)
        if (akpower[pos] != 0)
            kpowerlcm = (akpower[pos] / gcd32(kpowerlcm, akpower[pos])) * kpowerlcm;

    kmodlcm = kpowerlcm;
    std::vector<uint8_t> mark(MODLCM_BOUND, 0);
    for (uint32_t pos = 0; pos < num_k; ++pos)
        if (akpower[pos] != 0)
            choose_modulus(pos, mark);

    for (uint32_t pos = 0; pos < num_k; ++pos) {
        if (akpower[pos] == 0)
            continue;
        std::sort(akares[pos], akares[pos] + aknres[pos]);
        if (verbose >= 2) {
            std::cout << ak[pos] << ": mod " << akmod[pos] << ":";
            for (uint32_t i = 0; i < aknres[pos]; ++i)
                std::cout << " " << akares[pos][i];
            std::cout << "\n";
        }
    }

    const uint32_t s = uint32_t(std::sqrt(double(nhigh - nlow)));
    const uint32_t q = s / kmodlcm;
    regular_grange = q >= 2 ? q * kmodlcm : kmodlcm;

    if (verbose >= 2)
        std::cout << "kpowerlcm: " << kpowerlcm << "\nkmodlcm: " << kmodlcm
                  << "\ngrange: " << regular_grange << "\n\n";
    std::cout.flush();
}

}  // namespace

// The reader proper, on the opened file.
static bool read_model()
{
    clear_model();
    uint64_t total = 0;
    if (!read_header() || !read_k_lists(total))
        return false;
    build_class_tables(total);
    return true;
}

bool read_db(const std::string& name)
{
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) {
        std::cout << "Error: couldn't open '" << name << "'" << std::endl;
        if (mode == MODE_RIESEL)
            std::cout << "You need a riesel.dat file to run this program. Get it from the Velmora forums." << std::endl;
        else
            std::cout << "You need a Zor.dat file to run this program. Get it from the Zor forums." << std::endl;
        return false;
    }
    db_name = name;
    db_file = f;
    // A buffer of 2^20 bytes, or less for a smaller file (always room for a whole token).
    size_t buffer_size = size_t(1) << 20;
    struct stat info;
    if (fstat(fileno(f), &info) == 0 && S_ISREG(info.st_mode) && uint64_t(info.st_size) < buffer_size)
        buffer_size = std::max(size_t(info.st_size) + 1, size_t(4096));
    db_buffer.assign(buffer_size, 0);
    db_pos = db_end = db_buffer.data();
    db_eof = db_error = false;
    db_line = 1;
    const bool ok = read_model();
    std::fclose(f);
    db_file = nullptr;
    std::vector<char>().swap(db_buffer);
    db_pos = db_end = nullptr;
    return ok;
}

bool dump_db(const std::string& name)
{
    // Two passes over the same lines: the first sizes the text, the second writes it in place.
    size_t size = 0;
    auto count = [&](bool plus, uint32_t v) { size += plus + decimal_length(v) + 1; };
    for (uint32_t v : {num_k, nlow, nhigh})
        count(false, v);
    char kbuf[16];
    for (uint32_t pos = 0; pos < num_k; ++pos) {
        size += 3 + size_t(std::to_chars(kbuf, kbuf + sizeof kbuf, ak[pos]).ptr - kbuf);
        k_lines(pos, count);
    }

    std::string out(size, '\n');
    char* p = &out[0];
    auto put = [&](bool plus, uint32_t v) {
        if (plus)
            *p++ = '+';
        p = put_decimal(p, v);
        ++p;   // the line end is already there
    };
    for (uint32_t v : {num_k, nlow, nhigh})
        put(false, v);
    for (uint32_t pos = 0; pos < num_k; ++pos) {
        *p++ = 'k';
        *p++ = '=';
        p = std::to_chars(p, p + 16, ak[pos]).ptr + 1;
        k_lines(pos, put);
    }
    return write_file_atomically(name, out);
}
