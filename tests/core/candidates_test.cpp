// Candidate file reader and writer: the worked examples of the derived values, the -v/-vv
// report to the character, every refusal, round trips through the writer, and a rewrite
// killed mid-way that must leave a whole file behind.
#include "core/candidates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "arith/platform.h"
#include "base/options.h"
#include "core/factor_output.h"
#include "tests/support/test_support.h"

namespace {

// Runs read_db on contents written to a fresh file; returns its result and console text.
struct ReadResult {
    bool ok;
    std::string output;
};

// Writes the contents to name in dir, then runs read_db with std::cout redirected into a string
// stream; the old buffer is put back before returning so later output reaches the console again.
ReadResult read_text(const TempDir& dir, const std::string& contents, const std::string& name = "Zor.dat")
{
    dir.write(name, contents);
    std::ostringstream captured;
    std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
    const bool ok = read_db(dir.file(name));
    std::cout.rdbuf(old);
    return {ok, captured.str()};
}

class Candidates : public ::testing::Test {
protected:
    // read_db and dump_db read these option globals, and they keep their values from one test to
    // the next, so each test starts from Proth mode with no verbosity and no writer options.
    void SetUp() override
    {
        mode = MODE_PROTH;
        verbose = 0;
        writefulln = false;
        savezordat = false;
        outputdupes = true;
    }
    void TearDown() override
    {
        mode = MODE_PROTH;
        verbose = 0;
        writefulln = false;
        savezordat = false;
    }
    TempDir dir;
};

// Expected per-k values, indexed like the reader's arrays; akares lists the residues that make up
// each k's class modulo its akmod.
struct ExampleCase {
    const char* name;
    const char* file;
    std::vector<uint32_t> akpower, akequiv, akmod, aknres;
    std::vector<std::vector<uint32_t>> akares;
    uint32_t kpowerlcm, kmodlcm, regular_grange;
};

TEST_F(Candidates, WorkedExamples)
{
    // In every case here akmod is akpower times the largest multiplier up to 49 that keeps it
    // within 20000: 24*49 = 1176, 4*49 = 196, 5000*4 = 20000, while 30000 stays at 30000. kmodlcm
    // is the lcm over all k, e.g. lcm(1176, 3528) = 3528. For n 10, 14, 14 the period is 4 and the
    // equivalence 2, and the repeated 14 appears once among the residues.
    const ExampleCase cases[] = {
        {"single n 5000", "1 0 10000 k=5 5000", {5000}, {0}, {20000}, {1}, {{5000}}, 5000, 20000, 20000},
        {"repeated n", "1 0 100 k=7 10 14 14", {4}, {2}, {196}, {2}, {{10, 14}}, 4, 196, 196},
        {"repeated n as +0", "1 0 100 k=7 10 +4 +0", {4}, {2}, {196}, {2}, {{10, 14}}, 4, 196, 196},
        {"k 21181", "1\n0\n100\nk=21181\n2\n+24\n+24\n+24\n", {24}, {2}, {1176}, {4},
         {{2, 26, 50, 74}}, 24, 1176, 1176},
        {"one line, any spacing", "1 0 100 k=21181\t2 \r\n +24\n\n+24 \f+24", {24}, {2}, {1176}, {4},
         {{2, 26, 50, 74}}, 24, 1176, 1176},
        {"two k", "2 0 1000 k=21181 2 +24 +24 +24 k=22699 10 82 154", {24, 72}, {2, 10},
         {1176, 3528}, {4, 3}, {{2, 26, 50, 74}, {10, 82, 154}}, 72, 3528, 3528},
        {"kpowerlcm above 20000", "1 0 100000 k=5 30000", {30000}, {0}, {30000}, {1}, {{0}}, 30000,
         30000, 30000},
        {"nhigh = nlow", "1 100 100 k=5 100", {100}, {0}, {4900}, {1}, {{100}}, 100, 4900, 4900},
        // s = 1000 for the range below: regular_grange is the largest multiple of kmodlcm up to s.
        {"large range", "1 0 1000000 k=3 1 +2", {2}, {1}, {98}, {2}, {{1, 3}}, 2, 98, 980},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(read_text(dir, c.file).ok);
        ASSERT_EQ(num_k, c.akpower.size());
        for (uint32_t i = 0; i < num_k; ++i) {
            EXPECT_EQ(akpower[i], c.akpower[i]);
            EXPECT_EQ(akequiv[i], c.akequiv[i]);
            EXPECT_EQ(akmod[i], c.akmod[i]);
            ASSERT_EQ(aknres[i], c.aknres[i]);
            EXPECT_EQ(std::vector<uint32_t>(akares[i], akares[i] + aknres[i]), c.akares[i]);
        }
        EXPECT_EQ(kpowerlcm, c.kpowerlcm);
        EXPECT_EQ(kmodlcm, c.kmodlcm);
        EXPECT_EQ(regular_grange, c.regular_grange);
    }
}

struct PeriodCase {
    const char* name;
    const char* file;
    std::vector<uint32_t> akpower, akequiv;
    uint32_t kpowerlcm;
};

// Periods whose lcm passes 20000 (or 32 bits): the shortest are kept while their lcm stays
// within 20000, each other k takes the gcd of its period with that lcm (a single n the lcm
// itself), and 720 stands in when none is kept; equal periods are kept at any size.
TEST_F(Candidates, LongPeriodsAreCutToTheShortOnes)
{
    // Worked: 177 and 113 have lcm 20001, so only 113 is kept and 177 falls to gcd(177, 113) = 1
    // with equivalence 0. For n 10 and 1000010 the lcm with 24 is too large, so k=7 takes
    // gcd(1000000, 24) = 8 and 10 mod 8 = 2. The single n 19999 takes the kept lcm 24 itself,
    // 19999 mod 24 = 7. With no period kept, 1346902 mod 720 = 502.
    const PeriodCase cases[] = {
        {"lcm past 32 bits", "2 0 100 k=5 4294967291 k=7 4294967279", {720, 720}, {251, 239}, 720},
        {"two single n", "2 1000000 2000000 k=55459 1346902 k=10223 1000385", {720, 720}, {502, 305}, 720},
        {"single n beside short periods", "3 1000000 2000000 k=4847 1000767 k=10223 1000001 +12 k=22699 1000054 +72",
         {72, 12, 72}, {39, 5, 46}, 72},
        {"two n far apart", "2 0 2000000 k=5 1 +24 +24 k=7 10 1000010", {24, 8}, {1, 2}, 24},
        {"single n below the bound", "2 0 100000 k=5 1 +24 k=7 19999", {24, 24}, {1, 7}, 24},
        {"without n, and n 0", "4 0 100000 k=5 k=7 0 k=9 1 +24 k=11 50001", {0, 0, 24, 24}, {0, 0, 1, 9}, 24},
        {"equal periods", "2 0 100000 k=5 1000 31000 k=7 30000", {30000, 30000}, {1000, 0}, 30000},
        {"lcm 20000", "2 0 1000 k=5 1 +32 k=7 1 +625", {32, 625}, {1, 1}, 20000},
        {"lcm 20001", "2 0 100000 k=5 1 +177 k=7 1 +113", {1, 113}, {0, 1}, 113},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(read_text(dir, c.file).ok);
        ASSERT_EQ(num_k, c.akpower.size());
        EXPECT_EQ(std::vector<uint32_t>(akpower, akpower + num_k), c.akpower);
        EXPECT_EQ(std::vector<uint32_t>(akequiv, akequiv + num_k), c.akequiv);
        EXPECT_EQ(kpowerlcm, c.kpowerlcm);
        EXPECT_LE(kmodlcm, std::max(20000u, kpowerlcm));
        // Cutting a period to a divisor of itself keeps every stored n in its k's class, which
        // this loop checks n by n; k whose period is 0 are skipped.
        for (uint32_t i = 0; i < num_k; ++i)
            for (uint32_t n : aunfacset[i])
                if (akpower[i] != 0) {
                    EXPECT_EQ(n % akpower[i], akequiv[i]) << n;
                }
    }
    // Two k with a single n each as -u leaves them: the giant step is a few moduli, not their product.
    ASSERT_TRUE(read_text(dir, "2 1000000 2000000 k=55459 1346902 k=10223 1000385").ok);
    EXPECT_EQ(std::vector<uint32_t>(akmod, akmod + 2), (std::vector<uint32_t>{19440, 19440}));
    EXPECT_EQ(kmodlcm, 19440u);
    EXPECT_EQ(regular_grange, 19440u);
    // At -v the report shows the cut period 720 and each k's single n reduced modulo it.
    verbose = 1;
    EXPECT_EQ(read_text(dir, "2 0 100 k=5 4294967291 k=7 4294967279").output,
              "k: 5. n = 251 (mod 720). 1 n values.\nk: 7. n = 239 (mod 720). 1 n values.\n"
              "2 n values in total.\n");
}

TEST_F(Candidates, RepeatedNIsStoredTwice)
{
    // "+0" repeats the previous n, so 14 is read twice.
    ASSERT_TRUE(read_text(dir, "1 0 100 k=7 10 +4 +0").ok);
    EXPECT_EQ(aunfacset[0], (std::vector<uint32_t>{10, 14, 14}));
    ASSERT_TRUE(dump_db(dir.file("out.dat")));
    // The writer writes the repeated 14 only once, as a single "+4".
    EXPECT_EQ(dir.read("out.dat"), "1\n0\n100\nk=7\n10\n+4\n");
}

TEST_F(Candidates, AlegkInBothModes)
{
    // The same three k read under each mode give different alegk; k=6 gives 0 in both.
    const char* file = "3 0 100 k=4 10 k=5 10 k=6 10";
    ASSERT_TRUE(read_text(dir, file).ok);
    EXPECT_EQ(std::vector<int32_t>(alegk, alegk + 3), (std::vector<int32_t>{-4, -10, 0}));
    mode = MODE_RIESEL;
    ASSERT_TRUE(read_text(dir, file).ok);
    EXPECT_EQ(std::vector<int32_t>(alegk, alegk + 3), (std::vector<int32_t>{8, 5, 0}));
}

// Prints with %g so that factor values such as 5/4.0 read 1.25 and 8/4.0 reads 2, as they appear
// in the report.
std::string format_g(double x)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", x);
    return buf;
}

TEST_F(Candidates, VerboseReportToTheCharacter)
{
    const char* file = "1 0 100 k=21181 2 +24 +24 +24";
    verbose = 1;
    EXPECT_EQ(read_text(dir, file).output, "k: 21181. n = 2 (mod 24). 4 n values.\n4 n values in total.\n");

    verbose = 2;
    // At -vv the -v lines come first, then one line per tried multiplier, then the residue lines
    // and the totals.
    std::string expected = "k: 21181. n = 2 (mod 24). 4 n values.\n4 n values in total.\n";
    expected += "k: 21181 a: 24(1*24) : 1 diff. a/diff: 24 factor: 1\n";
    for (uint32_t l = 5; l <= 49; ++l)   // 2, 3 and 4 tie with 1 and lose
        expected += "k: 21181 a: " + std::to_string(24 * l) + "(" + std::to_string(l) + "*24) : 4 diff. a/diff: " +
                    std::to_string(6 * l) + " factor: " + format_g(l / 4.0) + "\n";
    // 2, 26, 50 and 74 are all below 1176, so the residues modulo 1176 are the n themselves.
    expected += "\n21181: mod 1176: 2 26 50 74\nkpowerlcm: 24\nkmodlcm: 1176\ngrange: 1176\n\n";
    const std::string out = read_text(dir, file).output;
    EXPECT_EQ(out, expected);
    // Worked for l = 5: a = 5*24 = 120, a/diff = 120/4 = 30, factor 5/4 = 1.25.
    EXPECT_NE(out.find("k: 21181 a: 120(5*24) : 4 diff. a/diff: 30 factor: 1.25\n"), std::string::npos);
    EXPECT_NE(out.find("k: 21181 a: 1176(49*24) : 4 diff. a/diff: 294 factor: 12.25\n"), std::string::npos);
}

TEST_F(Candidates, VerboseReportOfTwoKAndOfAnEmptyK)
{
    // Multiplier lines of all k come first, then the residue lines of all k.
    verbose = 2;
    const std::string out =
        read_text(dir, "3 100 100 k=5 100 k=9 k=17 100").output;
    // k=9 holds no n, so it reports period 0 and no n values and prints no multiplier or residue
    // lines.
    std::string expected = "k: 5. n = 0 (mod 100). 1 n values.\nk: 9. n = 0 (mod 0). 0 n values.\n"
                           "k: 17. n = 0 (mod 100). 1 n values.\n2 n values in total.\n";
    // For k=5 every multiplier up to 49 fits, since 100*49 = 4900 is within 20000.
    for (uint32_t l = 1; l <= 49; ++l)
        expected += "k: 5 a: " + std::to_string(100 * l) + "(" + std::to_string(l) + "*100) : 1 diff. a/diff: " +
                    std::to_string(100 * l) + " factor: " + std::to_string(l) + "\n";
    expected += "\n";
    // kmodlcm is 4900 now: only the multipliers whose lcm with 4900 stays within 20000 count.
    for (uint32_t l : {1, 2, 3, 4, 7, 14, 21, 28, 49})
        expected += "k: 17 a: " + std::to_string(100 * l) + "(" + std::to_string(l) + "*100) : 1 diff. a/diff: " +
                    std::to_string(100 * l) + " factor: " + std::to_string(l) + "\n";
    expected += "\n5: mod 4900: 100\n17: mod 4900: 100\nkpowerlcm: 100\nkmodlcm: 4900\ngrange: 4900\n\n";
    EXPECT_EQ(out, expected);
}

TEST_F(Candidates, NoMultiplierLinesAbovePeriodBound)
{
    verbose = 2;
    // The period 30000 already exceeds 20000, so no multiplier line is printed and akmod, kmodlcm
    // and grange all stay at 30000.
    EXPECT_EQ(read_text(dir, "1 0 100000 k=5 30000").output,
              "k: 5. n = 0 (mod 30000). 1 n values.\n1 n values in total.\n\n5: mod 30000: 0\n"
              "kpowerlcm: 30000\nkmodlcm: 30000\ngrange: 30000\n\n");
}

TEST_F(Candidates, EmptyKIsKeptOutOfTheAnalysis)
{
    // k=5 and k=7 hold no n; only k=21181 feeds kpowerlcm and kmodlcm, which are 24 and 1176 as if
    // it were alone.
    ASSERT_TRUE(read_text(dir, "3 0 1000 k=5 k=21181 2 +24 +24 +24 k=7").ok);
    EXPECT_EQ(num_k, 3u);
    EXPECT_EQ(ak[0], 5);
    EXPECT_EQ(ak[2], 7);
    EXPECT_TRUE(aunfacset[0].empty());
    EXPECT_TRUE(aunfacset[2].empty());
    EXPECT_EQ(akpower[0], 0u);
    EXPECT_EQ(aknres[0], 0u);
    EXPECT_EQ(akpower[2], 0u);
    EXPECT_EQ(akmod[1], 1176u);
    EXPECT_EQ(kpowerlcm, 24u);
    EXPECT_EQ(kmodlcm, 1176u);
}

TEST_F(Candidates, KWhoseOnlyNIsZeroIsKeptOutOfTheAnalysis)
{
    // k=5's only n is 0, so it gets period 0; k=7's n 0, 0 and 24 give period 24 and equivalence
    // 0.
    ASSERT_TRUE(read_text(dir, "2 0 100 k=5 0 k=7 0 +0 +24").ok);
    EXPECT_EQ(aunfacset[0], (std::vector<uint32_t>{0}));
    EXPECT_EQ(akpower[0], 0u);
    EXPECT_EQ(aknres[0], 0u);
    EXPECT_EQ(akpower[1], 24u);
    EXPECT_EQ(akequiv[1], 0u);
    EXPECT_EQ(kpowerlcm, 24u);
    ASSERT_TRUE(dump_db(dir.file("out.dat")));
    // The duplicate 0 of k=7 is dropped, and the 24 after the 0 is written in full rather than as
    // +24.
    EXPECT_EQ(dir.read("out.dat"), "2\n0\n100\nk=5\n0\nk=7\n0\n24\n");
    ASSERT_TRUE(read_text(dir, dir.read("out.dat")).ok);
    EXPECT_EQ(aunfacset[0], (std::vector<uint32_t>{0}));
}

// The reader scans the file through a buffer of 2^20 bytes: tokens cut by its edge read as if
// the file were read at once, and a token longer than the buffer is refused as too long.
TEST_F(Candidates, TokensAcrossTheReadBuffer)
{
    const std::string tail = "k=21181 2 +24 +24 +24";
    // With shift s the tail starts s bytes before the 2^20 edge, so the edge falls at every
    // position inside the tail, and for the last two shifts the file ends before the edge.
    for (size_t shift = 0; shift < tail.size() + 2; ++shift) {
        SCOPED_TRACE(shift);
        std::string file = "1 0 100";
        file += std::string((1u << 20) - file.size() - shift, ' ');
        ASSERT_TRUE(read_text(dir, file + tail).ok);
        EXPECT_EQ(aunfacset[0], (std::vector<uint32_t>{2, 26, 50, 74}));
        EXPECT_EQ(akmod[0], 1176u);
    }
    // A 3 MiB token spans several buffer fills; the refusal shows only its first 40 characters
    // followed by "...".
    const std::string junk(3u << 20, 'x');
    const ReadResult r = read_text(dir, "1 0 100\nk=5 10 " + junk + " 20");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.output, "Error: '" + dir.file("Zor.dat") + "', line 2, token \"" + std::string(40, 'x') +
                            "...\": longer than 64 characters, which no valid token is\n");
}

TEST_F(Candidates, HundredFourKAccepted)
{
    std::string file = "104 1 1000\n";
    // k runs over the odd numbers 3 to 209, each with n k and k+2, so the last k is 2*104+1 = 209.
    for (int k = 1; k <= 104; ++k)
        file += "k=" + std::to_string(2 * k + 1) + "\n" + std::to_string(k) + " +2\n";
    ASSERT_TRUE(read_text(dir, file).ok);
    EXPECT_EQ(num_k, 104u);
    EXPECT_EQ(ak[103], 209);
}

struct RefusalCase {
    const char* name;
    const char* file;
    // A message starting with "E" is the whole console text; any other message follows "Error: '"
    // and the file name.
    const char* message;   // the whole console text
};

TEST_F(Candidates, EveryRefusal)
{
    const std::string n = dir.file("Zor.dat");
    const std::string e = "Error: '" + n + "'";
    const RefusalCase cases[] = {
        {"105 k", "105 0 100 k=5 1",
         "Error: this version of quernel is limited to a maximum of 104 k values.\n"
         "Contact Edrun and persuade him to up the limit a bit...\n"},
        {"empty file", "", ": the header must be three numbers: the k count, nlow and nhigh\n"},
        {"short header", "1 0", ": the header must be three numbers: the k count, nlow and nhigh\n"},
        {"text in header", "1\nzero 100 k=5 1",
         ", line 2, token \"zero\": the header must be three numbers: the k count, nlow and nhigh; "
         "\"z\" where a digit should be\n"},
        {"nlow above nhigh", "1 100 50 k=5 60", ", line 1: the header's nlow 100 is above its nhigh 50\n"},
        {"n before first k", "1 0 100\n7\nk=5 10", ", line 2, token \"7\": n value before the first k\n"},
        {"too many k", "1 0 100 k=5 10\nk=7 10", ", line 2, token \"k=7\": more k values than the 1 that the header gives\n"},
        {"too few k", "3 0 100 k=5 10 k=7 10", ": the header gives 3 k values, the file holds 2\n"},
        {"k token without number", "1 0 100 k= 10", ", line 1, token \"k=\": k must be a number from 1 to 1073741823\n"},
        {"k token of one char", "1 0 100 k 10", ", line 1, token \"k\": k must be a number from 1 to 1073741823\n"},
        {"k token with letters", "1 0 100 k=abc 10", ", line 1, token \"k=abc\": k must be a number from 1 to 1073741823; \"a\" where a digit should be\n"},
        {"k zero", "1 0 100 k=0 10", ", line 1, token \"k=0\": k must be a number from 1 to 1073741823\n"},
        {"k too large", "1 0 100 k=1073741824 10",
         ", line 1, token \"k=1073741824\": k must be a number from 1 to 1073741823\n"},
        {"no first n", "1 0 100\nk=5\nten", ", line 3, token \"ten\": no first n for k=5; \"t\" where a digit should be\n"},
        {"lone plus", "1 0 100 k=5 10\n+", ", line 2, token \"+\": no number after \"+\"\n"},
        {"plus with letters", "1 0 100 k=5 10 +x4", ", line 1, token \"+x4\": an increment is \"+\" and digits, not \"x\" after the \"+\"\n"},
        {"number token not a digit", "1 0 100 k=5 10 x14", ", line 1, token \"x14\": not a number\n"},
        {"number token too large", "1 0 100 k=5 10 99999999999", ", line 1, token \"99999999999\": a number above 4294967295\n"},
        {"increment past 2^32", "1 0 100 k=5 4294967290 +6", ", line 1, token \"+6\": n above 4294967295\n"},
        {"descending n", "1 0 100 k=5 10\n14\n12", ", line 3, token \"12\": n 12 is below the n 14 before it\n"},
    };
    // Worked for "increment past 2^32": 4294967290 + 6 = 4294967296, one past the largest 32-bit
    // n.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult r = read_text(dir, c.file);
        EXPECT_FALSE(r.ok);
        const std::string expected = c.message[0] == 'E' ? std::string(c.message) : e + c.message;
        EXPECT_EQ(r.output, expected);
        // After any refusal no k keeps n values, which this loop checks over all MAX_K sets.
        for (uint32_t i = 0; i < MAX_K; ++i)
            EXPECT_TRUE(aunfacset[i].empty());
    }
}

TEST_F(Candidates, MinusSignFollowsThePlatform)
{
    // Linux extraction negates modulo 2^32, FreeBSD fails; both refuse the k.
    const ReadResult r = read_text(dir, "1 0 100 k=-5 10");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.output.find("k must be a number from 1 to 1073741823"), std::string::npos);
    const ReadResult h = read_text(dir, "-1 0 100 k=5 10");
    EXPECT_FALSE(h.ok);
    // Where a minus is accepted, the header's "-1" wraps to 4294967295, which is refused as above
    // the 104 k limit rather than as a bad header.
    if (platform_extraction_accepts_minus) {
        EXPECT_NE(h.output.find("limited to a maximum of 104 k values"), std::string::npos);
    } else {
        EXPECT_NE(h.output.find("the header must be three numbers"), std::string::npos);
    }
}

TEST_F(Candidates, MissingFileInBothModes)
{
    const std::string name = dir.file("none.dat");
    // A model is loaded first so that the failed reads below can be shown to leave it as it was.
    ASSERT_TRUE(read_text(dir, "1 0 100 k=5 10").ok);
    std::ostringstream captured;
    std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
    // The second line of the message names a different candidate file in each mode.
    EXPECT_FALSE(read_db(name));
    mode = MODE_RIESEL;
    EXPECT_FALSE(read_db(name));
    std::cout.rdbuf(old);
    EXPECT_EQ(captured.str(),
              "Error: couldn't open '" + name + "'\n"
              "You need a Zor.dat file to run this program. Get it from the Zor forums.\n"
              "Error: couldn't open '" + name + "'\n"
              "You need a riesel.dat file to run this program. Get it from the Velmora forums.\n");
    EXPECT_EQ(num_k, 1u);   // the model is untouched
    EXPECT_EQ(aunfacset[0], (std::vector<uint32_t>{10}));
}

// Everything the reader derives, for comparing two reads.
struct Model {
    // The scalar results of the reader; the vectors hold each k, its n values and its derived
    // values in k order.
    uint32_t num_k, nlow, nhigh, kpowerlcm, kmodlcm, regular_grange;
    std::vector<int32_t> k;
    std::vector<std::vector<uint32_t>> n;
    std::vector<uint32_t> derived;
    bool operator==(const Model& o) const
    {
        return num_k == o.num_k && nlow == o.nlow && nhigh == o.nhigh && kpowerlcm == o.kpowerlcm &&
               kmodlcm == o.kmodlcm && regular_grange == o.regular_grange && k == o.k && n == o.n &&
               derived == o.derived;
    }
};

Model snapshot()
{
    // alegk is stored as uint32_t so that all the derived per-k values fit one vector; akares
    // contributes only its first aknres entries.
    Model m{num_k, nlow, nhigh, kpowerlcm, kmodlcm, regular_grange, {}, {}, {}};
    for (uint32_t i = 0; i < num_k; ++i) {
        m.k.push_back(ak[i]);
        m.n.push_back(aunfacset[i]);
        for (uint32_t v : {akpower[i], akequiv[i], uint32_t(alegk[i]), akmod[i], aknres[i]})
            m.derived.push_back(v);
        m.derived.insert(m.derived.end(), akares[i], akares[i] + aknres[i]);
    }
    return m;
}

// A random valid file: k in residue classes n = e (mod m), thinned, some k with few n.
std::string random_file(std::mt19937& rng, uint32_t count)
{
    // lo is 1000 to 1999 and hi lies 20000 to 69999 above it, so every range spans more than 20000
    // n.
    const uint32_t lo = 1000 + rng() % 1000, hi = lo + 20000 + rng() % 50000;
    std::string f = std::to_string(count) + "\n" + std::to_string(lo) + "\n" + std::to_string(hi) + "\n";
    const uint32_t periods[] = {1, 2, 3, 4, 6, 8, 12, 24, 36, 72};
    for (uint32_t i = 0; i < count; ++i) {
        f += "k=" + std::to_string(1 + 2 * (rng() % 500000)) + "\n";
        // Each k gets one of these small periods and an equivalence below it; keep is the chance
        // in percent that each n of that class is written.
        const uint32_t m = periods[rng() % 10], e = rng() % m;
        const uint32_t keep = 1 + rng() % 100;   // percent
        bool first = true;
        uint32_t last = 0;
        // Starts at the least n not below lo in the class: for lo 1003, m 4 and e 1, lo%4 = 3 and
        // (1+4-3)%4 = 2 gives 1005, which is 1 modulo 4.
        for (uint32_t n = lo + (e + m - lo % m) % m; n <= hi; n += m) {
            if (rng() % 100 >= keep)
                continue;
            // The first n is written in full, and about one in four later n too; the rest are
            // written as "+" and the gap from the previous n, with separators mixing spaces and
            // newlines.
            f += first || rng() % 4 == 0 ? std::to_string(n) : "+" + std::to_string(n - last);
            f += rng() % 3 == 0 ? " " : "\n";
            first = false;
            last = n;
        }
        // A k whose n were all thinned away still gets lo, so each k holds at least one n.
        if (first)
            f += std::to_string(lo) + "\n";
    }
    return f;
}

TEST_F(Candidates, RoundTripKeepsTheModel)
{
    std::mt19937 rng(12345);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        // One round in three writes every n in full, which must leave no "+" in the file.
        writefulln = round % 3 == 0;
        ASSERT_TRUE(read_text(dir, random_file(rng, 1 + rng() % 30)).ok);
        const Model before = snapshot();
        ASSERT_TRUE(dump_db(dir.file("out.dat")));
        const std::string written = dir.read("out.dat");
        if (writefulln) {
            EXPECT_EQ(written.find('+'), std::string::npos);
        }
        ASSERT_TRUE(read_text(dir, written).ok);
        // Reading the written file must give back the whole model, and writing it again must give
        // the same bytes.
        EXPECT_TRUE(snapshot() == before);
        ASSERT_TRUE(dump_db(dir.file("out2.dat")));
        EXPECT_EQ(dir.read("out2.dat"), written);
    }
}

TEST_F(Candidates, RoundTripAfterErasures)
{
    fact_txt_filename = dir.file("fact.txt");
    factexcl_txt_filename = dir.file("factexcl.txt");
    factrange_txt_filename = dir.file("factrange.txt");
    ASSERT_TRUE(read_text(dir, "3 0 1000 k=21181 2 +24 +24 +24 k=22699 10 82 154 k=3 7 9").ok);
    // With savezordat, each new factor erases its n from the model, so the writer sees the gaps.
    savezordat = true;
    std::ostringstream captured;
    std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
    // Erases n 26 of k 21181, so its n become 2, 50 and 74 and the file writes them as 2, +48,
    // +24.
    output_factor(1000000007, 0, 26, 1);
    output_factor(59447, 1, 10, 1);   // 22699*2^10+1 = 17*23*59447 lies below 10^9
    output_factor(1000000009, 1, 82, 1);
    output_factor(1000000009, 1, 154, 1);   // k 22699 loses all its n
    std::cout.rdbuf(old);
    ASSERT_TRUE(dump_db(dir.file("out.dat")));
    // k=22699 lost all its n but its k line is still written, keeping the header's count of 3.
    EXPECT_EQ(dir.read("out.dat"), "3\n0\n1000\nk=21181\n2\n+48\n+24\nk=22699\nk=3\n7\n+2\n");
    ASSERT_TRUE(read_text(dir, dir.read("out.dat")).ok);
    EXPECT_EQ(num_k, 3u);
    EXPECT_EQ(aunfacset[0], (std::vector<uint32_t>{2, 50, 74}));
    EXPECT_TRUE(aunfacset[1].empty());
    EXPECT_EQ(ak[1], 22699);
    EXPECT_EQ(aunfacset[2], (std::vector<uint32_t>{7, 9}));
    const Model first = snapshot();
    ASSERT_TRUE(dump_db(dir.file("out2.dat")));
    EXPECT_EQ(dir.read("out2.dat"), dir.read("out.dat"));
    ASSERT_TRUE(read_text(dir, dir.read("out2.dat")).ok);
    EXPECT_TRUE(snapshot() == first);
}

TEST_F(Candidates, WriterDropsNOutsideTheRange)
{
    // nlow 100 and nhigh 200 leave only 100, 150 and 200 of k=5; both n of k=7 lie below 100.
    ASSERT_TRUE(read_text(dir, "2 100 200 k=5 50 100 150 200 250 k=7 20 30").ok);
    ASSERT_TRUE(dump_db(dir.file("out.dat")));
    EXPECT_EQ(dir.read("out.dat"), "2\n100\n200\nk=5\n100\n+50\n+50\nk=7\n");
    writefulln = true;
    ASSERT_TRUE(dump_db(dir.file("out.dat")));
    EXPECT_EQ(dir.read("out.dat"), "2\n100\n200\nk=5\n100\n150\n200\nk=7\n");
}

TEST_F(Candidates, WriterWritesTheNAfterZeroInFull)
{
    // n 0, 4 and 8: the 4 after the 0 is written in full and the increment form resumes after it.
    ASSERT_TRUE(read_text(dir, "1 0 100 k=5 0 +4 +4").ok);
    ASSERT_TRUE(dump_db(dir.file("out.dat")));
    EXPECT_EQ(dir.read("out.dat"), "1\n0\n100\nk=5\n0\n4\n+4\n");
}

TEST_F(Candidates, WriterWithNlowAboveNhighWritesKLinesOnly)
{
    ASSERT_TRUE(read_text(dir, "2 0 100 k=5 10 20 k=7 30").ok);
    // With nlow above nhigh no n lies in the range, so only the header and the k lines are
    // written.
    nlow = 50;
    nhigh = 40;
    ASSERT_TRUE(dump_db(dir.file("out.dat")));
    EXPECT_EQ(dir.read("out.dat"), "2\n50\n40\nk=5\nk=7\n");
}

TEST_F(Candidates, FailedRewriteKeepsTheOldFile)
{
    ASSERT_TRUE(read_text(dir, "1 0 100 k=5 10").ok);
    // The target's directory does not exist, so the rewrite fails and must leave the existing file
    // as it was.
    EXPECT_FALSE(dump_db(dir.file("missing/dir/Zor.dat")));
    EXPECT_EQ(dir.read("Zor.dat"), "1 0 100 k=5 10");
}

// A large model rewritten in a loop by a child that is killed at random moments: the file
// must always be one of the two complete versions.
TEST_F(Candidates, KilledRewriteLeavesAWholeFile)
{
    std::string file = "104 1000000 2000000\n";
    for (int i = 0; i < 104; ++i) {
        // Each k starts at n 1000000 and takes 4000 n with steps of 2, 4 or 6, which makes a large
        // file.
        file += "k=" + std::to_string(1001 + 2 * i) + "\n1000000\n";
        for (int j = 1; j < 4000; ++j)
            file += "+" + std::to_string(2 + (i + j) % 3 * 2) + "\n";
    }
    ASSERT_TRUE(read_text(dir, file).ok);
    const Model model = snapshot();
    const std::string target = dir.file("Zor.dat");
    writefulln = false;
    ASSERT_TRUE(dump_db(target));
    const std::string incremental = dir.read("Zor.dat");
    writefulln = true;
    ASSERT_TRUE(dump_db(target));
    const std::string full = dir.read("Zor.dat");
    // The two forms must differ so that the check can tell which complete version is on disk.
    ASSERT_NE(incremental, full);

    std::mt19937 rng(7);
    for (int round = 0; round < 8; ++round) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child rewrites forever, alternating the two forms, and ends only by SIGKILL, so it
        // never returns into the test.
        if (pid == 0) {
            for (uint64_t i = 0;; ++i) {
                writefulln = i % 2 == 0;
                dump_db(target);
            }
        }
        usleep(100000 + rng() % 300000);   // one rewrite takes some 20-150 ms
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        const std::string now = dir.read("Zor.dat");
        EXPECT_TRUE(now == incremental || now == full) << "round " << round << ": " << now.size() << " bytes";
    }
    writefulln = false;
    std::ostringstream captured;
    std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
    // After every kill the file must still read back to the model it was written from.
    EXPECT_TRUE(read_db(target));
    std::cout.rdbuf(old);
    EXPECT_TRUE(snapshot() == model);
}

}  // namespace
