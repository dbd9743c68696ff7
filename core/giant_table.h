#pragma once
// The giant-step hash table shared by the searches of the Proth and Riesel modes (open
// addressing, linear probing, 16-bit tags, 0 = empty) and the plain baby-step giant-step
// search over every k still possible at a prime. Each walk is stored in a table sized for it,
// at most a 64th full where the whole table allows (half full at most in it); both searches
// build their giant walk with giant_walk, which splits a walk too long for the whole table into
// chunks.
#include <cstdint>
#include <type_traits>

// The nominal table of 2^hash_bits slots, chosen once by the driver: it sizes the factor groups
// and their strides. The arrays hold more slots, 2^hash_table_bits (see allocate_hash_table).
extern int32_t hash_bits;
extern uint64_t* ahash;       // residues
extern uint16_t* ahashexp;    // tags, 0 = empty slot
extern uint64_t gstep;        // giant-step multiplier of the current search
extern uint64_t twoinvpow;    // baby-step multiplier of the current k

// 2^15 slots: a walk of up to 16384 entries in one table, enough for n ranges of about 2.7*10^8
// in the plain search and 1.6*10^8 in the Pohlig-Hellman walk of a period-1 k. The residues take
// 256 KiB, but a lookup that misses reads only the 16-bit tags and fingerprints of one or two
// slots, 128 KiB for the whole table: within the second-level cache of the processors the
// 32-bit builds are for (256 KiB and up). Walks of up to a 64th of 2^hash_bits entries use
// only the leading 2^hash_bits slots.
constexpr int32_t hash_table_bits = 15;

// Allocates ahash and ahashexp with 2^max(hash_table_bits, hash_bits) slots (never freed).
void allocate_hash_table();
// Makes the given arrays of 2^bits slots the table and empties it. Arrays put into ahash and
// ahashexp any other way are taken to hold 2^hash_bits slots.
void use_hash_table(uint64_t* values, uint16_t* tags, int32_t bits);

// Empties the table (zeroes the tags of the slots in use) and sizes it for a walk of the given
// number of entries: the nominal 2^hash_bits slots while they are at least four times the
// entries, otherwise the fewest slots (a power of two) that are, or all the slots the arrays
// hold when these are fewer (a walk puts at most half as many entries into them, see
// hash_walk_limit).
void clear_hash_for(uint32_t entries);
// Empties the table; the next stores use the nominal 2^hash_bits slots.
void clear_hash();
// The slots of the table in use, and the most entries a walk may put into the whole table.
uint32_t hash_slots();
uint32_t hash_walk_limit();

void store_hash(uint64_t v, uint32_t tag);
uint16_t lookup_hash(uint64_t v, uint32_t skip);

// Besides its tag, each taken slot keeps bits 16 to 31 of its residue as a fingerprint. Most
// probes are then settled by the first two slots without a branch on whether each is taken,
// a branch that would be mispredicted at every taken slot, and without reading a residue.
inline uint16_t hash_fingerprint(uint64_t v)
{
    return uint16_t(v >> 16);
}

// The table as the searches probe it, taken once per walk so that the hot loops keep the
// pointers and the mask in registers.
struct table_probe_t {
    const uint64_t* values;
    const uint16_t* tags;
    const uint16_t* fingerprints;
    uint32_t mask;
    // The walk fills at most a sixteenth of the slots: a taken home slot is then rare enough
    // that a branch on it is seldom mispredicted, and the probe reads one tag. The hot loops
    // take the kind once per walk (by_kind) and probe with it fixed.
    bool sparse;
    // False only when no stored entry equals v: its home slot is empty, or (the fuller table)
    // is the last of its chain and holds another fingerprint, computed in arithmetic:
    // comparisons would be compiled back into branches.
    template <bool Sparse>
    bool may_hold_in(uint64_t v) const
    {
        const uint32_t slot = uint32_t(v) & mask;
        if constexpr (Sparse)
            return tags[slot] != 0;
        const uint32_t taken0 = (0u - uint32_t(tags[slot])) >> 31;
        const uint32_t taken1 = (0u - uint32_t(tags[(slot + 1) & mask])) >> 31;
        const uint32_t same0 = (uint32_t(fingerprints[slot] ^ hash_fingerprint(v)) - 1u) >> 31;
        return (taken0 & (same0 | taken1)) != 0;
    }
    // Calls f(tag) for every stored entry equal to v, in probe order.
    template <bool Sparse, typename F>
    void each_in(uint64_t v, F&& f) const
    {
        if (!may_hold_in<Sparse>(v))
            return;
        for (uint32_t slot = uint32_t(v) & mask; tags[slot] != 0; slot = (slot + 1) & mask)
            if (values[slot] == v)
                f(tags[slot]);
    }
    // The tag of the first stored entry equal to v, 0 when there is none.
    template <bool Sparse>
    uint16_t first_in(uint64_t v) const
    {
        if (!may_hold_in<Sparse>(v))
            return 0;
        for (uint32_t slot = uint32_t(v) & mask; tags[slot] != 0; slot = (slot + 1) & mask)
            if (values[slot] == v)
                return tags[slot];
        return 0;
    }
    // f(std::true_type()) for a sparse table, else f(std::false_type()).
    template <typename F>
    void by_kind(F&& f) const
    {
        if (sparse)
            f(std::true_type());
        else
            f(std::false_type());
    }
    template <typename F>
    void each(uint64_t v, F&& f) const
    {
        by_kind([&](auto kind) { each_in<decltype(kind)::value>(v, f); });
    }
    uint16_t first(uint64_t v) const
    {
        return sparse ? first_in<true>(v) : first_in<false>(v);
    }
};
table_probe_t table_probe();
void check_factors(uint64_t p);

// Where the searches send their hits: output_factor, unless a test captures them.
using factor_report_fn = void (*)(uint64_t p, uint32_t kpos, uint32_t n, uint32_t xmod);
extern factor_report_fn report_factor;

// Stores v*step^i with tag + i for i = 0 .. count - 1 (in that order) and returns
// v*step^count. Writes bdivp.
uint64_t store_powers(uint64_t v, uint64_t step, uint32_t count, uint32_t tag);

// The giant walk of a search: for q = q0 .. qlast it stores -2^-(q*G) (Proth) or 2^-(q*G)
// (Riesel) mod p, from its first value w (that of q0) and step = 2^-G, which the caller
// raises. When all of it fits (at most hash_walk_limit entries, tags at most 65535) it is
// stored at once with tag q + 1 and base 0; otherwise in the fewest chunks of equal length
// (but the last) that fit, tagged q - base + 1, base being the chunk's first q (a single
// chunk when only the tags do not fit). After each chunk baby_walks(base)
// runs every k's baby walk against it. Writes gstep and bdivp.
void giant_walk(uint32_t q0, uint32_t qlast, uint64_t step, uint64_t w,
                void (*baby_walks)(uint32_t base));

// One baby walk against the current giant table: u = k*2^offset mod p is multiplied by
// step = 2^stride for j = 0, stride, 2*stride, ... while j < jlimit (j = 0 always), and each
// stored tag t equal to u reports n = (base + t - 1)*G + j + offset with the given xmod.
// Writes bdivp.
void baby_walk(uint64_t p, uint32_t kpos, uint64_t u, uint32_t offset, uint64_t step, uint32_t stride,
               uint64_t jlimit, uint32_t G, uint32_t base, uint32_t xmod);

// Many baby walks against the current giant table, side by side: each lane is one walk of
// baby_walk (its k position, first value, offset, step 2^stride, stride and xmod; at most
// 10 lanes per k), and the reports come in the order of the walks one after the other.
struct baby_lane_t {
    uint32_t kpos;
    uint64_t start;
    uint32_t offset;
    uint64_t step;
    uint32_t stride;
    uint32_t xmod;
};
void baby_walk_lanes(uint64_t p, uint32_t n, const baby_lane_t* lanes, uint32_t jlimit, uint32_t G, uint32_t base);

// What the last giant walk did, for tests and the statistics of benchmarks.
struct giant_walk_info_t {
    uint32_t entries;   // giant entries stored over all chunks
    uint32_t chunks;    // 1 when the walk fit the table at once
};
extern giant_walk_info_t giant_walk_info;
extern uint64_t plain_search_primes;   // primes searched by check_factors since the start
extern uint32_t plain_walk_stride;     // the giant stride of the last plain search's walk
