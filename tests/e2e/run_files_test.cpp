// The run's files at start-up and between ranges, end to end: names that stand for one file
// however they are spelled, a directory where the status file or the queue should be, a status
// file that is a link, refused runs that must leave every file as it was, values that do not
// parse, queued ranges that are refused, and a side mode killed while it sieves a queued range.
// The runs are short: a tiny candidate file over a thousand p, or the k-range mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// One k and one n: a candidate file that reads at once.
const std::string small_dat = "1\n100\n3000\nk=3\n100\n";
const std::vector<std::string> small_range = {"1000000000", "1000001000"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The names in a folder, sorted.
std::vector<std::string> files_in(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(RunFiles, TwoNamesOfOneFileAreRefused)
{
    // Each command line names one file twice, in another spelling, before that file exists:
    // refused before anything is written, with both names on the line.
    struct Case {
        std::vector<std::string> args;
        std::string first, second;   // as the message names them
        bool link;                   // "link" is a symbolic link to the not yet made fact.txt
    };
    const Case cases[] = {
        {{"-tqr", "./fact.txt"}, "fact.txt", "./fact.txt", false},
        {{"-tqr", "sub/../fact.txt"}, "fact.txt", "sub/../fact.txt", false},
        {{"-tqr", "./ZorStatus.dat"}, "ZorStatus.dat", "./ZorStatus.dat", false},
        {{"-tqr", "link"}, "fact.txt", "link", true},
        {{"-s", "./factrange.txt"}, "./factrange.txt", "factrange.txt", false},
        {{"-n", "x", "-s", "./nextrangex.txt"}, "./nextrangex.txt", "nextrangex.txt", false},
        {{"-krange", "1", "9", "10", "10", "kp.txt", "./kp.txt"}, "kp.txt", "./kp.txt", false},
        {{"-krangetwin", "1", "9", "10", "10", "./stat.txt"}, "stat.txt", "./stat.txt", false},
        {{"-nearmersenne", "3", "8", "sub/../nextrange.txt"}, "nextrange.txt", "sub/../nextrange.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        TempDir dir;
        dir.write("Zor.dat", small_dat);
        ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
        if (c.link) {
            ASSERT_EQ(symlink("fact.txt", dir.file("link").c_str()), 0);
        }
        // With the full path of the folder as well, where the folder is this one.
        const RunResult r = run_quernel(with(c.args, {"-f", "1000000000", "1000001000"}), dir.path());
        EXPECT_EQ(r.status, 1) << r.output;
        const bool is_export = c.args[0] == "-tqr";
        const std::string line = is_export ? "Error: the export file '" + c.second + "' would overwrite '" +
                                                 c.first + "'; give -tqr another name.\n"
                                           : "Error: '" + c.first + "' and '" + c.second +
                                                 "' are one file; the run needs a file for each. Exiting.\n";
        EXPECT_TRUE(has(r.output, line)) << r.output;
        EXPECT_FALSE(has(r.output, "Using ")) << r.output;
        std::vector<std::string> expected = {"Zor.dat", "sub"};
        if (c.link)
            expected.insert(expected.begin() + 1, "link");
        EXPECT_EQ(files_in(dir.path()), expected);
    }
    // The folder's full name, and a hard link of an existing file.
    TempDir dir;
    dir.write("Zor.dat", small_dat);
    const RunResult full = run_quernel({"-tqr", dir.file("fact.txt"), "-f", "1000000000", "1000001000"}, dir.path());
    EXPECT_EQ(full.status, 1);
    EXPECT_TRUE(has(full.output, "would overwrite 'fact.txt'")) << full.output;
    ASSERT_EQ(link(dir.file("Zor.dat").c_str(), dir.file("hard.dat").c_str()), 0);
    const RunResult hard = run_quernel({"-tqr", "hard.dat", "-f", "1000000000", "1000001000"}, dir.path());
    EXPECT_EQ(hard.status, 1);
    EXPECT_TRUE(has(hard.output, "would overwrite 'Zor.dat'")) << hard.output;
    EXPECT_FALSE(dir.exists("fact.txt"));
    EXPECT_FALSE(dir.exists("ZorStatus.dat"));
    EXPECT_EQ(dir.read("Zor.dat"), small_dat);
}

TEST(RunFiles, ExportBesideTheFactorFileKeepsTheFactors)
{
    // The export under a name of its own: the factor file keeps its lines.
    TempDir dir;
    dir.write("Zor.dat", "1 100 3000\nk=3\n176\n500\n");
    const RunResult r = run_quernel({"-tqr", "./out.txt", "1001600000", "1001610000"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(dir.read("fact.txt"), "1001607637 | 3*2^176+1\n");
    EXPECT_EQ(dir.read("out.txt").rfind("1001610000:", 0), 0u) << dir.read("out.txt");
}

TEST(RunFiles, DirectoryInPlaceOfTheStatusFile)
{
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"-f", "1000000000", "1000001000"}}) {
        TempDir dir;
        dir.write("Zor.dat", small_dat);
        ASSERT_EQ(mkdir(dir.file("ZorStatus.dat").c_str(), 0755), 0);
        const RunResult r = run_quernel(args, dir.path());
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_TRUE(has(r.output, "Error: 'ZorStatus.dat' is a directory, so it is no status file. Exiting.\n"))
            << r.output;
        EXPECT_FALSE(has(r.output, "Using ")) << r.output;
        EXPECT_EQ(r.errors, "");
        EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"Zor.dat", "ZorStatus.dat"}));
    }
}

TEST(RunFiles, DirectoryInPlaceOfTheQueue)
{
    // At the range end: the range is finished (its end record is there), the run ends with
    // status 1 and a line naming the queue, and nothing aborts.
    struct Case { std::vector<std::string> args; bool status_file; };
    const Case cases[] = {
        {small_range, true},
        {{"-krange", "1", "9", "10", "10", "0", "0", "1000", "1100"}, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("Zor.dat", small_dat);
        ASSERT_EQ(mkdir(dir.file("nextrange.txt").c_str(), 0755), 0);
        const RunResult r = run_quernel(c.args, dir.path());
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_TRUE(has(r.output, "kp/s.\n\nError: 'nextrange.txt' is a directory, so it is not read. Exiting.\n"))
            << r.output;
        EXPECT_EQ(r.errors, "");
        if (c.status_file) {
            EXPECT_EQ(split_lines(dir.read("ZorStatus.dat")).back(), "Done");
        }
    }
}

TEST(RunFiles, LinkedStatusFileIsReplacedBehindItsLink)
{
    // Clearing a finished status file that is a link (with -f, or after a y) rewrites its
    // target with the target's permission bits; the link stays.
    for (const std::string answer : {"", "y\n"}) {
        TempDir dir;
        dir.write("Zor.dat", small_dat);
        ASSERT_EQ(mkdir(dir.file("keep").c_str(), 0755), 0);
        dir.write("keep/status.dat", "pmax=2000000000\npmin=1000000000\nDone\n");
        ASSERT_EQ(chmod(dir.file("keep/status.dat").c_str(), 0640), 0);
        ASSERT_EQ(symlink("keep/status.dat", dir.file("ZorStatus.dat").c_str()), 0);
        std::vector<std::string> args = small_range;
        if (answer.empty())
            args.insert(args.begin(), "-f");
        const RunResult r = run_quernel(args, dir.path(), answer);
        EXPECT_EQ(r.status, 0) << r.output;
        struct stat info;
        ASSERT_EQ(lstat(dir.file("ZorStatus.dat").c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode));
        ASSERT_EQ(stat(dir.file("keep/status.dat").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        EXPECT_EQ(dir.read("keep/status.dat").rfind("pmax=1000001000\npmin=1000000000\n", 0), 0u)
            << dir.read("keep/status.dat");
        EXPECT_EQ(split_lines(dir.read("keep/status.dat")).back(), "Done");
    }
}

TEST(RunFiles, RefusedRunChangesNoFile)
{
    const std::string finished = "pmax=2000000000\npmin=1000000000\nDone\n";
    struct Case {
        std::vector<std::string> args;
        std::string dat;            // Zor.dat, none when empty
        std::string status;         // the status file before, none when empty
        std::string message;
    };
    const Case cases[] = {
        {small_range, "", "", "Error: couldn't open 'Zor.dat'"},
        {with({"-f"}, small_range), "", finished, "Error: couldn't open 'Zor.dat'"},
        {with({"-riesel", "-f"}, small_range), small_dat, "", "riesel.dat"},
        {small_range, "1\n100\n3000\nk=x\n", "", "Error: 'Zor.dat'"},
        {{"-f", "1000001000", "1000000000"}, small_dat, finished, "pmax=1000000000 <= pmin=1000001000\n"},
        {{"999999000", "1000001000"}, small_dat, "",
         "Sorry, pmin=999999000 has to be at least 10^9 (1G) for this program to work.\n"},
        {{"1000000000"}, small_dat, "", "pmax=0 <= pmin=1000000000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TempDir dir;
        if (!c.dat.empty())
            dir.write("Zor.dat", c.dat);
        if (!c.status.empty())
            dir.write("ZorStatus.dat", c.status);
        const RunResult r = run_quernel(c.args, dir.path(), "");
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_TRUE(has(r.output, c.message)) << r.output;
        EXPECT_EQ(dir.exists("ZorStatus.dat"), !c.status.empty());
        EXPECT_EQ(dir.read("ZorStatus.dat"), c.status);
        EXPECT_FALSE(dir.exists("RieselStatus.dat"));
        EXPECT_FALSE(dir.exists("stat.txt"));
    }
}

TEST(RunFiles, StatusValuesThatDoNotParseAreRefused)
{
    struct Case { std::string file, message; };
    const Case cases[] = {
        {"pmax=2000000000\npmin=abc\n", "Error: 'ZorStatus.dat' line 2: the value of 'pmin=abc' is not a number below 2^64. Exiting.\n"},
        {"pmax=18446744073709551616\npmin=1000000000\n",
         "Error: 'ZorStatus.dat' line 1: the value of 'pmax=18446744073709551616' is not a number below 2^64. Exiting.\n"},
        {"pmax=2000000000\r\npmin=1000000000\r\npmin\r\n",
         "Error: 'ZorStatus.dat' line 3: the value of 'pmin' is not a number below 2^64. Exiting.\n"},
        {"", "Error: 'ZorStatus.dat' holds no range record (a pmax and a pmin line) to go on with. Exiting.\n"},
        {"pmin=1000000000\n", "Error: 'ZorStatus.dat' holds no range record (a pmax and a pmin line) to go on with. Exiting.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        dir.write("Zor.dat", small_dat);
        dir.write("ZorStatus.dat", c.file);
        const RunResult r = run_quernel({"-d"}, dir.path(), "");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, "quernel v0.42\n" + c.message);
        EXPECT_EQ(dir.read("ZorStatus.dat"), c.file);
    }
    // Line ends with a carriage return: "Done\r" is the end record, and CRLF records resume.
    TempDir dir;
    dir.write("Zor.dat", small_dat);
    dir.write("ZorStatus.dat", "pmax=2000000000\r\npmin=1000000000\r\nDone\r\n");
    const RunResult done = run_quernel({"-d"}, dir.path(), "n\n");
    EXPECT_EQ(done.status, 1);
    EXPECT_TRUE(has(done.output, "Found ZorStatus.dat with completed work.\n")) << done.output;
    dir.write("ZorStatus.dat", "pmax=1000001000\r\npmin=1000000000\r\n");
    const RunResult resumed = run_quernel({"-d"}, dir.path(), "");
    EXPECT_EQ(resumed.status, 0) << resumed.output;
    EXPECT_TRUE(has(resumed.output, "Sieving 1000000000 <= p <= 1000001000, ")) << resumed.output;
}

TEST(RunFiles, RefusedQueuedRangeKeepsTheFinishedRecordAndTheQueue)
{
    const std::string queue = "pmin=1000002000\r\npmax=1000001000\r\npmin=1000003000\npmax=1000004000\n";
    TempDir dir;
    dir.write("Zor.dat", small_dat);
    dir.write("nextrange.txt", queue);
    const RunResult r = run_quernel(small_range, dir.path());
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(has(r.output, "\npmax=1000001000 <= pmin=1000002000\nError: the range on lines 1 and 2 of "
                              "'nextrange.txt' is refused, so the queue is left as it is. Exiting.\n"))
        << r.output;
    EXPECT_EQ(dir.read("nextrange.txt"), queue);
    EXPECT_EQ(dir.read("ZorStatus.dat").rfind("pmax=1000001000\npmin=1000000000\n", 0), 0u);
    EXPECT_EQ(split_lines(dir.read("ZorStatus.dat")).back(), "Done");
    EXPECT_EQ(count(r.output, "Sieving "), 1u);
}

TEST(RunFiles, SideModeKilledInAQueuedRangeSievesItLater)
{
    // Timing: the kill must land while the queued range is sieved, so this runs only where
    // the program runs natively (under an emulator the hand-over is no more certain to be
    // caught, and the test would cost minutes).
    const char* runner = std::getenv("QUERNEL_RUNNER");
    if (runner && *runner)
        GTEST_SKIP() << "the kill is timed: it runs only where the program runs natively";
    const std::vector<std::string> args = {"-krange", "1", "2001", "1000", "1001", "kp.txt", "km.txt",
                                           "3", "1000000"};
    const std::string queue = "pmin=1000000\npmax=300000000\n";
    TempDir dir, io;
    dir.write("nextrange.txt", queue);
    const int pid = start_program(quernel_binary(), args, dir.path(), io.file("out"));
    std::string out;
    for (int i = 0; i < 3000 && !has(out, "Found a new range"); ++i) {
        usleep(2000);
        out = io.read("out");
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ASSERT_TRUE(has(out, "Found a new range")) << out;
    ASSERT_FALSE(has(out, "pmax        : 300000000")) << "the queued range ended before the kill";
    EXPECT_EQ(dir.read("nextrange.txt"), queue);
    EXPECT_EQ(dir.read("kp.txt").rfind("1000000:", 0), 0u);

    // The same command line again: the queued range is sieved and only then leaves the queue.
    const RunResult again = run_quernel(args, dir.path());
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(dir.read("kp.txt").rfind("300000000:", 0), 0u);
    EXPECT_EQ(dir.read("km.txt").rfind("300000000:", 0), 0u);
    EXPECT_EQ(dir.read("nextrange.txt"), "");
}

TEST(RunFiles, EndRecordThatCannotBeWrittenFailsTheRun)
{
    // The status file is made immutable while the range is sieved: the end record cannot be
    // appended, so the run ends with status 1 after a line naming the file, and the file still
    // holds the range unfinished for the next run to resume. Timed, so only where the program
    // runs natively.
    const char* runner = std::getenv("QUERNEL_RUNNER");
    if (runner && *runner)
        GTEST_SKIP() << "the change of the file is timed: it runs only where the program runs natively";
    TempDir dir, io;
    dir.write("Zor.dat", small_dat);
    const int pid = start_program(quernel_binary(), {"-i", "100000000000", "1000000000", "1030000000"},
                                  dir.path(), io.file("out"));
    for (int i = 0; i < 5000 && !has(io.read("out"), "Sieving "); ++i)
        usleep(2000);
    const std::string immutable = "chattr +i '" + dir.file("ZorStatus.dat") + "' 2>/dev/null";
    const bool made = std::system(immutable.c_str()) == 0;
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    const std::string mutable_again = "chattr -i '" + dir.file("ZorStatus.dat") + "' 2>/dev/null";
    if (made && std::system(mutable_again.c_str()) != 0)
        ADD_FAILURE() << "chattr -i failed";
    if (!made)
        GTEST_SKIP() << "chattr +i does not work here (needs root and a file system that has it)";
    const std::string out = io.read("out");
    ASSERT_TRUE(has(out, "Sieving ")) << out;
    EXPECT_EQ(WEXITSTATUS(wait_status), 1) << out;
    EXPECT_TRUE(has(out, "kp/s.\n\nError: couldn't write the end record to 'ZorStatus.dat', so the range "
                         "stays unfinished there. Exiting.\n")) << out;
    EXPECT_EQ(dir.read("ZorStatus.dat"), "pmax=1030000000\npmin=1000000000\n");
}

TEST(RunFiles, RangeRecordThatCannotBeWrittenStartsNothing)
{
    // The status file that is to be cleared cannot be replaced: a directory where its
    // temporary file goes, or the file made immutable. The run ends before it sieves, and the
    // old file stays as it was.
    const std::string finished = "pmax=2000000000\npmin=1000000000\nDone\n";
    for (const bool immutable : {false, true}) {
        SCOPED_TRACE(immutable ? "immutable" : "directory");
        TempDir dir;
        dir.write("Zor.dat", small_dat);
        dir.write("ZorStatus.dat", finished);
        const std::string flag = "chattr +i '" + dir.file("ZorStatus.dat") + "' 2>/dev/null";
        if (immutable && std::system(flag.c_str()) != 0) {
            std::cout << "skipped the immutable case: chattr +i does not work here\n";
            continue;
        }
        if (!immutable) {
            ASSERT_EQ(mkdir(dir.file("ZorStatus.dat.quernel-tmp").c_str(), 0755), 0);
        }
        const RunResult r = run_quernel(with({"-f"}, small_range), dir.path());
        if (immutable) {
            const std::string unflag = "chattr -i '" + dir.file("ZorStatus.dat") + "'";
            EXPECT_EQ(std::system(unflag.c_str()), 0);
        }
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_TRUE(has(r.output, "Initializing... Done.\nError: couldn't write 'ZorStatus.dat', so the range "
                                  "is not started. Exiting.\n")) << r.output;
        EXPECT_EQ(dir.read("ZorStatus.dat"), finished);
        EXPECT_FALSE(dir.exists("stat.txt"));
    }
}
