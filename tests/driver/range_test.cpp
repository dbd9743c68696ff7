// The driver's file and console helpers on their own: file naming, the status-file reader,
// the queue reader with its rewrite, and the clearing question and prompts fed through a
// replaced standard input.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <sys/stat.h>

#include "base/options.h"
#include "driver/command_line.h"
#include "driver/range.h"
#include "tests/support/test_support.h"

namespace {

// Standard input and output replaced for the life of the object.
class Console {
public:
    // The input is stored in in_ during construction, before the body hands in_'s buffer to
    // std::cin, so std::cin never points at an unbuilt stream.
    explicit Console(const std::string& input) : in_(input)
    {
        // rdbuf returns the buffer it replaces, which is kept so the destructor can put it back.
        // If it were not restored, std::cin would point into in_ after in_ is destroyed.
        old_in_ = std::cin.rdbuf(in_.rdbuf());
        old_out_ = std::cout.rdbuf(out_.rdbuf());
        // Clears eof or fail flags left by an earlier Console, so the code under test starts with
        // a readable stream.
        std::cin.clear();
    }
    ~Console()
    {
        // Both buffers are restored in the destructor body, which runs before in_ and out_ are
        // destroyed. The flags are cleared again because the code under test may have read to the
        // end of the input.
        std::cin.rdbuf(old_in_);
        std::cout.rdbuf(old_out_);
        std::cin.clear();
    }
    std::string output() const { return out_.str(); }
    // Reads from in_ itself rather than std::cin. Since both share one buffer, this returns
    // whatever the code under test left unread.
    std::string rest() { return std::string(std::istreambuf_iterator<char>(in_), {}); }

private:
    std::istringstream in_;
    std::ostringstream out_;
    std::streambuf* old_in_;
    std::streambuf* old_out_;
};

}  // namespace

TEST(Driver, GetFilename)
{
    struct Case { const char* base; const char* id; const char* expected; };
    // The id goes in before the last dot of the base name, so "a.b.c" with "_1" gives "a.b_1.c".
    // Dots inside the id are not searched, and an empty id returns the base unchanged.
    const Case cases[] = {
        {"fact.txt", "01", "fact01.txt"},
        {"fact.txt", "", "fact.txt"},
        {"fact.txt", "x.y", "factx.y.txt"},
        {"ZorStatus.dat", "01", "ZorStatus01.dat"},
        {"a.b.c", "_1", "a.b_1.c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(get_filename(c.base, c.id), c.expected);
}

TEST(Driver, RecordValue)
{
    struct Case { const char* line; uint64_t value; };
    // The character after the four-letter key is skipped whatever it is, as in "pminX42" giving
    // 42, and the number is read from there. "pmin= 5" gives 5 because the space is skipped. "pmin
    // = 5" gives 0 because after skipping "pmin " the text is "= 5". Anything after the number is
    // ignored, and 0 stands for no number.
    const Case cases[] = {
        {"pmin=5", 5}, {"pmin= 5", 5}, {"pmin = 5", 0}, {"pmin", 0}, {"pmin=", 0},
        {"pmin=1000000007 @ 4521 kp/s", 1000000007}, {"pmax=18446744073709551615", 18446744073709551615ULL},
        {"pmax=abc", 0}, {"pminX42", 42},
    };
    for (const auto& c : cases)
        EXPECT_EQ(record_value(c.line), c.value) << c.line;
}

TEST(Driver, ReadStatusFile)
{
    TempDir dir;
    struct Case { std::string text; StatusState state; uint64_t lo, hi; };
    // In these cases the last pmin wins. Reading stops at a line that is exactly "Done" once a
    // trailing CR is dropped, so a later pmin=5 is not read. A trailing space or a lower-case
    // "done" does not finish the range. A bad value set aside by a later good pmin is not an
    // error, and an overflowing pmax leaves hi at 0.
    const Case cases[] = {
        {"pmax=2000000000\npmin=1000000000\npmin=1000000007 @ 0 kp/s\npmin=1010000023 @ 812 kp/s\n",
         StatusState::unfinished, 1010000023, 2000000000},
        {"pmax=2000000000\npmin=1000000000\nDone\npmin=5\n", StatusState::finished, 1000000000, 2000000000},
        {"pmax=9\npmin=3\nDone \n", StatusState::unfinished, 3, 9},
        {"pmax=9\npmin=3\nDone\r\n", StatusState::finished, 3, 9},
        {"pmax=9\r\npmin=3\r\n", StatusState::unfinished, 3, 9},
        {"pmax=9\npmin=abc\n", StatusState::bad_value, 0, 9},
        {"pmax=18446744073709551616\npmin=3\n", StatusState::bad_value, 3, 0},
        {"pmin=abc\npmax=9\npmin=3\nDone\n", StatusState::finished, 3, 9},
        {"pmax=9\n", StatusState::no_range, 0, 9},
        {"pmax=9\npmin=3\ndone\n", StatusState::unfinished, 3, 9},
        {"pmax=9\npmin=3\nDone", StatusState::finished, 3, 9},
        {"", StatusState::no_range, 0, 0},
    };
    for (const auto& c : cases) {
        dir.write("s.dat", c.text);
        uint64_t lo = 0, hi = 0;
        EXPECT_EQ(read_status_file(dir.file("s.dat"), lo, hi), c.state) << c.text;
        EXPECT_EQ(lo, c.lo) << c.text;
        EXPECT_EQ(hi, c.hi) << c.text;
    }
    // With a StatusLine passed in, the first bad line is reported with its 1-based number and its
    // text minus the CR. The key-less "note" line is skipped without complaint.
    StatusLine bad;
    dir.write("s.dat", "pmax=9\nnote\npmin = 3\r\n");
    uint64_t lo = 7, hi = 8;
    EXPECT_EQ(read_status_file(dir.file("s.dat"), lo, hi, &bad), StatusState::bad_value);
    EXPECT_EQ(bad.number, 3u);
    EXPECT_EQ(bad.text, "pmin = 3");
    // A directory under the status name is told apart from a missing file.
    ASSERT_EQ(mkdir(dir.file("d.dat").c_str(), 0755), 0);
    EXPECT_EQ(read_status_file(dir.file("d.dat"), lo, hi), StatusState::not_a_file);
    // The missing case must leave lo and hi untouched, so they are reset to known values first.
    lo = 7, hi = 8;
    EXPECT_EQ(read_status_file(dir.file("none.dat"), lo, hi), StatusState::missing);
    EXPECT_EQ(lo, 7u);
    EXPECT_EQ(hi, 8u);
}

TEST(Driver, GetNextRangeLooksInTurn)
{
    TempDir dir;
    const std::string q = dir.file("nextrange.txt");
    // The pmax and pmin of a pair may come in either order. All lines up to the one completing the
    // pair are removed, and the rest is written back.
    dir.write("nextrange.txt", "pmax=30\npmin=20\npmin=40\npmax=50\n");
    uint64_t lo = 0, hi = 0;
    ASSERT_TRUE(get_next_range(q, lo, hi));
    EXPECT_EQ(lo, 20u);
    EXPECT_EQ(hi, 30u);
    EXPECT_EQ(dir.read("nextrange.txt"), "pmin=40\npmax=50\n");
    ASSERT_TRUE(get_next_range(q, lo, hi));
    EXPECT_EQ(lo, 40u);
    EXPECT_EQ(hi, 50u);
    EXPECT_EQ(dir.read("nextrange.txt"), "");
    // An emptied queue yields no range, but the file is kept rather than deleted.
    EXPECT_FALSE(get_next_range(q, lo, hi));
    EXPECT_TRUE(dir.exists("nextrange.txt"));
    EXPECT_FALSE(get_next_range(dir.file("missing.txt"), lo, hi));
}

TEST(Driver, GetNextRangeCases)
{
    TempDir dir;
    struct Case { std::string text; bool taken; uint64_t lo, hi; std::string left; };
    // A later pmin replaces an earlier one before the pmax arrives. Key-less lines before the pair
    // are dropped, and a last line without a newline gets one on rewrite. An unfinished pair
    // returns false and leaves the file as it was.
    const Case cases[] = {
        {"pmin=0\ncomment\npmax=9\npmin=5\ntail", true, 5, 9, "tail\n"},
        {"pmin=5\npmin=7\npmax=9\n", true, 7, 9, ""},
        {"pmin=5\n", false, 0, 0, "pmin=5\n"},
        {"pmin=5\npmax=9\n\n\nx", true, 5, 9, "\n\nx\n"},
        {"pmin\npmax=9\npmin=3\n", true, 3, 9, ""},
        {"pmax=9\npmin=3\npmax=0\n", true, 3, 9, "pmax=0\n"},
    };
    for (const auto& c : cases) {
        dir.write("q.txt", c.text);
        uint64_t lo = 0, hi = 0;
        // failed starts true so the test shows that both a taken range and a missing pair reset it
        // to false.
        bool failed = true;
        EXPECT_EQ(get_next_range(dir.file("q.txt"), lo, hi, &failed), c.taken) << c.text;
        EXPECT_FALSE(failed);
        if (c.taken) {
            EXPECT_EQ(lo, c.lo) << c.text;
            EXPECT_EQ(hi, c.hi) << c.text;
        }
        EXPECT_EQ(dir.read("q.txt"), c.left) << c.text;
    }
}

TEST(Driver, GetNextRangeThatCannotRewrite)
{
    TempDir dir;
    dir.write("q.txt", "pmin=5\npmax=9\nrest\n");
    // A directory at the temporary name blocks the rewrite. The range must then be refused with
    // failed set, and the queue kept whole so the range is not lost.
    ASSERT_EQ(mkdir(dir.file("q.txt.quernel-tmp").c_str(), 0755), 0);
    uint64_t lo = 0, hi = 0;
    bool failed = false;
    EXPECT_FALSE(get_next_range(dir.file("q.txt"), lo, hi, &failed));
    EXPECT_TRUE(failed);
    EXPECT_EQ(dir.read("q.txt"), "pmin=5\npmax=9\nrest\n");
}

TEST(Driver, ClearingQuestion)
{
    // The question text is built from this global name.
    zorstatus_dat_filename = "ZorStatus.dat";
    const std::string question = "Do you wish to clear ZorStatus.dat and begin a new range? [y/n] : ";
    {
        // "x" is not an answer, so the question is asked again. "  Yes please" is accepted despite
        // its leading spaces. The rest of that line is then discarded.
        Console c("x\n  Yes please\n7\n");
        EXPECT_TRUE(ask_clear_zorstatus_dat());
        EXPECT_EQ(c.output(), question + question);
        EXPECT_EQ(c.rest(), "7\n");   // the rest of the deciding line is gone
    }
    {
        Console c("no\n");
        EXPECT_FALSE(ask_clear_zorstatus_dat());
        EXPECT_EQ(c.output(), question + "Exiting.\n");
    }
    {
        // With input running out, the expected output holds four questions on one line and then a
        // reason line, ending in a refusal.
        Console c("abc");
        EXPECT_FALSE(ask_clear_zorstatus_dat());
        EXPECT_EQ(c.output().substr(0, 4 * question.size()), question + question + question + question);
        EXPECT_EQ(split_lines(c.output()).size(), 2u);   // the question line, then the reason
    }
}

TEST(Driver, Prompts)
{
    const std::string from = "Sieve from (in billions) : ", to = "Sieve to (in billions) : ";
    {
        // Values are in billions, so 1000 becomes 10^12. A "to" equal to "from" is refused, and
        // only the "to" prompt is repeated.
        Console c("1000\n1000\n1001\n");
        uint64_t lo = 0, hi = 0;
        EXPECT_TRUE(ask_pmin_pmax(lo, hi));
        EXPECT_EQ(lo, 1000000000000ULL);
        EXPECT_EQ(hi, 1001000000000ULL);
        EXPECT_EQ(c.output(), from + to + to);
    }
    {
        // Both numbers may share one line, and a "from" of 0 is accepted.
        Console c("0 1");
        uint64_t lo = 9, hi = 9;
        EXPECT_TRUE(ask_pmin_pmax(lo, hi));
        EXPECT_EQ(lo, 0u);
        EXPECT_EQ(hi, 1000000000u);
    }
    // Each of these inputs ends with a refusal: an empty input, a missing "to", a "to" equal to
    // "from" with no retry left, text instead of a number, or text instead of a number on the
    // retry. The output is the prompts on one line and the reason on a second.
    for (const char* input : {"", "5\n", "5\n5\n", "five\n", "5\nx"}) {
        Console c(input);
        uint64_t lo = 0, hi = 0;
        EXPECT_FALSE(ask_pmin_pmax(lo, hi)) << input;
        EXPECT_EQ(split_lines(c.output()).size(), 2u) << input;
    }
}
