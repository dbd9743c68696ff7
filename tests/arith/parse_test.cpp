// Number extraction: the table of texts and what toint / toint32 make of them, on this
// build's platform (a leading "-" negates under Linux and fails under FreeBSD).
#include "arith/parse.h"

#include <gtest/gtest.h>

#include <sstream>

#include "arith/platform.h"

namespace {

// Kept apart from 2^64 - 1, which "18446744073709551615" and, on Linux, "-1" produce as real
// results, so either column can mark a case that must fail.
constexpr uint64_t fails = ~uint64_t(0) - 12345;   // marker: extraction must fail

struct Case {
    const char* text;
    uint64_t as64;   // toint, or fails
    uint64_t as32;   // toint32, or fails
};

// Outputs start at 77 so a failed extraction must be seen to store 0; the unchecked toint forms
// also return 0 then, the same as for the text "0".
void check(const Case& c)
{
    uint64_t v64 = 77;
    const bool ok64 = toint_checked(c.text, v64);
    EXPECT_EQ(ok64, c.as64 != fails) << '"' << c.text << '"';
    EXPECT_EQ(v64, c.as64 == fails ? 0 : c.as64) << '"' << c.text << '"';
    EXPECT_EQ(toint(c.text), c.as64 == fails ? 0 : c.as64) << '"' << c.text << '"';

    uint32_t v32 = 77;
    const bool ok32 = toint32_checked(c.text, v32);
    EXPECT_EQ(ok32, c.as32 != fails) << '"' << c.text << '"';
    EXPECT_EQ(v32, c.as32 == fails ? 0 : c.as32) << '"' << c.text << '"';
    EXPECT_EQ(toint32(c.text), c.as32 == fails ? 0 : c.as32) << '"' << c.text << '"';
}

TEST(Parse, TextsOnEveryPlatform)
{
    // Extraction skips leading whitespace, takes one optional "+" and stops at the first
    // non-digit, so "1e9" and "1,000" give 1 and "0x10" gives 0; a value past the type's range
    // fails rather than wrapping, so 1125899906842624 (2^50) fails only for toint32.
    const Case cases[] = {
        {"42", 42, 42},
        {"  42", 42, 42},
        {"\t42", 42, 42},
        {"\n\v\f\r 42", 42, 42},
        {"+42", 42, 42},
        {"0042", 42, 42},
        {"42abc", 42, 42},
        {"42 17", 42, 42},
        {"42.9", 42, 42},
        {"42\n", 42, 42},
        {"1e9", 1, 1},
        {"0x10", 0, 0},
        {"1,000", 1, 1},
        {"0", 0, 0},
        {"18446744073709551615", 18446744073709551615ULL, fails},
        {"18446744073709551616", fails, fails},
        {"99999999999999999999999", fails, fails},
        {"4294967295", 4294967295ULL, 4294967295ULL},
        {"4294967296", 4294967296ULL, fails},
        {"1125899906842624", 1125899906842624ULL, fails},
        {"", fails, fails},
        {"   ", fails, fails},
        {"abc", fails, fails},
        {"+", fails, fails},
        {"-", fails, fails},
        {"+-1", fails, fails},
        {"++1", fails, fails},
        {"- 1", fails, fails},
        {"x42", fails, fails},
    };
    for (const auto& c : cases)
        check(c);
}

TEST(Parse, LeadingMinusByPlatform)
{
    if (platform_is_freebsd) {
        EXPECT_FALSE(platform_extraction_accepts_minus);
        const Case cases[] = {
            {"-1", fails, fails}, {"-0", fails, fails}, {"  -42", fails, fails},
            {"-4294967295", fails, fails}, {"-18446744073709551615", fails, fails},
        };
        for (const auto& c : cases)
            check(c);
    } else {
        EXPECT_TRUE(platform_extraction_accepts_minus);
        // The magnitude must fit the type, then it is negated modulo 2^64 or 2^32: "-4294967295"
        // gives 2^64 - 4294967295 = 18446744069414584321 and 1, while "-4294967296" overflows 32
        // bits.
        const Case cases[] = {
            {"-1", 18446744073709551615ULL, 4294967295ULL},
            {"-0", 0, 0},
            {"  -42", 18446744073709551574ULL, 4294967254ULL},
            {"-4294967295", 18446744069414584321ULL, 1},
            {"-4294967296", 18446744069414584320ULL, fails},
            {"-18446744073709551615", 1, fails},
        };
        for (const auto& c : cases)
            check(c);
    }
}

TEST(Parse, ExtractionFromAStreamGoesOnAfterTheNumber)
{
    // Each extraction skips the whitespace before it and leaves the stream just after its last
    // digit, so "56x" yields 56 and the next read starts at the "x".
    std::istringstream in("12 +34\t56x 7");
    uint64_t a = 0;
    uint32_t b = 0;
    EXPECT_TRUE(extract_u64(in, a));
    EXPECT_EQ(a, 12u);
    EXPECT_TRUE(extract_u32(in, b));
    EXPECT_EQ(b, 34u);
    EXPECT_TRUE(extract_u64(in, a));
    EXPECT_EQ(a, 56u);
    EXPECT_FALSE(extract_u32(in, b));   // stops at the "x"
    EXPECT_EQ(b, 0u);
    EXPECT_TRUE(in.fail());

    // Whitespace only: the extraction fails, stores 0 and sets the fail bit.
    std::istringstream empty("  ");
    EXPECT_FALSE(extract_u64(empty, a));
    EXPECT_EQ(a, 0u);
    EXPECT_TRUE(empty.fail());

    std::istringstream minus("-5");
    EXPECT_EQ(extract_u32(minus, b), platform_extraction_accepts_minus);
    // Where a minus is accepted, -5 wraps to 2^32 - 5 = 4294967291.
    EXPECT_EQ(b, platform_extraction_accepts_minus ? 4294967291u : 0u);
}

}  // namespace
