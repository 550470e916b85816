// tests/platform/profile_file_test.cpp - what the profile functions read, and what reads back
// after writing. These cases call only the two functions and compare values read back, so the
// same table holds for the Windows functions; exact file bytes are checked elsewhere.
#include "platform/profile_file.h"
#include "tests/platform/profile_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace std::string_literals;
using namespace vorbel;
using vorbel_test::ProfileFolder;
using vorbel_test::ReadFileBytes;
using vorbel_test::ReadProfileValue;
using vorbel_test::WriteFileBytes;

namespace {

// Each case puts a small file into the test's own folder, calls the profile functions on it and
// compares what reads back. ReadInto makes the reads whose buffer size and result count matter,
// with a guard byte behind the buffer; the write tests read back through ReadProfileValue. The
// default "99" marks a key that was not found, so it must differ from the text a case expects a
// stored value to give. Every case of a write table gets a numbered file of its own, so no write
// leaks into the next case.
constexpr uint32_t VALUE_BUFFER_SIZE = 256;

// One file and one read from it. The file and the expected text are std::string because some files
// hold a NUL byte and one value is built at run time; a plain pointer would lose everything after
// the NUL.
struct ReadCase {
    const char *note;
    std::string file;
    const char *section;
    const char *key;
    // No case stores "99" itself, so this text here means that the key must not be found.
    std::string expected; // read into 256 bytes with the default "99"
};

// Watch the difference between empty and absent: "Blocky=" reads as "" with count 0, while
// "Blocky" without = gives the default "99" with count 2. Files with a NUL inside need the s
// suffix, which keeps the bytes after the NUL. The last case leaves one of the 256 bytes for the
// NUL, hence 255 characters.
const ReadCase READ_CASES[] = {
    {"plain", "[vorbel]\nBlocky=0\n", "vorbel", "Blocky", "0"},
    {"names ignore case", "[VorBel]\nBLOCKY=7\n", "vorbel", "Blocky", "7"},
    {"caller's names ignore case", "[vorbel]\nblocky=7\n", "VORBEL", "BlOcKy", "7"},
    {"caller's names are trimmed", "[vorbel]\nBlocky=7\n", " vorbel\t", " Blocky ", "7"},
    {"blanks around header, brackets, key, = and value",
     " \t[ vorbel ] \t\n \t Blocky \t=\t 0 1 \t\v\f\n", "vorbel", "Blocky", "0 1"},
    {"text after the header's bracket", "[vorbel] ; note\nBlocky=3\n", "vorbel", "Blocky", "3"},
    {"inline comment is part of the value", "[vorbel]\nBlocky=0 ; off\n", "vorbel", "Blocky",
     "0 ; off"},
    {"double quotes stripped", "[vorbel]\nBlocky=\"0 1\"\n", "vorbel", "Blocky", "0 1"},
    {"single quotes stripped", "[vorbel]\nBlocky='x'\n", "vorbel", "Blocky", "x"},
    {"blanks inside quotes kept", "[vorbel]\nBlocky=\" a \"\n", "vorbel", "Blocky", " a "},
    {"only one pair stripped", "[vorbel]\nBlocky=\"\"x\"\"\n", "vorbel", "Blocky", "\"x\""},
    {"empty quotes", "[vorbel]\nBlocky=\"\"\n", "vorbel", "Blocky", ""},
    {"unbalanced quote kept", "[vorbel]\nBlocky=\"abc\n", "vorbel", "Blocky", "\"abc"},
    {"mismatched quotes kept", "[vorbel]\nBlocky=\"abc'\n", "vorbel", "Blocky", "\"abc'"},
    {"a lone quote kept", "[vorbel]\nBlocky=\"\n", "vorbel", "Blocky", "\""},
    {"quote only at the end kept", "[vorbel]\nBlocky=abc\"\n", "vorbel", "Blocky", "abc\""},
    {"comment line", "[vorbel]\n;Blocky=0\n", "vorbel", "Blocky", "99"},
    {"indented comment line", "[vorbel]\n  ; Blocky=0\n", "vorbel", "Blocky", "99"},
    {"empty value is not the default", "[vorbel]\nBlocky=\n", "vorbel", "Blocky", ""},
    {"blank value is empty", "[vorbel]\nBlocky =  \t\n", "vorbel", "Blocky", ""},
    {"key without = is ignored", "[vorbel]\nBlocky\n", "vorbel", "Blocky", "99"},
    {"= inside the value", "[vorbel]\nBlocky=a=b\n", "vorbel", "Blocky", "a=b"},
    {"first key wins", "[vorbel]\nBlocky=1\nBLOCKY=0\n", "vorbel", "Blocky", "1"},
    {"only the first matching section", "[vorbel]\nSeasick=1\n[other]\n[vorbel]\nBlocky=0\n",
     "vorbel", "Blocky", "99"},
    {"same key in an earlier section", "[other]\nBlocky=0\n[vorbel]\nBlocky=1\n", "vorbel",
     "Blocky", "1"},
    {"same key in a later section", "[vorbel]\nBlocky=1\n[other]\nBlocky=0\n", "other", "Blocky",
     "0"},
    {"keys before the first section", "Blocky=0\n[vorbel]\n", "vorbel", "Blocky", "99"},
    {"longer section name", "[vorbelx]\nBlocky=0\n", "vorbel", "Blocky", "99"},
    {"longer key name", "[vorbel]\nBlockyX=0\n", "vorbel", "Blocky", "99"},
    {"header without ]", "[vorbel\nBlocky=0\n", "vorbel", "Blocky", "99"},
    {"a line without ] opens no section", "[vorbel]\n[oops\nBlocky=0\n", "vorbel", "Blocky", "0"},
    {"CRLF line ends", "[vorbel]\r\nBlocky=0\r\nSeasick=1\r\n", "vorbel", "Blocky", "0"},
    {"CR line ends", "[vorbel]\rBlocky=0\rSeasick=1\r", "vorbel", "Seasick", "1"},
    {"no newline after the last line", "[vorbel]\nBlocky=4", "vorbel", "Blocky", "4"},
    {"UTF-8 byte-order mark", "\xEF\xBB\xBF[vorbel]\nBlocky=0\n", "vorbel", "Blocky", "0"},
    {"NUL ends the value", "[vorbel]\nBlocky=1\0 junk\nSeasick=0\n"s, "vorbel", "Blocky", "1"},
    {"NUL does not end the line", "[vorbel]\nBlocky=1\0 junk\nSeasick=0\n"s, "vorbel", "Seasick",
     "0"},
    {"missing section", "[other]\nBlocky=0\n", "vorbel", "Blocky", "99"},
    {"missing key", "[vorbel]\nSeasick=0\n", "vorbel", "Blocky", "99"},
    {"empty file", "", "vorbel", "Blocky", "99"},
    {"a 300-character value is cut to 255", "[vorbel]\nBlocky=" + std::string(300, 'x') + "\n",
     "vorbel", "Blocky", std::string(255, 'x')},
};

// Reads one value into a buffer of size bytes filled with a marker, so that a missing NUL or
// a write past the cut shows; returns the text read and sets copied to the function's result.
std::string ReadInto(const std::string &file, const char *section, const char *key,
                     const char *defaultText, uint32_t size, uint32_t &copied)
{
    // The buffer has one byte more than the function is told about. With size 4 the function may
    // use bytes 0 to 3, and byte 4 must still be '#' afterwards.
    std::string buffer(size + 1, '#');
    copied = GetPrivateProfileStringA(section, key, defaultText, &buffer[0], size, file.c_str());
    EXPECT_EQ(buffer[size], '#') << "wrote past the buffer";
    // The copy stops at the first NUL. If the function wrote none, the '#' marks end up in the
    // result and the caller's comparison fails; the string's own terminator still ends the scan.
    return std::string(buffer.c_str());
}

} // namespace

using ProfileRead = ProfileFolder;

// Checks the text, the count and the file's bytes for each case. The checks are EXPECT, so one
// broken rule does not hide the others.
TEST_F(ProfileRead, FollowsTheReadingRules)
{
    int index = 0;
    for (const ReadCase &c : READ_CASES) {
        SCOPED_TRACE(c.note);
        // The files are read0.ini, read1.ini and so on, so a failed case's number leads back to
        // its row in the table.
        std::string file = PathOf("read" + std::to_string(index++) + ".ini");
        WriteFileBytes(file, c.file);
        uint32_t copied = 0;
        // ReadInto sets copied during this call, so the count has to be checked in a statement of
        // its own afterwards.
        EXPECT_EQ(ReadInto(file, c.section, c.key, "99", VALUE_BUFFER_SIZE, copied), c.expected);
        // The count leaves out the terminating NUL: "0 1" gives 3, and the value cut from 300
        // characters gives 255.
        EXPECT_EQ(copied, c.expected.size());
        EXPECT_EQ(ReadFileBytes(file), c.file) << "reading changed the file";
    }
}

// Values and defaults alike are cut to size - 1 characters; the result counts what was copied.
TEST_F(ProfileRead, CutsValuesAndDefaultsToTheBuffer)
{
    struct Case {
        const char *note;
        const char *key;
        uint32_t size;
        const char *expected;
    };
    // Size 7 is the smallest that holds "abcdef" whole, six characters and the NUL. The quoted
    // case shows the order of steps: stripping first and then cutting to two characters gives
    // "ab", while cutting first would leave a quote and "a".
    const Case cases[] = {
        {"value cut", "Long", 4, "abc"},
        {"value fits", "Long", 7, "abcdef"},
        {"quoted value cut after stripping", "Quoted", 3, "ab"},
        {"default cut", "Missing", 3, "de"},
        {"one byte holds only the NUL", "Long", 1, ""},
    };
    // One file serves all cases, since they only read from it.
    std::string file = PathOf("cut.ini");
    WriteFileBytes(file, "[vorbel]\nLong=abcdef\nQuoted=\"abcdef\"\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.note);
        uint32_t copied = 0;
        // The default is the word "default", so the missing key with size 3 must give "de".
        EXPECT_EQ(ReadInto(file, "vorbel", c.key, "default", c.size, copied), c.expected);
        EXPECT_EQ(copied, std::strlen(c.expected));
    }
}

// A read must not leave a file behind, so the path is checked after the call.
TEST_F(ProfileRead, GivesTheDefaultForAMissingFileWithoutCreatingIt)
{
    // PathOf only joins names and creates nothing, so the file is missing when the read starts.
    std::string file = PathOf("missing.ini");
    uint32_t copied = 0;
    EXPECT_EQ(ReadInto(file, "vorbel", "Blocky", "99", VALUE_BUFFER_SIZE, copied), "99");
    // The default counts like a stored value: "99" is two characters.
    EXPECT_EQ(copied, 2u);
    EXPECT_FALSE(vorbel_test::PathExists(file));
}

namespace {

// Slots that a case leaves out of its initializer are zeroed, so a null section marks an unused
// slot and the loops skip it.
struct Entry {
    const char *section;
    const char *key;
    const char *value; // written, or expected on reading back
};

// A case with more writes or reads than this does not compile; raise the number to fit a longer
// one.
constexpr int MAX_ENTRIES = 4;

// All writes of a case are made before its first read, so the reads describe the final file only.
struct WriteCase {
    const char *note;
    // An empty string is different from nullptr: it creates a file of no bytes before the first
    // write.
    const char *before; // nullptr: no file yet
    Entry writes[MAX_ENTRIES];
    Entry reads[MAX_ENTRIES]; // each read with the default "99"
};

// Many cases rest on the reading rules above. If a write added Blocky=1 after BLOCKY=0, the first
// key would win and "0" would come back. If it went to the second of two equal sections, the read
// would stop at the first one and give "99". The reads of other keys show that neighbours and
// other sections survive the write.
const WriteCase WRITE_CASES[] = {
    {"a missing file is created",
     nullptr,
     {{"vorbel", "Blocky", "1"}},
     {{"vorbel", "Blocky", "1"}, {"vorbel", "Seasick", "99"}}},
    {"an empty file gets the section",
     "",
     {{"vorbel", "Blocky", "0"}},
     {{"vorbel", "Blocky", "0"}}},
    {"a stored value is replaced, its neighbours kept",
     "[vorbel]\nBlocky=0\nSeasick=1\n",
     {{"vorbel", "Blocky", "1"}},
     {{"vorbel", "Blocky", "1"}, {"vorbel", "Seasick", "1"}}},
    {"a key of other case is replaced, not added after it",
     "[VORBEL]\nBLOCKY=0\n",
     {{"vorbel", "Blocky", "1"}},
     {{"vorbel", "Blocky", "1"}}},
    {"a new key joins its section",
     "[vorbel]\nSeasick=1\n[other]\nx=2\n",
     {{"vorbel", "Blocky", "1"}},
     {{"vorbel", "Blocky", "1"},
      {"vorbel", "Seasick", "1"},
      {"other", "x", "2"},
      {"other", "Blocky", "99"}}},
    {"a new section keeps the others",
     "[other]\nx=2\n",
     {{"vorbel", "Blocky", "1"}},
     {{"vorbel", "Blocky", "1"}, {"other", "x", "2"}}},
    {"the first of two sections gets the value",
     "[vorbel]\nSeasick=1\n[vorbel]\nBlocky=0\n",
     {{"vorbel", "Blocky", "1"}},
     {{"vorbel", "Blocky", "1"}, {"vorbel", "Seasick", "1"}}},
    {"a key before the first section stays apart",
     "Blocky=0\n[vorbel]\n",
     {{"vorbel", "Blocky", "1"}},
     {{"vorbel", "Blocky", "1"}}},
    {"a key without = does not block the new key",
     "[vorbel]\nBlocky\n",
     {{"vorbel", "Blocky", "1"}},
     {{"vorbel", "Blocky", "1"}}},
    {"a last line without newline",
     "[vorbel]\nSeasick=1",
     {{"vorbel", "Blocky", "1"}, {"other", "x", "2"}},
     {{"vorbel", "Blocky", "1"}, {"vorbel", "Seasick", "1"}, {"other", "x", "2"}}},
    {"CRLF and CR files",
     "[vorbel]\r\nSeasick=1\r\n[other]\rx=2\r",
     {{"vorbel", "Blocky", "1"}, {"other", "y", "3"}},
     {{"vorbel", "Blocky", "1"},
      {"vorbel", "Seasick", "1"},
      {"other", "x", "2"},
      {"other", "y", "3"}}},
    {"a byte-order mark before the first section",
     "\xEF\xBB\xBF[vorbel]\nSeasick=1\n",
     {{"vorbel", "Blocky", "1"}},
     {{"vorbel", "Blocky", "1"}, {"vorbel", "Seasick", "1"}}},
    {"quotes are stored and stripped on reading",
     nullptr,
     {{"vorbel", "Blocky", "\" a \""}},
     {{"vorbel", "Blocky", " a "}}},
    {"blanks around the value are not kept",
     nullptr,
     {{"vorbel", "Blocky", "  0 1  "}},
     {{"vorbel", "Blocky", "0 1"}}},
    {"an empty value reads as empty",
     "[vorbel]\nBlocky=0\n",
     {{"vorbel", "Blocky", ""}},
     {{"vorbel", "Blocky", ""}}},
    {"the last of several writes wins",
     nullptr,
     {{"vorbel", "Blocky", "1"}, {"vorbel", "Blocky", "0"}, {"vorbel", "Blocky", "2"}},
     {{"vorbel", "Blocky", "2"}}},
};

} // namespace

using ProfileWrite = ProfileFolder;

TEST_F(ProfileWrite, ReadsBackWhatWasWritten)
{
    int index = 0;
    for (const WriteCase &c : WRITE_CASES) {
        SCOPED_TRACE(c.note);
        std::string file = PathOf("write" + std::to_string(index++) + ".ini");
        // Without this test a null pointer would be turned into a std::string, which is undefined.
        if (c.before)
            WriteFileBytes(file, c.before);
        for (const Entry &write : c.writes) {
            if (!write.section)
                continue;
            // Zero means failure. The check does not stop the case, so the reads still show what
            // reached the file.
            EXPECT_NE(
                WritePrivateProfileStringA(write.section, write.key, write.value, file.c_str()), 0);
        }
        for (const Entry &read : c.reads) {
            if (!read.section)
                continue;
            // The read uses the default "99", so a lost key shows up as "99" in the failure
            // message.
            EXPECT_EQ(ReadProfileValue(file, read.section, read.key), read.value)
                << "[" << read.section << "] " << read.key;
        }
    }
}

// A write of a missing key stores its value only while the key reads as the missing text: a
// key absent (from the file, its section, or with no file at all) or holding exactly that text
// gets the value; any other stored text, an empty one too, stays.
TEST_F(ProfileWrite, WritesAMissingKeyOnly)
{
    struct Case {
        const char *note;
        const char *before; // nullptr: no file yet
        const char *after;  // DynamicSize read back with the default "99"
    };
    // The stored text is compared as it reads, not as it stands in the file: = "99" with blanks
    // and quotes reads as 99 and is replaced. It is compared as text, not as a number, so 099
    // stays.
    const Case cases[] = {
        {"no file", nullptr, "1"},
        {"no section", "[other]\nDynamicSize=0\n", "1"},
        {"no key", "[vorbel]\nBlocky=0\n", "1"},
        {"a comment is no key", "[vorbel]\n;DynamicSize=0\n", "1"},
        {"the missing text", "[vorbel]\nDynamicSize=99\n", "1"},
        {"the missing text quoted", "[vorbel]\nDynamicSize= \"99\" \n", "1"},
        {"a value", "[vorbel]\nDynamicSize=0\n", "0"},
        {"a value of another case", "[VORBEL]\ndynamicsize=5\n", "5"},
        {"an empty value", "[vorbel]\nDynamicSize=\n", ""},
        {"more than the missing text", "[vorbel]\nDynamicSize=099\n", "099"},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.note);
        std::string file = PathOf("missing" + std::to_string(index++) + ".ini");
        if (c.before)
            WriteFileBytes(file, c.before);
        // The arguments after the key are the value to store and then the missing text. The result
        // must be nonzero even where the stored value stays, so it does not tell whether anything
        // was written.
        EXPECT_NE(WriteMissingProfileStringA("vorbel", "DynamicSize", "1", "99", file.c_str()), 0);
        // An absent key that got no value would read as "99" here, which no case expects.
        EXPECT_EQ(ReadProfileValue(file, "vorbel", "DynamicSize"), c.after);
    }
}

// A long value goes in whole and comes back whole through a buffer large enough for it. (Wine's
// functions garble values past about 30000 characters; our layer's megabyte line is checked
// with the exact file bytes.)
TEST_F(ProfileWrite, KeepsAValueOfAnyLength)
{
    std::string file = PathOf("long.ini");
    // The first and last characters differ from the rest, so a value that lost an end or was
    // shifted does not compare equal.
    std::string value(10000, 'v');
    value[0] = 'a';
    value.back() = 'z';
    // The checks below mean nothing unless both writes worked, so a failure ends the test here.
    ASSERT_NE(WritePrivateProfileStringA("vorbel", "Long", value.c_str(), file.c_str()), 0);
    // This second write meets a file that already holds the long line and must keep it whole.
    ASSERT_NE(WritePrivateProfileStringA("vorbel", "After", "1", file.c_str()), 0);
    // One byte more than the value, 10001 in all, since a read copies at most size - 1 characters.
    std::string buffer(value.size() + 1, '\0');
    // The empty default makes a lost key give count 0 instead of 10000.
    EXPECT_EQ(GetPrivateProfileStringA("vorbel", "Long", "", &buffer[0],
                                       static_cast<uint32_t>(buffer.size()), file.c_str()),
              value.size());
    EXPECT_EQ(std::string(buffer.c_str()), value);
    // ReadProfileValue has a 256-byte buffer, so the same value comes back cut to its first 255
    // characters.
    EXPECT_EQ(ReadProfileValue(file, "vorbel", "Long"), value.substr(0, 255));
    EXPECT_EQ(ReadProfileValue(file, "vorbel", "After"), "1");
}
