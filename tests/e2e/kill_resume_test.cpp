// Kill-and-resume soak: a -u run with a queued range is stopped with SIGKILL at several dozen
// moments (at random times, while a rewrite's temporary file stands, and while the candidate
// file is saved at a range end) and started again each time without input. At the end it
// must have found the factors of an uninterrupted run, removed every factored n from the
// candidate file, sieved the queued range and left no temporary file. The host build holds
// each rewrite for a moment before its rename, which makes the kills inside a rewrite sure to
// land; the soak runs where the program runs natively (it is too slow under an emulator).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/test_support.h"

namespace {

std::set<std::string> lines_of(const std::string& text)
{
    std::set<std::string> lines;
    for (const auto& l : split_lines(text))
        if (!l.empty())
            lines.insert(l);
    return lines;
}

bool has_temporary_file(const std::string& dir)
{
    bool found = false;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            found = found || (name.size() > 3 && name.compare(name.size() - 3, 3, "tmp") == 0);
        }
        closedir(d);
    }
    return found;
}

const std::vector<std::string> options = {"-u", "-i", "200000"};
const std::string queue = "pmin=1003000000\npmax=1005000000\n";

}  // namespace

TEST(KillResume, RandomKillsLoseNothing)
{
    const char* runner = std::getenv("QUERNEL_RUNNER");
    if (runner && *runner)
        GTEST_SKIP() << "the soak runs only where the program runs natively";

    std::vector<std::string> first = options;
    first.insert(first.end(), {"1000000000", "1003000000"});

    TempDir whole;
    whole.write("Zor.dat", dense_candidate_file());
    whole.write("nextrange.txt", queue);
    const RunResult ref = run_quernel(first, whole.path());
    ASSERT_EQ(ref.status, 0) << ref.output;
    const std::set<std::string> ref_factors = lines_of(whole.read("fact.txt"));
    ASSERT_GT(ref_factors.size(), 10u);

    TempDir dir, io;
    dir.write("Zor.dat", dense_candidate_file());
    dir.write("nextrange.txt", queue);
    const std::string out = io.file("out");
    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> any_time_ms(50, 700), sieving_ms(0, 150);
    int kills = 0, in_rewrite = 0;
    bool finished = false;
    for (int round = 0; round < 36 && !finished; ++round) {
        const int pid = start_program(quernel_binary(), round == 0 ? first : options, dir.path(), out);
        // Kinds of kill: while a rewrite's temporary file stands, while a range end saves the
        // candidate file, at a random time from the start (start-up included), or at a random
        // time once the sieving has begun.
        enum { temporary, saving, any_time, sieving } kind =
            round % 4 == 1 ? temporary : round == 14 || round == 30 ? saving
                                     : round % 8 == 3 ? any_time : sieving;
        const int wait_ms = kind == any_time ? any_time_ms(random) : 8000;
        const int after_ms = kind == sieving ? sieving_ms(random) : 0;
        int status = -1;
        for (int waited = 0; waited < wait_ms * 4; ++waited) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                break;
            if ((kind == temporary && has_temporary_file(dir.path())) ||
                (kind == saving && has(read_text_file(out), "Saving Zor.dat...")) ||
                (kind == sieving && has(read_text_file(out), "Sieving "))) {
                usleep(after_ms * 1000);
                break;
            }
            usleep(250);
        }
        if (status == -1) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ++kills;
            in_rewrite += has_temporary_file(dir.path());
            // Stopped after its last end record, the run had finished: a new start would
            // rightly ask whether to clear the status file.
            const std::string status = dir.read("ZorStatus.dat");
            finished = status.size() >= 5 && status.compare(status.size() - 5, 5, "Done\n") == 0;
        }
        if (WIFEXITED(status)) {
            // A run that ends by itself must have finished the queue.
            ASSERT_EQ(WEXITSTATUS(status), 0) << read_text_file(out);
            finished = true;
        }
    }
    if (!finished) {
        const RunResult r = run_quernel(options, dir.path());
        ASSERT_EQ(r.status, 0) << r.output;
    }
    std::cout << kills << " kills, " << in_rewrite << " of them inside a rewrite\n";
    EXPECT_GE(kills, 24);
    EXPECT_GE(in_rewrite, 3);

    EXPECT_EQ(lines_of(dir.read("fact.txt")), ref_factors);
    EXPECT_TRUE(dir.read("Zor.dat") == whole.read("Zor.dat"));   // no diff of 600 kB on failure
    EXPECT_EQ(dir.read("nextrange.txt"), "");
    const std::string status = dir.read("ZorStatus.dat");
    EXPECT_EQ(status.rfind("pmax=1005000000\npmin=1003000000\n", 0), 0u) << status;
    EXPECT_EQ(status.substr(status.size() - 5), "Done\n");
    EXPECT_FALSE(has_temporary_file(dir.path()));
}
