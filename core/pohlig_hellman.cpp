// Pohlig-Hellman search of the Proth and Riesel modes.
// For each selected factor group g of the order bound B, b = 2^(B/g) has order exactly g, so
// x_k^(B/g) = b^-n pins every solution n of 2^-n = x_k down modulo g by a baby-step
// giant-step search in a table of about sqrt(g) entries; a run of equal groups q, q, ... is
// solved digit by digit in base q with one table. The residues are combined by the Chinese
// remainder theorem, intersected with each k's own class n = akequiv (mod akpower), and the
// final walk tests only that class, S_k = lcm(M, akpower) apart, against one giant table.
// The powers of all k are taken side by side, as independent chains the processor overlaps.
#include "core/pohlig_hellman.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "arith/kernels.h"
#include "arith/number_theory.h"
#include "base/options.h"
#include "core/giant_table.h"
#include "core/order_bound.h"
#include "core/per_k_tables.h"

sph_info_t sph_info;
sph_handover_t sph_handover;
uint64_t sph_search_primes = 0;

namespace {

uint64_t isqrt64(uint64_t v)
{
    uint64_t r = uint64_t(std::sqrt(double(v)));
    while (r * r > v)
        --r;
    while ((r + 1) * (r + 1) <= v)
        ++r;
    return r;
}

// Inverse of a modulo m (gcd 1, m >= 2) by the extended Euclidean algorithm.
uint64_t inverse_mod(uint64_t a, uint64_t m)
{
    int64_t old_r = int64_t(a % m), r = int64_t(m);
    int64_t old_s = 1, s = 0;
    while (r != 0) {
        const int64_t q = old_r / r;
        int64_t t = old_r - q * r;
        old_r = r;
        r = t;
        t = old_s - q * s;
        old_s = s;
        s = t;
    }
    return old_s < 0 ? uint64_t(old_s + int64_t(m)) : uint64_t(old_s);
}

// lcm(M, kpowerlcm), the modulus of the classes the final walk needs (kpowerlcm not 0).
uint64_t class_modulus(uint32_t M)
{
    return uint64_t(M / lcm_gcd(M)) * kpowerlcm;
}

// For the periods P up to max_stepped_period, a table of the least t in [0, P) with
// t*s = d (mod P), at s*P + d, built on first use: the smallest member of a k's class is then
// one lookup, instead of a loop whose length changes from k to k and prime to prime and whose
// exit is mispredicted. Entries without a solution hold 0 and are never read: the
// compatibility test has ruled those k out.
constexpr uint32_t max_stepped_period = 256;

const uint8_t* least_steps(uint32_t P)
{
    static std::vector<uint8_t> tables[max_stepped_period + 1];
    std::vector<uint8_t>& table = tables[P];
    if (table.empty()) {
        table.assign(size_t(P) * P, 0);
        for (uint32_t s = 0; s < P; ++s)
            for (uint32_t t = P; t-- > 0;)
                table[s * P + (t * s) % P] = uint8_t(t);
    }
    return table.data();
}

void rule_out(uint32_t l)
{
    akmask[l] = false;
    --kmaskcnt;
    ++stat_whackedk;
}

// The k still possible, ascending, into list; returns their number. Every k is written and only
// the possible ones are kept, so that the loops over the k take no branch on a pattern that
// changes from prime to prime.
uint32_t possible_k(uint32_t* list)
{
    const uint32_t count = num_k < MAX_K ? num_k : MAX_K;
    uint32_t n = 0;
    for (uint32_t l = 0; l < count; ++l) {
        list[n] = l;
        n += akmask[l] ? 1u : 0u;
    }
    return n;
}

// Per k and selected group: the residue of the solutions modulo the group (modulo the whole
// run's power for the copies of a run).
uint32_t group_solution[64][MAX_K];
uint64_t target[MAX_K];
uint64_t xk[MAX_K];
uint32_t X[MAX_K];
uint32_t Y[MAX_K];

// State of the final walk, read by its per-chunk callback: per k still possible one baby
// walk from k*2^X with step 2^S, set up once before the giant walk.
uint64_t final_p = 0;
uint32_t final_G = 0;
uint32_t final_jlimit = 0;
uint32_t final_nk = 0;
baby_lane_t final_lanes[MAX_K];

void sph_baby_walks(uint32_t base)
{
    if (final_nk != 0)
        twoinvpow = final_lanes[final_nk - 1].step;
    baby_walk_lanes(final_p, final_nk, final_lanes, final_jlimit, final_G, base);
}

// The baby steps of one group: b, b^2, b^3 start the four chains of a k, each stepping by b^4.
struct baby_steps_t {
    uint64_t b, b2, b3, b4;
    double b4divp;   // b^4/p, the estimate's factor of each step
};

baby_steps_t baby_steps(uint64_t b)
{
    const uint64_t b2 = mul_mod_p(b, b);
    const uint64_t b4 = mul_mod_p(b2, b2);
    return {b, b2, mul_mod_p(b2, b), b4, double(estimate_t(b4) * p_reciprocal)};
}

// The least i < m with y*b^i in the table, whose entries are b^((t-1)*m) under the tags t:
// y = b^((t-1)*m - i), so that every n with y = b^-n has n = i - (t-1)*m (mod g), returned as
// d in [0, g); false when no i finds one. b has order g, so d is the same whatever pair (i, t)
// finds it. Four chains (i, i + 1, i + 2, i + 3) held in registers do not wait on each other;
// one test of the four home slots comes first, so that a step with no tag takes one branch.
template <bool Sparse>
bool group_log(const table_probe_t& table, uint64_t y, const baby_steps_t& s, uint32_t m, uint32_t g, uint64_t p,
               uint32_t& d)
{
    uint64_t c[4] = {y, mul_mod_p(y, s.b), mul_mod_p(y, s.b2), mul_mod_p(y, s.b3)};
    auto found = [&](uint32_t i, uint32_t chains) {
        for (uint32_t j = 0; j < chains; ++j) {
            const uint32_t t = table.first_in<Sparse>(c[j]);
            if (t != 0) {
                const uint32_t giant = (t - 1) * m;   // below g
                const uint32_t baby = i + j;          // below m, so below g
                d = baby >= giant ? baby - giant : baby + (g - giant);
                return true;
            }
        }
        return false;
    };
    uint32_t i = 0;
    for (; i + 4 <= m; i += 4) {
        const uint32_t any = uint32_t(table.may_hold_in<Sparse>(c[0])) | uint32_t(table.may_hold_in<Sparse>(c[1])) |
                             uint32_t(table.may_hold_in<Sparse>(c[2])) | uint32_t(table.may_hold_in<Sparse>(c[3]));
        if (any != 0 && found(i, 4))
            return true;
        for (uint32_t j = 0; j < 4; ++j)
            c[j] = kernels_detail::mul_mod_b_with<build_uses_cmov>(c[j], s.b4, p, s.b4divp);
    }
    return i < m && found(i, m - i);
}

}  // namespace

sph_selection_t sph_select()
{
    const uint32_t range = nhigh - nlow;
    // The leading groups whose product fits the n range. The product never exceeds the range,
    // so it is formed in 32 bits: no 64-bit division, which 32-bit builds make by a library call.
    uint32_t product = 1;
    uint32_t selected = 0;
    while (selected < o2bfactors && selected < 64 && ao2bfactors[selected] != 0) {
        const uint32_t g = ao2bfactors[selected];
        if (g > range / product)
            break;
        product *= g;
        ++selected;
    }
    sph_selection_t s = {product, selected, false, 0};
    if (product <= 4 || kpowerlcm == 0)
        return s;
    s.L = class_modulus(product);
    s.searches = s.L <= 0xFFFFFFFFu;
    return s;
}

namespace {

// The stages of sph_idea. The k still possible at the current prime, as a compact list, with
// their bases x, and per group (the first copy of a run) its stride, its entries and where its
// powers lie in group_value: b first, then the y of the k in the order of active.
uint32_t active[MAX_K], list[MAX_K];
uint32_t na = 0;
uint64_t base[MAX_K + 1], power[MAX_K + 1], exps[MAX_K + 1];
uint32_t table_m[64], table_entries[64], lane_of[64];
uint64_t group_value[64 * (MAX_K + 2)];

// Puts the k still possible into active with their x; a k that p divides is ruled out.
// Returns whether the filter handed over a shifted target for every one of them.
bool take_active(uint64_t p, bool handed)
{
    const bool proth = mode != MODE_RIESEL;
    bool have_all = handed;
    na = 0;
    const uint32_t nlist = possible_k(list);
    for (uint32_t i = 0; i < nlist; ++i) {
        const uint32_t l = list[i];
        int64_t kr = int64_t(ak[l]);
        if (kr < 0 || uint64_t(kr) >= p) {   // rare: most k lie in [0, p) already
            kr %= int64_t(p);
            if (kr < 0)
                kr += int64_t(p);
        }
        if (kr == 0) {   // p divides k: no k*2^n -/+ 1 is divisible by p
            rule_out(l);
            continue;
        }
        xk[l] = proth ? p - uint64_t(kr) : uint64_t(kr);
        have_all = have_all && sph_handover.have[l];
        active[na++] = l;
    }
    return have_all;
}

// The targets: t = (x*2^akequiv)^(B/M) from the filter, whose logarithms are those of
// x^(B/M) less akequiv, or else x^(B/M) raised here; z = 2^(B/M), returned, takes the last lane.
uint64_t raise_targets(uint64_t B, uint64_t M, bool have_all)
{
    if (have_all) {
        for (uint32_t i = 0; i < na; ++i)
            target[active[i]] = sph_handover.shifted[active[i]];
        return sph_handover.z;
    }
    const uint64_t BdivM = exact_quotient(B, M);
    for (uint32_t i = 0; i < na; ++i) {
        base[i] = xk[active[i]];
        exps[i] = BdivM;
    }
    base[na] = 2;
    exps[na] = BdivM;
    powmod_lanes(power, base, exps, na + 1);
    for (uint32_t i = 0; i < na; ++i)
        target[active[i]] = power[i];
    return power[na];
}

// Every group that builds a table (the first copy of a run) needs its b = 2^(B/g) = z^(M/g)
// and each k's y = t^(M/g) = x^(B/g); the table's step is b^m, a short power of b. b and
// the y are powers of z and of the targets that do not wait on each other, so they are
// raised before the searches: per group, in lanes of one exponent.
// With the IFMA kernels, whose lanes all step side by side, the powers of every group go in
// one call. A group that is all of M (the usual single group) raises nothing: its b is z
// and its y are the targets.
void raise_group_powers(uint64_t M, uint32_t selected, uint64_t z)
{
    static uint64_t lane_base[64 * (MAX_K + 2)], lane_exp[64 * (MAX_K + 2)];
    const bool one_call = kernels_detail::lanes_in_ifma();
    bool raise_all = false;   // one_call: some group has lanes to raise
    uint32_t lanes = 0;
    for (uint32_t gi = 0; gi < selected; ++gi) {
        const uint32_t g = ao2bfactors[gi];
        if (gi != 0 && g == ao2bfactors[gi - 1])
            continue;   // a further copy of a run: reuses the run's table
        uint32_t m = uint32_t(num_k > 19 ? isqrt64(g / 10) : isqrt64(g)) + 1;
        const uint32_t min_m = uint32_t((uint64_t(g) + (uint64_t(1) << hash_bits) - 1) >> hash_bits) + 1;
        if (m < min_m)
            m = min_m;
        table_m[gi] = m;
        table_entries[gi] = g / m + (g % m != 0 ? 1 : 0);
        lane_of[gi] = lanes;
        const uint32_t Mg = uint32_t(M) / g;
        lane_base[lanes] = z;
        lane_exp[lanes++] = Mg;
        for (uint32_t i = 0; i < na; ++i) {
            lane_base[lanes] = target[active[i]];
            lane_exp[lanes++] = Mg;
        }
        if (Mg == 1)
            std::copy(lane_base + lane_of[gi], lane_base + lanes, group_value + lane_of[gi]);
        else if (one_call)
            raise_all = true;
        else
            powmod_lanes(group_value + lane_of[gi], lane_base + lane_of[gi], lane_exp + lane_of[gi], na + 1);
    }
    if (raise_all)
        powmod_lanes(group_value, lane_base, lane_exp, lanes);
}

// One discrete logarithm per selected group, into group_solution; a k without one is ruled
// out. A run of equal groups collapses as it is solved: its earlier copies' entries become 0
// and its last holds the run's power. False when no k is left (the prime is then counted).
bool solve_groups(uint64_t p, uint64_t B, uint32_t selected, bool have_all)
{
    uint32_t run_value = 0, run_mult = 1, m = 0;
    baby_steps_t steps = {};   // of the run's b
    static uint32_t start_index[MAX_K];   // position of each k in the lanes of a group
    for (uint32_t i = 0; i < na; ++i)
        start_index[i] = i;
    for (uint32_t gi = 0; gi < selected; ++gi) {
        if (kmaskcnt == 0) {
            ++stat_whackedp;
            return false;
        }
        const uint32_t g = ao2bfactors[gi];
        static uint64_t y[MAX_K];
        if (g == run_value) {
            run_mult *= g;
            ao2bfactors[gi - 1] = 0;
            sph_info.group_entries[gi] = 0;
            // y = (x*2^s)^(B/(u*g)), s the solution so far and u the run multiplier.
            for (uint32_t i = 0; i < na; ++i)
                exps[i] = group_solution[gi - 1][active[i]];
            pow2mod_lanes(power, exps, na);
            const uint64_t run_exp = exact_quotient(B, uint64_t(run_mult) * g);
            for (uint32_t i = 0; i < na; ++i) {
                base[i] = mul_mod_p(xk[active[i]], power[i]);
                exps[i] = run_exp;
            }
            powmod_lanes(y, base, exps, na);
        } else {
            const uint64_t* const v = group_value + lane_of[gi];
            const uint64_t b = v[0];
            m = table_m[gi];
            // The table's step b^m is a chain of products; the baby steps' powers of b and the
            // emptying of the table do not wait on it, and are done in its shadow.
            const uint64_t step = powmod(b, m);
            steps = baby_steps(b);
            clear_hash_for(table_entries[gi]);
            // Entries b^(i*m) for i*m < g.
            store_powers(1, step, table_entries[gi], 1);
            sph_info.group_entries[gi] = table_entries[gi];
            run_mult = 1;
            run_value = g;
            for (uint32_t i = 0; i < na; ++i)
                y[i] = v[1 + start_index[i]];
        }
        sph_info.group_m[gi] = m;

        // Baby steps y*b^i, k by k: the least i that finds a tag gives the logarithm.
        const table_probe_t table = table_probe();
        static uint32_t open[MAX_K];   // indices into active without a logarithm
        uint32_t nopen = 0;
        uint32_t* const open_of = open;   // as a local: GCC does not see a generic lambda use a static
        table.by_kind([&](auto kind) {
            constexpr bool Sparse = decltype(kind)::value;
            for (uint32_t a = 0; a < na; ++a) {
                uint32_t d = 0;
                if (!group_log<Sparse>(table, y[a], steps, m, run_value, p, d)) {
                    open_of[nopen++] = a;
                    continue;
                }
                const uint32_t l = active[a];
                if (have_all && run_mult == 1) {   // the logarithm of the shifted target
                    const uint32_t e = akequiv[l] < g ? akequiv[l] : akequiv[l] % g;
                    d += e;
                    if (d >= g)
                        d -= g;
                }
                group_solution[gi][l] = run_mult == 1 ? d : d * run_mult + group_solution[gi - 1][l];
            }
        });
        if (nopen != 0) {   // no solution: these k are done with at this prime
            for (uint32_t o = 0; o < nopen; ++o)
                rule_out(active[open[o]]);
            uint32_t kept = 0;
            for (uint32_t i = 0; i < na; ++i) {
                if (akmask[active[i]]) {
                    start_index[kept] = start_index[i];
                    active[kept++] = active[i];
                }
            }
            na = kept;
        }
        ao2bfactors[gi] *= run_mult;
    }
    return true;
}

// Chinese remainder step over the nonzero selected entries: X of the nlist k of list, the
// residue of their solutions modulo Mc, the product of the entries, which is returned.
uint32_t combine_residues(uint32_t selected, uint32_t nlist)
{
    uint32_t Mc = 1;
    for (uint32_t gi = 0; gi < selected; ++gi) {
        const uint32_t e = ao2bfactors[gi];
        if (e == 0)
            continue;
        if (Mc == 1) {
            for (uint32_t i = 0; i < nlist; ++i)
                X[list[i]] = group_solution[gi][list[i]];
        } else {
            // c = (s - X)/Mc mod e. Mc*e < 2^32 with Mc >= 2 keeps e below 2^31, so the
            // product modulo e needs no 64-bit division.
            const uint32_t v = multinv32(Mc, e);
            const estimate_t e_reciprocal = estimate_t(1) / estimate_t(e);
            for (uint32_t i = 0; i < nlist; ++i) {
                const uint32_t l = list[i];
                const uint32_t s = group_solution[gi][l];
                const uint32_t x = mod_by_reciprocal(X[l], e, e_reciprocal);
                const uint32_t diff = s >= x ? s - x : s + (e - x);
                const uint32_t c = mul_mod_small(diff, v, e, e_reciprocal);
                X[l] += Mc * c;
            }
        }
        Mc *= e;
    }
    return Mc;
}

// Compatibility with each k's own class: Y = gcd(Mc, P) must divide X - akequiv. Every
// period P divides kpowerlcm, so Y = gcd(gcd(Mc, kpowerlcm), P), one gcd with Mc per prime,
// and X mod Y = (X mod P) mod Y, the one division of X per k, kept in X_mod_P.
uint32_t X_mod_P[MAX_K];

void rule_out_incompatible(uint32_t Mc, uint32_t nlist)
{
    const uint32_t Mc_gcd = lcm_gcd(Mc);
    for (uint32_t i = 0; i < nlist; ++i) {
        const uint32_t l = list[i];
        Y[l] = period_gcd(l, Mc_gcd);
        X_mod_P[l] = X[l] % akpower[l];
        if (X_mod_P[l] % Y[l] != akequiv[l] % Y[l])
            rule_out(l);
    }
}

// Smallest member of the intersected class: X + t*Mc with t the least solution of
// X + t*Mc = akequiv (mod akpower), into X, and the class's steps of Mc, P/Y, into Y. A k
// whose smallest member lies above nhigh is ruled out.
void find_smallest_members(uint32_t Mc)
{
    const uint32_t Mc_mod_K = Mc % kpowerlcm;
    const uint32_t nlist = possible_k(list);
    for (uint32_t i = 0; i < nlist; ++i) {
        const uint32_t l = list[i];
        const uint32_t P = akpower[l];
        const uint32_t per = P / Y[l];   // steps of Mc before the class repeats modulo P
        uint64_t x = X[l];
        if (P <= max_stepped_period) {
            const uint32_t s = Mc_mod_K % P;
            const uint32_t r = X_mod_P[l];
            const uint32_t d = akequiv[l] >= r ? akequiv[l] - r : akequiv[l] + P - r;
            x += uint64_t(least_steps(P)[s * P + d]) * Mc;
        } else if (per <= 64) {
            uint32_t r = X_mod_P[l];
            const uint32_t s = Mc_mod_K % P;   // Mc mod P, as P divides kpowerlcm
            while (r != akequiv[l]) {
                x += Mc;
                r += s;
                if (r >= P)
                    r -= P;
            }
        } else {
            const uint64_t need = ((uint64_t(akequiv[l]) + P - X_mod_P[l]) % P) / Y[l];
            const uint64_t t = need * inverse_mod((Mc / Y[l]) % per, per) % per;
            x += t * Mc;
        }
        if (x > nhigh) {
            rule_out(l);
            continue;
        }
        X[l] = uint32_t(x);
        Y[l] = per;
    }
}

// True, having counted the prime as whacked, when no k is left.
bool none_left()
{
    if (kmaskcnt != 0)
        return false;
    ++stat_whackedp;
    return true;
}

}  // namespace

bool sph_idea(uint64_t p, uint64_t B)
{
    const sph_selection_t selection = sph_select();
    const uint64_t M = selection.M;
    const uint32_t selected = selection.selected;
    sph_info.M = M;
    sph_info.selected = selected;
    sph_info.L = 0;
    sph_info.G = 0;
    // The filter's powers serve this prime only; taken or not, they are used up here.
    const bool handed = sph_handover.valid && sph_handover.p == p && sph_handover.B == B && sph_handover.M == M;
    sph_handover.valid = false;
    if (!selection.searches)
        return false;
    ++sph_search_primes;

    const bool have_all = take_active(p, handed);
    const uint64_t z = raise_targets(B, M, have_all);
    raise_group_powers(M, selected, z);
    if (!solve_groups(p, B, selected, have_all))
        return true;
    const uint32_t nlist = possible_k(list);
    const uint32_t Mc = combine_residues(selected, nlist);
    rule_out_incompatible(Mc, nlist);
    if (none_left())
        return true;
    find_smallest_members(Mc);
    if (none_left())
        return true;
    check_factors_sph(p, uint32_t(selection.L), Mc, Y, X);
    return true;
}

void check_factors_sph(uint64_t p, uint32_t L, uint32_t Mc, const uint32_t Yk[MAX_K], const uint32_t Xk[MAX_K])
{
    const uint32_t range = nhigh - nlow;
    const uint64_t f = isqrt64(range / L / 10);   // floor(range/(10*L)) in 32-bit divisions
    const uint32_t G = f >= 2 ? uint32_t(f * L) : L;
    sph_info.L = L;
    sph_info.G = G;

    const uint32_t q0 = nlow <= 500000 ? 0 : nlow / G;
    uint32_t qlast = nhigh / G;
    if (qlast < q0)
        qlast = q0;   // the walk stores at least its first entry

    // The walk's powers, all of them powers of 2 raised side by side in one round of lanes that
    // do not wait on each other: the giant step 2^-G, per k its first value 2^X, and the steps
    // 2^S = 2^(Mc*Y), one lane per distinct Y (the k's of one period share it). The start
    // 2^-(q0*G) is then the giant step to the power q0, a few products where a lane of its own
    // would take as many steps as the longest lane.
    // S = lcm(Mc, akpower) <= L < 2^32, so no exponent passes 32 bits.
    const bool proth = mode != MODE_RIESEL;
    static uint64_t exps[2 * MAX_K + 2], values[2 * MAX_K + 2];
    static uint8_t negative[2 * MAX_K + 2];
    static uint32_t lane_k[MAX_K], step_lane[MAX_K];
    const uint32_t nk = possible_k(lane_k);
    exps[0] = G;
    negative[0] = 1;
    uint32_t lanes = 1;
    for (uint32_t i = 0; i < nk; ++i) {
        exps[lanes] = Xk[lane_k[i]];
        negative[lanes++] = 0;
    }
    const uint32_t first_step = lanes;
    for (uint32_t i = 0; i < nk; ++i) {
        const uint32_t S = Mc * Yk[lane_k[i]];
        uint32_t j = first_step;
        while (j < lanes && exps[j] != S)
            ++j;
        if (j == lanes) {
            exps[lanes] = S;
            negative[lanes++] = 0;
        }
        step_lane[i] = j;
    }
    pow2mod_signed_lanes(values, exps, negative, lanes);
    const uint64_t giant_step = values[0];
    for (uint32_t i = 0; i < nk; ++i) {
        const uint32_t l = lane_k[i];
        const uint64_t start = mul_mod_p(uint64_t(int64_t(ak[l])), values[1 + i]);
        const uint32_t S = Mc * Yk[l];
        final_lanes[i] = {l, start, Xk[l], values[step_lane[i]], S, S};
    }
    final_nk = nk;
    uint64_t w = q0 == 0 ? 1 : powmod(giant_step, q0);
    if (proth)
        w = p - w;

    final_p = p;
    final_G = G;
    final_jlimit = G < nhigh ? G : nhigh;
    giant_walk(q0, qlast, giant_step, w, sph_baby_walks);
}
