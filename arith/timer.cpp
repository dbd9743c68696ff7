// Timers over the platform's processor clock, read at full width: the difference of two
// readings is exact however long the interval, so no range time or window speed wraps.
#include "arith/timer.h"

#include "arith/platform.h"

ctimer_t timetot = {0, 0};
ctimer_t timeinterval = {0, 0};

void time_start(ctimer_t* timer)
{
    timer->start_ticks = platform_clock();
}

void time_stop(ctimer_t* timer)
{
    timer->total_ticks += platform_clock() - timer->start_ticks;
}
