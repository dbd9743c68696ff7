// The command line end to end: banner and usage text, the switch scan with its ordering
// rules, bad priorities, switches whose values are missing, file naming with -n and -s, and
// the Proth/Riesel autodetection. Runs in fresh directories without a candidate file unless a
// test writes one, so every run stops at the latest when the candidate file is read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

const std::vector<std::string> usage_lines = {
    "usage: quernel [switches] [<pmin> <pmax>]",
    "\t-d = don't output excluded (duplicates/outside range) factors",
    "\t-f = force use of p range given on cmdline. Overwrite ZorStatus.dat",
    "\t-full = write full n instead of incremental when updating .dat file",
    "\t-h = this help text",
    "\t-i <interval> = interval between progress saves to ZorStatus.dat",
    "\t                default is 10000000, which saves every 10 million p",
    "\t-n <uniqueid> = append <uniqueid> to base of filenames",
    "\t                \"-n 01\" -> ZorStatus01.dat, Zor01.dat, fact01.txt, ...",
    "\t-p <priority> = set process priority from 0 to 4. 0 is idle, default",
    "\t-proth        = sieve proth numbers",
    "\t-riesel       = sieve riesel numbers",
    "\t-s <filename> = use alternative .dat file. Overrides -n argument",
    "\t-u = update .dat file afterwards",
    "\t-v = print some additional info. -vv gives more",
    "\t-w = wait for new range in nextrange.txt -- don't exit if empty",
    "New factors are written to fact.txt, duplicates to factexcl.txt, and those",
    "outside the n range to factrange.txt. Some statistics are written to stat.txt.",
    "Proth/Riesel mode is autodetected if a Zor.dat or riesel.dat is found in the",
    "current directory.",
    "",
};

std::string usage_text()
{
    std::string text;
    for (const auto& l : usage_lines)
        text += l + "\n";
    return text;
}

}  // namespace

TEST(CommandLine, HelpPrintsBannerAndUsageAndEnds)
{
    TempDir dir;
    const RunResult r = run_quernel({"-h"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "quernel v0.42\n" + usage_text());
    EXPECT_EQ(split_lines(r.output).size(), 22u);
}

TEST(CommandLine, NoArgumentsPrintUsageThenGoOnInProthMode)
{
    TempDir dir;
    const RunResult r = run_quernel({}, dir.path(), "");
    EXPECT_EQ(r.output.rfind("quernel v0.42\n" + usage_text() + "Sieve from (in billions) : ", 0), 0u)
        << r.output;
    EXPECT_EQ(r.status, 1);   // the prompt meets the end of input
}

TEST(CommandLine, OrderOfSwitchesThatEndTheProgram)
{
    TempDir dir;
    RunResult r = run_quernel({"-x", "-h"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "quernel v0.42\nunknown switch: x\n" + usage_text());

    r = run_quernel({"-p", "9", "-h"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "quernel v0.42\nBad process priority. Give value between 0 and 4 inclusive.\n");

    r = run_quernel({"-h", "-p", "9"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "quernel v0.42\n" + usage_text());
}

TEST(CommandLine, PriorityLimits)
{
    TempDir dir;
    struct Case { std::vector<std::string> args; int status; std::string message; };
    const Case cases[] = {
        {{"-p", "4", "-h"}, 0, ""},
        {{"-pt", "5", "-h"}, 0, ""},
        {{"-pt", "0", "-h"}, 0, ""},
        {{"-p", "5"}, 1, "Bad process priority. Give value between 0 and 4 inclusive.\n"},
        {{"-pt", "6"}, 1, "Bad thread priority. Give value between 0 and 5 inclusive.\n"},
    };
    for (const auto& c : cases) {
        const RunResult r = run_quernel(c.args, dir.path());
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1];
        if (c.status == 0)
            EXPECT_EQ(r.output, "quernel v0.42\n" + usage_text());
        else
            EXPECT_EQ(r.output, "quernel v0.42\n" + c.message);
    }
    EXPECT_TRUE(split_lines(dir.read("ZorStatus.dat")).empty());
}

TEST(CommandLine, UnknownSwitchesAreReportedAndSkipped)
{
    TempDir dir;
    const RunResult r = run_quernel({"-", "--v", "-V", "-dd", "-D", "-d1", "-h"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "quernel v0.42\nunknown switch: \nunknown switch: -v\nunknown switch: V\n"
                        "unknown switch: dd\nunknown switch: D\nunknown switch: d1\n" + usage_text());
}

TEST(CommandLine, ValuesTakenAsTheyStand)
{
    // -n takes "-h" as its value, so the help switch is never seen.
    TempDir dir;
    const RunResult r = run_quernel({"-n", "-h", "1000000000", "1000100000"}, dir.path());
    EXPECT_FALSE(has(r.output, "usage:"));
    EXPECT_TRUE(has(r.output, "'Zor-h.dat'")) << r.output;   // the candidate file it looked for
}

TEST(CommandLine, SwitchValuesPastTheEnd)
{
    const std::vector<std::vector<std::string>> cases = {
        {"-n"}, {"-i"}, {"-s"}, {"-tqr"}, {"-p"}, {"-pt"},
        {"-krange", "1", "99"}, {"-krangetwin", "1", "99", "10", "10"},
        {"-nearmersenne", "100", "200"}, {"1000000000", "-krange", "1", "9", "1", "2", "plus"},
    };
    for (const auto& args : cases) {
        TempDir dir;
        const RunResult r = run_quernel(args, dir.path());
        std::string sw;
        for (const auto& a : args)
            if (a[0] == '-')
                sw = a;
        EXPECT_EQ(r.status, 1) << sw;
        EXPECT_EQ(r.output, "quernel v0.42\nMissing value for switch " + sw + "\n");
        EXPECT_FALSE(dir.exists("ZorStatus.dat")) << sw;
    }
}

TEST(CommandLine, NamingWithIdAndOverride)
{
    TempDir dir;
    // -s turns the autodetection off: Proth mode, status file with the id, candidate file as named.
    dir.write("riesel01.dat", "");
    const RunResult r = run_quernel({"-s", "other.dat", "-n", "01", "1000000000", "1000100000"},
                                    dir.path());
    EXPECT_TRUE(has(r.output, "Using Proth mode\n")) << r.output;
    EXPECT_EQ(r.status, 1);   // other.dat does not exist, so no status file is made
    EXPECT_TRUE(has(r.output, "other.dat")) << r.output;
    EXPECT_FALSE(dir.exists("ZorStatus01.dat"));
    // With the candidate file there, the run records its range in the status file of the id.
    dir.write("other.dat", "1\n0\n100\nk=5\n10\n");
    const RunResult ok = run_quernel({"-s", "other.dat", "-n", "01", "1000000000", "1000001000"},
                                     dir.path());
    EXPECT_EQ(ok.status, 0) << ok.output;
    EXPECT_EQ(dir.read("ZorStatus01.dat").rfind("pmax=1000001000\npmin=1000000000\n", 0), 0u);
    EXPECT_TRUE(dir.exists("stat01.txt"));
    EXPECT_FALSE(dir.exists("ZorStatus.dat"));
}

// -tqr naming one of the run's own files would replace it with the export at the range end
// (a candidate file lost, or every factor found): refused before any file is touched.
TEST(CommandLine, ExportOverTheRunsOwnFilesIsRefused)
{
    struct Case {
        std::vector<std::string> switches;
        const char* own;   // the file that the export would overwrite
    };
    const Case cases[] = {
        {{"-tqr", "Zor.dat"}, "Zor.dat"},
        {{"-tqr", "./fact.txt"}, "fact.txt"},
        {{"-tqr", "factexcl.txt"}, "factexcl.txt"},
        {{"-tqr", "ZorStatus.dat"}, "ZorStatus.dat"},
        {{"-n", "01", "-tqr", "stat01.txt"}, "stat01.txt"},
        {{"-tqr", "nextrange.txt"}, "nextrange.txt"},
        {{"-s", "my.dat", "-tqr", "my.dat"}, "my.dat"},
        {{"-riesel", "-tqr", "RieselStatus.dat"}, "RieselStatus.dat"},
    };
    const std::string dat = "1\n0\n100\nk=5\n10\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.own);
        TempDir dir;
        for (const char* name : {"Zor.dat", "my.dat", "riesel.dat"})
            dir.write(name, dat);
        dir.write("fact.txt", "1000000007 | 3*2^5+1\n");
        std::vector<std::string> args = c.switches;
        args.insert(args.end(), {"-f", "1000000000", "1000100000"});
        const RunResult r = run_quernel(args, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(has(r.output, "Error: the export file '" + c.switches.back() + "' would overwrite '" +
                                      c.own + "'; give -tqr another name.\n"))
            << r.output;
        EXPECT_FALSE(has(r.output, "Sieving")) << r.output;
        EXPECT_EQ(dir.read("Zor.dat"), dat);
        EXPECT_EQ(dir.read("my.dat"), dat);
        EXPECT_EQ(dir.read("fact.txt"), "1000000007 | 3*2^5+1\n");
        EXPECT_FALSE(dir.exists("ZorStatus.dat"));
        EXPECT_FALSE(dir.exists("RieselStatus.dat"));
    }
}

TEST(CommandLine, Autodetection)
{
    struct Case {
        std::vector<std::string> files;
        std::vector<std::string> switches;
        std::string mode, status_file;
    };
    const Case cases[] = {
        {{"riesel.dat"}, {}, "Riesel", "RieselStatus.dat"},
        {{"riesel.dat"}, {"-proth"}, "Riesel", "RieselStatus.dat"},
        {{"riesel.dat", "Zor.dat"}, {}, "Proth", "ZorStatus.dat"},
        {{"Zor.dat"}, {"-riesel"}, "Riesel", "RieselStatus.dat"},
        {{}, {}, "Proth", "ZorStatus.dat"},
        {{"riesel01.dat"}, {"-n", "01"}, "Riesel", "RieselStatus01.dat"},
        {{"riesel.dat"}, {"-n", "01"}, "Proth", "ZorStatus01.dat"},
        {{"riesel.dat"}, {"-krange", "1", "9", "1", "2", "p", "m", "-proth"}, "Riesel", "RieselStatus.dat"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        for (const auto& f : c.files)
            dir.write(f, "0 1 2\n");   // a header without any k: whatever reads it, it is small
        // Unfinished work below 10^9 in the status file of the mode: the run names that file,
        // then never sieves, whatever the reader makes of the candidate file.
        const std::string record = "pmax=2000\npmin=1000\n";
        dir.write(c.status_file, record);
        const RunResult r = run_quernel(c.switches, dir.path());
        EXPECT_TRUE(has(r.output, "Found " + c.status_file + " with unfinished work.")) << r.output;
        EXPECT_TRUE(has(r.output, "Using " + c.mode + " mode\n")) << r.output;
        EXPECT_EQ(dir.read(c.status_file), record) << r.output;
        EXPECT_EQ(r.status, 1);
    }
}

TEST(CommandLine, PositionalsAndIdWithDots)
{
    // Three positionals: the first is pmin, the last pmax. Side mode: no status file, no candidate file.
    TempDir dir;
    const RunResult r = run_quernel({"-n", "x.y", "3000", "-krangetwin", "1", "9", "10", "10",
                                     "twin.txt", "1000", "500"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.output, "Using k-range twin mode\n")) << r.output;
    EXPECT_TRUE(has(r.output, "pmax=500 <= pmin=3000\n")) << r.output;

    // A single positional leaves pmax at 0, which the range start refuses.
    const RunResult one = run_quernel({"-krange", "1", "9", "1", "2", "0", "0", "5000"}, dir.path());
    EXPECT_EQ(one.status, 1);
    EXPECT_TRUE(has(one.output, "Using k-range mode\n")) << one.output;
    EXPECT_TRUE(has(one.output, "pmax=0 <= pmin=5000\n")) << one.output;

    // The id goes before the last "." of each derived name: stat.txt -> statx.y.txt.
    const RunResult ids = run_quernel({"-n", "x.y", "-krangetwin", "1", "9", "10", "10", "twin.txt",
                                       "1000", "1100"}, dir.path());
    EXPECT_EQ(ids.status, 0) << ids.output;
    EXPECT_TRUE(dir.exists("statx.y.txt"));
    EXPECT_TRUE(has(ids.output, "No new range found in nextrangex.y.txt. Exiting.\n")) << ids.output;
}

TEST(CommandLine, BuildLines)
{
    TempDir dir;
    const RunResult r = run_quernel({"-krange", "1", "9", "1", "2", "0", "0", "9", "5"}, dir.path());
    const std::string bin = quernel_binary();
    bool cmov = true, sse2 = true;   // the host builds use both
    if (has(bin, "generic"))
        cmov = sse2 = false;
    else if (has(bin, "cmov"))
        sse2 = false;
    const std::string expected = std::string(cmov ? "Using" : "Not using") + " CMOV optimizations\n" +
                                 (sse2 ? "Using" : "Not using") + " SSE2 optimizations\n";
    if (has(bin, "quernel-"))
        EXPECT_TRUE(has(r.output, "Using k-range mode\n" + expected)) << r.output;
    else
        EXPECT_TRUE(has(r.output, "Using k-range mode\n")) << r.output;
}
