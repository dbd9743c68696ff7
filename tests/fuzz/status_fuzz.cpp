// Fuzz target of the status-file reader: any input gives one of its states, and the bounds it
// reports are those of the last pmin and pmax lines before the first "Done". The same input is
// also read through a file that vanishes (removed, or emptied) between the open and the first
// read, and a directory stands in the file's place once per run: no exception may leave the
// reader.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "arith/files.h"
#include "arith/parse.h"

#include "driver/range.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// The reader's answer for text, taken by hand, for files within the line bound.
StatusState expected_state(const std::string& text, uint64_t& lo, uint64_t& hi)
{
    bool seen_lo = false, seen_hi = false, bad = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.size() > 4096)
            return StatusState::too_long;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const bool is_lo = line.compare(0, 4, "pmin") == 0 && line.size() >= 4;
        const bool is_hi = !is_lo && line.compare(0, 4, "pmax") == 0 && line.size() >= 4;
        if (is_lo || is_hi) {
            (is_lo ? lo : hi) = record_value(line);
            (is_lo ? seen_lo : seen_hi) = true;
            uint64_t v = 0;
            bad = bad || line.size() <= 5 || !toint_checked(line.substr(5), v);
        } else if (line == "Done") {
            return StatusState::finished;
        }
    }
    if (bad)
        return StatusState::bad_value;
    return seen_lo && seen_hi ? StatusState::unfinished : StatusState::no_range;
}

const std::string* vanish_name = nullptr;
bool vanish_by_emptying = false;

void vanish(const std::string& name)
{
    if (vanish_name && name == *vanish_name) {
        if (vanish_by_emptying)
            fuzz_file("ZorStatus.dat", nullptr, 0);
        else
            std::remove(name.c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet();
    const std::string name = fuzz_file("ZorStatus.dat", data, size);
    uint64_t lo = 7, hi = 9;
    const StatusState state = read_status_file(name, lo, hi);
    fuzz_check(state != StatusState::missing, "an existing file read as missing");

    const std::string text(reinterpret_cast<const char*>(data), size);
    uint64_t want_lo = 7, want_hi = 9;
    const StatusState want = expected_state(text, want_lo, want_hi);
    fuzz_check(state == want, "state");
    if (state != StatusState::too_long)
        fuzz_check(lo == want_lo && hi == want_hi, "bounds");

    // Removed after the open, the file is read all the same; emptied, it is an empty file.
    static bool emptying = false;
    emptying = !emptying;
    vanish_by_emptying = emptying;
    vanish_name = &name;
    set_open_hook(vanish);
    uint64_t vlo = 7, vhi = 9;
    const StatusState vanished = read_status_file(name, vlo, vhi);
    set_open_hook(nullptr);
    vanish_name = nullptr;
    fuzz_check(vanished == (emptying ? StatusState::no_range : state), "state of a vanished file");

    static bool dir_done = false;
    if (!dir_done) {
        dir_done = true;
        const std::string dir = fuzz_path("status-dir");
        fuzz_check(mkdir(dir.c_str(), 0755) == 0, "mkdir");
        fuzz_check(read_status_file(dir, vlo, vhi) == StatusState::not_a_file, "a directory");
        // A read that the system refuses, as it does for a directory, ends the line reading.
        std::ifstream in(dir, std::ios::binary);
        std::string line;
        fuzz_check(!in.is_open() || read_line_bounded(in, line, 4096) == LineRead::error, "a refused read");
    }
    return 0;
}
