// Processor clock and floating-point start-up state. The clock is the process's CPU time
// (user plus system) in nanoseconds, scaled down to the platform's tick rate (exact: 10^9 is
// a multiple of both 10^6 and 128). The FreeBSD layer sets the x87 precision control to 53
// bits; a real FreeBSD host starts processes that way and Linux keeps 64 bits.
#include "arith/platform.h"

#include <ctime>

int64_t platform_clock()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    const int64_t ns = int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    return ns / (1000000000 / platform_clock_rate);
}

void platform_init()
{
#if defined(QUERNEL_FREEBSD_LAYER) && (defined(__i386__) || defined(__x86_64__))
    // FreeBSD starts processes with the x87 precision control at 53 bits; do the same.
    unsigned short cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    cw = (unsigned short)((cw & ~0x0300u) | 0x0200u);
    __asm__ volatile("fldcw %0" : : "m"(cw));
#endif
}
