// The candidate file as the program reads it: the -v and -vv report to the character (a pmin
// below 10^9 ends the run after start-up, so nothing is sieved) and every refusal of a bad
// file with its one line and exit status 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// Formats like printf's %g, six significant digits with trailing zeros dropped. This matches
// factors such as 1.25 and 16.3333 in the report.
std::string format_g(double x)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", x);
    return buf;
}

// The lines that follow "Initializing... " in a run on file with the given switches.
std::vector<std::string> report_lines(const std::string& file, const std::vector<std::string>& switches,
                                      int& status)
{
    // Each call gets a fresh directory holding only this candidate file.
    TempDir dir;
    dir.write("Zor.dat", file);
    std::vector<std::string> args = switches;
    // The given switches come before -f and the range.
    args.insert(args.end(), {"-f", "1000", "2000"});
    const RunResult r = run_quernel(args, dir.path());
    status = r.status;
    const std::vector<std::string> lines = split_lines(r.output);
    // With a switch like -v the reader's report starts on the lines after this exact marker line.
    const auto it = std::find(lines.begin(), lines.end(), "Initializing... ");
    EXPECT_NE(it, lines.end()) << r.output;
    // A missing marker gives an empty list, so expect_prefix fails on size instead of reading past
    // the end.
    return it == lines.end() ? std::vector<std::string>{} : std::vector<std::string>(it + 1, lines.end());
}

void expect_prefix(const std::vector<std::string>& lines, const std::vector<std::string>& expected)
{
    // ASSERT_GE returns from this helper when too few lines came, so lines[i] stays in range.
    ASSERT_GE(lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << "line " << i;
}

TEST(CandidateFile, VerboseReport)
{
    // The header is the k count 1, nlow 0 and nhigh 100. Then comes k=21181 with first n 2 and
    // three steps of +24, so n is 2, 26, 50 and 74, which gives "n = 2 (mod 24)" and 4 values.
    const std::string file = "1\n0\n100\nk=21181\n2\n+24\n+24\n+24\n";
    const std::vector<std::string> v = {"k: 21181. n = 2 (mod 24). 4 n values.", "4 n values in total."};
    int status = 0;
    std::vector<std::string> lines = report_lines(file, {"-v"}, status);
    expect_prefix(lines, v);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Sorry, pmin=1000 has to be at least 10^9 (1G) for this program to work."),
              lines.end());
    EXPECT_EQ(status, 1);

    std::vector<std::string> vv = v;
    vv.push_back("k: 21181 a: 24(1*24) : 1 diff. a/diff: 24 factor: 1");
    // For l from 5 to 49, a is 24*l, a/diff is 24*l/4 = 6*l and the factor is l/4. For l=5 that is
    // a 120, a/diff 30 and factor 1.25, the line checked below. For l=49, a is 1176, the modulus
    // in the summary.
    for (int l = 5; l <= 49; ++l)
        vv.push_back("k: 21181 a: " + std::to_string(24 * l) + "(" + std::to_string(l) + "*24) : 4 diff. a/diff: " +
                     std::to_string(6 * l) + " factor: " + format_g(l / 4.0));
    for (const char* s : {"", "21181: mod 1176: 2 26 50 74", "kpowerlcm: 24", "kmodlcm: 1176", "grange: 1176", ""})
        vv.push_back(s);
    lines = report_lines(file, {"-vv"}, status);
    expect_prefix(lines, vv);
    EXPECT_EQ(lines[3], "k: 21181 a: 120(5*24) : 4 diff. a/diff: 30 factor: 1.25");
    EXPECT_EQ(status, 1);
}

TEST(CandidateFile, VerboseReportOfTwoK)
{
    int status = 0;
    // Tokens may all share one line. k=22699 has n 10, 82, 154 in steps of 72, and 49*72 = 3528 is
    // its modulus. The lcm of 24 and 72 is 72, and the lcm of 1176 and 3528 is 3528.
    const std::vector<std::string> lines =
        report_lines("2 0 1000 k=21181 2 +24 +24 +24 k=22699 10 82 154", {"-vv"}, status);
    std::vector<std::string> expected = {"k: 21181. n = 2 (mod 24). 4 n values.",
                                         "k: 22699. n = 10 (mod 72). 3 n values.", "7 n values in total."};
    // The summary block is found by its first line, since the count of per-a lines before it is
    // not pinned for two k.
    const auto it = std::find(lines.begin(), lines.end(), "21181: mod 1176: 2 26 50 74");
    ASSERT_NE(it, lines.end());
    expect_prefix(lines, expected);
    expect_prefix(std::vector<std::string>(it, lines.end()),
                  {"21181: mod 1176: 2 26 50 74", "22699: mod 3528: 10 82 154", "kpowerlcm: 72",
                   "kmodlcm: 3528", "grange: 3528", ""});
    // Here a/diff is 3528/3 = 1176 and the factor is 49/3, printed as 16.3333.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "k: 22699 a: 3528(49*72) : 3 diff. a/diff: 1176 factor: 16.3333"),
              lines.end());
    EXPECT_EQ(status, 1);
}

// One bad candidate file and the first line the reader must print for it.
struct Refusal {
    const char* name;
    const char* file;      // nullptr: no candidate file at all
    const char* message;   // the first line the reader prints
};

TEST(CandidateFile, EveryRefusal)
{
    const Refusal cases[] = {
        {"missing", nullptr, "Error: couldn't open 'Zor.dat'"},
        {"105 k", "105 0 100 k=5 1", "Error: this version of quernel is limited to a maximum of 104 k values."},
        {"empty", "", "Error: 'Zor.dat': the header must be three numbers: the k count, nlow and nhigh"},
        {"text in header", "1 zero 100 k=5 1",
         "Error: 'Zor.dat', line 1, token \"zero\": the header must be three numbers: the k count, nlow and nhigh; "
         "\"z\" where a digit should be"},
        {"nlow above nhigh", "1 100 50 k=5 60", "Error: 'Zor.dat', line 1: the header's nlow 100 is above its nhigh 50"},
        {"n before k", "1 0 100\n7\nk=5 10", "Error: 'Zor.dat', line 2, token \"7\": n value before the first k"},
        {"too many k", "1 0 100 k=5 10\nk=7 10",
         "Error: 'Zor.dat', line 2, token \"k=7\": more k values than the 1 that the header gives"},
        {"too few k", "3 0 100 k=5 10 k=7 10", "Error: 'Zor.dat': the header gives 3 k values, the file holds 2"},
        {"k without number", "1 0 100 k= 10",
         "Error: 'Zor.dat', line 1, token \"k=\": k must be a number from 1 to 1073741823"},
        {"k too large", "1 0 100 k=1073741824 10",
         "Error: 'Zor.dat', line 1, token \"k=1073741824\": k must be a number from 1 to 1073741823"},
        {"no first n", "1 0 100\nk=5\nten", "Error: 'Zor.dat', line 3, token \"ten\": no first n for k=5; \"t\" where a digit should be"},
        {"lone plus", "1 0 100 k=5 10 +", "Error: 'Zor.dat', line 1, token \"+\": no number after \"+\""},
        {"not a number", "1 0 100 k=5 10 x14", "Error: 'Zor.dat', line 1, token \"x14\": not a number"},
        {"n too large", "1 0 100 k=5 10 99999999999",
         "Error: 'Zor.dat', line 1, token \"99999999999\": a number above 4294967295"},
        {"descending", "1 0 100 k=5 10\n14\n12", "Error: 'Zor.dat', line 3, token \"12\": n 12 is below the n 14 before it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Leaving the file unwritten covers the case of no candidate file at all.
        if (c.file)
            dir.write("Zor.dat", c.file);
        // A pmin of 10^9 passes the range check, so only the reader can end this run with status
        // 1.
        const RunResult r = run_quernel({"-f", "1000000000", "1000001000"}, dir.path());
        EXPECT_EQ(r.status, 1);
        // Without -v the reader's first line completes the "Initializing... " line.
        EXPECT_NE(r.output.find("Initializing... " + std::string(c.message) + "\n"), std::string::npos)
            << r.output;
        // No "Done." shows that the run stopped before any sieving.
        EXPECT_EQ(r.output.find("Done."), std::string::npos) << r.output;
    }
}

}  // namespace
