// Number extraction through the standard stream's unsigned extraction in the classic locale,
// which gives the digit rules, the "+" and the range checks. A FreeBSD build refuses a
// leading "-" itself (after the blanks), so the documented behaviour holds whichever C++
// library the platform brings; the Linux builds let the library negate modulo 2^64 / 2^32.
#include "arith/parse.h"

#include <locale>
#include <sstream>

#include "arith/platform.h"

namespace {

template <typename T>
bool extract_unsigned(std::istream& in, T& value)
{
    value = 0;
    if (!platform_extraction_accepts_minus) {
        std::istream::sentry guard(in);   // skips leading white space
        if (!guard)
            return false;
        if (in.peek() == '-') {
            in.setstate(std::ios::failbit);
            return false;
        }
    }
    T v = 0;
    if (!(in >> v)) {
        value = 0;
        return false;
    }
    value = v;
    return true;
}

template <typename T>
bool parse_text(const std::string& text, T& value)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    return extract_unsigned(in, value);
}

}  // namespace

bool extract_u64(std::istream& in, uint64_t& value)
{
    unsigned long long v = 0;
    const bool ok = extract_unsigned(in, v);
    value = v;
    return ok;
}

bool extract_u32(std::istream& in, uint32_t& value)
{
    unsigned int v = 0;
    const bool ok = extract_unsigned(in, v);
    value = v;
    return ok;
}

bool toint_checked(const std::string& text, uint64_t& value)
{
    unsigned long long v = 0;
    const bool ok = parse_text(text, v);
    value = v;
    return ok;
}

bool toint32_checked(const std::string& text, uint32_t& value)
{
    unsigned int v = 0;
    const bool ok = parse_text(text, v);
    value = v;
    return ok;
}

uint64_t toint(std::string text)
{
    uint64_t v;
    toint_checked(text, v);
    return v;
}

uint32_t toint32(std::string text)
{
    uint32_t v;
    toint32_checked(text, v);
    return v;
}
