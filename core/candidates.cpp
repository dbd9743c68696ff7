// Candidate file reader and writer. The reader scans the file straight from its stream buffer
// (header values and each k's first n by formatted extraction, the other n as tokens), checks
// every rule of a valid file as it goes, and derives the per-k period, residue classes and
// modulus. The modulus search counts classes only for multipliers that can still win (the lcm
// bound and the best score so far cap the class count), so a k with many n costs a few passes.
// The writer builds the whole file in memory and replaces the old one atomically.
#include "core/candidates.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <locale>

#include "arith/files.h"
#include "arith/number_theory.h"
#include "arith/parse.h"
#include "driver/options.h"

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

// Position of the reader in the file, for its messages.
std::string db_name;
uint32_t db_line = 1;

bool is_blank(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Skips white space, counting line ends; returns the next character (not taken) or EOF.
int skip_blanks(std::streambuf* sb)
{
    int c = sb->sgetc();
    while (c != EOF && is_blank(c)) {
        if (c == '\n')
            ++db_line;
        c = sb->snextc();
    }
    return c;
}

void read_token(std::streambuf* sb, std::string& token)
{
    token.clear();
    int c = sb->sgetc();
    while (c != EOF && !is_blank(c)) {
        token.push_back(char(c));
        c = sb->snextc();
    }
}

// toint32 of text[from..], telling whether a number was read. A plain digit string of up to
// nine digits (everything the writer produces) is converted here; the rest goes the long way.
bool token_number(const std::string& text, size_t from, uint32_t& value)
{
    const size_t len = text.size() - from;
    if (len >= 1 && len <= 9) {
        uint32_t v = 0;
        size_t i = from;
        for (; i < text.size(); ++i) {
            const unsigned d = unsigned(static_cast<unsigned char>(text[i])) - '0';
            if (d > 9)
                break;
            v = v * 10 + d;
        }
        if (i == text.size()) {
            value = v;
            return true;
        }
    }
    return toint32_checked(text.substr(from), value);
}

// The token as shown in a message: at most 40 characters, unprintable ones as "?".
std::string shown(const std::string& token)
{
    std::string s;
    for (size_t i = 0; i < token.size() && i < 40; ++i) {
        const unsigned char c = static_cast<unsigned char>(token[i]);
        s.push_back(c >= 32 && c < 127 ? char(c) : '?');
    }
    if (token.size() > 40)
        s += "...";
    return s;
}

// Prints the refusal line of an invalid file, empties the model and returns false.
bool refuse(const std::string& where, const std::string& what)
{
    std::cout << "Error: '" << db_name << "'" << where << ": " << what << std::endl;
    for (uint32_t i = 0; i < MAX_K; ++i)
        std::vector<uint32_t>().swap(aunfacset[i]);
    num_k = 0;
    return false;
}

bool refuse_at(const std::string& token, const std::string& what)
{
    return refuse(", line " + std::to_string(db_line) + ", token \"" + shown(token) + "\"", what);
}

bool refuse_line(const std::string& what)
{
    return refuse(", line " + std::to_string(db_line), what);
}

// Period and residue of a finished k, and its -v line.
void finish_k(uint32_t pos, uint32_t g)
{
    const std::vector<uint32_t>& set = aunfacset[pos];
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
    if (verbose >= 1)
        std::cout << "k: " << ak[pos] << ". n = " << akequiv[pos] << " (mod " << akpower[pos]
                  << "). " << set.size() << " n values.\n";
}

std::string format_g(double x)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", x);
    return buf;
}

// Number of distinct n mod m of an ascending set, counted up to limit + 1 at most.
// Residues follow the differences, so a division is needed only for a gap of m or more.
uint32_t count_classes(const std::vector<uint32_t>& set, uint32_t m, uint32_t limit,
                       std::vector<uint8_t>& mark)
{
    uint32_t seen[MAX_CLASSES + 1];
    uint32_t count = 0;
    uint32_t r = set[0] % m;
    uint32_t prev = set[0];
    for (uint32_t n : set) {
        const uint32_t d = n - prev;
        prev = n;
        r += d < m ? d : d % m;
        if (r >= m)
            r -= m;
        if (!mark[r]) {
            mark[r] = 1;
            seen[count++] = r;
            if (count > limit)
                break;
        }
    }
    for (uint32_t i = 0; i < count; ++i)
        mark[seen[i]] = 0;
    return count;
}

// The distinct n mod m of the set, in the order in which the n first give them (at most 10).
uint32_t collect_classes(const std::vector<uint32_t>& set, uint32_t m, uint32_t* out)
{
    uint32_t count = 0;
    uint32_t r = set[0] % m;
    uint32_t prev = set[0];
    for (uint32_t n : set) {
        const uint32_t d = n - prev;
        prev = n;
        r += d < m ? d : d % m;
        if (r >= m)
            r -= m;
        if (std::find(out, out + count, r) == out + count) {
            out[count++] = r;
            if (count == MAX_CLASSES)
                break;
        }
    }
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

void append_u32(std::string& out, uint32_t v)
{
    char buf[16];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

}  // namespace

bool read_db(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    if (!in.is_open()) {
        std::cout << "Error: couldn't open '" << name << "'" << std::endl;
        if (mode == MODE_RIESEL)
            std::cout << "You need a riesel.dat file to run this program. Get it from the Velmora forums." << std::endl;
        else
            std::cout << "You need a Zor.dat file to run this program. Get it from the Zor forums." << std::endl;
        return false;
    }
    in.imbue(std::locale::classic());
    std::streambuf* sb = in.rdbuf();
    db_name = name;
    db_line = 1;

    for (uint32_t i = 0; i < MAX_K; ++i) {
        std::vector<uint32_t>().swap(aunfacset[i]);
        ak[i] = 0;
        akpower[i] = akequiv[i] = akmod[i] = aknres[i] = 0;
        alegk[i] = 0;
    }

    std::string token;
    uint32_t* header[3] = {&num_k, &nlow, &nhigh};
    for (uint32_t* value : header) {
        const int c = skip_blanks(sb);
        uint32_t v;
        if (c == EOF || !extract_u32(in, v)) {
            in.clear();
            read_token(sb, token);
            const std::string what = "the header must be three numbers: the k count, nlow and nhigh";
            return token.empty() ? refuse("", what) : refuse_at(token, what);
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

    uint32_t count_k = 0;      // k tokens seen
    bool open = false;         // a k is being read
    uint32_t g = 0;            // running gcd of the current k's differences
    uint32_t prev = 0;         // the current k's last n
    uint64_t total = 0;
    std::vector<uint32_t>* set = nullptr;

    while (skip_blanks(sb) != EOF) {
        read_token(sb, token);
        const char first = token[0];
        if (first == 'k') {
            if (open) {
                finish_k(count_k - 1, g);
                total += set->size();
            }
            if (count_k == num_k)
                return refuse_at(token, "more k values than the " + std::to_string(num_k) +
                                            " that the header gives");
            uint32_t k;
            if (token.size() < 3 || !token_number(token, 2, k) || k < 1 || k > K_LIMIT)
                return refuse_at(token, "k must be a number from 1 to " + std::to_string(K_LIMIT));
            const uint32_t pos = count_k++;
            ak[pos] = int32_t(k);
            set = &aunfacset[pos];
            open = true;
            g = 0;
            const int c = skip_blanks(sb);
            if (c == EOF || c == 'k')
                continue;   // a k whose n were all factored: kept with no n
            uint32_t n;
            if (!extract_u32(in, n)) {
                in.clear();
                read_token(sb, token);
                return refuse_at(token, "no first n for k=" + std::to_string(k));
            }
            set->push_back(n);
            prev = n;
            continue;
        }
        if (!open)
            return refuse_at(token, "n value before the first k");
        uint32_t n, d;
        if (first == '+') {
            if (!token_number(token, 1, d))
                return refuse_at(token, "no number after \"+\"");
            if (uint64_t(prev) + d > UINT32_MAX)
                return refuse_at(token, "n above 4294967295");
            n = prev + d;
        } else {
            if (first < '0' || first > '9')
                return refuse_at(token, "not a number");
            if (!token_number(token, 0, n))
                return refuse_at(token, "n above 4294967295");
            if (n < prev)
                return refuse_at(token, "n " + std::to_string(n) + " is below the n " +
                                            std::to_string(prev) + " before it");
            d = n - prev;
        }
        if (d != 0)
            g = g == 0 ? d : gcd32(g, d);
        set->push_back(n);
        prev = n;
    }
    if (open) {
        finish_k(count_k - 1, g);
        total += set->size();
    }
    if (count_k < num_k)
        return refuse("", "the header gives " + std::to_string(num_k) + " k values, the file holds " +
                              std::to_string(count_k));
    if (verbose >= 1)
        std::cout << total << " n values in total.\n";

    for (uint32_t pos = 0; pos < num_k; ++pos) {
        const int32_t k = ak[pos];
        const int32_t r = k % 3;
        if (mode == MODE_RIESEL)
            alegk[pos] = r == 1 ? 2 * k : r == 2 ? k : 0;
        else
            alegk[pos] = r == 1 ? -k : r == 2 ? -2 * k : 0;
    }

    uint64_t powerlcm = 1;
    for (uint32_t pos = 0; pos < num_k; ++pos) {
        if (akpower[pos] == 0)
            continue;
        powerlcm = (akpower[pos] / gcd6432(powerlcm, akpower[pos])) * powerlcm;
        if (powerlcm > UINT32_MAX)
            return refuse("", "the periods of the k values up to k=" + std::to_string(ak[pos]) +
                                  " have a least common multiple above 4294967295");
    }
    kpowerlcm = uint32_t(powerlcm);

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
    return true;
}

bool dump_db(const std::string& name)
{
    size_t estimate = 64;
    for (uint32_t pos = 0; pos < num_k; ++pos)
        estimate += 16 + aunfacset[pos].size() * (writefulln ? 11 : 6);
    std::string out;
    out.reserve(estimate);

    append_u32(out, num_k);
    out += '\n';
    append_u32(out, nlow);
    out += '\n';
    append_u32(out, nhigh);
    out += '\n';
    char buf[16];
    for (uint32_t pos = 0; pos < num_k; ++pos) {
        out += "k=";
        out.append(buf, std::to_chars(buf, buf + sizeof buf, ak[pos]).ptr);
        out += '\n';
        bool written = false;
        uint32_t last = 0;
        for (uint32_t n : aunfacset[pos]) {
            if (n < nlow || n > nhigh || (written && n == last))
                continue;
            if (written && !writefulln && last != 0) {
                out += '+';
                append_u32(out, n - last);
            } else {
                append_u32(out, n);
            }
            out += '\n';
            written = true;
            last = n;
        }
    }
    return write_file_atomically(name, out);
}
