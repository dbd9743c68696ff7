#pragma once
// End of a range: the writers (candidate file with -u, export file with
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

// Closes the range that ended at p_end (the first prime above pmax): the writers, then the
// statistics. The end record comes with the queue step, which replaces it by the next range's
// record when there is one. Returns -1 when the run goes on to the queue. A range whose work
// did not all reach the disk (factor lines, save records, or a file of the range-end writers)
// ends the run instead (exit status 1) after lines saying what was lost, without end record
// or queue step, so that a resume sieves again what was not recorded.
int end_of_range(uint64_t p_end);
