// Failures on the run's files, end to end. The table: for each file that a run writes and
// each way it can fail (a directory in its place, an immutable file, a full file system),
// the run names the file in an error line, ends with a non-zero status when its work was not
// recorded (stat.txt only warns), never aborts, and a run started again once the fault is
// gone finds every factor of the range. Beside it: the range-end writers of every mode,
// status records that stop reaching their file, a repeated n with -u, and the refusals of
// the side modes' data files.
//
// The host program runs everything. Of the deliverables only linux-generic runs, and only
// what needs neither chattr nor a mount, with the table cut down to one file of each kind of
// writer: these paths are the same in every build, and runs under the emulator are slow. Rows that cannot be set up here (no root, no chattr, no
// tmpfs) are skipped with a printed reason.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// One prime of the range, 1001607637, divides 3^j * 2^(176 j) + 1 for every odd j. With the
// header's n range from 600 on, k = 27 finds n = 528 outside the range, k = 243 n = 880 in
// the range but not listed, and k = 2187 its listed n = 1232: one line in each factor file.
const std::string candidates = "3\n600\n3000\nk=27\n852\n+324\nk=243\n1204\n+324\nk=2187\n1232\n+324\n";
const std::string range_lo = "1001600000", range_hi = "1001610000";
const std::string new_factor = "1001607637 | 2187*2^1232+1";
const std::string duplicate = "1001607637 | 243*2^880+1";
const std::string outside = "1001607637 | 27*2^528+1";
const std::vector<std::string> proth_options = {"-u", "-i", "3000"};
// Two ranges, so that taking the first leaves lines to write back (an empty rest needs no room).
const std::string queued = "pmin=1001610000\npmax=1001620000\npmin=1001620000\npmax=1001630000\n";

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The host program, or the one deliverable that runs the cheap cases; false after saying why
// for the others.
bool runs_here(bool host_only)
{
    const std::string bin = quernel_binary();
    const std::string name = bin.substr(bin.rfind('/') + 1);
    if (name == "quernel")
        return true;
    return !host_only && name == "quernel-linux-generic";
}

bool root() { return geteuid() == 0; }

bool shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Undoes what a case set up (immutable flags, mounts) before its directory is removed.
class Undo {
public:
    ~Undo()
    {
        for (auto it = steps_.rbegin(); it != steps_.rend(); ++it)
            (*it)();
    }
    void add(std::function<void()> step) { steps_.push_back(std::move(step)); }

private:
    std::vector<std::function<void()>> steps_;
};

bool set_immutable(const std::string& path, Undo& undo)
{
    if (!root() || !shell("chattr +i '" + path + "'"))
        return false;
    undo.add([path] { shell("chattr -i '" + path + "'"); });
    return true;
}

// A 256 kB tmpfs at dir/vol; false when none can be mounted here.
bool mount_volume(const TempDir& dir, Undo& undo)
{
    const std::string vol = dir.file("vol");
    if (!root() || mkdir(vol.c_str(), 0755) != 0 || !shell("mount -t tmpfs -o size=256k tmpfs '" + vol + "'"))
        return false;
    undo.add([vol] { shell("umount -l '" + vol + "'"); });
    return true;
}

// Fills the volume to its last page.
void fill_volume(const TempDir& dir)
{
    const int fd = open(dir.file("vol/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string page(4096, 'f');
    while (write(fd, page.data(), page.size()) > 0) {
    }
    close(fd);
}

bool has_line(const std::string& output, const std::string& part, const std::vector<std::string>& marks)
{
    for (const std::string& line : split_lines(output))
        for (const std::string& mark : marks)
            if (has(line, mark) && has(line, part))
                return true;
    return false;
}

// The initial files of the side modes: every k, or every pair, a candidate.
std::string krange_file(uint32_t klow, uint32_t khigh, uint32_t n)
{
    std::string s = "0:M:0:2:2\n";
    for (uint32_t k = klow; k <= khigh; k += 2)
        s += std::to_string(k) + " " + std::to_string(n) + "\n";
    return s;
}

std::string nm_file(uint32_t alow, uint32_t ahigh)
{
    std::string s = "ABCD 2^$a-2^$b+1 [0 0]\t//sievedepth: 0\n";
    int pa = 0, pb = 0;
    for (uint32_t a = alow; a <= ahigh; ++a)
        for (uint32_t b = 1; b < a; ++b) {
            s += std::to_string(int(a) - pa) + " " + std::to_string(int(b) - pb) + "\n";
            pa = int(a);
            pb = int(b);
        }
    return s;
}

// A run's setting: its files before the run and its command line.
struct Setting {
    std::vector<std::pair<std::string, std::string>> files;   // name, contents
    std::vector<std::string> options;                          // kept by a resume
    std::vector<std::string> range;                            // dropped by a resume
    std::vector<std::string> outputs;                          // files compared with a clean run
    bool proth = false;
};

Setting proth_setting(const std::vector<std::string>& extra_options = {})
{
    Setting s;
    s.files = {{"Zor.dat", candidates}};
    s.options = with(proth_options, extra_options);
    s.range = {range_lo, range_hi};
    s.proth = true;
    return s;
}

// A resumed status file: its range record, and filler lines that make it one page long, so
// that on a full file system no record fits after it.
std::string resumable_status()
{
    std::string s = "pmax=" + range_hi + "\npmin=" + range_lo + "\n";
    s += "#" + std::string(4096 - s.size() - 2, '.') + "\n";
    return s;
}

enum class Way { directory, immutable, full };
const char* way_name(Way w) { return w == Way::directory ? "directory" : w == Way::immutable ? "immutable" : "full"; }

struct Row {
    std::string file;
    Setting setting;
    bool warn_only = false;    // the run goes on and ends with status 0
    bool queue_row = false;    // the range ends recorded; its queued range stays queued
    bool on_deliverable = false;   // its directory case also runs on linux-generic
};

std::vector<Row> rows()
{
    std::vector<Row> out;
    out.push_back({"Zor.dat", proth_setting()});
    Setting status = proth_setting();
    status.files.push_back({"ZorStatus.dat", resumable_status()});
    status.range.clear();
    out.push_back({"ZorStatus.dat", status});
    for (const char* f : {"fact.txt", "factexcl.txt", "factrange.txt"})
        out.push_back({f, proth_setting()});
    out.push_back({"left.txt", proth_setting({"-tqr", "left.txt"})});
    Setting queue = proth_setting();
    queue.files.push_back({"nextrange.txt", queued});
    out.push_back({"nextrange.txt", queue, false, true});
    out.push_back({"stat.txt", proth_setting(), true});

    Setting krange;
    krange.files = {{"kp.txt", krange_file(1, 401, 100)}, {"km.txt", krange_file(1, 401, 100)}};
    krange.options = {"-krange", "1", "401", "100", "103", "kp.txt", "km.txt"};
    krange.range = {"1000000", "1100000"};
    krange.outputs = {"kp.txt", "km.txt"};
    out.push_back({"kp.txt", krange});
    out.push_back({"km.txt", krange});
    Setting twin;
    twin.files = {{"kt.txt", krange_file(1, 401, 100)}};
    twin.options = {"-krangetwin", "1", "401", "100", "100", "kt.txt"};
    twin.range = {"1000000", "1100000"};
    twin.outputs = {"kt.txt"};
    out.push_back({"kt.txt", twin});
    Setting nm;
    nm.files = {{"abc.txt", nm_file(3, 40)}};
    nm.options = {"-nearmersenne", "3", "40", "abc.txt"};
    nm.range = {"1000000", "1100000"};
    nm.outputs = {"abc.txt"};
    out.push_back({"abc.txt", nm});
    for (Row& row : out)
        row.on_deliverable = row.file == "Zor.dat" || row.file == "fact.txt" || row.file == "left.txt" ||
                             row.file == "kp.txt";
    return out;
}

void write_files(const TempDir& dir, const Setting& s)
{
    for (const auto& f : s.files)
        dir.write(f.first, f.second);
}

std::string contents_of(const Setting& s, const std::string& name)
{
    for (const auto& f : s.files)
        if (f.first == name)
            return f.second;
    return "";
}

// Sets the fault up on the row's file; empty when it is in place, else why it cannot be.
std::string apply(Way way, const Row& row, const TempDir& dir, Undo& undo)
{
    const std::string path = dir.file(row.file);
    switch (way) {
    case Way::directory:
        unlink(path.c_str());
        return mkdir(path.c_str(), 0755) == 0 ? "" : "mkdir failed";
    case Way::immutable:
        if (!dir.exists(row.file))
            dir.write(row.file, "");
        return set_immutable(path, undo) ? "" : "chattr +i needs root and a file system that has it";
    case Way::full: {
        if (!mount_volume(dir, undo))
            return "no tmpfs can be mounted here";
        dir.write("vol/" + row.file, contents_of(row.setting, row.file));
        unlink(path.c_str());
        if (symlink(dir.file("vol/" + row.file).c_str(), path.c_str()) != 0)
            return "symlink failed";
        fill_volume(dir);
        return "";
    }
    }
    return "";
}

void clear(Way way, const Row& row, const TempDir& dir)
{
    const std::string path = dir.file(row.file);
    switch (way) {
    case Way::directory:
        rmdir(path.c_str());
        if (!contents_of(row.setting, row.file).empty())
            dir.write(row.file, contents_of(row.setting, row.file));
        break;
    case Way::immutable:
        shell("chattr -i '" + path + "'");
        break;
    case Way::full:
        unlink(dir.file("vol/filler").c_str());
        break;
    }
}

// Every factor of the range in its file, and with -u none of their n left listed.
void expect_every_factor(const TempDir& dir)
{
    EXPECT_TRUE(has(dir.read("fact.txt"), new_factor + "\n")) << dir.read("fact.txt");
    EXPECT_TRUE(has(dir.read("factexcl.txt"), duplicate + "\n")) << dir.read("factexcl.txt");
    EXPECT_TRUE(has(dir.read("factrange.txt"), outside + "\n")) << dir.read("factrange.txt");
    EXPECT_FALSE(has(dir.read("Zor.dat"), "k=2187\n1232\n")) << dir.read("Zor.dat");
}

}  // namespace

TEST(FailureTable, EveryFileAndEveryWayItFails)
{
    if (!runs_here(false))
        GTEST_SKIP() << "runs on the host program and on linux-generic only";
    const bool host = runs_here(true);
    for (const Row& row : rows()) {
        if (!host && !row.on_deliverable)
            continue;
        // The side modes' outputs of a run without faults, to compare with (one run per setting).
        static std::map<std::vector<std::string>, std::vector<std::string>> clean_outputs;
        std::vector<std::string>& expected = clean_outputs[row.setting.options];
        if (!row.setting.proth && expected.empty()) {
            TempDir clean;
            write_files(clean, row.setting);
            const RunResult r = run_quernel(with(row.setting.options, row.setting.range), clean.path());
            ASSERT_EQ(r.status, 0) << r.output;
            for (const std::string& f : row.setting.outputs)
                expected.push_back(clean.read(f));
        }
        for (const Way way : {Way::directory, Way::immutable, Way::full}) {
            const std::string name = row.file + ", " + way_name(way);
            SCOPED_TRACE(name);
            if (!host && way != Way::directory)
                continue;   // chattr and mounts, and most rows: on the host only
            TempDir dir;
            Undo undo;
            write_files(dir, row.setting);
            const std::string why = apply(way, row, dir, undo);
            if (!why.empty()) {
                std::cout << "skipped " << name << ": " << why << std::endl;
                continue;
            }
            const RunResult r = run_quernel(with(row.setting.options, row.setting.range), dir.path());
            EXPECT_FALSE(has(r.errors, "terminate")) << r.errors;
            EXPECT_EQ(r.status, row.warn_only ? 0 : 1) << r.output;
            EXPECT_TRUE(has_line(r.output, "'" + row.file + "'", {row.warn_only ? "Warning: " : "Error: "}))
                << r.output;
            if (row.setting.proth && !row.warn_only && !row.queue_row) {
                EXPECT_FALSE(has(dir.read("ZorStatus.dat"), "Done")) << dir.read("ZorStatus.dat");
            }
            if (row.warn_only || row.queue_row) {
                // The range itself is recorded, with every factor; the queue keeps its range.
                EXPECT_TRUE(has(dir.read("ZorStatus.dat"), "Done")) << dir.read("ZorStatus.dat");
                expect_every_factor(dir);
                if (row.queue_row && way != Way::directory) {
                    EXPECT_EQ(dir.read("nextrange.txt"), queued);
                }
                continue;
            }

            clear(way, row, dir);
            // Started again as a user would: without a range when the status file holds one.
            const bool resumes = row.setting.proth && dir.exists("ZorStatus.dat");
            const RunResult again =
                run_quernel(resumes ? row.setting.options : with(row.setting.options, row.setting.range), dir.path());
            EXPECT_EQ(again.status, 0) << again.output;
            if (row.setting.proth) {
                expect_every_factor(dir);
                EXPECT_TRUE(has(dir.read("ZorStatus.dat"), "Done"));
                if (row.file == "left.txt") {
                    EXPECT_EQ(dir.read("left.txt").rfind(range_hi + ":M:0:2:258\n", 0), 0u) << dir.read("left.txt");
                }
            } else {
                for (size_t i = 0; i < expected.size(); ++i)
                    EXPECT_EQ(dir.read(row.setting.outputs[i]), expected[i]) << row.setting.outputs[i];
            }
        }
    }
}

// A range-end writer whose file cannot be written (a directory where its rewrite goes) leaves
// the range unfinished in every mode: no end record, the queue as it was, a closing line and
// exit status 1; started again once the fault is gone, the run finishes it and goes on to the
// queued range.
TEST(FailureTable, RangeEndWriterThatFailsLeavesTheRangeUnfinished)
{
    if (!runs_here(false))
        GTEST_SKIP() << "runs on the host program and on linux-generic only";
    struct Case {
        Setting setting;
        std::vector<std::string> unwritten;   // in the order in which they are written
        std::string closing;
    };
    const std::string proth_end = " at the end of this range, so the range stays unfinished in ZorStatus.dat and its "
                                  "end is sieved again at the next start. Exiting.\n";
    const std::string side_end = " at the end of this range, so the range is not finished and no queued range is "
                                 "taken. Exiting.\n";
    std::vector<Case> cases = {
        {proth_setting(), {"Zor.dat"}, "Error: couldn't write 'Zor.dat'" + proth_end},
        {proth_setting({"-tqr", "left.txt"}), {"left.txt"}, "Error: couldn't write 'left.txt'" + proth_end},
    };
    for (const Row& row : rows())
        if (row.file == "kp.txt" || row.file == "kt.txt" || row.file == "abc.txt") {
            const std::vector<std::string>& outs = row.setting.outputs;
            // The -1 side's file is written first.
            const std::vector<std::string> order = outs.size() == 2 ? std::vector<std::string>{outs[1], outs[0]} : outs;
            cases.push_back({row.setting, order,
                             "Error: couldn't write '" + order[0] + "'" +
                                 (order.size() == 2 ? " and '" + order[1] + "'" : "") + side_end});
        }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unwritten[0]);
        TempDir dir;
        write_files(dir, c.setting);
        const std::string queue = c.setting.proth ? "pmin=1001610000\npmax=1001620000\n" : "pmin=1100000\npmax=1200000\n";
        dir.write("nextrange.txt", queue);
        for (const std::string& f : c.unwritten)
            ASSERT_EQ(mkdir(dir.file(f + ".quernel-tmp").c_str(), 0755), 0);
        const std::vector<std::string> args = with(c.setting.options, c.setting.range);
        const RunResult r = run_quernel(args, dir.path());
        EXPECT_EQ(r.status, 1) << r.output;
        for (const std::string& f : c.unwritten)
            EXPECT_TRUE(has(r.output, (f == "Zor.dat" ? "Saving " : "Writing ") + f + "... Failed: could not write " + f +
                                          ", the old file is kept.\n"))
                << r.output;
        EXPECT_TRUE(has(r.output, c.closing)) << r.output;
        EXPECT_FALSE(has(r.output, "new range")) << r.output;
        EXPECT_EQ(dir.read("nextrange.txt"), queue);
        if (c.setting.proth) {
            EXPECT_FALSE(has(dir.read("ZorStatus.dat"), "Done")) << dir.read("ZorStatus.dat");
        }
        if (c.unwritten[0] == "Zor.dat") {
            EXPECT_EQ(dir.read("Zor.dat"), candidates);
        }

        for (const std::string& f : c.unwritten)
            rmdir(dir.file(f + ".quernel-tmp").c_str());
        const RunResult again = run_quernel(c.setting.proth ? c.setting.options : args, dir.path());
        EXPECT_EQ(again.status, 0) << again.output;
        EXPECT_TRUE(has(again.output, "Found a new range in nextrange.txt.")) << again.output;
        EXPECT_EQ(dir.read("nextrange.txt"), "");
        if (c.setting.proth) {
            expect_every_factor(dir);
        } else {
            // Written at the end of the queued range, with its depth.
            for (const std::string& f : c.unwritten)
                EXPECT_TRUE(has(split_lines(dir.read(f)).at(0), "1200000")) << dir.read(f);
        }
    }
}

// Save records that no longer reach the status file (made immutable before a resume): one
// error line at the first, the range ends unfinished with a line counting them and exit
// status 1, the queue untouched; once the file takes records again, a resume finishes it.
TEST(FailureTable, StatusFileThatTakesNoRecordsFailsTheRange)
{
    if (!runs_here(false))
        GTEST_SKIP() << "runs on the host program and on linux-generic only";
    TempDir dir;
    Undo undo;
    dir.write("Zor.dat", candidates);
    dir.write("ZorStatus.dat", resumable_status());
    const std::string queue = "pmin=1001610000\npmax=1001620000\n";
    dir.write("nextrange.txt", queue);
    if (!set_immutable(dir.file("ZorStatus.dat"), undo))
        GTEST_SKIP() << "chattr +i needs root and a file system that has it";
    const RunResult r = run_quernel(proth_options, dir.path());
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(has(r.output, "Found ZorStatus.dat with unfinished work.")) << r.output;
    EXPECT_EQ(count(r.output, "Error: couldn't write to 'ZorStatus.dat', so this save point is not recorded.\n"), 1u)
        << r.output;
    EXPECT_TRUE(has(r.output, "Error: 3 save records of this range could not be written to 'ZorStatus.dat'. The range "
                              "stays unfinished there from its last recorded save point. Exiting.\n"))
        << r.output;
    EXPECT_TRUE(has(r.output, new_factor + "\n")) << r.output;
    EXPECT_EQ(dir.read("nextrange.txt"), queue);

    ASSERT_TRUE(shell("chattr -i '" + dir.file("ZorStatus.dat") + "'"));
    const RunResult again = run_quernel(proth_options, dir.path());
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_TRUE(has(again.output, "Sieving 1001600000 <= p <= 1001610000, ")) << again.output;
    expect_every_factor(dir);
}

// With -u every stored copy of a repeated n goes once its factor is written: the rewritten
// candidate file and the export no longer list it.
TEST(FailureTable, RepeatedNLeavesWithItsFactor)
{
    if (!runs_here(false))
        GTEST_SKIP() << "runs on the host program and on linux-generic only";
    for (const char* file : {"1\n100\n3000\nk=3\n176\n176\n500\n", "1\n100\n3000\nk=3\n176\n+0\n+324\n"}) {
        SCOPED_TRACE(file);
        TempDir dir;
        dir.write("Zor.dat", file);
        const RunResult r = run_quernel({"-u", "-tqr", "left.txt", range_lo, range_hi}, dir.path());
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(dir.read("fact.txt"), "1001607637 | 3*2^176+1\n");
        EXPECT_EQ(dir.read("Zor.dat"), "1\n100\n3000\nk=3\n500\n");
        EXPECT_EQ(dir.read("left.txt"), range_hi + ":M:0:2:258\n3 500\n");
    }
}

// The side modes' data files are refused with the file, the line, the token and what is wrong
// with it, and stay as they were.
TEST(FailureTable, DataFileRefusalNamesLineAndToken)
{
    if (!runs_here(false))
        GTEST_SKIP() << "runs on the host program and on linux-generic only";
    struct Case {
        std::vector<std::string> args;
        std::string file, text, line;
    };
    const Case cases[] = {
        {{"-krange", "1", "99", "100", "100", "0", "km.txt", "1000000", "1001000"}, "km.txt",
         "0:M:0:2:2\n1 100\n9x 100\n",
         "Reading km.txt... Error: 'km.txt', line 3, token \"9x\": the k of a pair: \"x\" after the digits: a number "
         "holds digits only\n"},
        {{"-krangetwin", "1", "99", "100", "100", "kt.txt", "1000000", "1001000"}, "kt.txt",
         "0:M:0:2:2\n1 100\n3 100\n\n5\n", "Reading kt.txt... Error: 'kt.txt', line 5, token \"5\": the k has no n after it\n"},
        {{"-nearmersenne", "3", "9", "abc.txt", "1000000", "1001000"}, "abc.txt",
         "ABCD 2^$a-2^$b+1 [0 0]\t//sievedepth: 0\n3 1\n0 one\n",
         "Reading abc.txt... Error: 'abc.txt', line 3, token \"one\": the b difference of a pair: \"o\" where a digit "
         "should be\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        dir.write(c.file, c.text);
        const RunResult r = run_quernel(c.args, dir.path());
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_TRUE(has(r.output, c.line)) << r.output;
        EXPECT_EQ(dir.read(c.file), c.text);
    }
}
