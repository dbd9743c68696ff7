#pragma once
// Start-up once per process, then per range: the range start (counters, clamp, refusals,
// "Sieving" line, timers, first window) and the loop over the primes with progress saves.
// Every mode meets the driver through one row of the mode table.
#include <cstdint>
#include <string>

// The once-per-process start-up. Returns -1 when the run goes on, else the exit status.
int start_up();

// The range checks of the range start: the refusal line (without its line end) of [lo, hi]
// once hi is clamped to 2^50, or empty when the range can be sieved.
std::string range_refusal(uint64_t lo, uint64_t hi);

// The range start's checks on [pmin, pmax]: pmax above 2^50 is clamped after a line saying
// so, then a refused range is named on a line of its own. Returns -1 when the range goes on,
// else the exit status. Run before anything records the range.
int check_range();

// Range start and per-prime loop over [pmin, pmax] (the driver's values, checked by
// check_range, pmin rounded down to even here). Returns -1 with *p_end the first prime above
// pmax, else the exit status of a refusal.
int run_range(uint64_t* p_end);

// Save records of the current range that did not reach the status file; zeroed at each
// range start, read by the end of the range.
extern uint64_t save_record_failures;

// Progress-line and save-record texts of one save.
std::string progress_console_line(uint64_t p, uint32_t rate);
std::string progress_save_record(uint64_t p, uint32_t rate);
