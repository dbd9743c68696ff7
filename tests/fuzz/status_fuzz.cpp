// Fuzz target of the status-file reader: any input gives one of its states, and the bounds it
// reports are those of the last pmin and pmax lines before the first "Done".
#include <cstdint>
#include <string>

#include "driver/range.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet();
    const std::string name = fuzz_file("ZorStatus.dat", data, size);
    uint64_t lo = 7, hi = 9;
    const StatusState state = read_status_file(name, lo, hi);
    fuzz_check(state != StatusState::missing, "an existing file read as missing");

    // The same lines taken by hand, for files within the line bound.
    const std::string text(reinterpret_cast<const char*>(data), size);
    uint64_t want_lo = 7, want_hi = 9;
    StatusState want = StatusState::unfinished;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.size() > 4096) {
            want = StatusState::too_long;
            break;
        }
        if (line.compare(0, 4, "pmin") == 0 && line.size() >= 4)
            want_lo = record_value(line);
        else if (line.compare(0, 4, "pmax") == 0 && line.size() >= 4)
            want_hi = record_value(line);
        else if (line == "Done") {
            want = StatusState::finished;
            break;
        }
    }
    fuzz_check(state == want, "state");
    if (state != StatusState::too_long)
        fuzz_check(lo == want_lo && hi == want_hi, "bounds");
    return 0;
}
