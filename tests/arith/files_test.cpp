// The file helpers the readers and the name guard use: what stands at a name, one file under
// two names, a read that the system refuses, and a whole file read at once.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "arith/files.h"
#include "tests/support/test_support.h"

TEST(Files, SameFileAcrossSpellings)
{
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink("sub", dir.file("linked").c_str()), 0);
    ASSERT_EQ(symlink("fact.txt", dir.file("to_fact").c_str()), 0);       // dangling until made
    ASSERT_EQ(symlink("sub/x.txt", dir.file("to_x").c_str()), 0);
    const std::string d = dir.path();
    struct Case { std::string a, b; bool same; };
    const Case cases[] = {
        {d + "/fact.txt", d + "/./fact.txt", true},
        {d + "/fact.txt", d + "/sub/../fact.txt", true},
        {d + "/fact.txt", d + "/to_fact", true},
        {d + "/sub/x.txt", d + "/linked/x.txt", true},
        {d + "/to_x", d + "/linked/x.txt", true},
        {d + "/fact.txt", d + "/factexcl.txt", false},
        {d + "/fact.txt", d + "/sub/fact.txt", false},
        {d + "/nowhere/a", d + "/nowhere/./a", false},   // a folder that does not exist is taken as typed
        {d + "/nowhere/a", d + "/nowhere/a", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(same_file(c.a, c.b), c.same) << c.a << " " << c.b;
        EXPECT_EQ(same_file(c.b, c.a), c.same) << c.b << " " << c.a;
    }
    // Hard links: one inode under two names, once it exists.
    dir.write("sub/x.txt", "x");
    ASSERT_EQ(link(dir.file("sub/x.txt").c_str(), dir.file("hard.txt").c_str()), 0);
    EXPECT_TRUE(same_file(d + "/hard.txt", d + "/to_x"));
    EXPECT_FALSE(same_file(d + "/hard.txt", d + "/fact.txt"));
}

TEST(Files, KindsAndRefusedReads)
{
    TempDir dir;
    dir.write("f", "one\ntwo");
    ASSERT_EQ(mkdir(dir.file("d").c_str(), 0755), 0);
    EXPECT_EQ(file_kind(dir.file("f")), FileKind::regular);
    EXPECT_EQ(file_kind(dir.file("d")), FileKind::directory);
    EXPECT_EQ(file_kind(dir.file("none")), FileKind::missing);
    EXPECT_EQ(file_kind("/dev/null"), FileKind::other);

    std::string contents;
    EXPECT_TRUE(read_whole_file(dir.file("f"), contents));
    EXPECT_EQ(contents, "one\ntwo");
    EXPECT_FALSE(read_whole_file(dir.file("d"), contents));
    EXPECT_FALSE(read_whole_file(dir.file("none"), contents));

    // A directory opens, but its first read is refused: an error, not an exception.
    std::ifstream in(dir.file("d"), std::ios::binary);
    if (in.is_open()) {
        std::string line;
        EXPECT_EQ(read_line_bounded(in, line, 100), LineRead::error);
        EXPECT_TRUE(in.bad());
    }
}
