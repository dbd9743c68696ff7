#pragma once
// End of a range: the end record, the writers (candidate file with -u, export file with
// -tqr, or the side mode's data file), the statistics on the console and in "stat.txt".
#include <cstdint>
#include <string>

struct StatisticsText {
    std::string header, counters, time;   // each a run of whole lines
};

// The statistics block of a range: ticks of processor time at the given clock rate.
StatisticsText format_statistics(uint64_t pmin, uint64_t pmax, uint64_t p_end, int64_t ticks,
                                 int64_t clock_rate, uint64_t testedp, uint32_t numk,
                                 uint64_t whackedk, uint64_t whackedp);

// Closes the range that ended at p_end (the first prime above pmax).
void end_of_range(uint64_t p_end);
