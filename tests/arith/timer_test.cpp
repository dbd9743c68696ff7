// Processor-time timers and the platform layer: totals that only the callers zero, stops that
// do not restart, a full-width clock, the tick rate and the x87 precision of the platform.
#include "arith/timer.h"

#include <gtest/gtest.h>

#include "arith/platform.h"

namespace {

// Burns processor time until the clock has moved on from since.
int64_t spin_past(int64_t since)
{
    volatile uint64_t sink = 0;
    int64_t now;
    while ((now = platform_clock()) <= since)
        for (int i = 0; i < 10000; ++i)
            sink = sink + uint64_t(i);
    return now;
}

TEST(Timer, StartDoesNotClearTheTotal)
{
    ctimer_t t = {5000, 0};
    time_start(&t);
    EXPECT_EQ(t.total_ticks, 5000);
    spin_past(t.start_ticks);
    time_stop(&t);
    EXPECT_GT(t.total_ticks, 5000);
}

TEST(Timer, TwoStopsBothCountFromTheSameStart)
{
    ctimer_t t = {0, 0};
    time_start(&t);
    const int64_t start = t.start_ticks;
    spin_past(start);
    time_stop(&t);
    const int64_t first = t.total_ticks;
    EXPECT_GT(first, 0);
    EXPECT_EQ(t.start_ticks, start);   // not restarted
    time_stop(&t);
    EXPECT_GE(t.total_ticks - first, first);   // the second stop adds at least as much again
    EXPECT_EQ(t.start_ticks, start);
}

TEST(Timer, LongIntervalsDoNotWrap)
{
    // An interval of 2^33 ticks: beyond any 32-bit clock difference on either platform.
    const int64_t long_ago = int64_t(1) << 33;
    ctimer_t t = {0, platform_clock() - long_ago};
    time_stop(&t);
    EXPECT_GE(t.total_ticks, long_ago);
    EXPECT_LT(t.total_ticks, long_ago + 3600 * platform_clock_rate);
}

TEST(Platform, ClockRate)
{
    EXPECT_EQ(platform_clock_rate, platform_is_freebsd ? 128 : 1000000);
    const int64_t a = platform_clock();
    EXPECT_GE(a, 0);
    EXPECT_GE(spin_past(a), a + 1);
}

#if defined(__i386__) || defined(__x86_64__)
TEST(Platform, X87PrecisionAfterStartUp)
{
    platform_init();
    unsigned short cw = 0;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    EXPECT_EQ(cw & 0x0300u, platform_is_freebsd ? 0x0200u : 0x0300u);   // 53 or 64 bits
    EXPECT_EQ(cw & 0x0c00u, 0u);                                        // round to nearest
    // A sum that tells the two precisions apart: 1 + 2^-60 is 1 at 53 bits.
    volatile long double one = 1.0L, tiny = 1.0L / 1152921504606846976.0L;
    const long double sum = one + tiny;
    EXPECT_EQ(sum != 1.0L, !platform_is_freebsd);
}
#endif

}  // namespace
