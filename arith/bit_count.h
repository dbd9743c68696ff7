#pragma once
// Set bits of a byte array without the runtime library's software popcount: the processor's
// instruction where an x86-64 processor has it, else a shift-and-add count of 32-bit words
// (32-bit builds cannot assume the instruction).
#include <cstddef>
#include <cstdint>

uint64_t count_set_bits(const uint8_t* bytes, size_t n);
