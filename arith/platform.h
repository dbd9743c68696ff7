#pragma once
// The build variant and the platform, fixed at configure time. Only arith/ looks at the
// QUERNEL_ macros; everything else reads the constants and functions below.
//
// Linux: processor clock at 1,000,000 ticks per second, x87 at its 64-bit significand,
// number extraction accepts a leading "-". FreeBSD: 128 ticks per second, x87 at a 53-bit
// significand, extraction fails on a leading "-". On a non-FreeBSD build host the FreeBSD
// deliverables get these through a small layer of our own (platform.cpp).
#include <cstdint>

#ifndef QUERNEL_CMOV
#define QUERNEL_CMOV 0
#endif
#ifndef QUERNEL_SSE2
#define QUERNEL_SSE2 0
#endif
#ifndef QUERNEL_FREEBSD
#define QUERNEL_FREEBSD 0
#endif

constexpr bool build_uses_cmov = QUERNEL_CMOV != 0;
constexpr bool build_uses_sse2 = QUERNEL_SSE2 != 0;
constexpr bool platform_is_freebsd = QUERNEL_FREEBSD != 0;

// Processor-clock ticks per second.
constexpr int64_t platform_clock_rate = platform_is_freebsd ? 128 : 1000000;

// Whether formatted extraction of an unsigned number accepts a leading "-" (negating it).
constexpr bool platform_extraction_accepts_minus = !platform_is_freebsd;

// Processor time (user plus system) of the process, in ticks at platform_clock_rate,
// read at full width so that no interval wraps.
int64_t platform_clock();

// Once at start-up: puts the floating-point unit in the platform's default state
// (in the FreeBSD layer, the x87 significand at 53 bits).
void platform_init();
