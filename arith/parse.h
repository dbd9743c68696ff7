#pragma once
// Decimal text to unsigned numbers by formatted stream extraction in the classic locale:
// leading white space skipped, an optional "+", digits up to the first non-digit. A leading
// "-" negates modulo 2^64 / 2^32 on Linux and makes the extraction fail on FreeBSD.
#include <cstdint>
#include <istream>
#include <string>

// Return 0 when no number can be read (no digit, a lone sign, a value out of range).
uint64_t toint(std::string text);
uint32_t toint32(std::string text);

// The same extraction, telling the caller whether a number was read; value is 0 on failure.
bool toint_checked(const std::string& text, uint64_t& value);
bool toint32_checked(const std::string& text, uint32_t& value);

// One formatted extraction from an open stream with the same rules; on failure the stream's
// failbit is set and value is 0.
bool extract_u64(std::istream& in, uint64_t& value);
bool extract_u32(std::istream& in, uint32_t& value);
