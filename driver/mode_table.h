#pragma once
// The mode table: one row per mode, indexed by `mode`. The driver calls a row's entries at
// start-up, per prime and at the end of each range; the modes know nothing of the driver.
#include <cstdint>
#include <string>
#include <vector>

enum class SievingLine { n_form, k_form, none };

struct ModeRow {
    const char* text;                 // between "Using " and " mode" (k-range adds its sides)
    bool (*load)();                   // reads the candidate file before the tables are sized; may be null
    bool (*initialize)();             // one-time initialisation; false ends the run
    void (*do_p)(uint64_t p);         // per-prime function
    // End-of-range writer: the names of the files it could not write go to unwritten.
    void (*write_end)(uint64_t pmax, std::vector<std::string>& unwritten);
    SievingLine sieving;
    uint64_t (*numbers_left)();       // candidates left for the progress lines; null: none
};

extern const ModeRow mode_table[5];

// The mode's name on the "Using ... mode" line.
std::string mode_text();
