// Fuzz target of the range-queue reader: a look either leaves the file as it was or takes a
// range of two non-zero bounds and leaves exactly the lines after it.
#include <cstdint>
#include <string>

#include "driver/range.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string name = fuzz_file("nextrange.txt", data, size);
    uint64_t lo = 0, hi = 0;
    bool failed = false;
    const bool taken = get_next_range(name, lo, hi, &failed);
    fuzz_check(!failed, "rewrite failed");
    const std::string after = fuzz_read(name);
    if (!taken) {
        fuzz_check(after == text, "queue changed without a range taken");
        return 0;
    }
    fuzz_check(lo != 0 && hi != 0, "a range with a bound of 0");
    // What is left is the tail of the file, every line with its line feed.
    std::string tail = after;
    if (!tail.empty()) {
        fuzz_check(tail.back() == '\n', "last line without its line feed");
        if (text.empty() || text.back() != '\n')
            tail.pop_back();
    }
    fuzz_check(text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0,
               "rest is not the file's tail");
    return 0;
}
