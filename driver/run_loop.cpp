// The start-up and the loop over the primes of a range. The loop is the
// program's hot path outside the modes: per prime it counts, sets the per-prime context,
// makes one indirect call through the mode's row and one subtraction and compare for the
// save test. Files are touched only at progress saves.
#include "driver/run_loop.h"

#include <iostream>
#include <sys/resource.h>

#include "arith/files.h"
#include "arith/kernels.h"
#include "arith/platform.h"
#include "arith/prime_source.h"
#include "arith/timer.h"
#include "base/options.h"
#include "core/candidates.h"
#include "core/factor_output.h"
#include "core/giant_table.h"
#include "driver/command_line.h"
#include "driver/mode_table.h"

namespace {

constexpr uint64_t p_limit = 1125899906842624ULL;   // 2^50
constexpr uint64_t proth_pmin_floor = 1000000000ULL;

// A save record is a point that a stop resumes from, so it is written only when nothing found
// before it can be lost by a stop: every factor line of the range is in its file, and with -u
// the candidate file no longer lists the n that were factored (rewritten only when some were).
bool save_point_safe()
{
    if (factor_write_failures != 0)
        return false;
    if (savezordat && model_changed) {
        if (!dump_db(zor_dat_filename)) {
            std::cout << "Error: couldn't rewrite '" << zor_dat_filename
                      << "', so this save point is not recorded." << std::endl;
            return false;
        }
        model_changed = false;
    }
    return true;
}

// Appends the save record. One that does not reach the file is counted, so that the range
// cannot end as finished; the first of a range says so on the console.
void record_save_point(uint64_t p)
{
    if (append_line(zorstatus_dat_filename, progress_save_record(p, interval_rate)))
        return;
    if (save_record_failures++ == 0)
        std::cout << "Error: couldn't write to '" << zorstatus_dat_filename
                  << "', so this save point is not recorded." << std::endl;
}

void progress_save(uint64_t p, uint64_t (*numbers_left)())
{
    std::string line = progress_console_line(p, interval_rate);
    if (numbers_left)
        line += ". " + std::to_string(numbers_left()) + " numbers left.";
    if (!zorstatus_dat_filename.empty() && save_point_safe())
        record_save_point(p);
    std::cout << line << std::endl;
}

}  // namespace

uint64_t save_record_failures = 0;

std::string progress_console_line(uint64_t p, uint32_t rate)
{
    return "p = " + std::to_string(p) + " @ " + (rate ? std::to_string(rate) : "???") + "kp/s";
}

std::string progress_save_record(uint64_t p, uint32_t rate)
{
    return "pmin=" + std::to_string(p) + " @ " + std::to_string(rate) + " kp/s";
}

int start_up()
{
    const ModeRow& row = mode_table[mode];
    setpriority(PRIO_PROCESS, 0, 20 - 10 * static_cast<int>(process_priority));

    std::cout << "Using " << mode_text() << " mode" << std::endl;
    std::cout << (build_uses_cmov ? "Using" : "Not using") << " CMOV optimizations" << std::endl;
    std::cout << (build_uses_sse2 ? "Using" : "Not using") << " SSE2 optimizations" << std::endl;

    if (row.load) {
        std::cout << "Initializing... " << std::flush;
        if (verbose)
            std::cout << std::endl;
        if (!row.load())
            return 1;
        if (!verbose)
            std::cout << "Done." << std::endl;
    }

    // The large window pays off only with few k, where the per-window work is small.
    if ((mode == MODE_PROTH || mode == MODE_RIESEL) && num_k <= 19) {
        hash_bits = 12;
        sievewindowsize = 4194304;
    } else {
        hash_bits = 13;
        sievewindowsize = 524288;
    }
    allocate_hash_table();
    asievewindowprimebits = new uint32_t[sievewindowsize / 32 + 1]();

    eratosthenes_base(1 << 25);

    if (!row.initialize())
        return 1;
    return -1;
}

std::string range_refusal(uint64_t lo, uint64_t hi)
{
    if (hi > p_limit)
        hi = p_limit;
    if (hi <= lo)
        return "pmax=" + std::to_string(hi) + " <= pmin=" + std::to_string(lo);
    if ((mode == MODE_PROTH || mode == MODE_RIESEL) && lo < proth_pmin_floor)
        return "Sorry, pmin=" + std::to_string(lo) + " has to be at least 10^9 (1G) for this program to work.";
    return "";
}

int check_range()
{
    if (pmax > p_limit) {
        std::cout << "This program only supports p up to " << p_limit << std::endl;
        pmax = p_limit;
    }
    const std::string refusal = range_refusal(pmin, pmax);
    if (refusal.empty())
        return -1;
    std::cout << refusal << std::endl;
    return 1;
}

int run_range(uint64_t* p_end)
{
    const ModeRow& row = mode_table[mode];
    stat_testedp = 0;
    stat_whackedk = 0;
    stat_whackedp = 0;
    factor_write_failures = 0;
    save_record_failures = 0;

    const std::string refusal = range_refusal(pmin, pmax);
    if (!refusal.empty()) {   // main refuses at check_range first; this guards a caller that did not
        std::cout << refusal << std::endl;
        return 1;
    }
    pmin &= ~uint64_t(1);

    if (row.sieving == SievingLine::n_form)
        std::cout << "Sieving " << pmin << " <= p <= " << pmax << ", " << nlow << " <= n <= "
                  << nhigh << std::endl;
    else if (row.sieving == SievingLine::k_form)
        std::cout << "Sieving " << pmin << " <= p <= " << pmax << ", " << krange_klow
                  << " <= k <= " << krange_khigh << ", " << krange_nlow << " <= n <= "
                  << krange_nhigh << std::endl;

    timetot.total_ticks = 0;
    timeinterval.total_ticks = 0;
    time_start(&timetot);
    time_start(&timeinterval);

    start_windows(pmin);

    void (*const do_p)(uint64_t) = row.do_p;
    uint64_t (*const numbers_left)() = row.numbers_left;
    const uint64_t interval = save_interval;
    const uint64_t hi = pmax;
    uint64_t tested = 0;
    uint64_t last_save_p = pmin;
    uint64_t p = next_sieved_p();
    while (p <= hi) {
        ++tested;
        set_prime_context(p);
        do_p(p);
        if (p - last_save_p >= interval) {
            progress_save(p, numbers_left);
            last_save_p = p;
        }
        p = next_sieved_p();
    }
    clear_prime_context();
    stat_testedp = tested;
    *p_end = p;
    return -1;
}
