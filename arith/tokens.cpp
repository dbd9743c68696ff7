// Token numbers and refusal lines of the data-file readers. A plain digit string short enough
// not to overflow (everything the writers produce) is converted here directly; anything else
// goes through the formatted extraction, which decides signs and range as the platform does.
#include "arith/tokens.h"

#include <cstdio>
#include <iostream>
#include <locale>
#include <sstream>

#include "arith/parse.h"
#include "arith/platform.h"

// Built from max_token_length at start-up, so with 64 the text reads "longer than 64 characters,
// which no valid token is".
const std::string too_long_token_text =
    "longer than " + std::to_string(max_token_length) + " characters, which no valid token is";

namespace {

// Picked by overload on a value-initialized T in read_number, so each width names its own maximum
// in the refusal.
const char* largest_text(uint32_t) { return "a number above 4294967295"; }
const char* largest_text(uint64_t) { return "a number above 18446744073709551615"; }

bool extract(std::istream& in, uint32_t& v) { return extract_u32(in, v); }
bool extract(std::istream& in, uint64_t& v) { return extract_u64(in, v); }

template <typename T>
std::string read_number(const char* s, const char* e, T& value)
{
    // Nine digits never overflow 32 bits, nineteen never 64.
    const ptrdiff_t safe = sizeof(T) == 4 ? 9 : 19;
    // Fast path for 1 to safe characters, e.g. at most 999,999,999 for 32 bits, so the sum below
    // cannot wrap; longer or empty tokens go straight to extraction.
    if (e - s >= 1 && e - s <= safe) {
        T v = 0;
        const char* i = s;
        for (; i != e; ++i) {
            // The unsigned subtraction makes any byte below '0' huge, so one test d > 9 stops at
            // signs, spaces and letters alike.
            const unsigned d = unsigned(static_cast<unsigned char>(*i)) - '0';
            if (d > 9)
                break;
            v = T(v * 10 + d);
        }
        // Only a token made wholly of digits takes the fast result; "+5" or "12x" fall through to
        // extraction.
        if (i == e) {
            value = v;
            return "";
        }
    }
    std::istringstream in(std::string(s, e));
    // The classic locale keeps extraction from accepting digit grouping or other locale-specific
    // forms.
    in.imbue(std::locale::classic());
    T v = 0;
    // The token must be used up: either extraction hit the end, or it stopped exactly at the
    // token's length; "12x" stops at offset 2 of 3 and is refused. eof is tested first because
    // tellg is -1 once eof is set.
    if (!extract(in, v) || (!in.eof() && std::streamoff(in.tellg()) != std::streamoff(e - s)))
        return number_fault(s, e, false, largest_text(T()));
    value = v;
    return "";
}

}  // namespace

std::string token_number(const char* s, const char* e, uint32_t& value) { return read_number(s, e, value); }
std::string token_number(const char* s, const char* e, uint64_t& value) { return read_number(s, e, value); }

std::string token_number(const char* s, const char* e, int32_t& value)
{
    const char* d = s;
    const bool negative = d != e && *d == '-';
    if (d != e && (*d == '+' || *d == '-'))
        ++d;
    // The negative limit is one larger so -2147483648 is accepted; the loop breaks as soon as v
    // passes the limit, so the int64 never grows beyond limit * 10 + 9.
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    int64_t v = 0;
    const char* i = d;
    for (; i != e && *i >= '0' && *i <= '9'; ++i)
        if ((v = v * 10 + (*i - '0')) > limit)
            break;
    // i == d means no digits at all ("", "+", "-"); i != e means a non-digit or an overflow break,
    // both refused.
    if (i == d || i != e)
        return number_fault(s, e, true, "a number outside -2147483648 to 2147483647");
    value = int32_t(negative ? -v : v);
    return "";
}

std::string described_char(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    // Printable ASCII without the space is quoted; a space shows as "the character of code 32".
    if (u >= 33 && u < 127)
        return std::string("\"") + c + "\"";
    return "the character of code " + std::to_string(unsigned(u));
}

std::string number_fault(const char* s, const char* e, bool with_signs, const std::string& out_of_range)
{
    const char* d = s;
    if (d != e && (*d == '+' || *d == '-'))
        ++d;
    const char* digits = d;
    while (digits != e && *digits >= '0' && *digits <= '9')
        ++digits;
    // After at most one sign: nothing left gives "not a number" (so "-" alone), otherwise the
    // first non-digit is named.
    if (digits == d)
        return d == e ? "not a number" : described_char(*d) + " where a digit should be";
    if (digits != e)
        return described_char(*digits) + " after the digits: a number holds digits only";
    // A lone leading "-" on an all-digit token is blamed only for unsigned reads on a platform
    // whose extraction rejects it; otherwise the token was well formed and simply too large.
    if (*s == '-' && !with_signs && !platform_extraction_accepts_minus)
        return "a number may not begin with \"-\"";
    return out_of_range;
}

std::string shown_token(const std::string& token)
{
    std::string s;
    for (size_t i = 0; i < token.size() && i < 40; ++i) {
        const unsigned char c = static_cast<unsigned char>(token[i]);
        // Bytes outside 32 to 126 become "?", so a refusal line stays one printable line.
        s.push_back(c >= 32 && c < 127 ? char(c) : '?');
    }
    if (token.size() > 40)
        s += "...";
    return s;
}

std::string refusal_line(const std::string& name, uint64_t line, const std::string& what)
{
    return "Error: '" + name + "'" + (line ? ", line " + std::to_string(line) : "") + ": " + what;
}

std::string refusal_line(const std::string& name, uint64_t line, const std::string& token,
                         const std::string& what)
{
    return "Error: '" + name + "'" + (line ? ", line " + std::to_string(line) : "") + ", token \"" +
           shown_token(token) + "\": " + what;
}

namespace {

template <typename T>
bool read_number_token_as(const std::string& name, uint64_t line, const std::string& token,
                          const char* what, T& value)
{
    // The length check comes first because next hands over cut tokens of max_token_length + 1
    // characters, which must be refused as too long rather than as a number.
    const std::string fault = token.size() > max_token_length
                                  ? too_long_token_text
                                  : token_number(token.data(), token.data() + token.size(), value);
    if (fault.empty())
        return true;
    // The leading space and endl follow the reader's "Reading" text on the same console line.
    std::cout << " " << refusal_line(name, line, token, std::string(what) + ": " + fault) << std::endl;
    return false;
}

}  // namespace

bool read_number_token(const std::string& name, uint64_t line, const std::string& token,
                       const char* what, uint64_t& value)
{
    return read_number_token_as(name, line, token, what, value);
}

bool read_number_token(const std::string& name, uint64_t line, const std::string& token,
                       const char* what, int32_t& value)
{
    return read_number_token_as(name, line, token, what, value);
}

namespace {

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

TokenReader::TokenReader(std::FILE* file) : file_(file), buffer_(size_t(1) << 16) {}

int TokenReader::peek()
{
    // Refills only when the buffer is used up; end_ latches after a zero-byte read so later calls
    // return EOF without reading again.
    if (pos_ == len_) {
        if (end_)
            return EOF;
        len_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
        pos_ = 0;
        if (len_ == 0) {
            end_ = true;
            error = std::ferror(file_) != 0;
            return EOF;
        }
    }
    // Returned as unsigned char so a byte of 255 is not mistaken for EOF.
    return static_cast<unsigned char>(buffer_[pos_]);
}

bool TokenReader::skip_line(size_t max_length)
{
    size_t length = 0;
    for (int c; (c = peek()) != EOF;) {
        ++pos_;
        if (c == '\n') {
            ++line;
            return true;
        }
        // Counts only characters before the newline; on false the rest of the line is left unread.
        if (++length > max_length)
            return false;
    }
    return true;
}

bool TokenReader::next(std::string& token)
{
    token.clear();
    int c = peek();
    // Blanks before the token are consumed here, so line already counts their newlines and names
    // the line the token starts on.
    for (; c != EOF && is_blank(c); c = peek()) {
        if (c == '\n')
            ++line;
        ++pos_;
    }
    // Allows one character past max_token_length so an overlong token is detectable; any
    // characters after that stay unread and begin the next token.
    for (; c != EOF && !is_blank(c) && token.size() <= max_token_length; c = peek()) {
        token.push_back(char(c));
        ++pos_;
    }
    return !token.empty();
}
