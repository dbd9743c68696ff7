// The mode table: one row per mode, the only place where the modes meet the driver. Each row
// adapts the mode's own functions (reading, initialisation, per-prime step, end-of-range
// writer, candidates left) to the driver's calls.
#include "driver/mode_table.h"

#include <iostream>

#include "arith/bit_count.h"
#include "base/options.h"
#include "core/candidates.h"
#include "core/factor_output.h"
#include "core/filter.h"
#include "core/per_k_tables.h"
#include "driver/command_line.h"
#include "modes/krange.h"
#include "modes/nearmersenne.h"

namespace {

// Completes the "Saving"/"Writing" line its caller opened; on failure the name goes to unwritten,
// so end_of_range reports the loss and the range gets no end record.
void finish_write_line(bool ok, const std::string& name, std::vector<std::string>& unwritten)
{
    if (ok) {
        std::cout << " Done." << std::endl;
        return;
    }
    std::cout << " Failed: could not write " << name << ", the old file is kept." << std::endl;
    unwritten.push_back(name);
}

// The writer row of the Proth and Riesel modes: -u rewrites the candidate file, -tqr the
// export file, each on a "Saving"/"Writing" line completed by " Done." or by the failure text.
void proth_riesel_write_end(uint64_t depth, std::vector<std::string>& unwritten)
{
    if (savezordat) {
        std::cout << "Saving " << zor_dat_filename << "..." << std::flush;
        const bool saved = dump_db(zor_dat_filename);
        // The flag is cleared only after a successful dump, so a failed save leaves the model
        // marked as changed.
        if (saved)
            model_changed = false;
        finish_write_line(saved, zor_dat_filename, unwritten);
    }
    if (write_export) {
        std::cout << "Writing " << export_file << "..." << std::flush;
        finish_write_line(write_tqr(export_file, depth), export_file, unwritten);
    }
}

// Candidates left are the clear bits: bitmap bytes times 8 minus the set bits, e.g. 4 bytes with 5
// bits set leave 27. A null bitmap counts as 0.
uint32_t zero_bits(const uint8_t* bitmap)
{
    if (!bitmap)
        return 0;
    return uint32_t(uint64_t(krange_bitmapsize) * 8 - count_set_bits(bitmap, krange_bitmapsize));
}

bool proth_riesel_load() { return read_db(zor_dat_filename); }
// initialize_proth_riesel reports no failure here, so this row never ends the run at
// initialisation.
bool proth_riesel_init()
{
    initialize_proth_riesel();
    return true;
}
bool krange_init() { return krange_initialize(krange_plus_file, krange_minus_file); }
bool krangetwin_init() { return krangetwin_initialize(krangetwin_file); }

void krange_write_end(uint64_t depth, std::vector<std::string>& unwritten)
{
    // krange_writedat returns the names of the files it could not write; each is passed on
    // unchanged.
    for (const std::string& name : krange_writedat(krange_plus_file, krange_minus_file, depth))
        unwritten.push_back(name);
}
void krangetwin_write_end(uint64_t depth, std::vector<std::string>& unwritten)
{
    if (!krangetwin_writedat(krangetwin_file, depth))
        unwritten.push_back(krangetwin_file);
}
void nm_write_end(uint64_t depth, std::vector<std::string>& unwritten)
{
    if (!nm_writedat(nm_abcfile, depth))
        unwritten.push_back(nm_abcfile);
}

uint64_t krange_left()
{
    uint32_t left = 0;
    // Only the sides flagged for sieving are counted.
    if (krange_dominus)
        left += zero_bits(krange_bitmapminus);
    if (krange_doplus)
        left += zero_bits(krange_bitmapplus);
    return left;
}
uint64_t krangetwin_left() { return zero_bits(krangetwin_bitmap); }
uint64_t nm_left() { return nm_candidates; }

}  // namespace

// Rows sit in the order of the mode values. The Proth and Riesel rows share every function and
// have a null count of candidates left; the side modes read no candidate file, so their load is
// null.
const ModeRow mode_table[5] = {
    {"Proth", proth_riesel_load, proth_riesel_init, test_idea, proth_riesel_write_end,
     SievingLine::n_form, nullptr},
    {"Riesel", proth_riesel_load, proth_riesel_init, test_idea, proth_riesel_write_end,
     SievingLine::n_form, nullptr},
    {"k-range", nullptr, krange_init, krange_do_p, krange_write_end, SievingLine::k_form,
     krange_left},
    {"k-range twin", nullptr, krangetwin_init, krangetwin_do_p, krangetwin_write_end,
     SievingLine::k_form, krangetwin_left},
    {"NearMersenne", nullptr, nm_initialize, nm_do_p, nm_write_end, SievingLine::none, nm_left},
};

std::string mode_text()
{
    std::string text = mode_table[mode].text;
    // k-range appends one sign for each side whose file is not "0": with both sides on, the text
    // is "k-range + -".
    if (mode == MODE_KRANGE) {
        if (krange_plus_file != "0")
            text += " +";
        if (krange_minus_file != "0")
            text += " -";
    }
    return text;
}

