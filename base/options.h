#pragma once
// Process-wide options, file names and run counters. The command line sets the options once;
// the sieve core, the side modes and the prime source read them through this header alone.
#include <cstdint>
#include <string>

enum : int32_t {
    MODE_PROTH = 0,
    MODE_RIESEL = 1,
    MODE_KRANGE = 2,
    MODE_KRANGETWIN = 3,
    MODE_NEARMERSENNE = 4,
};

extern int32_t mode;        // one of the MODE_ values
extern uint32_t verbose;    // 0, 1 (-v) or 2 (-vv)
extern bool outputdupes;    // cleared by -d
extern bool writefulln;     // -full
extern bool savezordat;     // -u

extern uint32_t krange_klow, krange_khigh, krange_nlow, krange_nhigh;
extern uint32_t nm_alow, nm_ahigh;
extern std::string nm_abcfile;

extern std::string zor_dat_filename;
extern std::string zorstatus_dat_filename;   // empty in the side modes: no status file
extern std::string fact_txt_filename;
extern std::string factexcl_txt_filename;
extern std::string factrange_txt_filename;
extern std::string stat_txt_filename;
extern std::string nextrange_txt_filename;

// Every p handed to the near-Mersenne mode lies below this bound; the prime source reads it too.
constexpr uint64_t nm_lowpbound = 1125899906842624ULL;   // 2^50

// Counters of the current range, zeroed by the driver at each range start.
extern uint64_t stat_testedp;    // primes handed to a per-prime function
extern uint64_t stat_whackedk;   // k ruled out at a prime before the final search
extern uint64_t stat_whackedp;   // primes at which every k was ruled out
