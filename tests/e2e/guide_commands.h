#pragma once
// The README's own command lines, for the tests that follow its guide: a command is an
// indented code line of the README that starts with "quernel".
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

#ifndef QUERNEL_SOURCE_DIR
#define QUERNEL_SOURCE_DIR "."
#endif

inline std::string readme() { return read_text_file(std::string(QUERNEL_SOURCE_DIR) + "/README.md"); }

// The program's arguments of a README command; fails the test when the README does not hold
// that line.
inline std::vector<std::string> guide_command(const std::string& line)
{
    EXPECT_TRUE(has(readme(), "\n    " + line + "\n")) << "README has no line: " << line;
    std::istringstream words(line);
    std::vector<std::string> args;
    std::string w;
    words >> w;
    EXPECT_EQ(w, "quernel");
    while (words >> w)
        args.push_back(w);
    return args;
}
