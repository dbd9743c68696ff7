// The status file end to end in Proth mode: unfinished work resumed from the last save,
// completed work and the clearing question (y, n, -f, end of input), a range on the command
// line over an existing file, an empty file, removal failures, the range checks of the
// sieving modes, two ranges from the queue, and a run killed and resumed. The tests that stop
// before the candidate file is read run without one; the others use a tiny candidate file
// over short p ranges from 10^9.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/test_support.h"

namespace {

const std::string question = "Do you wish to clear ZorStatus.dat and begin a new range? [y/n] : ";
const std::string completed = "Found ZorStatus.dat with completed work.\n";
const std::string unfinished =
    "Found ZorStatus.dat with unfinished work. Continuing from last save point.\n";
const std::string finished_file = "pmax=2000000000\npmin=1000000000\npmin=1010000029 @ 0 kp/s\nDone\n";
const std::string running_file = "pmax=2000000000\npmin=1000000000\npmin=1010000029 @ 0 kp/s\n";
const std::string no_candidates = "Error: couldn't open 'Zor.dat'";

// Three k: every n from 1000 to 11000 for the first, every other n for the others.
std::string candidate_file()
{
    std::string s = "3\n1000\n11000\nk=3\n1000\n";
    for (int n = 1001; n <= 11000; ++n)
        s += "+1\n";
    for (const char* k : {"k=5\n1000\n", "k=7\n1001\n"}) {
        s += k;
        for (int n = 0; n < 4999; ++n)
            s += "+2\n";
    }
    return s;
}

std::set<std::string> lines_of(const std::string& text)
{
    std::set<std::string> lines;
    for (const auto& l : split_lines(text))
        lines.insert(l);
    return lines;
}

}  // namespace

TEST(StatusFile, CompletedWorkAnsweredNo)
{
    for (const std::string answer : {"n\n", "N\n", "no\n", "x\nn\n"}) {
        TempDir dir;
        dir.write("ZorStatus.dat", finished_file);
        const RunResult r = run_quernel({"-d"}, dir.path(), answer);
        EXPECT_EQ(r.status, 1);
        const std::string asked = answer[0] == 'x' ? question + question : question;
        EXPECT_EQ(r.output, "quernel v0.42\n" + completed + asked + "Exiting.\n") << answer;
        EXPECT_EQ(dir.read("ZorStatus.dat"), finished_file);
    }
}

TEST(StatusFile, CompletedWorkClearedThenPrompts)
{
    // y (any case, any tail) or -f clear the file; the prompts then make the new range record.
    // The rest of the y line is discarded, so the first prompt reads the next line.
    struct Case { std::vector<std::string> args; std::string input; bool asked; };
    const Case cases[] = {
        {{"-d"}, "y\n1000\n1000\n1001\n", true},
        {{"-d"}, "Y 5\n1000\n1001\n", true},
        {{"-d"}, "yes\n1000\n1001\n", true},
        {{"-f"}, "1000\n1001\n", false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.write("ZorStatus.dat", finished_file);
        const RunResult r = run_quernel(c.args, dir.path(), c.input);
        EXPECT_TRUE(has(r.output, "quernel v0.42\n" + completed + (c.asked ? question : "") +
                                      "Sieve from (in billions) : Sieve to (in billions) : "))
            << r.output;
        // No candidate file: the run is refused, and a refused run leaves the file as it was.
        EXPECT_EQ(dir.read("ZorStatus.dat"), finished_file) << c.input;
        EXPECT_TRUE(has(r.output, no_candidates)) << r.output;
        EXPECT_EQ(r.status, 1);
    }
}

TEST(StatusFile, AnswersThatNeverCome)
{
    struct Case { std::string input; std::string file; };
    // A y that no range follows clears nothing either.
    for (const std::string input : {"", "x\n", "y\n", "y\nabc\n"}) {
        TempDir dir;
        dir.write("ZorStatus.dat", finished_file);
        const RunResult r = run_quernel({"-d"}, dir.path(), input, 60);
        EXPECT_EQ(r.status, 1) << input;
        EXPECT_FALSE(has(r.output, "Using ")) << r.output;
        EXPECT_EQ(dir.read("ZorStatus.dat"), finished_file) << input;
    }
}

TEST(StatusFile, RangeOnTheCommandLineReplacesAnyFile)
{
    struct Case { std::string existing; bool present; std::vector<std::string> args; std::string input; bool asked; };
    const Case cases[] = {
        {finished_file, true, {}, "y\n", true},
        {running_file, true, {}, "y\n", true},
        {"", true, {}, "y\n", true},
        {running_file, true, {"-f"}, "", false},
        {"", false, {}, "", false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.write("Zor.dat", candidate_file());
        if (c.present)
            dir.write("ZorStatus.dat", c.existing);
        std::vector<std::string> args = c.args;
        args.push_back("1000000001");
        args.push_back("1000200000");
        const RunResult r = run_quernel(args, dir.path(), c.input);
        EXPECT_FALSE(has(r.output, "Found ")) << r.output;
        EXPECT_EQ(has(r.output, question), c.asked) << r.output;
        EXPECT_EQ(dir.read("ZorStatus.dat").rfind("pmax=1000200000\npmin=1000000001\n", 0), 0u);
        EXPECT_EQ(r.status, 0) << r.output;
    }
    // n keeps the file as it was.
    TempDir dir;
    dir.write("ZorStatus.dat", running_file);
    const RunResult r = run_quernel({"1000000001", "1000200000"}, dir.path(), "n\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "quernel v0.42\nZorStatus.dat holds unfinished work: the range 1000000000 to "
                        "2000000000, last saved at p = 1010000029. Answering n keeps it (start with "
                        "no range to resume it).\n" + question + "Exiting.\n");
    EXPECT_EQ(dir.read("ZorStatus.dat"), running_file);
}

TEST(StatusFile, FileThatCannotBeRemovedEndsTheRun)
{
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("ZorStatus.dat").c_str(), 0755), 0);
    dir.write("ZorStatus.dat/keep", "x");
    const RunResult r = run_quernel({"-f", "1000000000", "1000200000"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.output, "ZorStatus.dat")) << r.output;
    EXPECT_FALSE(has(r.output, "Using ")) << r.output;
    EXPECT_EQ(dir.read("ZorStatus.dat/keep"), "x");
}

TEST(StatusFile, PromptsWithoutAStatusFile)
{
    TempDir dir;
    dir.write("nextrange.txt", "pmin=1000000000\npmax=1000100000\n");   // not asked at the first range
    const RunResult r = run_quernel({"-d"}, dir.path(), "1000\n1000\n1001\n");
    EXPECT_EQ(r.output.rfind("quernel v0.42\nSieve from (in billions) : Sieve to (in billions) : "
                             "Sieve to (in billions) : Using Proth mode\n", 0), 0u) << r.output;
    // Without a candidate file the run is refused: no status file is made.
    EXPECT_FALSE(dir.exists("ZorStatus.dat"));
    EXPECT_EQ(dir.read("nextrange.txt"), "pmin=1000000000\npmax=1000100000\n");
    EXPECT_EQ(r.status, 1);
}

TEST(StatusFile, IdNamesTheStatusFile)
{
    TempDir dir;
    dir.write("ZorStatus01.dat", finished_file);
    const RunResult r = run_quernel({"-n", "01"}, dir.path(), "n\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "quernel v0.42\nFound ZorStatus01.dat with completed work.\n"
                        "Do you wish to clear ZorStatus01.dat and begin a new range? [y/n] : Exiting.\n");
}

// From here on the runs read a candidate file and sieve.

TEST(StatusFile, EmptyOrShortStatusFileIsRefusedAtTheRangeStart)
{
    // Unfinished work is announced only when pmin < pmax.
    struct Case { std::string file, refusal; bool announced; };
    const Case cases[] = {
        {"pmax=1000000000\npmin=1000000000\n", "pmax=1000000000 <= pmin=1000000000\n", false},
        {"pmax=1000100000\npmin=999999999\n",
         "Sorry, pmin=999999999 has to be at least 10^9 (1G) for this program to work.\n", true},
        {"pmax=1000100000\npmin=1000000000\nDone \n", "", true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.write("Zor.dat", candidate_file());
        dir.write("ZorStatus.dat", c.file);
        const RunResult r = run_quernel({"-d"}, dir.path(), "");
        if (c.refusal.empty()) {   // "Done " is no end record: unfinished work
            EXPECT_TRUE(has(r.output, unfinished)) << r.output;
            EXPECT_EQ(r.status, 0) << r.output;
            continue;
        }
        EXPECT_EQ(has(r.output, unfinished), c.announced) << r.output;
        EXPECT_TRUE(has(r.output, "Initializing... Done.\n" + c.refusal)) << r.output;
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(dir.read("ZorStatus.dat"), c.file);
        EXPECT_FALSE(dir.exists("stat.txt"));
    }
}

TEST(StatusFile, UnfinishedWorkGoesOnFromTheLastSave)
{
    TempDir dir;
    dir.write("Zor.dat", candidate_file());
    const std::string old = "pmax=1000500000\npmin=1000000000\npmin=1000100003 @ 0 kp/s\n"
                            "pmin=1000200011 @ 812 kp/s\npmin=1000300007 @ 812 kp/s\n";
    dir.write("ZorStatus.dat", old);
    const RunResult r = run_quernel({"-i", "100000"}, dir.path(), "");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(has(r.output, unfinished + "Using Proth mode\n")) << r.output;
    EXPECT_TRUE(has(r.output, "Sieving 1000300006 <= p <= 1000500000, 1000 <= n <= 11000\n")) << r.output;
    const std::string now = dir.read("ZorStatus.dat");
    ASSERT_EQ(now.substr(0, old.size()), old);
    const std::vector<std::string> added = split_lines(now.substr(old.size()));
    ASSERT_GE(added.size(), 2u);
    EXPECT_EQ(added.back(), "Done");
    for (size_t i = 0; i + 1 < added.size(); ++i)
        EXPECT_TRUE(std::regex_match(added[i], std::regex("pmin=[0-9]+ @ [0-9]+ kp/s"))) << added[i];
    EXPECT_TRUE(has(dir.read("stat.txt"), "pmin        : 1000300006\npmax        : 1000500000\n"));
}

TEST(StatusFile, FullRangeRecordsSavesAndDone)
{
    TempDir dir;
    dir.write("Zor.dat", candidate_file());
    const RunResult r = run_quernel({"-i", "100000", "1000000007", "1000300000"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(has(r.output, "Initializing... Done.\nSieving 1000000006 <= p <= 1000300000, "
                              "1000 <= n <= 11000\n")) << r.output;
    const std::vector<std::string> lines = split_lines(dir.read("ZorStatus.dat"));
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "pmax=1000300000");
    EXPECT_EQ(lines[1], "pmin=1000000007");
    EXPECT_EQ(lines.back(), "Done");
    // the first save record: the first prime at least 100000 above 1000000006
    uint64_t first = 1000100006;
    while (!ref_is_prime(first))
        ++first;
    EXPECT_TRUE(std::regex_match(lines[2], std::regex("pmin=" + std::to_string(first) + " @ 0 kp/s")))
        << lines[2];
    EXPECT_TRUE(has(r.output, "p = " + std::to_string(first) + " @ ???kp/s\n")) << r.output;
    // three k: "# Tested k" is three times "# Tested p"
    std::smatch m;
    const std::string stat = dir.read("stat.txt");
    ASSERT_TRUE(std::regex_search(stat, m, std::regex("# Tested p  : ([0-9]+)\n# Tested k  : ([0-9]+)\n")));
    EXPECT_EQ(std::stoull(m[2]), 3 * std::stoull(m[1]));
    EXPECT_FALSE(has(r.output, "# Tested p"));
}

TEST(StatusFile, QueuedRangeReplacesTheRecord)
{
    TempDir dir;
    dir.write("Zor.dat", candidate_file());
    dir.write("nextrange.txt", "pmin=1000400000\npmax=1000500000\n");
    const RunResult r = run_quernel({"-i", "1000000", "1000000000", "1000100000"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(has(r.output, "\nFound a new range in nextrange.txt. Starting work on that one.\n"
                              "Sieving 1000400000 <= p <= 1000500000, ")) << r.output;
    EXPECT_EQ(dir.read("ZorStatus.dat"), "pmax=1000500000\npmin=1000400000\nDone\n");
    EXPECT_EQ(count(dir.read("stat.txt"), "Statistics:"), 2u);
}

TEST(StatusFile, QueuedRangeThatCannotBeRecordedStaysQueued)
{
    // A queued range goes on only once it is in the status file and out of the queue; when
    // either rewrite fails (a directory stands in the way of its temporary file), the run ends
    // with both files as they were, so no stop can lose the range.
    const std::string queue = "pmin=1000400000\npmax=1000500000\nrest\n";
    // The first range is resumed from the status file, so that its record needs no rewrite.
    for (const std::string blocked : {"ZorStatus.dat", "nextrange.txt"}) {
        TempDir dir;
        dir.write("Zor.dat", candidate_file());
        dir.write("ZorStatus.dat", "pmax=1000100000\npmin=1000000000\n");
        dir.write("nextrange.txt", queue);
        ASSERT_EQ(mkdir(dir.file(blocked + ".quernel-tmp").c_str(), 0755), 0);
        const RunResult r = run_quernel({}, dir.path());
        EXPECT_EQ(r.status, 1) << blocked;
        EXPECT_EQ(count(r.output, "Sieving "), 1u) << r.output;
        EXPECT_TRUE(has(r.output, "Error: couldn't ")) << r.output;
        EXPECT_TRUE(has(r.output, "'" + blocked + "'")) << r.output;
        EXPECT_FALSE(has(r.output, "Found a new range")) << r.output;
        EXPECT_EQ(dir.read("nextrange.txt"), queue) << blocked;
        EXPECT_EQ(dir.read("ZorStatus.dat"), "pmax=1000100000\npmin=1000000000\nDone\n") << blocked;
    }
}

TEST(StatusFile, KilledAndResumedFindsTheSameFactors)
{
    const std::vector<std::string> range = {"1000000000", "1001500000"};
    TempDir whole;
    whole.write("Zor.dat", candidate_file());
    std::vector<std::string> args = {"-i", "100000"};
    args.insert(args.end(), range.begin(), range.end());
    const RunResult ref = run_quernel(args, whole.path());
    ASSERT_EQ(ref.status, 0) << ref.output;

    TempDir dir, io;
    dir.write("Zor.dat", candidate_file());
    std::string out_name = io.file("out");
    int pid = start_program(quernel_binary(), args, dir.path(), out_name);
    for (int kills = 0; kills < 2; ++kills) {
        // wait for one more save record, then kill at once
        const size_t before = count(dir.read("ZorStatus.dat"), " kp/s\n");
        for (int i = 0; i < 6000 && count(dir.read("ZorStatus.dat"), " kp/s\n") <= before; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                break;
            }
            usleep(5000);
        }
        if (pid < 0)
            break;   // the range finished before this kill
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        EXPECT_EQ(dir.read("ZorStatus.dat").rfind("pmax=1001500000\npmin=1000000000\n", 0), 0u);
        pid = start_program(quernel_binary(), {"-i", "100000"}, dir.path(), out_name);
    }
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    EXPECT_EQ(split_lines(dir.read("ZorStatus.dat")).back(), "Done");
    EXPECT_EQ(lines_of(dir.read("fact.txt")), lines_of(whole.read("fact.txt")));
    EXPECT_FALSE(lines_of(whole.read("fact.txt")).empty());
}

TEST(StatusFile, WritersSayWhenTheyFail)
{
    TempDir dir;
    dir.write("Zor.dat", candidate_file());
    // Each rewrite goes through a temporary file beside its target; a directory in its place
    // makes the rewrite fail, and the old file must stay.
    ASSERT_EQ(mkdir(dir.file("Zor.dat.quernel-tmp").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("out.tqr.quernel-tmp").c_str(), 0755), 0);
    dir.write("out.tqr", "old\n");
    const RunResult r = run_quernel({"-u", "-tqr", "out.tqr", "1000000000", "1000100000"}, dir.path());
    // Neither file is written, so the range is not finished: no end record, exit status 1.
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(has(r.output, "Done\nSaving Zor.dat... Failed: could not write Zor.dat, the old file is kept.\n"
                              "Writing out.tqr... Failed: could not write out.tqr, the old file is kept.\n"))
        << r.output;
    EXPECT_TRUE(has(r.output, "Error: couldn't write 'Zor.dat' and 'out.tqr' at the end of this range, so the "
                              "range stays unfinished in ZorStatus.dat and its end is sieved again at the next "
                              "start. Exiting.\n"))
        << r.output;
    EXPECT_FALSE(has(dir.read("ZorStatus.dat"), "Done"));
    EXPECT_EQ(dir.read("Zor.dat"), candidate_file());
    EXPECT_EQ(dir.read("out.tqr"), "old\n");

    TempDir ok;
    ok.write("Zor.dat", candidate_file());
    const RunResult good = run_quernel({"-u", "-tqr", "out.tqr", "1000000000", "1000100000"}, ok.path());
    EXPECT_TRUE(has(good.output, "Done\nSaving Zor.dat... Done.\nWriting out.tqr... Done.\n\nStatistics:\n"))
        << good.output;
    EXPECT_EQ(ok.read("out.tqr").rfind("1000100000:", 0), 0u);
}
