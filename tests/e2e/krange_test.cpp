// The k-range and k-range twin modes run end to end in temporary directories: data files and
// elimination lines against a direct model of the sieve, a second run continuing from the
// files, the numbers left in progress lines, and files that stay whole when a run is killed
// in the middle of a range or in the middle of a rewrite.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <cstdint>
#include <random>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// The sieve done directly: every odd k of the range, every n, every prime.
struct Model {
    uint64_t klow, khigh, nlow, nhigh;
    bool minus, plus, twin;
    std::vector<char> gone_minus, gone_plus;   // by (k - klow) / 2

    Model(uint64_t kl, uint64_t kh, uint64_t nl, uint64_t nh, bool m, bool p, bool t)
        : klow(kl | 1), khigh(kh), nlow(nl), nhigh(t ? nl : nh), minus(m || t), plus(p || t), twin(t),
          gone_minus(khigh >= klow ? (khigh - klow) / 2 + 1 : 0, 0), gone_plus(gone_minus)
    {
    }

    // Sieves p; returns the elimination lines the program prints for it.
    std::string sieve(uint64_t p)
    {
        std::string lines;
        uint64_t t = ref_pow2mod(nlow, p);   // 2^n mod p
        for (uint64_t n = nlow; n <= nhigh; ++n, t = t * 2 % p)
            for (int side : {-1, +1}) {
                if (!(side < 0 ? minus : plus))
                    continue;
                std::vector<char>& gone = (twin || side < 0) ? gone_minus : gone_plus;
                for (uint64_t k = klow; k <= khigh; k += 2) {
                    if ((k % p * t + p + side) % p != 0)
                        continue;
                    char& g = gone[(k - klow) / 2];
                    if (p >= khigh && !g)
                        lines += std::to_string(p) + " | " + std::to_string(k) + "*2^" +
                                 std::to_string(n) + (side < 0 ? "-1\n" : "+1\n");
                    g = 1;
                }
            }
        return lines;
    }

    std::string file(const std::vector<char>& gone, uint64_t depth) const
    {
        std::string text = std::to_string(depth) + ":M:0:2:2\n";
        for (uint64_t k = klow; k <= khigh; k += 2)
            if (!gone[(k - klow) / 2])
                text += std::to_string(k) + " " + std::to_string(nlow) + "\n";
        return text;
    }

    uint64_t left() const
    {
        uint64_t n = 0;
        for (size_t i = 0; i < gone_minus.size(); ++i)
            n += (minus && !gone_minus[i]) + (plus && !twin && !gone_plus[i]);
        return n;
    }
};

std::vector<uint64_t> primes_in(uint64_t lo, uint64_t hi)   // odd primes in (lo, hi]
{
    std::vector<uint64_t> ps;
    for (uint64_t p = lo + 1; p <= hi; ++p)
        if (p > 2 && ref_is_prime(p))
            ps.push_back(p);
    return ps;
}

std::string elimination_lines(const std::string& output)
{
    static const std::regex line(R"(\d+ \| \d+\*2\^\d+[+-]1)");
    std::string lines;
    for (const std::string& l : split_lines(output))
        if (std::regex_match(l, line))
            lines += l + "\n";
    return lines;
}

// Runs the model over (pmin, pmax] and checks the elimination lines and every progress line
// ("p = " p " @ " rate "kp/s. " N " numbers left.") against it.
void check_run(Model& model, uint64_t pmin, uint64_t pmax, const RunResult& run)
{
    static const std::regex progress(R"(p = (\d+) @ (\?\?\?|\d+)kp/s\. (\d+) numbers left\.)");
    std::vector<std::pair<uint64_t, uint64_t>> saves;   // p and numbers left, as printed
    for (const std::string& l : split_lines(run.output)) {
        std::smatch m;
        if (std::regex_match(l, m, progress))
            saves.emplace_back(std::stoull(m[1]), std::stoull(m[3]));
    }
    EXPECT_FALSE(saves.empty()) << run.output;
    std::string want;
    size_t s = 0;
    for (uint64_t p : primes_in(pmin, pmax)) {
        want += model.sieve(p);
        if (s < saves.size() && saves[s].first == p) {
            EXPECT_EQ(saves[s].second, model.left()) << "at p = " << p;
            ++s;
        }
    }
    EXPECT_EQ(s, saves.size()) << "a progress line names a p that is not a prime of the range";
    EXPECT_EQ(elimination_lines(run.output), want);
}

TEST(KrangeRun, BothSidesThenContinueFromTheFiles)
{
    TempDir dir;
    Model model(1, 4001, 5, 6, true, true, false);
    const std::vector<std::string> mode = {"-krange", "1", "4001", "5", "6", "plus.txt", "minus.txt"};

    std::vector<std::string> args = mode;
    for (const char* a : {"-i", "400", "0", "3000"})
        args.push_back(a);
    RunResult run = run_quernel(args, dir.path());
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Using k-range + - mode\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("No krange file found, starting from scratch.\n"
                              "No krange file found, starting from scratch.\n"),
              std::string::npos);
    EXPECT_NE(run.output.find("Writing minus.txt... Done.\nWriting plus.txt... Done.\n"), std::string::npos)
        << run.output;
    check_run(model, 0, 3000, run);
    EXPECT_EQ(dir.read("minus.txt"), model.file(model.gone_minus, 3000));
    EXPECT_EQ(dir.read("plus.txt"), model.file(model.gone_plus, 3000));

    args = mode;
    for (const char* a : {"-i", "700", "3000", "6000"})
        args.push_back(a);
    run = run_quernel(args, dir.path());
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Reading minus.txt... Done.\nReading plus.txt... Done.\n"), std::string::npos)
        << run.output;
    check_run(model, 3000, 6000, run);
    EXPECT_EQ(dir.read("minus.txt"), model.file(model.gone_minus, 6000));
    EXPECT_EQ(dir.read("plus.txt"), model.file(model.gone_plus, 6000));
}

TEST(KrangeRun, TwinWithEvenKlowAndOneSideOff)
{
    TempDir dir;
    Model model(5, 3001, 7, 7, false, false, true);
    RunResult run = run_quernel({"-krangetwin", "4", "3001", "7", "7", "t.txt", "-i", "500", "0", "5000"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Sieving 0 <= p <= 5000, 5 <= k <= 3001, 7 <= n <= 7\n"), std::string::npos)
        << run.output;
    check_run(model, 0, 5000, run);
    EXPECT_EQ(dir.read("t.txt"), model.file(model.gone_minus, 5000));

    // Only the -1 side, from a file that lists the even k 10 (ignored) and k = 21 twice.
    TempDir dir2;
    dir2.write("m.txt", "0:M:0:2:2\n9 3\n10 3\n21 3\n21 3\n23 3\n");
    Model one(1, 41, 3, 5, true, false, false);
    for (uint64_t k = 1; k <= 41; k += 2)
        one.gone_minus[(k - 1) / 2] = !(k == 9 || k == 23);
    run = run_quernel({"-krange", "1", "41", "3", "5", "0", "m.txt", "-i", "30", "0", "300"}, dir2.path());
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Using k-range - mode\n"), std::string::npos) << run.output;
    check_run(one, 0, 300, run);
    EXPECT_EQ(dir2.read("m.txt"), one.file(one.gone_minus, 300));
    EXPECT_FALSE(dir2.exists("0"));
}

TEST(KrangeRun, TopOfTheKAndNRanges)
{
    TempDir dir;
    Model model(4294967201u, 4294967295u, 4294967294u, 4294967295u, true, true, false);
    const RunResult run = run_quernel({"-krange", "4294967201", "4294967295", "4294967294", "4294967295",
                                       "p.txt", "m.txt", "-i", "10", "0", "60"},
                                      dir.path(), "", 120);
    ASSERT_EQ(run.status, 0) << run.output;
    check_run(model, 0, 60, run);
    EXPECT_EQ(dir.read("m.txt"), model.file(model.gone_minus, 60));
    EXPECT_EQ(dir.read("p.txt"), model.file(model.gone_plus, 60));
}

// Small jobs of random shape against the model, in both modes and every choice of sides, with
// exponents small, near 10^5 and at the top of the n range: the powers of a window's primes are
// raised in batches, which these runs cross at batch and window ends.
TEST(KrangeRun, RandomJobsMatchTheModel)
{
    std::mt19937 random(27);
    for (int job = 0; job < 6; ++job) {
        const bool twin = job % 3 == 2;
        const bool minus = job % 3 != 1, plus = job % 3 != 0;
        const uint32_t klow = (random() % 2000) | 1;
        const uint32_t khigh = klow + 200 + random() % 1500;
        const uint32_t starts[] = {uint32_t(1 + random() % 40), uint32_t(100000 + random() % 1000),
                                   uint32_t(4294967291u + random() % 3)};
        const uint32_t nlow = starts[job % 3];
        const uint32_t nhigh = nlow + uint32_t(random() % 3);
        const uint64_t pmax = 3000 + random() % 6000;
        SCOPED_TRACE("job " + std::to_string(job) + ": k " + std::to_string(klow) + ".." + std::to_string(khigh) +
                     ", n " + std::to_string(nlow) + ".." + std::to_string(nhigh) + ", p to " + std::to_string(pmax));
        TempDir dir;
        Model model(klow, khigh, nlow, nhigh, minus, plus, twin);
        std::vector<std::string> args;
        if (twin)
            args = {"-krangetwin", std::to_string(klow), std::to_string(khigh), std::to_string(nlow),
                    std::to_string(nhigh), "t.txt"};
        else
            args = {"-krange", std::to_string(klow), std::to_string(khigh), std::to_string(nlow),
                    std::to_string(nhigh), plus ? "p.txt" : "0", minus ? "m.txt" : "0"};
        for (const std::string& a : {std::string("-i"), std::to_string(pmax / 5), std::string("0"), std::to_string(pmax)})
            args.push_back(a);
        const RunResult run = run_quernel(args, dir.path());
        ASSERT_EQ(run.status, 0) << run.output;
        check_run(model, 0, pmax, run);
        if (twin) {
            EXPECT_EQ(dir.read("t.txt"), model.file(model.gone_minus, pmax));
            continue;
        }
        if (minus) {
            EXPECT_EQ(dir.read("m.txt"), model.file(model.gone_minus, pmax));
        }
        if (plus) {
            EXPECT_EQ(dir.read("p.txt"), model.file(model.gone_plus, pmax));
        }
    }
}

// Waits until the program's output holds `count` occurrences of text (or the program ends).
bool wait_for_output(int pid, const std::string& out_file, const std::string& text, int count)
{
    for (int tries = 0; tries < 60000; ++tries) {
        const std::string out = read_text_file(out_file);
        int seen = 0;
        for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1))
            ++seen;
        if (seen >= count)
            return true;
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void kill_and_reap(int pid)
{
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
}

TEST(KrangeRun, KillInsideARangeKeepsTheLastWrittenFiles)
{
    TempDir dir;
    const std::vector<std::string> mode = {"-krange", "1", "2001", "1", "16", "plus.txt", "minus.txt"};
    std::vector<std::string> args = mode;
    for (const char* a : {"0", "3000"})
        args.push_back(a);
    ASSERT_EQ(run_quernel(args, dir.path()).status, 0);
    const std::string minus = dir.read("minus.txt"), plus = dir.read("plus.txt");
    ASSERT_FALSE(minus.empty());

    args = mode;
    for (const char* a : {"-i", "100000", "3000", "10000000000000"})
        args.push_back(a);
    TempDir io;
    const int pid = start_program(quernel_binary(), args, dir.path(), io.file("out"));
    ASSERT_GT(pid, 0);
    const bool saw = wait_for_output(pid, io.file("out"), "numbers left.", 3);
    kill_and_reap(pid);
    ASSERT_TRUE(saw) << read_text_file(io.file("out"));
    EXPECT_EQ(read_text_file(io.file("out")).find("Writing"), std::string::npos);
    EXPECT_EQ(dir.read("minus.txt"), minus);
    EXPECT_EQ(dir.read("plus.txt"), plus);
}

// A k-range file as the writer makes it: the header, then ascending odd k of the range with
// the one n, every line ended by a line feed.
void expect_whole_file(const std::string& text, uint64_t khigh, uint64_t n)
{
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(text.back(), '\n');
    const std::vector<std::string> lines = split_lines(text);
    ASSERT_TRUE(std::regex_match(lines[0], std::regex(R"(\d+:M:0:2:2)"))) << lines[0];
    uint64_t last = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        const size_t blank = lines[i].find(' ');
        ASSERT_NE(blank, std::string::npos) << lines[i];
        const uint64_t k = std::stoull(lines[i].substr(0, blank));
        ASSERT_EQ(lines[i].substr(blank + 1), std::to_string(n)) << lines[i];
        ASSERT_EQ(std::to_string(k), lines[i].substr(0, blank));
        ASSERT_TRUE(k % 2 == 1 && k > last && k <= khigh) << lines[i];
        last = k;
    }
}

// What any reader of the file sees at any moment: nothing yet, or a header and whole lines
// (looked at cheaply: the first line and the last byte).
bool looks_whole(const TempDir& dir, const std::string& name)
{
    std::ifstream in(dir.file(name), std::ios::binary);
    if (!in)
        return true;
    std::string header;
    if (!std::getline(in, header) || !std::regex_match(header, std::regex(R"(\d+:M:0:2:2)")))
        return false;
    in.clear();
    in.seekg(-1, std::ios::end);
    return in.get() == '\n';
}

TEST(KrangeRun, KillDuringRewritesLeavesAWholeFile)
{
    TempDir dir;
    std::mt19937 random(20240611);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string queue;
        for (uint64_t lo = 20000; lo < 20000 + 100 * 1000; lo += 1000)
            queue += "pmin=" + std::to_string(lo) + "\npmax=" + std::to_string(lo + 1000) + "\n";
        dir.write("nextrange.txt", queue);
        TempDir io;
        // Many short ranges, each ending with a rewrite of a file of some 50000 lines.
        const int pid = start_program(quernel_binary(), {"-krange", "1", "1000001", "1", "1", "0", "t.txt", "0", "20000"},
                                      dir.path(), io.file("out"));
        ASSERT_GT(pid, 0);
        // Watch the file while the program rewrites it again and again, then kill it at a
        // random moment after a random number of rewrites have begun.
        const int writes = 1 + int(random() % 3);
        const auto kill_at = std::chrono::microseconds(random() % 40000);
        bool whole = true;
        int status;
        for (int tries = 0; tries < 60000 && whole; ++tries) {
            whole = looks_whole(dir, "t.txt");
            const std::string out = read_text_file(io.file("out"));
            int seen = 0;
            for (size_t at = out.find("Writing t.txt..."); at != std::string::npos; at = out.find("Writing t.txt...", at + 1))
                ++seen;
            if (seen >= writes || waitpid(pid, &status, WNOHANG) == pid)
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        for (auto until = std::chrono::steady_clock::now() + kill_at; whole && std::chrono::steady_clock::now() < until;)
            whole = looks_whole(dir, "t.txt");
        kill_and_reap(pid);
        EXPECT_TRUE(whole) << "a part of a file was seen while it was rewritten";
        expect_whole_file(dir.read("t.txt"), 1000001, 1);
    }
}

}  // namespace
