// Giant-step hash table and the plain baby-step giant-step search.
// The table maps residues mod p to small tags; the searches store giant steps -/+2^-(q*G) and
// look up k*2^(a+j) for the baby steps j, so a hit with tag t means p | k*2^n +/- 1 for
// n = (t - 1)*G + j + a. Each walk uses the leading slots of the allocated table, at least the
// nominal 2^hash_bits, and as many more (a power of two) as keep it at most a 64th full, or half
// full in the whole table, so that a store or a lookup seldom meets a taken home slot; emptying
// zeroes the tags of those slots.
// A giant walk too long for the whole table is done in equal chunks, each searched by all k.
// The plain search's stride is chosen per prime for the k the filter left, its reports those of
// the nominal stride.
// Each modular product waits on the one before, so the walks run two or four chains at once.
#include "core/giant_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "arith/kernels.h"
#include "base/options.h"
#include "core/candidates.h"
#include "core/factor_output.h"
#include "core/per_k_tables.h"

int32_t hash_bits = 0;
uint64_t* ahash = nullptr;
uint16_t* ahashexp = nullptr;
uint64_t gstep = 0;
uint64_t twoinvpow = 0;

factor_report_fn report_factor = output_factor;
giant_walk_info_t giant_walk_info = {0, 0};
uint64_t plain_search_primes = 0;
uint32_t plain_walk_stride = 0;

namespace {

// The table the searches use: its arrays, their size (capacity) and the size of the current
// walk's table, the leading 2^walk_bits slots. A change of arrays or of hash_bits is noticed
// at the next use: the fingerprints are then taken afresh from the taken slots, and the next
// emptying zeroes every tag.
struct table_state_t {
    uint64_t* values = nullptr;
    uint16_t* tags = nullptr;
    int32_t nominal_bits = -1;   // hash_bits the state was taken with
    int32_t capacity_bits = 0;
    int32_t walk_bits = 0;
    uint32_t dirty = 0;          // leading slots that may hold a tag
    bool sparse = false;         // the walk fills at most a sixteenth of its slots
    // Slots filled since the last emptying, while they are few and all recorded: the emptying
    // then zeroes only those, a few dozen stores per prime for the short walks.
    uint32_t filled_count = 0;
    bool filled_complete = false;
};
table_state_t table;
std::vector<uint32_t> filled_slots;

// The arrays allocate_hash_table or use_hash_table sized; any other arrays are taken to hold
// 2^hash_bits slots.
const uint64_t* sized_values = nullptr;
const uint16_t* sized_tags = nullptr;
int32_t sized_bits = 0;

std::vector<uint16_t> fingerprints;

table_state_t& current_table()
{
    if (ahash != table.values || ahashexp != table.tags || hash_bits != table.nominal_bits) {
        const bool sized = ahash == sized_values && ahashexp == sized_tags;
        const int32_t cap = sized ? sized_bits : hash_bits;
        const uint32_t slots = uint32_t(1) << cap;
        table.values = ahash;
        table.tags = ahashexp;
        table.nominal_bits = hash_bits;
        table.capacity_bits = cap;
        table.walk_bits = cap;   // entries handed over may sit anywhere
        table.sparse = false;
        table.dirty = slots;
        table.filled_count = 0;
        table.filled_complete = false;
        filled_slots.assign(size_t(1) << (cap > 2 ? cap - 2 : 0), 0);
        fingerprints.assign(slots, 0);
        for (uint32_t s = 0; s < slots; ++s)
            if (ahashexp[s] != 0)
                fingerprints[s] = hash_fingerprint(ahash[s]);
    }
    return table;
}

// The n of a baby-walk hit: tag of the chunk starting at q = base, offset j + offset. False
// for an n past 32 bits, which cannot be a candidate and would wrap to a wrong one.
inline bool walk_n(uint32_t base, uint16_t tag, uint32_t G, uint64_t j, uint32_t offset, uint32_t& n)
{
    const uint64_t wide = (uint64_t(base) + tag - 1) * G + j + offset;
    n = uint32_t(wide);
    return wide <= 0xFFFFFFFFu;
}

// Stores into the table with the pointers, the mask and the filled-slot list held in locals:
// a run of stores then need not reload them after each write, which they could alias.
// The nominal table's bits: hash_bits, or fewer when the arrays hold fewer slots.
int32_t nominal_table_bits(const table_state_t& t)
{
    return hash_bits < t.capacity_bits ? hash_bits : t.capacity_bits;
}

struct slot_writer {
    table_state_t& state = current_table();
    uint64_t* const values = state.values;
    uint16_t* const tags = state.tags;
    uint16_t* const prints = fingerprints.data();
    const uint32_t mask = (uint32_t(1) << state.walk_bits) - 1;
    uint32_t* const filled = filled_slots.data();
    const uint32_t room = uint32_t(filled_slots.size());
    uint32_t count = state.filled_count;
    bool overflow = false;

    // Track = false leaves the slot unrecorded, so that the next emptying zeroes every tag of
    // the walk's table; with Track the caller has made sure of the room (has_room). Sparse, for
    // a table at most a sixteenth full, leaves the fingerprint out (the sparse probe never reads
    // it, and it would cost each store another line of the cache) and probes with a plain loop,
    // as a taken home slot is rare there.
    template <bool Track, bool Sparse>
    void store(uint64_t v, uint32_t tag)
    {
        uint32_t slot = uint32_t(v) & mask;
        // In a fuller table a taken home slot moves the search on by one without a branch; the
        // loop then runs only when the next slot is taken too.
        if constexpr (!Sparse)
            slot = (slot + ((0u - uint32_t(tags[slot])) >> 31)) & mask;
        while (tags[slot] != 0)
            slot = (slot + 1) & mask;
        values[slot] = v;
        tags[slot] = uint16_t(tag);
        if constexpr (!Sparse)
            prints[slot] = hash_fingerprint(v);
        if constexpr (Track)
            filled[count++] = slot;
        else
            overflow = true;
    }
    // Whether n more slots can be recorded.
    bool has_room(uint32_t n) const
    {
        return count <= room && n <= room - count;
    }
    void finish()
    {
        state.filled_count = count;
        if (overflow)
            state.filled_complete = false;
    }
};

// State of the plain search's baby walks, read by its per-chunk callback: per k and residue a
// one baby walk from k*2^a with step 2^akmod, set up once before the giant walk. The nominal
// lanes are those walks; a k whose n the filter found to have one parity walks only the half of
// its odd-modulus classes with that parity (plain_lanes), its hits reported as the nominal lanes
// would report them.
uint64_t plain_p = 0;
uint32_t plain_nlanes = 0;
baby_lane_t plain_lanes[MAX_K * 10];
baby_lane_t plain_nominal[MAX_K * 10];
uint64_t plain_last_step = 0;   // the step of the last k walked, left in twoinvpow

void plain_baby_walks(uint32_t base)
{
    twoinvpow = plain_last_step;
    baby_walk_lanes(plain_p, plain_nlanes, plain_lanes, plain_walk_stride, plain_walk_stride, base);
}

// Whether the plain search's walks for the k at l take twice akmod as their stride: its n have
// one parity and akmod is odd.
inline bool plain_halves(uint32_t l)
{
    return parity_prime == plain_p && akparity[l] != 0 && (akmod[l] & 1) != 0;
}

// The powers of 2 of every k's step and residues, raised side by side before the walk, and
// the baby walks they start. Halve = false keeps every nominal lane as it is.
void plain_powers(bool halve)
{
    static uint64_t exps[MAX_K * 11], values[MAX_K * 11];
    uint32_t lanes = 0;
    for (uint32_t l = 0; l < num_k && l < MAX_K; ++l) {
        if (!akmask[l] || akmod[l] == 0)
            continue;
        const bool half = halve && plain_halves(l);
        exps[lanes++] = half ? 2 * uint64_t(akmod[l]) : akmod[l];
        const uint32_t nres = aknres[l] < 10 ? aknres[l] : 10;
        for (uint32_t j = 0; j < nres; ++j) {
            const uint32_t a = akares[l][j];
            exps[lanes++] = half && (a & 1) != akparity[l] - 1u ? uint64_t(a) + akmod[l] : a;
        }
    }
    pow2mod_lanes(values, exps, lanes);
    lanes = 0;
    plain_nlanes = 0;
    plain_last_step = twoinvpow;   // unchanged when no k walks
    for (uint32_t l = 0; l < num_k && l < MAX_K; ++l) {
        if (!akmask[l] || akmod[l] == 0)
            continue;
        const bool half = halve && plain_halves(l);
        const uint32_t stride = half ? 2 * akmod[l] : akmod[l];
        const uint64_t step = values[lanes];
        const uint64_t* const offset = exps + lanes + 1;
        ++lanes;
        plain_last_step = step;
        const uint32_t nres = aknres[l] < 10 ? aknres[l] : 10;
        for (uint32_t j = 0; j < nres; ++j) {
            const uint64_t start = mul_mod_p(uint64_t(int64_t(ak[l])), values[lanes++]);
            plain_nominal[plain_nlanes] = {l, 0, akares[l][j], 0, akmod[l], 1};
            plain_lanes[plain_nlanes++] = {l, start, uint32_t(offset[j]), step, stride, 1};
        }
    }
}

// A giant walk of nominal stride G over q = q0 .. qlast (for every lane n - offset in
// [q0*G, (qlast + 1)*G)) may run with another stride W, a multiple of every lane's stride, over
// the q = walk_q0 .. walk_qlast that cover that span; its hits are then reported as the
// nominal walk reports them, the nominal span's alone, by lane, by n - offset modulo G and by
// n: the stride changes the walk's cost, never its reports.
struct walk_plan_t {
    uint32_t G, q0, qlast;
    uint32_t W, walk_q0, walk_qlast;   // W = G and the same q when the walk keeps its stride
};

// The hits of a walk with another stride than its nominal one: kept, with the lane and the
// baby step the nominal walk finds them at, so that they can be reported as it would.
struct nominal_hits_t {
    const baby_lane_t* lanes;
    uint32_t nlanes;
    uint32_t G;
    uint64_t low, high;   // the nominal span of n - offset: [low, high)
};
nominal_hits_t nominal = {nullptr, 0, 0, 0, 0};
struct kept_hit_t {
    uint32_t lane;
    uint32_t j;   // (n - offset) mod the nominal stride
    uint32_t n;
};
std::vector<kept_hit_t> kept_hits;

void keep_hit(uint64_t, uint32_t kpos, uint32_t n, uint32_t)
{
    for (uint32_t i = 0; i < nominal.nlanes; ++i) {
        const baby_lane_t& b = nominal.lanes[i];
        if (b.kpos != kpos || n < b.offset || (n - b.offset) % b.stride != 0)
            continue;
        const uint64_t d = n - b.offset;
        if (d >= nominal.low && d < nominal.high)
            kept_hits.push_back({i, uint32_t(d % nominal.G), n});
        return;
    }
}

// The plan whose stride, a multiple of unit, makes the giant walk's stores cost about what the
// lanes' baby steps do (a lookup costs about two stores), steps_per_unit being the lanes' baby
// steps per unit of the stride, and keeps the walk's table a quarter full at most: a fuller
// table slows both. The nominal stride is kept where that saves less than a tenth, and where
// either walk would not fit the table at once: a walk in chunks reports its hits chunk by chunk.
walk_plan_t plan_walk(uint32_t G, uint32_t q0, uint32_t qlast, uint32_t unit, double steps_per_unit)
{
    walk_plan_t plan = {G, q0, qlast, G, q0, qlast};
    const uint32_t quarter = hash_walk_limit() / 2;   // entries that fill a quarter of the table
    if (steps_per_unit <= 0 || unit == 0 || G % unit != 0 || quarter < 4 || uint64_t(qlast) - q0 + 1 > 2 * uint64_t(quarter))
        return plan;
    const uint64_t low = uint64_t(q0) * G, high = (uint64_t(qlast) + 1) * G;
    auto entries = [&](uint64_t W) { return (high - 1) / W - low / W + 1; };
    auto cost = [&](uint64_t W) { return double(entries(W)) + 2 * steps_per_unit * double(W); };
    const double best = std::sqrt(double(high - low) / (2 * steps_per_unit));
    uint64_t W = uint64_t(best / unit + 0.5) * unit;
    if (W < unit)
        W = unit;
    const uint64_t fewest = (high - low) / (quarter - 2) / unit * unit + unit;   // entries(fewest) <= quarter
    if (W < fewest)
        W = fewest;
    if (W == G || W > 0xFFFFFFFFu || (high - 1) / W > 0xFFFFFFFFu || cost(W) > 0.9 * cost(G))
        return plan;
    plan.W = uint32_t(W);
    plan.walk_q0 = uint32_t(low / W);
    plan.walk_qlast = uint32_t((high - 1) / W);
    return plan;
}

// giant_walk of the plan, step = 2^-W and w its first value (that of walk_q0), whose hits it
// reports as the nominal walk with the given lanes would: the baby walks may take other lanes
// (lanes_differ), each within one of those.
void giant_walk_planned(uint64_t p, const walk_plan_t& plan, uint64_t step, uint64_t w,
                        void (*baby_walks)(uint32_t base), const baby_lane_t* lanes, uint32_t nlanes,
                        bool lanes_differ)
{
    if (plan.W == plan.G && !lanes_differ) {
        giant_walk(plan.q0, plan.qlast, step, w, baby_walks);
        return;
    }
    nominal = {lanes, nlanes, plan.G, uint64_t(plan.q0) * plan.G, (uint64_t(plan.qlast) + 1) * plan.G};
    kept_hits.clear();
    const factor_report_fn report = report_factor;
    report_factor = keep_hit;
    giant_walk(plan.walk_q0, plan.walk_qlast, step, w, baby_walks);
    report_factor = report;
    std::stable_sort(kept_hits.begin(), kept_hits.end(), [](const kept_hit_t& a, const kept_hit_t& b) {
        return a.lane != b.lane ? a.lane < b.lane : a.j != b.j ? a.j < b.j : a.n < b.n;
    });
    for (const kept_hit_t& h : kept_hits)
        report(p, lanes[h.lane].kpos, h.n, lanes[h.lane].xmod);
}

// The plain search's giant walk of the plan, after plain_powers(halved).
void plain_walk(uint64_t p, const walk_plan_t& plan, bool halved)
{
    plain_walk_stride = plan.W;
    const uint64_t step = powmod((p + 1) / 2, plan.W);   // (p + 1)/2 is the inverse of 2
    // w = -/+2^-(q0*W) as step^q0: the same residue from a far shorter power.
    uint64_t w = plan.walk_q0 == 0 ? 1 : powmod(step, plan.walk_q0);
    if (mode != MODE_RIESEL)
        w = p - w;
    giant_walk_planned(p, plan, step, w, plain_baby_walks, plain_nominal, plain_nlanes, halved);
}

}  // namespace

table_probe_t table_probe()
{
    const table_state_t& t = current_table();
    return {t.values, t.tags, fingerprints.data(), (uint32_t(1) << t.walk_bits) - 1, t.sparse};
}

void allocate_hash_table()
{
    const int32_t bits = hash_bits > hash_table_bits ? hash_bits : hash_table_bits;
    ahash = new uint64_t[size_t(1) << bits]();
    ahashexp = new uint16_t[size_t(1) << bits]();
    use_hash_table(ahash, ahashexp, bits);
}

void use_hash_table(uint64_t* values, uint16_t* tags, int32_t bits)
{
    ahash = values;
    ahashexp = tags;
    sized_values = values;
    sized_tags = tags;
    sized_bits = bits;
    table.values = nullptr;   // taken afresh at the next use
    clear_hash();
}

uint32_t hash_walk_limit()
{
    return uint32_t(1) << (current_table().capacity_bits - 1);
}

namespace {

// The slots of a walk's table: the nominal 2^hash_bits, or more for a walk that would fill
// more than a 64th of them, up to the whole table (then half full at most, as the walks in
// chunks see to). The fewer slots are taken, the fewer probes meet a taken home slot, whose
// branches are mispredicted: a walk of a few hundred entries runs faster in a larger table,
// although its entries spread over more cache lines.
int32_t hash_table_bits_for(const table_state_t& t, uint32_t entries)
{
    int32_t bits = nominal_table_bits(t);
    while (bits < t.capacity_bits && (uint64_t(1) << bits) < uint64_t(entries) * 64)
        ++bits;
    return bits;
}

void empty_table(table_state_t& t)
{
    if (t.filled_complete) {
        for (uint32_t i = 0; i < t.filled_count; ++i)
            t.tags[filled_slots[i]] = 0;
    } else {
        // Only the leading slots are ever used: zeroing those written since the last emptying
        // empties the table.
        std::memset(t.tags, 0, sizeof(uint16_t) * t.dirty);
    }
    t.filled_count = 0;
    t.filled_complete = true;
}

}  // namespace

void clear_hash_for(uint32_t entries)
{
    table_state_t& t = current_table();
    empty_table(t);
    t.walk_bits = hash_table_bits_for(t, entries);
    t.dirty = uint32_t(1) << t.walk_bits;
    t.sparse = uint64_t(entries) * 16 <= t.dirty;
}

void clear_hash()
{
    clear_hash_for(0);
}

uint32_t hash_slots()
{
    return uint32_t(1) << current_table().walk_bits;
}

void store_hash(uint64_t v, uint32_t tag)
{
    slot_writer writer;
    if (writer.has_room(1))
        writer.store<true, false>(v, tag);
    else
        writer.store<false, false>(v, tag);
    writer.finish();
}

uint16_t lookup_hash(uint64_t v, uint32_t skip)
{
    uint16_t found = 0;
    uint32_t count = 0;
    table_probe().each(v, [&](uint16_t tag) {
        if (count++ == skip)
            found = tag;
    });
    return found;
}

namespace {

// C interleaved chains v*step^(i+c), c = 0 .. C-1, each multiplied by step^C: the products do
// not wait on each other. The entries are stored in their order all the same.
template <bool Track, bool Sparse, uint32_t C>
uint64_t store_chains(slot_writer& writer, uint64_t v, uint64_t step, uint32_t count, uint32_t tag, uint64_t p)
{
    static_assert((C & (C - 1)) == 0, "the chains double up to C");
    uint64_t c[C];
    c[0] = v;
    uint64_t stepC = step;   // step^w for the w chains made so far, step^C at the end
    for (uint32_t w = 1; w < C; w *= 2) {
        for (uint32_t j = 0; j < w; ++j)
            c[w + j] = mul_mod_p(c[j], stepC);
        stepC = mul_mod_p(stepC, stepC);
    }
    const double bp = double(estimate_t(stepC) * p_reciprocal);
    bdivp = bp;
    uint32_t i = 0;
    for (; i + C <= count; i += C) {
#pragma GCC unroll 8
        for (uint32_t j = 0; j < C; ++j)
            writer.store<Track, Sparse>(c[j], tag + i + j);
#pragma GCC unroll 8
        for (uint32_t j = 0; j < C; ++j)
            c[j] = kernels_detail::mul_mod_b_with<build_uses_cmov>(c[j], stepC, p, bp);
    }
    const uint32_t left = count - i;
    for (uint32_t r = 0; r < left; ++r)
        writer.store<Track, Sparse>(c[r], tag + i + r);
    return c[left];   // v*step^count: left < C
}

}  // namespace

uint64_t store_powers(uint64_t v, uint64_t step, uint32_t count, uint32_t tag)
{
    // p and the multiplier's quotient are kept in locals: the table's stores could alias the
    // globals.
    slot_writer writer;
    const uint64_t p = globalp[0];
    if (count < 8) {
        const double bp = double(estimate_t(step) * p_reciprocal);
        bdivp = bp;
        const bool track = writer.has_room(count);
        for (uint32_t i = 0; i < count; ++i) {
            if (track)
                writer.store<true, false>(v, tag + i);
            else
                writer.store<false, false>(v, tag + i);
            v = kernels_detail::mul_mod_b_with<build_uses_cmov>(v, step, p, bp);
        }
        writer.finish();
        return v;
    }
    // A run that fills a 32nd of its table or more (the plain search's long giant walks, in
    // the whole table) is not recorded: zeroing the tags of its table then costs less than
    // recording and clearing each slot. Its thousand or more entries run in eight chains, the
    // shorter runs in four. A run for which the list of slots has no room left is not recorded
    // either.
    const bool sparse = writer.state.sparse;
    if (count >= writer.mask / 32 || !writer.has_room(count))
        v = sparse ? store_chains<false, true, 8>(writer, v, step, count, tag, p)
                   : store_chains<false, false, 8>(writer, v, step, count, tag, p);
    else
        v = sparse ? store_chains<true, true, 4>(writer, v, step, count, tag, p)
                   : store_chains<true, false, 4>(writer, v, step, count, tag, p);
    writer.finish();
    return v;
}

void giant_walk(uint32_t q0, uint32_t qlast, uint64_t step, uint64_t w,
                void (*baby_walks)(uint32_t base))
{
    gstep = step;
    const uint64_t total = uint64_t(qlast) - q0 + 1;
    // Chunks of equal length, as few as the table allows: each chunk costs every k a whole baby
    // walk, so a short last chunk would cost as much as a full one.
    // The limit is a power of two, and a 64-bit division (a library call in 32-bit builds) is
    // left to the rare walks in several chunks.
    const int32_t limit_bits = current_table().capacity_bits - 1;
    const uint64_t chunks = (total + (uint64_t(1) << limit_bits) - 1) >> limit_bits;
    const uint64_t length = chunks == 1 ? total : (total + chunks - 1) / chunks;
    const bool whole = chunks == 1 && uint64_t(qlast) + 1 <= 65535;
    giant_walk_info.entries = 0;
    giant_walk_info.chunks = 0;

    uint64_t q = q0;
    for (;;) {
        const uint64_t left = uint64_t(qlast) - q + 1;
        const uint32_t count = uint32_t(left < length ? left : length);
        const uint32_t base = whole ? 0 : uint32_t(q);
        clear_hash_for(count);
        w = store_powers(w, gstep, count, uint32_t(q - base + 1));
        giant_walk_info.entries += count;
        ++giant_walk_info.chunks;
        baby_walks(base);
        q += count;
        if (q > qlast)
            break;
    }
}

void baby_walk(uint64_t p, uint32_t kpos, uint64_t u, uint32_t offset, uint64_t step, uint32_t stride,
               uint64_t jlimit, uint32_t G, uint32_t base, uint32_t xmod)
{
    const table_probe_t table = table_probe();
    table.by_kind([&](auto kind) {
        constexpr bool Sparse = decltype(kind)::value;
        // Two chains, j and j + stride, each stepping by step^2; the hits are taken in the
        // order of j all the same.
        auto probe = [&](uint64_t value, uint64_t jj) {
            table.each_in<Sparse>(value, [&](uint16_t tag) {
                uint32_t n;
                if (walk_n(base, tag, G, jj, offset, n))
                    report_factor(p, kpos, n, xmod);
            });
        };
        if (jlimit <= uint64_t(stride) * 4) {
            bdivp = double(estimate_t(step) * p_reciprocal);
            for (uint64_t j = 0;; j += stride) {
                probe(u, j);
                if (j + stride >= jlimit)
                    break;
                u = mul_mod_p_b(u, step);
            }
            return;
        }
        const uint64_t step2 = mul_mod_p(step, step);
        uint64_t u1 = mul_mod_p(u, step);
        bdivp = double(estimate_t(step2) * p_reciprocal);
        for (uint64_t j = 0;; j += 2 * uint64_t(stride)) {
            probe(u, j);
            if (j + stride >= jlimit)
                break;
            probe(u1, j + stride);
            if (j + 2 * uint64_t(stride) >= jlimit)
                break;
            u = mul_mod_p_b(u, step2);
            u1 = mul_mod_p_b(u1, step2);
        }
    });
}

void baby_walk_lanes(uint64_t p, uint32_t n, const baby_lane_t* lanes, uint32_t jlimit, uint32_t G, uint32_t base)
{
    if (n <= 2) {   // too few lanes to overlap: each walk runs its own two chains
        for (uint32_t i = 0; i < n; ++i) {
            const baby_lane_t& b = lanes[i];
            baby_walk(p, b.kpos, b.start, b.offset, b.step, b.stride, jlimit, G, base, b.xmod);
        }
        return;
    }
    // The walks in order of falling length, so the walks still going are a leading run.
    static uint32_t order[MAX_K * 10];
    static uint64_t lengths[MAX_K * 10], steps_left[MAX_K * 10], u[MAX_K * 10], step[MAX_K * 10];
    static double bp[MAX_K * 10];
    // Each walk's length, ceil(jlimit/stride), in 32-bit divisions: a 64-bit one is a library
    // call in 32-bit builds.
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t s = lanes[i].stride;
        const uint32_t count = jlimit / s + (jlimit % s != 0 ? 1 : 0);
        lengths[i] = count == 0 ? 1 : count;   // j = 0 at least
    }
    sort_lanes_falling(n, lengths, order, steps_left);
    for (uint32_t i = 0; i < n; ++i) {   // each walk's values side by side, in that order
        u[i] = lanes[order[i]].start;
        step[i] = lanes[order[i]].step;
        bp[i] = double(estimate_t(step[i]) * p_reciprocal);
    }
    // Hits are kept and reported afterwards lane by lane, each lane's in the order of its walk.
    struct Hit {
        uint32_t lane;
        uint32_t n;
    };
    static std::vector<Hit> hits;
    hits.clear();
    const table_probe_t table = table_probe();
    uint64_t* const value_of = u;   // the arrays as locals: GCC does not see a generic lambda use a static
    const uint64_t* const step_of = step;
    const double* const bp_of = bp;
    const uint64_t* const left_of = steps_left;
    table.by_kind([&](auto kind) {
        constexpr bool Sparse = decltype(kind)::value;
        uint32_t active = n;
        for (uint64_t t = 0; active != 0; ++t) {
            for (uint32_t i = 0; i < active; ++i) {
                const uint64_t value = value_of[i];
                table.each_in<Sparse>(value, [&](uint16_t tag) {
                    const baby_lane_t& b = lanes[order[i]];
                    uint32_t nn;
                    if (walk_n(base, tag, G, t * b.stride, b.offset, nn))
                        hits.push_back({order[i], nn});
                });
                value_of[i] = kernels_detail::mul_mod_b_with<build_uses_cmov>(value, step_of[i], p, bp_of[i]);
            }
            while (active != 0 && left_of[active - 1] == t + 1)
                --active;
        }
    });
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.lane < b.lane; });
    for (const Hit& h : hits)
        report_factor(p, lanes[h.lane].kpos, h.n, lanes[h.lane].xmod);
}

void check_factors(uint64_t p)
{
    ++plain_search_primes;
    const uint32_t G = regular_grange;
    if (G == 0)
        return;
    const uint32_t q0 = nlow <= 500000 ? 0 : nlow / G;
    const uint32_t qlast = nhigh / G;
    if (q0 > qlast)
        return;   // nlow above nhigh: no n to search
    plain_p = p;
    // The k whose n have one parity walk half of each odd-modulus class where the strides allow
    // it: the nominal stride a multiple of the halved strides (all of them divide twice
    // kmodlcm), and one walk, not chunks, whose hits are reported chunk by chunk.
    bool halve = false;
    for (uint32_t l = 0; l < num_k && l < MAX_K; ++l)
        halve = halve || (akmask[l] && akmod[l] != 0 && plain_halves(l));
    const uint32_t unit = halve && (kmodlcm & 1) != 0 ? 2 * kmodlcm : kmodlcm;
    if (halve && (G % unit != 0 || uint64_t(qlast) - q0 + 1 > hash_walk_limit()))
        halve = false;
    plain_powers(halve);
    // regular_grange, about the square root of the n range, balances the walks when every k is
    // searched; the filter leaves fewer k at a prime, whose baby walks are then short beside
    // the giant walk: the walk takes the stride balanced for this prime's lanes.
    double steps_per_unit = 0;
    for (uint32_t i = 0; i < plain_nlanes; ++i)
        steps_per_unit += 1.0 / plain_lanes[i].stride;
    plain_walk(p, plan_walk(G, q0, qlast, halve ? unit : kmodlcm, steps_per_unit), halve);
}
