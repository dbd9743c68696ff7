// Fuzz target of the range-queue reader: a look either leaves the file as it was or takes a
// range of two non-zero bounds and leaves exactly the lines after it. The same input is also
// read through a file that is emptied between the open and the first read, and a directory
// stands in the file's place once per run: no exception may leave the reader, and neither
// leaves anything behind.
#include <cstdint>
#include <string>
#include <sys/stat.h>

#include "arith/files.h"
#include "driver/range.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void empty_it(const std::string& name)
{
    if (name == fuzz_path("vanishing.txt"))
        fuzz_file("vanishing.txt", nullptr, 0);
}

}  // namespace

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
    } else {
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
    }

    // Emptied between the open and the read: no range, and the (empty) file stays as it is.
    const std::string vanishing = fuzz_file("vanishing.txt", data, size);
    set_open_hook(empty_it);
    const bool from_vanished = get_next_range(vanishing, lo, hi, &failed);
    set_open_hook(nullptr);
    fuzz_check(!from_vanished && !failed, "a range from an emptied file");
    fuzz_check(fuzz_read(vanishing).empty(), "an emptied queue written");

    static bool dir_done = false;
    if (!dir_done) {
        dir_done = true;
        const std::string dir = fuzz_path("queue-dir");
        fuzz_check(mkdir(dir.c_str(), 0755) == 0, "mkdir");
        fuzz_check(!get_next_range(dir, lo, hi, &failed) && !failed, "a range from a directory");
        fuzz_check(file_kind(dir) == FileKind::directory && file_kind(dir + ".quernel-tmp") == FileKind::missing,
                   "a directory queue touched");
    }
    return 0;
}
