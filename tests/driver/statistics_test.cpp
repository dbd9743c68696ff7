// The statistics block to the character, with clock readings chosen to show the integer
// arithmetic of the milliseconds and of the speed over those milliseconds.
#include <gtest/gtest.h>

#include "driver/end_of_range.h"
#include "driver/run_loop.h"

TEST(Statistics, BlockText)
{
    const StatisticsText s = format_statistics(1000000000, 1100000000, 1100000003, 1900000, 1000000,
                                               4800000, 11, 123, 4);
    EXPECT_EQ(s.header, "\nStatistics:\npmin        : 1000000000\npmax        : 1100000000\n");
    EXPECT_EQ(s.counters, "# Tested p  : 4800000\n# Tested k  : 52800000\n"
                          "# Whacked k : 123\n# Whacked p : 4\n");
    // 100000003 integers in 1900 ms: 52631 per ms, that is 52631 thousand per second.
    EXPECT_EQ(s.time, "Total time: 1900 ms.\n52631kp/s.\n");
}

TEST(Statistics, MillisecondsAndSpeedBelowASecond)
{
    struct Case { int64_t ticks, rate; const char* ms; };
    const Case cases[] = {{1, 128, "7"}, {999, 1000000, "0"}, {128, 128, "1000"}, {0, 1000000, "0"}};
    for (const auto& c : cases) {
        const StatisticsText s = format_statistics(0, 10000000, 10000019, c.ticks, c.rate, 0, 0, 0, 0);
        const std::string time = s.time.substr(0, s.time.find('\n'));
        EXPECT_EQ(time, std::string("Total time: ") + c.ms + " ms.");
    }
}

TEST(Statistics, SpeedOverTheMeasuredMilliseconds)
{
    // The width (first prime above pmax minus pmin) over the milliseconds of the time line,
    // truncated; a range measured as 0 ms counts as 1 ms. Below a second and above it alike.
    struct Case { uint64_t lo, p_end; int64_t ticks, rate; const char* time; };
    const Case cases[] = {
        {0, 10000019, 5, 1000000, "Total time: 0 ms.\n10000019kp/s.\n"},
        {0, 10000019, 999, 1000000, "Total time: 0 ms.\n10000019kp/s.\n"},
        {0, 10000019, 1000, 1000000, "Total time: 1 ms.\n10000019kp/s.\n"},
        {1000000000, 1002000011, 289000, 1000000, "Total time: 289 ms.\n6920kp/s.\n"},
        {1000000000, 1030000001, 3057123, 1000000, "Total time: 3057 ms.\n9813kp/s.\n"},
        {1000000000, 1000000003, 1, 128, "Total time: 7 ms.\n0kp/s.\n"},
        {1000000000, 1010000011, 37, 128, "Total time: 289 ms.\n34602kp/s.\n"},
    };
    for (const auto& c : cases) {
        const StatisticsText s = format_statistics(c.lo, c.p_end - 1, c.p_end, c.ticks, c.rate, 0, 0, 0, 0);
        EXPECT_EQ(s.time, c.time) << c.ticks << " ticks at " << c.rate;
    }
}

TEST(Statistics, TestedKWrapsModulo64Bits)
{
    const StatisticsText s = format_statistics(0, 1, 3, 0, 1, 1ULL << 62, 104, 0, 0);
    EXPECT_NE(s.counters.find("# Tested k  : " + std::to_string(uint64_t(104) * (1ULL << 62)) + "\n"),
              std::string::npos);
}

TEST(Progress, LinesAndRecords)
{
    EXPECT_EQ(progress_console_line(1000000007, 0), "p = 1000000007 @ ???kp/s");
    EXPECT_EQ(progress_console_line(1000000007, 4521), "p = 1000000007 @ 4521kp/s");
    EXPECT_EQ(progress_save_record(1000000007, 0), "pmin=1000000007 @ 0 kp/s");
    EXPECT_EQ(progress_save_record(1000000007, 4521), "pmin=1000000007 @ 4521 kp/s");
}
