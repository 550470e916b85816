// platform/profile_text.cpp - the text of a profile (INI) file: lines, names and values.
// Reading follows the Windows rules: names match without regard to case, blanks are trimmed,
// one pair of quotes is stripped, the first matching section and key win. A write is composed
// as a list of spans of the old text and the new bytes, so every byte it does not change is
// copied as it was. Holds no state; profile_file.cpp calls it between reading the file and
// replacing it (file_replace.cpp).
#ifndef _WIN32

#include "platform/profile_text.h"

#include <cstdlib>
#include <cstring>

namespace vorbel {

static const char UTF8_BOM[] = "\xEF\xBB\xBF";
constexpr size_t UTF8_BOM_SIZE = sizeof UTF8_BOM - 1;

enum LineKind { LINE_BLANK, LINE_COMMENT, LINE_SECTION, LINE_KEY, LINE_OTHER };

// One line of the file text, as byte offsets into it.
struct ProfileLine {
    LineKind kind;
    size_t nameBegin, nameEnd;   // section or key name, blanks trimmed
    size_t valueBegin, valueEnd; // a key's value, blanks trimmed
    size_t next;                 // start of the next line, past this line's line end
};

static bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

static bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

static char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

TextSpan TrimName(const char *name)
{
    size_t size = std::strlen(name);
    while (size > 0 && IsBlank(*name)) {
        name++;
        size--;
    }
    while (size > 0 && IsBlank(name[size - 1]))
        size--;
    return {name, size};
}

// Moves begin and end inward past blanks.
static void TrimSpan(const ProfileText &text, size_t &begin, size_t &end)
{
    while (begin < end && IsBlank(text.data[begin]))
        begin++;
    while (end > begin && IsBlank(text.data[end - 1]))
        end--;
}

// Returns the end of a name or value: a NUL byte ends it as it ends a C string.
static size_t CutAtNul(const ProfileText &text, size_t begin, size_t end)
{
    const void *nul = std::memchr(text.data + begin, '\0', end - begin);
    return nul ? static_cast<size_t>(static_cast<const char *>(nul) - text.data) : end;
}

static bool NameEquals(const ProfileText &text, size_t begin, size_t end, TextSpan name)
{
    end = CutAtNul(text, begin, end);
    if (end - begin != name.size)
        return false;
    for (size_t i = 0; i < name.size; i++) {
        if (LowerAscii(text.data[begin + i]) != LowerAscii(name.data[i]))
            return false;
    }
    return true;
}

// Returns where the lines start: past a UTF-8 byte-order mark.
static size_t StartOfLines(const ProfileText &text)
{
    bool marked =
        text.size >= UTF8_BOM_SIZE && std::memcmp(text.data, UTF8_BOM, UTF8_BOM_SIZE) == 0;
    return marked ? UTF8_BOM_SIZE : 0;
}

// Returns the start of the line after the one that ends at lineEnd (CR LF, LF or CR).
static size_t SkipLineEnd(const ProfileText &text, size_t lineEnd)
{
    if (lineEnd >= text.size)
        return lineEnd;
    if (text.data[lineEnd] == '\r' && lineEnd + 1 < text.size && text.data[lineEnd + 1] == '\n')
        return lineEnd + 2;
    return lineEnd + 1;
}

// Returns the offset of the last ']' in [begin, end), or end when there is none.
static size_t FindClosingBracket(const ProfileText &text, size_t begin, size_t end)
{
    for (size_t at = end; at > begin; at--) {
        if (text.data[at - 1] == ']')
            return at - 1;
    }
    return end;
}

// Splits "name = value" or "[name]" (blanks already trimmed off the line) into its parts.
static void ParseLineContent(const ProfileText &text, size_t begin, size_t end, ProfileLine &line)
{
    if (begin == end) {
        line.kind = LINE_BLANK;
    } else if (text.data[begin] == ';') {
        line.kind = LINE_COMMENT;
    } else if (text.data[begin] == '[') {
        // The last ']' closes the name, so "[vorbel] ; note" is section "vorbel"; a line
        // without one holds no name in brackets and opens no section.
        size_t close = FindClosingBracket(text, begin + 1, end);
        line.kind = close < end ? LINE_SECTION : LINE_OTHER;
        line.nameBegin = begin + 1;
        line.nameEnd = close < end ? close : begin + 1;
        TrimSpan(text, line.nameBegin, line.nameEnd);
    } else {
        const void *equals = std::memchr(text.data + begin, '=', end - begin);
        size_t split =
            equals ? static_cast<size_t>(static_cast<const char *>(equals) - text.data) : end;
        line.kind = equals ? LINE_KEY : LINE_OTHER;
        line.nameBegin = begin;
        line.nameEnd = split;
        line.valueBegin = equals ? split + 1 : end;
        line.valueEnd = end;
        TrimSpan(text, line.nameBegin, line.nameEnd);
        TrimSpan(text, line.valueBegin, line.valueEnd);
    }
}

static ProfileLine ParseLine(const ProfileText &text, size_t begin)
{
    ProfileLine line = {LINE_BLANK, begin, begin, begin, begin, begin};
    size_t end = begin;
    while (end < text.size && !IsLineEnd(text.data[end]))
        end++;
    line.next = SkipLineEnd(text, end);
    TrimSpan(text, begin, end);
    ParseLineContent(text, begin, end, line);
    return line;
}

// Finds key in the first section named section; only that section is searched.
ProfileSpot LocateKey(const ProfileText &text, TextSpan section, TextSpan key)
{
    ProfileSpot spot = {false, false, 0, 0, 0, 0};
    for (size_t at = StartOfLines(text); at < text.size;) {
        ProfileLine line = ParseLine(text, at);
        at = line.next;
        if (line.kind == LINE_SECTION) {
            if (spot.sectionFound)
                break;
            spot.sectionFound = NameEquals(text, line.nameBegin, line.nameEnd, section);
            spot.sectionEnd = line.next;
            continue;
        }
        if (!spot.sectionFound || line.kind == LINE_BLANK)
            continue;
        spot.sectionEnd = line.next;
        if (line.kind == LINE_KEY && NameEquals(text, line.nameBegin, line.nameEnd, key)) {
            spot.keyFound = true;
            spot.valueBegin = line.valueBegin;
            spot.valueEnd = CutAtNul(text, line.valueBegin, line.valueEnd);
            spot.valueLineEnd = line.valueEnd;
            return spot;
        }
    }
    return spot;
}

// Returns the line end that new lines get: the file's first one, LF when it has none.
static TextSpan LineEndOf(const ProfileText &text)
{
    for (size_t at = 0; at < text.size; at++) {
        if (text.data[at] == '\n')
            return {"\n", 1};
        if (text.data[at] == '\r')
            return (at + 1 < text.size && text.data[at + 1] == '\n') ? TextSpan{"\r\n", 2}
                                                                     : TextSpan{"\r", 1};
    }
    return {"\n", 1};
}

// Lists the pieces of the file text with key = value stored at spot; returns their count. An
// added line always gets a line end, and a last line that had none gets one first.
int ComposeProfile(const ProfileText &text, const ProfileSpot &spot, TextSpan section, TextSpan key,
                   TextSpan value, TextSpan pieces[MAX_PIECES])
{
    const char *data = text.data ? text.data : ""; // a new file has no block
    int count = 0;
    size_t at = spot.keyFound ? spot.valueBegin : spot.sectionFound ? spot.sectionEnd : text.size;
    size_t resume = spot.keyFound ? spot.valueLineEnd : at;
    TextSpan lineEnd = LineEndOf(text);
    pieces[count++] = {data, at};
    if (!spot.keyFound && at > StartOfLines(text) && !IsLineEnd(data[at - 1]))
        pieces[count++] = lineEnd;
    if (!spot.keyFound && !spot.sectionFound) {
        pieces[count++] = {"[", 1};
        pieces[count++] = section;
        pieces[count++] = {"]", 1};
        pieces[count++] = lineEnd;
    }
    if (!spot.keyFound) {
        pieces[count++] = key;
        pieces[count++] = {"=", 1};
    }
    pieces[count++] = value;
    if (!spot.keyFound)
        pieces[count++] = lineEnd;
    pieces[count++] = {data + resume, text.size - resume};
    return count;
}

void ReleaseProfileText(ProfileText &text)
{
    std::free(text.data);
    text = {nullptr, 0};
}

// A value that is one character, or whose quotes do not match, keeps its quotes.
TextSpan StripQuotes(TextSpan value)
{
    if (value.size >= 2 && (value.data[0] == '"' || value.data[0] == '\'') &&
        value.data[value.size - 1] == value.data[0])
        return {value.data + 1, value.size - 2};
    return value;
}

bool IsValueStored(const ProfileText &text, const ProfileSpot &spot, TextSpan value)
{
    return spot.keyFound && spot.valueEnd - spot.valueBegin == value.size &&
           std::memcmp(text.data + spot.valueBegin, value.data, value.size) == 0;
}

} // namespace vorbel

#endif
