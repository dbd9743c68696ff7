// Fuzz target of the near-Mersenne data-file reader: a file read to its end gives a count
// that matches the bitmap's pairs standing, and writing that bitmap and reading it back gives
// the same bitmap and count.
#include <cstdint>
#include <vector>

#include "base/options.h"
#include "modes/nearmersenne.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

uint64_t standing()
{
    const uint32_t w = (nm_ahigh + 6) >> 3;
    uint64_t count = 0;
    for (uint32_t a = nm_alow; a <= nm_ahigh; ++a)
        for (uint32_t b = 1; b < a; ++b)
            count += !((nm_bitmap[(a - nm_alow) * w + ((b - 1) >> 3)] >> ((b - 1) & 7)) & 1);
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet();
    mode = MODE_NEARMERSENNE;
    nm_alow = 3;
    nm_ahigh = 40;
    nm_abcfile = fuzz_file("abc.txt", data, size);
    if (!nm_initialize())
        return 0;
    const std::vector<uint8_t> bitmap(nm_bitmap, nm_bitmap + nm_bitmapsize);
    const uint64_t count = nm_candidates;
    // A pair listed twice toggles back; the count follows the bitmap.
    fuzz_check(count == standing(), "count differs from the bitmap");
    nm_abcfile = fuzz_path("again.txt");
    fuzz_check(nm_writefile(nm_abcfile, 1000, bitmap.data()), "rewrite failed");
    fuzz_check(nm_initialize(), "rewritten file refused");
    fuzz_check(nm_candidates == count, "rewrite changed the count");
    fuzz_check(std::vector<uint8_t>(nm_bitmap, nm_bitmap + nm_bitmapsize) == bitmap,
               "rewrite changed the bitmap");
    return 0;
}
