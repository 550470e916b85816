// tests/fuzz/profile_file_fuzz.cpp - arbitrary profile files through the settings entry points
// and the profile layer. Each input is a file's bytes, then a section, a key and a value, and a
// read buffer size. Properties checked on every input:
// - the switches svis3_OpenSettings sets are those the switch rule gives for the text each key
//   reads as (fuzz_support.h);
// - svis3_SaveSettings does exactly this and no more: it writes "1" or "0" under each key that
//   read as "99", then "Version" = VERSION_TEXT, each through WritePrivateProfileStringA; a second
//   load and save leaves the file as it is;
// - every write either refuses and leaves the file byte for byte as it was, or changes bytes
//   of one line only (the key's line, or new lines it adds), and a read of the key then returns
//   the value written;
// - a read cuts the value to the buffer and NUL-terminates it, and returns the length copied;
// - every read, the module's three and the target's own, gives the value that a model of the
//   file's lines written here apart from the profile layer finds (ModelValue), and so does the
//   file after each write for the key written.
//
// Which values read back as written: an INI line holds no line end, so a section with CR or
// LF, a key with CR, LF or '=' (which would end the key), or a key starting with '[' or ';'
// (a section header or a comment once in the file) cannot be stored and must be refused. The
// line's blanks around names and values do not survive (reads trim them), and a value in one
// pair of matching quotes reads without them; ';' inside a value is text like any other.
#include "module/settings.h"
#include "module/version.h"
#include "platform/profile_file.h"
#include "tests/fuzz/fuzz_support.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace vorbel;
using vorbel_fuzz::ReadBytes;
using vorbel_fuzz::UpToNul;
using vorbel_fuzz::WriteBytes;

namespace {

constexpr size_t MAX_FILE_BYTES = 4096;
constexpr size_t MAX_NAME_BYTES = 64;
constexpr size_t MAX_VALUE_BYTES = 320;
constexpr uint32_t MODULE_BUFFER_SIZE = 256; // what the module reads a value into
constexpr uint32_t WIDE_BUFFER_SIZE = 4096;  // room for any value this target writes

bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

bool IsBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string Trim(const std::string &text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin]))
        begin++;
    while (end > begin && IsBlank(text[end - 1]))
        end--;
    return text.substr(begin, end - begin);
}

// Returns text without one pair of matching quotes around it.
std::string WithoutQuotePair(const std::string &text)
{
    const bool quoted =
        text.size() >= 2 && (text[0] == '"' || text[0] == '\'') && text.back() == text[0];
    return quoted ? text.substr(1, text.size() - 2) : text;
}

// The text a stored value reads back as: blanks trimmed, one pair of matching quotes removed.
std::string ReadBackOf(const std::string &value)
{
    return WithoutQuotePair(Trim(value));
}

// The model of which line of which section a key matches, by the profile file's rules, sharing
// no code with the profile layer: a UTF-8 byte-order mark is skipped; lines end at CR LF, LF or
// CR and their blanks are trimmed; a line starting with ';' is a comment; "[name]" (the last
// ']' closes it) starts a section; a line with '=' holds a key before it and a value after it,
// each trimmed; names compare without regard to ASCII case and end at a NUL, as the caller's C
// strings do; only the first section of the name counts and ends at the next header, and the
// first line of the key in it wins; its value ends at a NUL and loses one pair of matching
// quotes.
std::string LowerAscii(std::string text)
{
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Returns the name as it is compared: trimmed, cut at a NUL, in lower case.
std::string ComparedName(const std::string &name)
{
    return LowerAscii(UpToNul(Trim(name)));
}

// Returns the value the key holds in the first section of the name, or nothing when the text
// has no such key there.
std::optional<std::string> ModelValue(const std::string &text, const std::string &section,
                                      const std::string &key)
{
    const std::string wantSection = ComparedName(section), wantKey = ComparedName(key);
    bool inSection = false, sectionSeen = false;
    size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find_first_of("\r\n", at), text.size());
        const std::string line = Trim(text.substr(at, end - at));
        at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        const size_t close = line.rfind(']');
        if (!line.empty() && line[0] == '[' && close != std::string::npos) {
            if (sectionSeen)
                return std::nullopt;
            inSection = sectionSeen = ComparedName(line.substr(1, close - 1)) == wantSection;
            continue;
        }
        const size_t equals = line.find('=');
        if (!inSection || line.empty() || line[0] == ';' || line[0] == '[' ||
            equals == std::string::npos || ComparedName(line.substr(0, equals)) != wantKey)
            continue;
        return WithoutQuotePair(UpToNul(Trim(line.substr(equals + 1))));
    }
    return std::nullopt;
}

bool IsStorable(const std::string &section, const std::string &key, const std::string &value)
{
    const std::string name = Trim(key);
    return section.find_first_of("\r\n") == std::string::npos &&
           key.find_first_of("\r\n=") == std::string::npos &&
           value.find_first_of("\r\n") == std::string::npos && !name.empty() && name[0] != '[' &&
           name[0] != ';';
}

size_t CountLineEnds(const std::string &text)
{
    size_t count = 0;
    for (size_t at = 0; at < text.size(); at++) {
        if (text[at] == '\n' ||
            (text[at] == '\r' && (at + 1 == text.size() || text[at + 1] != '\n')))
            count++;
    }
    return count;
}

// A write may replace bytes inside one line or insert whole lines (and the line end that a last
// line lacked): the bytes between the common start and the common end of the old file then
// hold no line end, so every other line is still there byte for byte.
void RequireOtherLinesKept(const std::string &before, const std::string &after)
{
    size_t head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head])
        head++;
    size_t tail = 0;
    while (tail < before.size() - head && tail < after.size() - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        tail++;
    const std::string removed = before.substr(head, before.size() - head - tail);
    const std::string added = after.substr(head, after.size() - head - tail);
    for (char c : removed)
        FUZZ_REQUIRE(!IsLineEnd(c));
    if (!removed.empty())
        FUZZ_REQUIRE(added.find_first_of("\r\n") == std::string::npos);
    // At most a missing last line end, a section header and the key's line.
    FUZZ_REQUIRE(CountLineEnds(after) <= CountLineEnds(before) + 3);
}

std::string ReadValue(const std::string &path, const char *section, const char *key,
                      const char *defaultText, uint32_t size)
{
    std::vector<char> buffer(size, '\x7f');
    const uint32_t copied =
        GetPrivateProfileStringA(section, key, defaultText, buffer.data(), size, path.c_str());
    FUZZ_REQUIRE(copied < size && buffer[copied] == '\0');
    FUZZ_REQUIRE(std::strlen(buffer.data()) <= copied);
    return std::string(buffer.data(), copied);
}

// Writes one value and checks the write's properties on the file's bytes.
void WriteChecked(const std::string &path, const std::string &section, const std::string &key,
                  const std::string &value)
{
    const std::string before = ReadBytes(path);
    const int stored =
        WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), path.c_str());
    const std::string after = ReadBytes(path);
    if (!IsStorable(section, key, value)) {
        FUZZ_REQUIRE(stored == 0);
        FUZZ_REQUIRE(after == before);
        return;
    }
    FUZZ_REQUIRE(stored != 0);
    RequireOtherLinesKept(before, after);
    const std::string read =
        ReadValue(path, section.c_str(), key.c_str(), "<missing>", WIDE_BUFFER_SIZE);
    FUZZ_REQUIRE(read == ReadBackOf(value));
    FUZZ_REQUIRE(ModelValue(after, section, key) == ReadBackOf(value));
}

// Returns the three switch texts the module reads from the file's bytes, by the model: the
// value cut to the module's buffer, or the missing text.
void ModelSwitchTexts(const std::string &bytes, std::string texts[3])
{
    for (int i = 0; i < 3; i++) {
        const std::optional<std::string> value =
            ModelValue(bytes, vorbel_fuzz::SETTINGS_SECTION, vorbel_fuzz::SWITCH_KEYS[i]);
        texts[i] = value.value_or(vorbel_fuzz::MISSING_TEXT).substr(0, MODULE_BUFFER_SIZE - 1);
    }
}

void RequireSwitchesFollowRule(const std::string texts[3])
{
    const Settings &settings = CurrentSettings();
    const int32_t switches[3] = {settings.blocky, settings.seasick, settings.dynamicSize};
    for (int i = 0; i < 3; i++)
        FUZZ_REQUIRE((switches[i] != 0) == vorbel_fuzz::SwitchIsOn(texts[i].c_str()));
}

// Loads the file through the module and saves it, against a copy saved by the module's rule.
void CheckModuleLoadAndSave(const std::string &path, const std::string &copy,
                            const std::string &bytes)
{
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    ResetSettings();
    svis3_OpenSettings(name.data());
    std::string texts[3];
    ModelSwitchTexts(bytes, texts);
    RequireSwitchesFollowRule(texts);

    svis3_SaveSettings(name.data());
    WriteBytes(copy, bytes);
    for (int i = 0; i < 3; i++) {
        if (texts[i] == vorbel_fuzz::MISSING_TEXT)
            WriteChecked(copy, vorbel_fuzz::SETTINGS_SECTION, vorbel_fuzz::SWITCH_KEYS[i],
                         vorbel_fuzz::SwitchIsOn(texts[i].c_str()) ? "1" : "0");
    }
    WriteChecked(copy, vorbel_fuzz::SETTINGS_SECTION, "Version", VERSION_TEXT);
    const std::string saved = ReadBytes(path);
    FUZZ_REQUIRE(saved == ReadBytes(copy));

    // Every key is present now, so loading and saving again changes nothing.
    svis3_OpenSettings(name.data());
    svis3_SaveSettings(name.data());
    FUZZ_REQUIRE(ReadBytes(path) == saved);
}

// Reads an arbitrary key into a buffer of an arbitrary size: the wide read, cut to fit.
void CheckCutRead(const std::string &path, const std::string &section, const std::string &key,
                  uint32_t size)
{
    const std::string whole =
        ReadValue(path, section.c_str(), key.c_str(), "default", WIDE_BUFFER_SIZE);
    const std::string cut = ReadValue(path, section.c_str(), key.c_str(), "default", size);
    FUZZ_REQUIRE(cut == whole.substr(0, size - 1));
    FUZZ_REQUIRE(whole == ModelValue(ReadBytes(path), section, key).value_or("default"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = vorbel_fuzz::ScratchFolder() + "/profile.ini";
    static const std::string copy = vorbel_fuzz::ScratchFolder() + "/copy.ini";
    FuzzedDataProvider input(data, size);
    const std::string bytes = input.ConsumeRandomLengthString(MAX_FILE_BYTES);
    const std::string section = UpToNul(input.ConsumeRandomLengthString(MAX_NAME_BYTES));
    const std::string key = UpToNul(input.ConsumeRandomLengthString(MAX_NAME_BYTES));
    const std::string value = UpToNul(input.ConsumeRandomLengthString(MAX_VALUE_BYTES));
    const uint32_t readSize = input.ConsumeIntegralInRange<uint32_t>(1, MAX_VALUE_BYTES);

    WriteBytes(path, bytes);
    CheckModuleLoadAndSave(path, copy, bytes);

    WriteBytes(path, bytes);
    CheckCutRead(path, section, key, readSize);
    WriteChecked(path, section, key, value);
    CheckCutRead(path, section, key, readSize);
    return 0;
}
