// Nothing lost after a kill or a failed write, end to end in Proth mode: -u removals on disk
// before each save record, the hand-over to a queued range, factor lines that cannot be
// written, status appends after a line without its end, junk and endless tokens in the
// readers, rewrites through links keeping permission bits, and data files that exist but
// cannot be read. The candidate file has two k with every n of [100000, 199999], which gives
// a factor every 100,000 p or so from 10^9 on.
#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using KN = std::pair<long long, long long>;

// The (k, n) that a candidate file lists.
std::set<KN> listed(const std::string& text)
{
    std::set<KN> out;
    const std::vector<std::string> lines = split_lines(text);
    long long k = 0, n = 0;
    for (size_t i = 3; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.empty())
            continue;
        if (l[0] == 'k') {
            k = std::stoll(l.substr(2));
            n = -1;
            continue;
        }
        n = l[0] == '+' ? n + std::stoll(l.substr(1)) : std::stoll(l);
        out.insert({k, n});
    }
    return out;
}

struct FactorLine {
    unsigned long long p;
    KN kn;
};

// The lines "p | k*2^n+1" of a factor file.
std::vector<FactorLine> factors(const std::string& text)
{
    std::vector<FactorLine> out;
    for (const std::string& l : split_lines(text)) {
        unsigned long long p;
        long long k, n;
        if (std::sscanf(l.c_str(), "%llu | %lld*2^%lld+1", &p, &k, &n) == 3)
            out.push_back({p, {k, n}});
    }
    return out;
}

// The p of the last save record of a status file; 0 when it has none.
unsigned long long last_save(const std::string& status)
{
    unsigned long long p = 0;
    for (const std::string& l : split_lines(status)) {
        unsigned long long v;
        if (l.find(" kp/s") != std::string::npos && std::sscanf(l.c_str(), "pmin=%llu", &v) == 1)
            p = v;
    }
    return p;
}

// Waits (a minute at most: the 32-bit programs may run under an emulator on a busy machine)
// until done() holds or the process ends; false when it ended first.
template <typename Done>
bool wait_for(int pid, Done done)
{
    for (int i = 0; i < 60000; ++i) {
        if (done())
            return true;
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return false;
        usleep(1000);
    }
    return done();
}

void stop(int pid)
{
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Names of the files in dir that end in "tmp": what a rewrite stopped before its rename leaves.
std::vector<std::string> temporary_files(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 3 && name.compare(name.size() - 3, 3, "tmp") == 0)
                names.push_back(name);
        }
        closedir(d);
    }
    return names;
}

}  // namespace

// A kill leaves a candidate file that lists no n factored before the last save record, and
// the resumed run ends with every factored n gone.
TEST(WriteSafety, CandidateFileNeverLagsBehindTheLastSave)
{
    TempDir dir, io;
    dir.write("Zor.dat", dense_candidate_file());
    const int pid = start_program(quernel_binary(), {"-u", "-i", "200000", "1000000000", "1004000000"},
                                  dir.path(), io.file("out"));
    const bool running = wait_for(pid, [&] {
        const std::string status = dir.read("ZorStatus.dat");
        return count(status, " kp/s\n") >= 4 && factors(dir.read("fact.txt")).size() >= 3;
    });
    ASSERT_TRUE(running) << "the run ended before the kill: " << io.read("out");
    stop(pid);

    const unsigned long long saved = last_save(dir.read("ZorStatus.dat"));
    const std::set<KN> left = listed(dir.read("Zor.dat"));
    size_t before_save = 0;
    for (const FactorLine& f : factors(dir.read("fact.txt"))) {
        if (f.p >= saved)
            continue;
        ++before_save;
        EXPECT_EQ(left.count(f.kn), 0u) << f.p << " | " << f.kn.first << "*2^" << f.kn.second;
    }
    EXPECT_GT(before_save, 0u);

    const RunResult r = run_quernel({"-u", "-i", "200000"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.output;
    const std::set<KN> final_left = listed(dir.read("Zor.dat"));
    for (const FactorLine& f : factors(dir.read("fact.txt")))
        EXPECT_EQ(final_left.count(f.kn), 0u) << f.p << " | " << f.kn.first << "*2^" << f.kn.second;
}

// Stopped while it rewrites the candidate file at the end of its range, a run leaves either
// that range unfinished or the next queued range recorded; resumed without input, it sieves
// the queue and leaves no temporary file.
TEST(WriteSafety, KillAtTheEndOfARangeKeepsTheQueue)
{
    TempDir dir, io;
    dir.write("Zor.dat", dense_candidate_file());
    dir.write("nextrange.txt", "pmin=1001000000\npmax=1002000000\npmin=1002000000\npmax=1002200000\n");
    const int pid = start_program(quernel_binary(), {"-u", "-i", "200000", "1000000000", "1001000000"},
                                  dir.path(), io.file("out"));
    const bool running = wait_for(pid, [&] { return has(io.read("out"), "Saving Zor.dat..."); });
    ASSERT_TRUE(running) << io.read("out");
    stop(pid);

    const std::string status = dir.read("ZorStatus.dat");
    const bool unfinished = status.rfind("pmax=1001000000\npmin=1000000000\n", 0) == 0 && !has(status, "Done");
    const bool next_recorded = status == "pmax=1002000000\npmin=1001000000\n";
    EXPECT_TRUE(unfinished || next_recorded) << status;

    const RunResult r = run_quernel({"-u", "-i", "200000"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(has(r.output, "Sieving 1002000000 <= p <= 1002200000, ")) << r.output;
    EXPECT_EQ(dir.read("nextrange.txt"), "");
    EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
    const std::set<KN> left = listed(dir.read("Zor.dat"));
    for (const FactorLine& f : factors(dir.read("fact.txt")))
        EXPECT_EQ(left.count(f.kn), 0u) << f.p << " | " << f.kn.first << "*2^" << f.kn.second;
}

TEST(WriteSafety, StaleTemporaryFilesAreRemovedAtStartUp)
{
    TempDir dir;
    dir.write("Zor.dat", dense_candidate_file());
    for (const char* name : {"Zor.dat.quernel-tmp", "ZorStatus.dat.quernel-tmp", "nextrange.txt.quernel-tmp"})
        dir.write(name, "half a file");
    dir.write("other.quernel-tmp", "not ours");
    const RunResult r = run_quernel({"-u", "1000000000", "1000001000"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{"other.quernel-tmp"});
}

// A factor line that cannot be written (a directory in place of fact.txt, or a full disk)
// keeps its n in the candidate file; the range ends with a line saying how many, exit status
// 1 and no end record.
TEST(WriteSafety, FailedFactorLinesKeepTheirNAndFailTheRun)
{
    for (const bool full_disk : {false, true}) {
        SCOPED_TRACE(full_disk ? "full disk" : "directory");
        TempDir dir;
        dir.write("Zor.dat", dense_candidate_file());
        if (full_disk)
            ASSERT_EQ(symlink("/dev/full", dir.file("fact.txt").c_str()), 0);
        else
            ASSERT_EQ(mkdir(dir.file("fact.txt").c_str(), 0755), 0);
        const RunResult r = run_quernel({"-u", "-i", "200000", "1000000000", "1001000000"}, dir.path());
        EXPECT_EQ(r.status, 1) << r.output;
        // The console lines of the factors whose line did not reach fact.txt.
        std::string failed;
        const std::vector<std::string> lines = split_lines(r.output);
        for (size_t i = 0; i + 1 < lines.size(); ++i)
            if (lines[i + 1] == "Error: couldn't write to 'fact.txt'")
                failed += lines[i] + "\n";
        const std::vector<FactorLine> shown = factors(failed);
        ASSERT_FALSE(shown.empty()) << r.output;
        EXPECT_TRUE(has(r.output, "Error: " + std::to_string(shown.size()) +
                                      " factor lines of this range could not be written."))
            << r.output;
        const std::set<KN> left = listed(dir.read("Zor.dat"));
        for (const FactorLine& f : shown)
            EXPECT_EQ(left.count(f.kn), 1u) << f.p << " | " << f.kn.first << "*2^" << f.kn.second;
        // No save record after the first failure: a resume finds those factors again.
        const std::string status = dir.read("ZorStatus.dat");
        EXPECT_FALSE(has(status, "Done")) << status;
        EXPECT_LT(last_save(status), shown.front().p) << status;
    }
}

// Every append to the status file starts on a line of its own.
TEST(WriteSafety, StatusRecordsAfterALineWithoutItsEnd)
{
    TempDir dir;
    dir.write("Zor.dat", dense_candidate_file());
    dir.write("ZorStatus.dat", "pmax=1000400000\npmin=1000000000");
    const RunResult r = run_quernel({"-i", "200000"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.output;
    const std::vector<std::string> lines = split_lines(dir.read("ZorStatus.dat"));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1], "pmin=1000000000");
    EXPECT_EQ(lines.back(), "Done");
    for (size_t i = 2; i + 1 < lines.size(); ++i)
        EXPECT_EQ(lines[i].rfind("pmin=", 0), 0u) << lines[i];

    // A finished file is seen as finished by the next start.
    const RunResult again = run_quernel({}, dir.path());
    EXPECT_TRUE(has(again.output, "Found ZorStatus.dat with completed work.\n")) << again.output;
}

// Junk inside a number token is refused with the file, the line, the token and what is wrong,
// and never read as a different number.
TEST(WriteSafety, JunkInsideANumberTokenIsRefused)
{
    struct Case {
        std::string token, message;
    };
    const std::string digits_only = " after the digits: a number holds digits only";
    const Case cases[] = {
        {"+12abc", "the increment: \"a\"" + digits_only},
        {"+12.5", "the increment: \".\"" + digits_only},
        {"+12,5", "the increment: \",\"" + digits_only},
        {"+1e3", "the increment: \"e\"" + digits_only},
        {std::string("+18\0" "30", 6), "the increment: the character of code 0" + digits_only},
        {"+-5", "an increment is \"+\" and digits, not \"-\" after the \"+\""},
        {"1150x", "\"x\"" + digits_only},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TempDir dir;
        dir.write("Zor.dat", "1\n1000\n2000\nk=5\n1000\n+24\n" + c.token + "\n+24\n");
        const RunResult r = run_quernel({"-f", "1000000000", "1000001000"}, dir.path());
        EXPECT_EQ(r.status, 1) << r.output;
        std::string shown;
        for (char ch : c.token)
            shown += ch >= 32 && ch < 127 ? ch : '?';
        EXPECT_TRUE(has(r.output, "Initializing... Error: 'Zor.dat', line 7, token \"" + shown + "\": " +
                                      c.message + "\n"))
            << r.output;
    }
    // The same junk on a k's first n, and in the header.
    for (const char* file : {"1\n1000\n2000\nk=5\n12abc\n", "1\n1000x\n2000\nk=5\n1200\n"}) {
        TempDir dir;
        dir.write("Zor.dat", file);
        const RunResult r = run_quernel({"-f", "1000000000", "1000001000"}, dir.path());
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_TRUE(has(r.output, digits_only + "\n")) << r.output;
    }
}

// A data file without an end to its first token or line (/dev/zero) is refused at once.
TEST(WriteSafety, EndlessTokenOrLineIsRefusedAtOnce)
{
    struct Case {
        std::string file;                 // the name linked to /dev/zero
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {"Zor.dat", {"-f", "1000000000", "1000001000"},
         "Error: 'Zor.dat', line 1, token \"" + std::string(40, '?') +
             "...\": the header must be three numbers: the k count, nlow and nhigh; longer than 64 "
             "characters, which no valid token is\n"},
        {"ZorStatus.dat", {},
         "Error: 'ZorStatus.dat' is not a regular file, so it is no status file. Exiting.\n"},
        {"nextrange.txt", {"-krange", "1", "9", "10", "10", "0", "0", "1000", "1100"},
         "Error: 'nextrange.txt' is not a regular file, so it is not read. Exiting.\n"},
        {"k.txt", {"-krange", "1", "9", "10", "10", "0", "k.txt", "1000", "1100"},
         "Reading k.txt... Failed: the first line of k.txt is longer than 4096 characters.\n"},
        {"abc.txt", {"-nearmersenne", "3", "8", "abc.txt", "1000", "1100"},
         "Reading abc.txt... Failed: the first line of abc.txt is longer than 4096 characters.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        if (c.file != "Zor.dat")
            dir.write("Zor.dat", "1\n1000\n2000\nk=5\n1000\n");
        ASSERT_EQ(symlink("/dev/zero", dir.file(c.file).c_str()), 0);
        const RunResult r = run_quernel(c.args, dir.path(), "", 30);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_TRUE(has(r.output, c.message)) << r.output;
    }
}

// Rewrites go to the file that a link names and keep its permission bits (and, where the
// runner may, its owner).
TEST(WriteSafety, RewritesFollowLinksAndKeepPermissions)
{
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("data").c_str(), 0755), 0);
    // The header on one line: the rewrite puts it on three, which shows that it happened.
    std::string cand = dense_candidate_file();
    cand.replace(cand.find("2\n100000\n199999\n"), 16, "2 100000 199999\n");
    dir.write("data/cand.dat", cand);
    dir.write("data/queue.txt", "pmin=1000001000\npmax=1000002000\n");
    ASSERT_EQ(chmod(dir.file("data/cand.dat").c_str(), 0604), 0);
    ASSERT_EQ(chmod(dir.file("data/queue.txt").c_str(), 0660), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(dir.file("data/cand.dat").c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(symlink("data/cand.dat", dir.file("Zor.dat").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("data/queue.txt").c_str(), dir.file("nextrange.txt").c_str()), 0);

    const RunResult r = run_quernel({"-u", "1000000000", "1000001000"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.output;
    struct stat info;
    for (const char* link : {"Zor.dat", "nextrange.txt"}) {
        ASSERT_EQ(lstat(dir.file(link).c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << link;
    }
    EXPECT_EQ(dir.read("data/queue.txt"), "");
    EXPECT_TRUE(dir.read("data/cand.dat") == dense_candidate_file());   // no diff of 600 kB on failure
    ASSERT_EQ(stat(dir.file("data/cand.dat").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    if (root) {
        EXPECT_EQ(info.st_uid, 65534u);
    }
    ASSERT_EQ(stat(dir.file("data/queue.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0660u);
    EXPECT_EQ(temporary_files(dir.file("data")), std::vector<std::string>{});
}

// A near-Mersenne data file that exists but cannot be read ends the start-up, as in the
// k-range mode, instead of a sieve from scratch that would later replace it.
TEST(WriteSafety, UnreadableSideModeFileIsRefused)
{
    const std::vector<std::vector<std::string>> runs = {
        {"-nearmersenne", "3", "8", "data.txt", "1000", "1100"},
        {"-krange", "1", "9", "10", "10", "0", "data.txt", "1000", "1100"},
    };
    for (const auto& args : runs) {
        SCOPED_TRACE(args[0]);
        TempDir dir;
        ASSERT_EQ(mkdir(dir.file("data.txt").c_str(), 0755), 0);
        const RunResult r = run_quernel(args, dir.path());
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_TRUE(has(r.output, "Error: couldn't read 'data.txt'\n")) << r.output;
        EXPECT_FALSE(has(r.output, "starting from scratch")) << r.output;
    }
}
