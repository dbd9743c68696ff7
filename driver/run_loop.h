#pragma once
// Start-up once per process, then per range: the range start (counters, clamp, refusals,
// "Sieving" line, timers, first window) and the loop over the primes with progress saves.
// Every mode meets the driver through one row of the mode table.
#include <cstdint>
#include <string>

// The once-per-process start-up. Returns -1 when the run goes on, else the exit status.
int start_up();

// Range start and per-prime loop over [pmin, pmax] (the driver's values, normalised here).
// Returns -1 with *p_end the first prime above pmax, else the exit status of a refusal.
int run_range(uint64_t* p_end);

// Save records of the current range that did not reach the status file; zeroed at each
// range start, read by the end of the range.
extern uint64_t save_record_failures;

// Progress-line and save-record texts of one save.
std::string progress_console_line(uint64_t p, uint32_t rate);
std::string progress_save_record(uint64_t p, uint32_t rate);
