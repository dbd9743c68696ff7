// End of range and statistics. Each group of the statistics block is composed whole and then
// written to the console and appended to "stat.txt", so both receive the same text. Times are
// processor ticks turned into milliseconds, and the range's speed over those milliseconds.
#include "driver/end_of_range.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "arith/files.h"
#include "arith/platform.h"
#include "arith/timer.h"
#include "base/options.h"
#include "core/candidates.h"
#include "core/factor_output.h"
#include "driver/command_line.h"
#include "driver/mode_table.h"
#include "driver/run_loop.h"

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

namespace {

// "'a'", "'a' and 'b'", "'a', 'b' and 'c'".
std::string quoted_list(const std::vector<std::string>& names)
{
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i != 0)
            text += i + 1 == names.size() ? " and " : ", ";
        text += "'" + names[i] + "'";
    }
    return text;
}

// The closing lines of a range whose work is not all recorded: factor lines, save records or
// a range-end writer's file that did not reach the disk. Such a range gets no end record and
// no queue step: returns 1 after the lines (the last ending in " Exiting."), -1 when every
// write went through.
int unrecorded_work(const std::vector<std::string>& unwritten)
{
    std::vector<std::string> lines;
    const std::string& status = zorstatus_dat_filename;
    if (factor_write_failures != 0)
        lines.push_back("Error: " + std::to_string(factor_write_failures) + " factor line" +
                        (factor_write_failures == 1 ? "" : "s") +
                        " of this range could not be written. The range stays unfinished in " +
                        status + " from the last save point before the first of them.");
    if (save_record_failures != 0)
        lines.push_back("Error: " + std::to_string(save_record_failures) + " save record" +
                        (save_record_failures == 1 ? "" : "s") + " of this range could not be written to '" +
                        status + "'. The range stays unfinished there from its last recorded save point.");
    if (!unwritten.empty())
        lines.push_back("Error: couldn't write " + quoted_list(unwritten) + " at the end of this range, " +
                        (status.empty() ? std::string("so the range is not finished and no queued range is taken.")
                                        : "so the range stays unfinished in " + status +
                                              " and its end is sieved again at the next start."));
    if (lines.empty())
        return -1;
    for (size_t i = 0; i < lines.size(); ++i)
        std::cout << lines[i] << (i + 1 == lines.size() ? " Exiting." : "") << "\n";
    std::cout << std::flush;
    return 1;
}

}  // namespace

int end_of_range(uint64_t p_end)
{
    time_stop(&timetot);

    std::cout << "Done" << std::endl;

    // -u in the side modes has no candidate model to save: nothing runs, nothing is printed.
    std::vector<std::string> unwritten;
    mode_table[mode].write_end(pmax, unwritten);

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
    // The statistics are no part of the range's work: a file that will not take them is only
    // named, and the range ends as usual.
    if (stat.fail())
        std::cout << "Warning: couldn't write the statistics to '" << stat_txt_filename << "'." << std::endl;

    return unrecorded_work(unwritten);
}
