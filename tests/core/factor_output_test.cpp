// Factor reports and the export file: the three classes with their files and console
// suffixes, -d, -u, -v, a factor file that cannot be written, and the export's merge order.
#include "core/factor_output.h"

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <sstream>
#include <sys/resource.h>

#include "base/options.h"
#include "core/candidates.h"
#include "tests/support/test_support.h"

namespace {

class FactorOutput : public ::testing::Test {
protected:
    // Points the three factor files into the test's own directory so that each test starts from
    // files of its own.
    void SetUp() override
    {
        mode = MODE_PROTH;
        verbose = 0;
        outputdupes = true;
        savezordat = false;
        fact_txt_filename = dir.file("fact.txt");
        factexcl_txt_filename = dir.file("factexcl.txt");
        factrange_txt_filename = dir.file("factrange.txt");
    }
    void TearDown() override
    {
        mode = MODE_PROTH;
        verbose = 0;
        outputdupes = true;
        savezordat = false;
    }
    // Loads a candidate file; the reader's report is not of interest here.
    void load(const std::string& contents)
    {
        dir.write("Zor.dat", contents);
        std::ostringstream quiet;
        std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
        const bool ok = read_db(dir.file("Zor.dat"));
        std::cout.rdbuf(old);
        ASSERT_TRUE(ok);
    }
    // Console text of one report.
    std::string report(uint64_t p, uint32_t kpos, uint32_t n, uint32_t xmod)
    {
        std::ostringstream captured;
        std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
        output_factor(p, kpos, n, xmod);
        std::cout.rdbuf(old);
        return captured.str();
    }
    // Shows the three factor files side by side, so that one comparison checks which file got the
    // line.
    std::string files()
    {
        return "fact[" + dir.read("fact.txt") + "] excl[" + dir.read("factexcl.txt") + "] range[" +
               dir.read("factrange.txt") + "]";
    }
    TempDir dir;
};

struct ClassCase {
    const char* name;
    int32_t mode;
    uint32_t verbose;
    uint32_t kpos, n, xmod;
    const char* console;
    const char* files;
};

// Model: nlow 100, nhigh 200; k 21181 holds 100, 124, 200 and 250 (outside its own header).
TEST_F(FactorOutput, ClassesFilesAndConsole)
{
    // The held n of k 21181 are 100, 124, 200 and 250. A held n is new and goes to fact.txt, even
    // the 250 outside the header, though its console line says outside range; 148 is in range but
    // not held, so it is a duplicate for factexcl.txt; 99 and 201 are outside and not held, so
    // they go to factrange.txt. -v adds the xmod to the console only.
    const ClassCase cases[] = {
        {"new", MODE_PROTH, 0, 0, 124, 1, "1000000007 | 21181*2^124+1\n",
         "fact[1000000007 | 21181*2^124+1\n] excl[] range[]"},
        {"new riesel", MODE_RIESEL, 0, 0, 124, 1, "1000000007 | 21181*2^124-1\n",
         "fact[1000000007 | 21181*2^124-1\n] excl[] range[]"},
        {"new at nlow", MODE_PROTH, 0, 0, 100, 1, "1000000007 | 21181*2^100+1\n",
         "fact[1000000007 | 21181*2^100+1\n] excl[] range[]"},
        {"new at nhigh -v", MODE_PROTH, 1, 0, 200, 1, "1000000007 | 21181*2^200+1\t(xmod 1)\n",
         "fact[1000000007 | 21181*2^200+1\n] excl[] range[]"},
        {"duplicate", MODE_PROTH, 0, 0, 148, 1, "1000000007 | 21181*2^148+1\t(duplicate)\n",
         "fact[] excl[1000000007 | 21181*2^148+1\n] range[]"},
        {"duplicate -v", MODE_PROTH, 1, 0, 148, 24, "1000000007 | 21181*2^148+1\t(xmod 24, duplicate)\n",
         "fact[] excl[1000000007 | 21181*2^148+1\n] range[]"},
        {"below nlow", MODE_PROTH, 0, 0, 99, 1, "1000000007 | 21181*2^99+1\t(outside range)\n",
         "fact[] excl[] range[1000000007 | 21181*2^99+1\n]"},
        {"above nhigh -v", MODE_RIESEL, 2, 0, 201, 1, "1000000007 | 21181*2^201-1\t(xmod 1, outside range)\n",
         "fact[] excl[] range[1000000007 | 21181*2^201-1\n]"},
        {"held n outside the header", MODE_PROTH, 0, 0, 250, 1, "1000000007 | 21181*2^250+1\t(outside range)\n",
         "fact[1000000007 | 21181*2^250+1\n] excl[] range[]"},
        {"second k, 64-bit p", MODE_PROTH, 0, 1, 150, 1, "1125899906842597 | 5*2^150+1\n",
         "fact[1125899906842597 | 5*2^150+1\n] excl[] range[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load("2 100 200 k=21181 100 +24 +76 +50 k=5 150");
        for (const char* f : {"fact.txt", "factexcl.txt", "factrange.txt"})
            std::remove(dir.file(f).c_str());
        mode = c.mode;
        verbose = c.verbose;
        // The second k is tried with a p that does not fit in 32 bits.
        const uint64_t p = c.kpos == 1 ? 1125899906842597ULL : 1000000007ULL;
        EXPECT_EQ(report(p, c.kpos, c.n, c.xmod), c.console);
        EXPECT_EQ(files(), c.files);
        EXPECT_EQ(aunfacset[0].size(), 4u);   // without -u nothing leaves the model
    }
}

TEST_F(FactorOutput, WithoutUpdateANewFactorStaysNew)
{
    load("1 100 200 k=21181 124");
    // Without savezordat the n stays in the model, so a second factor of the same n is new again.
    report(1000000007, 0, 124, 1);
    report(1000000009, 0, 124, 1);
    EXPECT_EQ(dir.read("fact.txt"), "1000000007 | 21181*2^124+1\n1000000009 | 21181*2^124+1\n");
}

TEST_F(FactorOutput, UpdateTurnsTheSecondHitIntoADuplicate)
{
    // 124 is held twice; one report must erase both copies.
    load("1 100 200 k=21181 100 124 124 148");
    savezordat = true;
    EXPECT_EQ(report(1000000007, 0, 124, 1), "1000000007 | 21181*2^124+1\n");
    EXPECT_EQ(aunfacset[0], (std::vector<uint32_t>{100, 148}));   // every copy of 124 erased
    EXPECT_EQ(report(1000000009, 0, 124, 1), "1000000009 | 21181*2^124+1\t(duplicate)\n");
    EXPECT_EQ(aunfacset[0], (std::vector<uint32_t>{100, 148}));
    EXPECT_EQ(report(1000000021, 0, 148, 1), "1000000021 | 21181*2^148+1\n");
    EXPECT_EQ(aunfacset[0], (std::vector<uint32_t>{100}));
    EXPECT_EQ(files(), "fact[1000000007 | 21181*2^124+1\n1000000021 | 21181*2^148+1\n] "
                       "excl[1000000009 | 21181*2^124+1\n] range[]");
}

TEST_F(FactorOutput, NoDupesLeavesNoTrace)
{
    load("1 100 200 k=21181 124");
    // Without duplicate output, duplicate and outside-range hits print nothing and do not even
    // create their files.
    outputdupes = false;
    verbose = 1;
    EXPECT_EQ(report(1000000007, 0, 148, 1), "");
    EXPECT_EQ(report(1000000007, 0, 300, 1), "");
    EXPECT_EQ(files(), "fact[] excl[] range[]");
    EXPECT_FALSE(dir.exists("factexcl.txt"));
    EXPECT_FALSE(dir.exists("factrange.txt"));
    // New factors are still reported, here at -v with xmod 3.
    EXPECT_EQ(report(1000000007, 0, 124, 3), "1000000007 | 21181*2^124+1\t(xmod 3)\n");
    EXPECT_EQ(files(), "fact[1000000007 | 21181*2^124+1\n] excl[] range[]");
}

TEST_F(FactorOutput, UnwritableFactorFileIsReported)
{
    load("1 100 200 k=21181 124 148");
    savezordat = true;
    factor_write_failures = 0;
    model_changed = false;
    fact_txt_filename = dir.file("missing/fact.txt");
    // The console line is printed before the write is tried, and the error follows it.
    EXPECT_EQ(report(1000000007, 0, 124, 1),
              "1000000007 | 21181*2^124+1\nError: couldn't write to '" + fact_txt_filename + "'\n");
    // The n stays a candidate: its factor line is nowhere, so the candidate file must keep it.
    EXPECT_EQ(aunfacset[0], (std::vector<uint32_t>{124, 148}));
    // The failure is counted, and the model is not marked changed since no n was erased.
    EXPECT_EQ(factor_write_failures, 1u);
    EXPECT_FALSE(model_changed);
}

struct SmallNumberCase {
    const char* name;
    int32_t mode;
    uint64_t p;
    uint32_t kpos, n;
    const char* console;   // empty: the hit is no factor and leaves no trace
};

// A hit on a number that is not above p is p itself or 0, and p is no factor of it; one just
// above p is reported. Model: k 15 with n 27 (15*2^27+1 = 2013265921, a prime) and k 1 with
// n 0, 31 and 62 (2^31-1 = 2147483647, a prime that divides 2^62-1).
TEST_F(FactorOutput, NumberThatIsNotAboveThePrimeIsNoFactor)
{
    const SmallNumberCase cases[] = {
        {"proth, the number itself", MODE_PROTH, 2013265921, 0, 27, ""},
        {"proth, number 2 above p", MODE_PROTH, 2013265919, 0, 27, "2013265919 | 15*2^27+1\n"},
        {"riesel, the number itself", MODE_RIESEL, 2147483647, 1, 31, ""},
        {"riesel, number 2 above p", MODE_RIESEL, 2147483645, 1, 31, "2147483645 | 1*2^31-1\n"},
        {"riesel, 1*2^0-1 = 0", MODE_RIESEL, 1000000007, 1, 0, ""},
        {"riesel, a true factor", MODE_RIESEL, 2147483647, 1, 62, "2147483647 | 1*2^62-1\n"},
        {"n above 50, 64-bit p", MODE_RIESEL, 1125899906842597ULL, 1, 62, "1125899906842597 | 1*2^62-1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load("2 0 100 k=15 27 k=1 0 31 62");
        for (const char* f : {"fact.txt", "factexcl.txt", "factrange.txt"})
            std::remove(dir.file(f).c_str());
        mode = c.mode;
        savezordat = true;
        const size_t held = aunfacset[c.kpos].size();
        EXPECT_EQ(report(c.p, c.kpos, c.n, 1), c.console);
        // An empty expected console means no report and no file line; a report erases one n, since
        // savezordat is set.
        const bool reported = *c.console != 0;
        EXPECT_EQ(files(), reported ? "fact[" + std::string(c.console) + "] excl[] range[]"
                                    : "fact[] excl[] range[]");
        EXPECT_EQ(aunfacset[c.kpos].size(), held - (reported ? 1 : 0));
    }
}

TEST_F(FactorOutput, LineCutShortByAFullDiskLeavesNoTrace)
{
    // A file size limit a few bytes above the file's size cuts the next line short, as a full
    // disk does; the part that went out must not stay for the next line to run into.
    load("1 100 200 k=21181 124 148 172");
    // The first report makes fact.txt non-empty, so the limit below can be set just above its
    // size.
    report(1000000007, 0, 124, 1);
    const std::string before = dir.read("fact.txt");
    rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // SIGXFSZ is ignored so that a write past the limit fails with an error rather than ending the
    // process.
    void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Ten bytes of room is less than the next line, so that line can only be partly written.
    small.rlim_cur = before.size() + 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string console = report(1000000009, 0, 148, 1);
    // The limit and the signal handler are restored before any check, so a failing check cannot
    // leave them set.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(console, "1000000009 | 21181*2^148+1\nError: couldn't write to '" + fact_txt_filename + "'\n");
    EXPECT_EQ(dir.read("fact.txt"), before);
    // The next line must follow the old contents directly, with nothing of the cut line before it.
    report(1000000021, 0, 172, 1);
    EXPECT_EQ(dir.read("fact.txt"), before + "1000000021 | 21181*2^172+1\n");
}

TEST_F(FactorOutput, ExportMergesInAscendingNWithTiesInFileOrder)
{
    // Lines go in ascending n across all k, and equal n keep file order: k=7 before k=5 at 14, k=7
    // before k=9 at 150. n outside 100 to 200 (10, 14, 300) and the repeated 14 are exported too;
    // k=3 holds none.
    load("4 100 200 k=7 10 14 14 150 k=5 14 120 k=3 k=9 150 300");
    ASSERT_TRUE(write_tqr(dir.file("out.txt"), 1125899906842624ULL));
    // The header line starts with the number passed to write_tqr.
    EXPECT_EQ(dir.read("out.txt"),
              "1125899906842624:M:0:2:258\n7 10\n7 14\n7 14\n5 14\n5 120\n7 150\n9 150\n9 300\n");
}

TEST_F(FactorOutput, ExportAfterErasures)
{
    load("2 100 200 k=7 110 120 130 k=5 120");
    savezordat = true;
    // Each report erases n 120 of its k, so neither 120 reaches the export.
    report(1000000007, 0, 120, 1);
    report(1000000007, 1, 120, 1);
    ASSERT_TRUE(write_tqr(dir.file("out.txt"), 2000000000));
    EXPECT_EQ(dir.read("out.txt"), "2000000000:M:0:2:258\n7 110\n7 130\n");
}

TEST_F(FactorOutput, ExportOfAnEmptyModelAndAFailedExport)
{
    // A header that gives no k loads an empty model, which exports as the header line alone.
    load("0 100 200");
    ASSERT_TRUE(write_tqr(dir.file("out.txt"), 1000000000));
    EXPECT_EQ(dir.read("out.txt"), "1000000000:M:0:2:258\n");
    // The export's directory does not exist, so write_tqr reports failure.
    EXPECT_FALSE(write_tqr(dir.file("missing/out.txt"), 1000000000));
}

}  // namespace
