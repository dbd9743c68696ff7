// Fuzz target of the k-range data-file reader: a file read to its end gives a bitmap whose
// spare bits are set, and writing that bitmap and reading it back gives the same bitmap.
#include <cstdint>
#include <vector>

#include "base/options.h"
#include "modes/krange.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet();
    mode = MODE_KRANGE;
    krange_klow = 1;
    krange_khigh = 199;   // 100 odd k, so the last byte has 4 spare bits
    krange_nlow = 10;
    krange_nhigh = 12;
    const std::string name = fuzz_file("k.txt", data, size);
    if (!krangetwin_initialize(name))
        return 0;
    const std::vector<uint8_t> bitmap(krangetwin_bitmap, krangetwin_bitmap + krange_bitmapsize);
    fuzz_check(bitmap.size() == 13 && (bitmap[12] & 0xF0) == 0xF0, "spare bits");
    const std::string again = fuzz_path("again.txt");
    fuzz_check(krange_writefile(again, 1000, bitmap.data()), "rewrite failed");
    fuzz_check(krangetwin_initialize(again), "rewritten file refused");
    fuzz_check(std::vector<uint8_t>(krangetwin_bitmap, krangetwin_bitmap + krange_bitmapsize) == bitmap,
               "rewrite changed the bitmap");
    return 0;
}
