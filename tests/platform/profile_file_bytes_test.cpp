// tests/platform/profile_file_bytes_test.cpp - the exact bytes our profile layer writes.
// A write changes only the value it stores, or adds one key line or one section; everything
// else a user wrote stays byte for byte. The Windows functions rewrite the whole file, so these
// cases hold for our layer alone.
#ifndef _WIN32

#include "platform/profile_file.h"
#include "tests/platform/profile_test_support.h"

#include <gtest/gtest.h>

#include <string>

#include <fcntl.h>
#include <sys/stat.h>

using namespace std::string_literals;
using namespace vorbel;
using vorbel_test::ListFolder;
using vorbel_test::PathExists;
using vorbel_test::ProfileFolder;
using vorbel_test::ReadFileBytes;
using vorbel_test::ReadProfileValue;
using vorbel_test::WriteFileBytes;

namespace {

struct BytesCase {
    const char *note;
    const char *before; // nullptr: no file yet
    const char *section;
    const char *key;
    const char *value;
    std::string after;
};

const BytesCase BYTES_CASES[] = {
    {"new file, LF line ends", nullptr, "vorbel", "Blocky", "1", "[vorbel]\nBlocky=1\n"},
    {"empty file", "", "vorbel", "Blocky", "1", "[vorbel]\nBlocky=1\n"},
    {"names and value trimmed", nullptr, " vorbel ", " Blocky\t", "  1  ", "[vorbel]\nBlocky=1\n"},
    {"value replaced, spelling and spacing kept", "; mine\n[VORBEL]  \n  blocky = 0  \n", "vorbel",
     "Blocky", "1", "; mine\n[VORBEL]  \n  blocky = 1  \n"},
    {"value with an inline comment replaced whole", "[vorbel]\nBlocky=0 ; off\n", "vorbel",
     "Blocky", "1", "[vorbel]\nBlocky=1\n"},
    {"empty value filled", "[vorbel]\nBlocky=\nSeasick=0\n", "vorbel", "Blocky", "1",
     "[vorbel]\nBlocky=1\nSeasick=0\n"},
    {"new key after the section's last non-blank line", "[vorbel]\nSeasick=0\n\n\n[other]\nx=1\n",
     "vorbel", "Blocky", "1", "[vorbel]\nSeasick=0\nBlocky=1\n\n\n[other]\nx=1\n"},
    {"a comment counts as a non-blank line", "[vorbel]\n; note\n\n[other]\n", "vorbel", "Blocky",
     "1", "[vorbel]\n; note\nBlocky=1\n\n[other]\n"},
    {"new key in a section that is only its header", "[vorbel]\n\n", "vorbel", "Blocky", "1",
     "[vorbel]\nBlocky=1\n\n"},
    {"new key in the first of two sections", "[vorbel]\nx=1\n[vorbel]\ny=2\n", "vorbel", "Blocky",
     "1", "[vorbel]\nx=1\nBlocky=1\n[vorbel]\ny=2\n"},
    {"unknown lines and a key without = kept", "junk\n[vorbel]\nodd line\nBlocky\n", "vorbel",
     "Blocky", "1", "junk\n[vorbel]\nodd line\nBlocky\nBlocky=1\n"},
    {"new section at the end", "[other]\nx=1\n\n", "vorbel", "Blocky", "1",
     "[other]\nx=1\n\n[vorbel]\nBlocky=1\n"},
    {"last line without newline, new section", "[other]\nx=1", "vorbel", "Blocky", "1",
     "[other]\nx=1\n[vorbel]\nBlocky=1\n"},
    {"last line without newline, new key", "[vorbel]\nx=1", "vorbel", "Blocky", "1",
     "[vorbel]\nx=1\nBlocky=1\n"},
    {"CRLF kept for a new key", "[vorbel]\r\nx=1\r\n", "vorbel", "Blocky", "1",
     "[vorbel]\r\nx=1\r\nBlocky=1\r\n"},
    {"CRLF kept for a new section", "[other]\r\nx=1", "vorbel", "Blocky", "1",
     "[other]\r\nx=1\r\n[vorbel]\r\nBlocky=1\r\n"},
    {"CR kept", "[vorbel]\rx=1\r", "vorbel", "Blocky", "1", "[vorbel]\rx=1\rBlocky=1\r"},
    {"CRLF value replaced", "[vorbel]\r\nBlocky=0\r\n", "vorbel", "Blocky", "1",
     "[vorbel]\r\nBlocky=1\r\n"},
    {"the first line end sets the style", "[a]\r\nx=1\n", "vorbel", "Blocky", "1",
     "[a]\r\nx=1\n[vorbel]\r\nBlocky=1\r\n"},
    {"byte-order mark kept", "\xEF\xBB\xBF[vorbel]\nx=1\n", "vorbel", "Blocky", "1",
     "\xEF\xBB\xBF[vorbel]\nx=1\nBlocky=1\n"},
    {"byte-order mark alone", "\xEF\xBB\xBF", "vorbel", "Blocky", "1",
     "\xEF\xBB\xBF[vorbel]\nBlocky=1\n"},
    {"quoted value replaced by a bare one", "[vorbel]\nBlocky=\"1\"\n", "vorbel", "Blocky", "1",
     "[vorbel]\nBlocky=1\n"},
};

} // namespace

using ProfileBytes = ProfileFolder;

TEST_F(ProfileBytes, ChangesOnlyWhatItStores)
{
    int index = 0;
    for (const BytesCase &c : BYTES_CASES) {
        SCOPED_TRACE(c.note);
        std::string file = PathOf("bytes" + std::to_string(index++) + ".ini");
        if (c.before)
            WriteFileBytes(file, c.before);
        EXPECT_NE(WritePrivateProfileStringA(c.section, c.key, c.value, file.c_str()), 0);
        EXPECT_EQ(ReadFileBytes(file), c.after);
    }
    // The value after a NUL byte goes with the value it is replaced with.
    std::string file = PathOf("nul.ini");
    WriteFileBytes(file, "[vorbel]\nBlocky=1\0junk\nx=2\n"s);
    EXPECT_NE(WritePrivateProfileStringA("vorbel", "Blocky", "0", file.c_str()), 0);
    EXPECT_EQ(ReadFileBytes(file), "[vorbel]\nBlocky=0\nx=2\n");
}

// Names or values with a line end, and keys that would read as something else, would inject
// lines into the file; they are refused and nothing is written.
TEST_F(ProfileBytes, RefusesTextThatWouldAddLines)
{
    struct Case {
        const char *note;
        const char *section;
        const char *key;
        const char *value;
    };
    const Case cases[] = {
        {"LF in the value", "vorbel", "Blocky", "1\n[evil]"},
        {"CR in the value", "vorbel", "Blocky", "1\rx=2"},
        {"LF at the end of the value", "vorbel", "Blocky", "1\n"},
        {"LF in the key", "vorbel", "Blo\ncky", "1"},
        {"LF at the end of the key", "vorbel", "Blocky\n", "1"},
        {"CR in the section", "vor\rbel", "Blocky", "1"},
        {"= in the key", "vorbel", "a=b", "1"},
        {"key starting with [", "vorbel", "[x]", "1"},
        {"key starting with ; after blanks", "vorbel", "  ;x", "1"},
        {"blank key", "vorbel", " \t", "1"},
        {"null value", "vorbel", "Blocky", nullptr},
        {"null key", "vorbel", nullptr, "1"},
        {"null section", nullptr, "Blocky", "1"},
    };
    const std::string before = "[vorbel]\nBlocky=0\n";
    std::string file = PathOf("refuse.ini");
    std::string missing = PathOf("missing.ini");
    WriteFileBytes(file, before);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.note);
        EXPECT_EQ(WritePrivateProfileStringA(c.section, c.key, c.value, file.c_str()), 0);
        EXPECT_EQ(WritePrivateProfileStringA(c.section, c.key, c.value, missing.c_str()), 0);
        EXPECT_EQ(ReadFileBytes(file), before);
        EXPECT_FALSE(PathExists(missing));
    }
    EXPECT_EQ(WritePrivateProfileStringA("vorbel", "Blocky", "1", nullptr), 0);
}

// Writing the value already stored must not replace the file: same inode, same time stamp.
TEST_F(ProfileBytes, LeavesTheFileAloneWhenTheValueIsStored)
{
    struct Case {
        const char *note;
        std::string before;
        const char *value;
    };
    const Case cases[] = {
        {"same text", "[vorbel]\nBlocky = 1 \n", "1"},
        {"same text after trimming the new value", "[vorbel]\nBlocky=1\n", " 1 "},
        {"same quoted text", "[vorbel]\nBlocky=\"1\"\n", "\"1\""},
        {"same text before a NUL", "[vorbel]\nBlocky=1\0junk\n"s, "1"},
        {"empty", "[vorbel]\nBlocky=\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.note);
        std::string file = PathOf("same.ini");
        WriteFileBytes(file, c.before);
        // Backdate the file so that a rewrite, however quick, shows in its time stamp.
        const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
        struct stat before;
        ASSERT_EQ(stat(file.c_str(), &before), 0);
        EXPECT_NE(WritePrivateProfileStringA("vorbel", "Blocky", c.value, file.c_str()), 0);
        struct stat after;
        ASSERT_EQ(stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(ReadFileBytes(file), c.before);
    }
}

// A write leaves nothing but the profile behind: the temporary file is renamed, not copied.
TEST_F(ProfileBytes, LeavesNoTemporaryFile)
{
    std::string file = PathOf("p.ini");
    ASSERT_NE(WritePrivateProfileStringA("vorbel", "Blocky", "1", file.c_str()), 0);
    ASSERT_NE(WritePrivateProfileStringA("vorbel", "Blocky", "0", file.c_str()), 0);
    ASSERT_NE(WritePrivateProfileStringA("other", "x", "2", file.c_str()), 0);
    EXPECT_EQ(ListFolder(folder), "p.ini ");
}

// A profile of several megabytes with the section at its end, and a line of a megabyte.
TEST_F(ProfileBytes, HandlesLargeFilesAndLongLines)
{
    std::string before;
    for (int section = 0; section < 20000; section++) {
        before += "[section" + std::to_string(section) + "]\n";
        before += "key=" + std::string(150, 'a' + section % 26) + "\n";
    }
    before += "[vorbel]\nHuge=" + std::string(1 << 20, 'h') + "\nSeasick=0\n";
    ASSERT_GT(before.size(), 4000000u);
    std::string file = PathOf("large.ini");
    WriteFileBytes(file, before);

    EXPECT_EQ(ReadProfileValue(file, "vorbel", "Huge"), std::string(255, 'h'));
    std::string huge(1 << 20, '#');
    huge.push_back('\0');
    EXPECT_EQ(GetPrivateProfileStringA("vorbel", "Huge", "", &huge[0],
                                       static_cast<uint32_t>(huge.size()), file.c_str()),
              1u << 20);
    EXPECT_EQ(huge, std::string(1 << 20, 'h') + '\0');
    EXPECT_EQ(ReadProfileValue(file, "section19999", "key"), std::string(150, 'a' + 19999 % 26));
    EXPECT_NE(WritePrivateProfileStringA("vorbel", "Blocky", "1", file.c_str()), 0);
    EXPECT_EQ(ReadFileBytes(file), before + "Blocky=1\n");
    EXPECT_NE(WritePrivateProfileStringA("vorbel", "Seasick", "1", file.c_str()), 0);
    EXPECT_EQ(ReadFileBytes(file), before.substr(0, before.size() - 2) + "1\nBlocky=1\n");
}

// A line starting with ';' is a comment even when asked for by its own text as the key.
TEST_F(ProfileBytes, ReadsNoKeyFromACommentLine)
{
    std::string file = PathOf("comment.ini");
    WriteFileBytes(file, "[vorbel]\n;Blocky=0\n  ; x = 1\n");
    EXPECT_EQ(ReadProfileValue(file, "vorbel", ";Blocky"), "99");
    EXPECT_EQ(ReadProfileValue(file, "vorbel", "; x"), "99");
}

// A value that exactly fills the buffer once its quotes are gone loses no character.
TEST_F(ProfileBytes, ReadsAQuotedValueThatExactlyFits)
{
    std::string file = PathOf("fit.ini");
    WriteFileBytes(file, "[vorbel]\nBlocky=\"abc\"\n");
    char buffer[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(GetPrivateProfileStringA("vorbel", "Blocky", "99", buffer, 4, file.c_str()), 3u);
    EXPECT_STREQ(buffer, "abc");
}

#endif
