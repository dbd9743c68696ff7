// End of range and statistics. Each group of the statistics block is composed whole and then
// written to the console and appended to "stat.txt", so both receive the same text. Times are
// processor ticks turned into milliseconds, and the range's speed over those milliseconds.
#include "driver/end_of_range.h"

#include <fstream>
#include <iostream>
#include <sstream>

#include "arith/files.h"
#include "arith/platform.h"
#include "arith/timer.h"
#include "base/options.h"
#include "core/candidates.h"
#include "core/factor_output.h"
#include "driver/command_line.h"
#include "driver/mode_table.h"

StatisticsText format_statistics(uint64_t lo, uint64_t hi, uint64_t p_end, int64_t ticks,
                                 int64_t clock_rate, uint64_t testedp, uint32_t numk,
                                 uint64_t whackedk, uint64_t whackedp)
{
    StatisticsText s;
    std::ostringstream header, counters, time;
    header << "\nStatistics:\n"
           << "pmin        : " << lo << "\n"
           << "pmax        : " << hi << "\n";
    counters << "# Tested p  : " << testedp << "\n"
             << "# Tested k  : " << uint64_t(numk) * testedp << "\n"
             << "# Whacked k : " << whackedk << "\n"
             << "# Whacked p : " << whackedp << "\n";
    const int64_t ms = ticks * 1000 / clock_rate;
    // Integers of the range per millisecond are thousands per second. The measured
    // milliseconds, not whole seconds, so a short range shows its true speed; a range
    // measured as 0 ms counts as 1 ms.
    const uint64_t rate = (p_end - lo) / uint64_t(ms > 0 ? ms : 1);
    time << "Total time: " << ms << " ms.\n" << rate << "kp/s.\n";
    s.header = header.str();
    s.counters = counters.str();
    s.time = time.str();
    return s;
}

int end_of_range(uint64_t p_end)
{
    time_stop(&timetot);

    std::cout << "Done" << std::endl;

    // -u in the side modes has no candidate model to save: nothing runs, nothing is printed.
    mode_table[mode].write_end(pmax);

    const StatisticsText s = format_statistics(pmin, pmax, p_end, timetot.total_ticks,
                                               platform_clock_rate, stat_testedp, num_k,
                                               stat_whackedk, stat_whackedp);
    std::cout << s.header;
    if (verbose)
        std::cout << s.counters;
    std::cout << s.time << std::flush;
    std::ofstream stat(stat_txt_filename, std::ios::app);
    stat << s.header << s.counters << s.time;
    stat.close();

    if (factor_write_failures != 0) {
        std::cout << "Error: " << factor_write_failures << " factor line"
                  << (factor_write_failures == 1 ? "" : "s")
                  << " of this range could not be written. The range stays unfinished in "
                  << zorstatus_dat_filename
                  << " from the last save point before the first of them. Exiting." << std::endl;
        return 1;
    }
    return -1;
}
