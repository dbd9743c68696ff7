// The range queue, the prompts and the range start end to end, in the k-range mode with both
// sides off (no data file, no status file, next to no work per prime), so the runs are short.
// The prompts are answered on standard input.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/test_support.h"

namespace {

std::vector<std::string> krange_off(std::vector<std::string> more)
{
    std::vector<std::string> args = {"-krange", "1", "9", "10", "10", "0", "0"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

const std::string not_found = "\nNo new range found in nextrange.txt. Exiting.\n";
const std::string found = "\nFound a new range in nextrange.txt. Starting work on that one.\n";

}  // namespace

TEST(RangeQueue, RangesTakenInTurnUntilTheQueueIsEmpty)
{
    TempDir dir;
    dir.write("nextrange.txt", "pmax=30\npmin=20\npmin=40\npmax=50\n");
    const RunResult r = run_quernel(krange_off({"1000", "1100"}), dir.path());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(count(r.output, found), 2u) << r.output;
    EXPECT_TRUE(has(r.output, "Sieving 1000 <= p <= 1100, 1 <= k <= 9, 10 <= n <= 10\n"));
    EXPECT_TRUE(has(r.output, found + "Sieving 20 <= p <= 30, "));
    EXPECT_TRUE(has(r.output, found + "Sieving 40 <= p <= 50, "));
    EXPECT_EQ(r.output.substr(r.output.size() - not_found.size()), not_found);
    EXPECT_TRUE(dir.exists("nextrange.txt"));
    EXPECT_EQ(dir.read("nextrange.txt"), "");
    EXPECT_EQ(count(dir.read("stat.txt"), "Statistics:\n"), 3u);
    EXPECT_FALSE(dir.exists("ZorStatus.dat"));
}

TEST(RangeQueue, WhatEachLookTakesAndLeaves)
{
    struct Case { std::string queue, sieving, left; };
    const Case cases[] = {
        // lines before the pair go with it; the last line gains its line feed
        {"pmin=0\ncomment\npmax=9\npmin=5\ntail", "Sieving 4 <= p <= 9, ", "tail\n"},
        {"pmin=5\npmin=7\npmax=9\n", "Sieving 6 <= p <= 9, ", ""},
        // a line without a number counts as a missing bound
        {"pmin=abc\npmax=9\npmin\npmin=3\n\nlast\n", "Sieving 2 <= p <= 9, ", "\nlast\n"},
        {"pmax=9\r\npmin=3\r\nx\r\n", "Sieving 2 <= p <= 9, ", "x\r\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.write("nextrange.txt", c.queue);
        const RunResult r = run_quernel(krange_off({"1000", "1100"}), dir.path());
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(has(r.output, found + c.sieving)) << r.output;
        EXPECT_EQ(dir.read("nextrange.txt"), c.left) << c.queue;
    }
}

TEST(RangeQueue, IncompleteQueueIsLeftUntouched)
{
    for (const std::string queue : {"pmin=5\n", "pmin=5\npmax=0\nnote", ""}) {
        TempDir dir;
        dir.write("nextrange.txt", queue);
        const RunResult r = run_quernel(krange_off({"1000", "1100"}), dir.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output.substr(r.output.size() - not_found.size()), not_found) << r.output;
        EXPECT_EQ(dir.read("nextrange.txt"), queue);
    }
}

TEST(RangeQueue, NoQueueFileEndsAfterAnEmptyLine)
{
    TempDir dir;
    const RunResult r = run_quernel(krange_off({"1000", "1100"}), dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r.output, "kp/s.\n" + not_found)) << r.output;
    EXPECT_FALSE(dir.exists("nextrange.txt"));
}

TEST(RangeQueue, UniqueIdNamesTheQueue)
{
    TempDir dir;
    dir.write("nextrange.txt", "pmin=20\npmax=30\n");
    dir.write("nextrange01.txt", "pmin=40\npmax=50\n");
    const RunResult r = run_quernel(krange_off({"-n", "01", "1000", "1100"}), dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r.output, "\nFound a new range in nextrange01.txt. Starting work on that one.\n"
                              "Sieving 40 <= p <= 50, ")) << r.output;
    EXPECT_TRUE(has(r.output, "\nNo new range found in nextrange01.txt. Exiting.\n"));
    EXPECT_EQ(dir.read("nextrange.txt"), "pmin=20\npmax=30\n");
    EXPECT_TRUE(dir.exists("stat01.txt"));
}

TEST(RangeQueue, QueueThatCannotBeRewrittenEndsTheRun)
{
    // The temporary file of the rewrite cannot be created: a directory stands in its way. A
    // side mode's queued range leaves the queue only after it is sieved, so the run ends
    // there, once, and the range is still queued.
    TempDir dir;
    dir.write("nextrange.txt", "pmin=20\npmax=30\n");
    ASSERT_EQ(mkdir(dir.file("nextrange.txt.quernel-tmp").c_str(), 0755), 0);
    const RunResult r = run_quernel(krange_off({"1000", "1100"}), dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(count(r.output, "Sieving "), 2u) << r.output;
    EXPECT_EQ(count(r.output, "Found a new range"), 1u) << r.output;
    EXPECT_TRUE(has(r.output, "Error: couldn't rewrite 'nextrange.txt'")) << r.output;
    EXPECT_EQ(dir.read("nextrange.txt"), "pmin=20\npmax=30\n");
}

TEST(RangeQueue, BadQueuedRangeIsRefusedAndStaysQueued)
{
    // The refusal names the queue and the lines; the queue keeps every line, so that editing
    // it is all it takes. Lines are counted with the comment before the range.
    TempDir dir;
    const std::string queue = "note\npmin=50\npmax=40\nrest\n";
    dir.write("nextrange.txt", queue);
    const RunResult r = run_quernel(krange_off({"1000", "1100"}), dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.output, "kp/s.\n\npmax=40 <= pmin=50\nError: the range on lines 2 and 3 of "
                              "'nextrange.txt' is refused, so the queue is left as it is. Exiting.\n"))
        << r.output;
    EXPECT_FALSE(has(r.output, "Found a new range")) << r.output;
    EXPECT_EQ(dir.read("nextrange.txt"), queue);
    EXPECT_EQ(count(dir.read("stat.txt"), "Statistics:\n"), 1u);
}

TEST(RangeQueue, WaitsForARangeWithW)
{
    TempDir dir;
    TempDir io;
    const std::vector<std::string> args = krange_off({"-w", "1000", "1100"});
    const int pid = start_program(quernel_binary(), args, dir.path(), io.file("out"));
    std::string out;
    for (int i = 0; i < 3000 && !has(out, "Waiting"); ++i) {
        usleep(10000);
        out = io.read("out");
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_TRUE(has(out, "kp/s.\n\nNo new range found in nextrange.txt. Waiting 5 mins...")) << out;
}

TEST(Prompts, SideModeAsksInBillions)
{
    // 1125900 billions lies above 2^50: the clamp comes first, then the refusal, which shows
    // both answers were read and multiplied. The equal second answer is asked again.
    TempDir dir;
    const RunResult r = run_quernel(krange_off({}), dir.path(), "1125900\n1125900\n1125901\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.output, "Sieve from (in billions) : Sieve to (in billions) : "
                              "Sieve to (in billions) : Using k-range mode\n")) << r.output;
    EXPECT_TRUE(has(r.output, "This program only supports p up to 1125899906842624\n"
                              "pmax=1125899906842624 <= pmin=1125900000000000\n")) << r.output;
    EXPECT_EQ(count(r.output, "Sieve from"), 1u);
    EXPECT_FALSE(has(r.output, "ZorStatus"));
    EXPECT_FALSE(dir.exists("ZorStatus.dat"));
}

TEST(Prompts, AnswersThatNeverComeEndTheRun)
{
    struct Case { std::string input; size_t prompts; };
    const Case cases[] = {{"", 1}, {"abc\n", 1}, {"7\n", 2}, {"7\n3\n", 3}, {"7\nx\n", 2}, {"-\n", 1}};
    for (const auto& c : cases) {
        TempDir dir;
        const RunResult r = run_quernel(krange_off({}), dir.path(), c.input, 60);
        EXPECT_EQ(r.status, 1) << c.input;
        EXPECT_EQ(count(r.output, "(in billions) : "), c.prompts) << r.output;
        EXPECT_FALSE(has(r.output, "Using ")) << r.output;
        EXPECT_EQ(split_lines(r.output).size(), 3u) << r.output;   // banner, prompts, the reason
    }
}

TEST(Prompts, QueueIsNotAskedForTheFirstRange)
{
    TempDir dir;
    dir.write("nextrange.txt", "pmin=20\npmax=30\n");
    const RunResult r = run_quernel(krange_off({}), dir.path(), "");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.output, "Sieve from (in billions) : "));
    EXPECT_EQ(dir.read("nextrange.txt"), "pmin=20\npmax=30\n");
}

TEST(RangeStart, ClampAndRefusals)
{
    struct Case { std::vector<std::string> range; int status; std::string text; bool clamp; };
    const Case cases[] = {
        {{"1125899906842424", "1125899906842624"}, 0, "Sieving 1125899906842424 <= p <= 1125899906842624, ", false},
        {{"1125899906842424", "1125899906842625"}, 0, "Sieving 1125899906842424 <= p <= 1125899906842624, ", true},
        {{"1125899906842624", "1125899906842700"}, 1, "pmax=1125899906842624 <= pmin=1125899906842624\n", true},
        {{"5000", "5000"}, 1, "pmax=5000 <= pmin=5000\n", false},
        {{"5001", "4000"}, 1, "pmax=4000 <= pmin=5001\n", false},
        {{"1001", "1100"}, 0, "Sieving 1000 <= p <= 1100, 1 <= k <= 9, 10 <= n <= 10\n", false},
        {{"0", "30"}, 0, "Sieving 0 <= p <= 30, ", false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const RunResult r = run_quernel(krange_off(c.range), dir.path());
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_TRUE(has(r.output, c.text)) << r.output;
        EXPECT_EQ(has(r.output, "This program only supports p up to 1125899906842624\n"), c.clamp);
        EXPECT_EQ(dir.exists("stat.txt"), c.status == 0);
        if (c.status == 0 && c.clamp) {   // the statistics show the clamped pmax
            EXPECT_TRUE(has(dir.read("stat.txt"), "pmax        : 1125899906842624\n"));
        }
    }
}

TEST(RangeQueue, ProthOnlySwitchesDoNothingInSideModes)
{
    // -u and -tqr have nothing to write in a side mode: no line, no file.
    TempDir dir;
    const RunResult r = run_quernel(krange_off({"-u", "-tqr", "out.tqr", "1000", "1100"}), dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r.output, "Done\n\nStatistics:\n")) << r.output;
    EXPECT_FALSE(has(r.output, "Saving"));
    EXPECT_FALSE(dir.exists("out.tqr"));
}
