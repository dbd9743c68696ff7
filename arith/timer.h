#pragma once
// Processor-time accumulator. time_start records the clock, time_stop adds the time since that
// start to the total without restarting; callers zero the totals. The clock is read at full
// width, so no interval wraps.
#include <cstdint>

struct ctimer_t {
    int64_t total_ticks;   // ticks accumulated by time_stop
    int64_t start_ticks;   // clock reading of the last time_start
};

extern ctimer_t timetot;        // the current range
extern ctimer_t timeinterval;   // the current sieve window

void time_start(ctimer_t* timer);
void time_stop(ctimer_t* timer);
