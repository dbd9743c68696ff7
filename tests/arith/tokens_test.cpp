// Token numbers as the data-file readers take them: a number must fill its token, signs and
// range as this build's platform extracts them, and each refusal says what is wrong.
#include "arith/tokens.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "arith/platform.h"

namespace {

// An empty fault text means the number was accepted; the case tables compare each result against
// it, and the value is only checked when the fault is empty.
const std::string ok = "";
// Suffix of the fault for a token whose digits are followed by anything else: "12x" yields "\"x\""
// followed by this text, and "10-5" yields "\"-\"" followed by it.
const std::string digits_only = " after the digits: a number holds digits only";

// Passes the token as a begin and end pointer pair rather than as a C string, so a NUL byte inside
// the text counts as part of the token, as the "1\0" "2" case needs; the parsed number comes back
// through value.
template <typename T>
std::string fault_of(const std::string& text, T& value)
{
    return token_number(text.data(), text.data() + text.size(), value);
}

TEST(Tokens, UnsignedNumbersFillTheirToken)
{
    // One token read into both a 32-bit and a 64-bit target; the same text can be accepted by one
    // width and refused by the other, so each width has its own expected fault.
    struct Case {
        std::string text;
        uint64_t value;             // when accepted
        std::string fault32, fault64;
    };
    // Where the platform's extraction takes a leading minus, "-5" is accepted and wraps; elsewhere
    // it is refused with this text.
    const std::string minus = platform_extraction_accepts_minus ? ok : "a number may not begin with \"-\"";
    const Case cases[] = {
        {"0", 0, ok, ok},
        {"123456789", 123456789, ok, ok},
        {"4294967295", 4294967295u, ok, ok},
        {"4294967296", 4294967296u, "a number above 4294967295", ok},
        {"18446744073709551615", ~uint64_t(0), "a number above 4294967295", ok},
        {"18446744073709551616", 0, "a number above 4294967295", "a number above 18446744073709551615"},
        {"+7", 7, ok, ok},
        {"0007", 7, ok, ok},
        {"12x", 0, "\"x\"" + digits_only, "\"x\"" + digits_only},
        {"10-5", 0, "\"-\"" + digits_only, "\"-\"" + digits_only},
        {std::string("1\0" "2", 3), 0, "the character of code 0" + digits_only, "the character of code 0" + digits_only},
        {"x1", 0, "\"x\" where a digit should be", "\"x\" where a digit should be"},
        {"+", 0, "not a number", "not a number"},
        {"-", 0, "not a number", "not a number"},
        {"-5", 0, minus, minus},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t v32 = 0;
        uint64_t v64 = 0;
        EXPECT_EQ(fault_of(c.text, v32), c.fault32);
        EXPECT_EQ(fault_of(c.text, v64), c.fault64);
        // The accepted "-5" wraps to 2^32-5 and 2^64-5, which the value column cannot hold for
        // both widths, so it is checked here and the generic checks are skipped.
        if (c.text == "-5" && platform_extraction_accepts_minus) {
            EXPECT_EQ(v32, uint32_t(0) - 5);   // negated modulo 2^32, as the extraction does
            EXPECT_EQ(v64, uint64_t(0) - 5);
            continue;
        }
        // Only an accepted number's value is compared; for refused tokens nothing is said about
        // what the target holds.
        if (c.fault32.empty()) {
            EXPECT_EQ(v32, c.value);
        }
        if (c.fault64.empty()) {
            EXPECT_EQ(v64, c.value);
        }
    }
}

TEST(Tokens, SignedNumbersOnEveryPlatform)
{
    // Signed numbers have no platform switch: "-" is the sign on every platform, and the range is
    // that of int32_t.
    const std::string outside = "a number outside -2147483648 to 2147483647";
    const struct {
        std::string text;
        int32_t value;
        std::string fault;
    } cases[] = {
        {"-2147483648", INT32_MIN, ok}, {"2147483647", INT32_MAX, ok}, {"+3", 3, ok}, {"-0", 0, ok},
        {"2147483648", 0, outside},     {"-2147483649", 0, outside},   {"--1", 0, "\"-\" where a digit should be"},
        {"3,1", 0, "\",\"" + digits_only}, {"", 0, "not a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting from 77 makes the accepted "-0" visibly write 0 rather than leave the target
        // untouched.
        int32_t v = 77;
        EXPECT_EQ(fault_of(c.text, v), c.fault);
        if (c.fault.empty()) {
            EXPECT_EQ(v, c.value);
        }
    }
}

TEST(Tokens, RefusalLines)
{
    EXPECT_EQ(refusal_line("k.txt", 3, "9x", "the k of a pair: \"x\"" + digits_only),
              "Error: 'k.txt', line 3, token \"9x\": the k of a pair: \"x\"" + digits_only);
    EXPECT_EQ(refusal_line("Zor.dat", 0, "no line"), "Error: 'Zor.dat': no line");
    EXPECT_EQ(refusal_line("Zor.dat", 2, "a line"), "Error: 'Zor.dat', line 2: a line");
    // Tab and the code-1 byte each show as "?", and the 53-character token is cut to its first 40
    // shown characters followed by "...".
    EXPECT_EQ(shown_token(std::string("a\tb\x01") + std::string(50, 'z')),
              "a?b?" + std::string(36, 'z') + "...");
}

TEST(Tokens, ReaderCountsLinesAndCutsEndlessTokens)
{
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    const std::string text = "header line\n 12\t+3\r\n\n  x" + std::string(100, 'y') + "\nlast";
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    TokenReader in(f);
    // The limit of 20 is above the 11 characters of "header line", so the skip succeeds.
    ASSERT_TRUE(in.skip_line(20));
    std::string token;
    ASSERT_TRUE(in.next(token));
    EXPECT_EQ(token, "12");
    EXPECT_EQ(in.line, 2u);
    ASSERT_TRUE(in.next(token));
    EXPECT_EQ(token, "+3");
    ASSERT_TRUE(in.next(token));
    // An overlong token comes back one character past max_token_length, enough for a caller to see
    // it is too long without holding all of it.
    EXPECT_EQ(token.size(), max_token_length + 1);
    EXPECT_EQ(in.line, 4u);
    std::fclose(f);

    std::FILE* g = std::tmpfile();
    const std::string long_line(100, 'h');
    std::fwrite(long_line.data(), 1, long_line.size(), g);
    std::rewind(g);
    TokenReader header(g);
    // A 100-character line does not fit a limit of 99, so skip_line refuses it.
    EXPECT_FALSE(header.skip_line(99));
    std::fclose(g);
}

}  // namespace
