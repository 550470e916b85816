// cli/output_template.cpp - expands the placeholders of an output name, one song at a time.
// Every value put into a name is sanitised first, so that a tag can neither climb out of the
// output's folder ("../x", "a/b") nor hide the file or make a frame pattern of it ("%d").
#include "cli/output_template.h"

#include "cli/output_names.h"

#include <cstring>

namespace vorbel::cli {

namespace {

constexpr char UNKNOWN_ARTIST[] = "Unknown artist";
constexpr char REFUSED_CHARACTERS[] = "/\\%:*?\"<>|";

struct Placeholder {
    const char *text;
    bool from_tags;
};

constexpr Placeholder PLACEHOLDERS[] = {{"{name}", false}, {"{artist}", true}, {"{title}", true}};

// Tells whether a tag says nothing: empty, or blanks only.
bool is_blank(const std::string &tag)
{
    return tag.find_first_not_of(" \t") == std::string::npos;
}

// Returns the value of the placeholder at output[at] ("" and false for an unknown one) and its
// length.
bool placeholder_value(const std::string &output, size_t at, const SongNames &song,
                       std::string *value, size_t *length)
{
    for (const Placeholder &entry : PLACEHOLDERS) {
        if (output.compare(at, std::strlen(entry.text), entry.text) != 0)
            continue;
        *length = std::strlen(entry.text);
        const std::string key = entry.text;
        if (key == "{name}")
            *value = song.name;
        else if (key == "{artist}")
            *value = is_blank(song.artist) ? UNKNOWN_ARTIST : song.artist;
        else
            *value = is_blank(song.title) ? song.name : song.title;
        *value = sanitise_file_name(*value);
        return true;
    }
    return false;
}

} // namespace

bool has_placeholder(const std::string &output)
{
    return output.find('{') != std::string::npos;
}

bool uses_tags(const std::string &output)
{
    for (const Placeholder &entry : PLACEHOLDERS) {
        if (entry.from_tags && output.find(entry.text) != std::string::npos)
            return true;
    }
    return false;
}

std::string song_name_of(const std::string &input)
{
    const std::string name = file_name_of(input);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string sanitise_file_name(const std::string &text)
{
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t");
    std::string name = first == std::string::npos ? "" : text.substr(first, last - first + 1);
    for (char &c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || std::strchr(REFUSED_CHARACTERS, c))
            c = '_';
    }
    if (name.empty() || name[0] == '.')
        name = "_" + name.substr(name.empty() ? 0 : 1);
    return name;
}

bool expand_output(const std::string &output, const SongNames &song, std::string *expanded,
                   std::string *bad)
{
    expanded->clear();
    for (size_t at = 0; at < output.size();) {
        if (output[at] != '{') {
            *expanded += output[at++];
            continue;
        }
        std::string value;
        size_t length = 0;
        if (!placeholder_value(output, at, song, &value, &length)) {
            const size_t close = output.find('}', at);
            *bad = output.substr(at, close == std::string::npos ? 1 : close - at + 1);
            return false;
        }
        *expanded += value;
        at += length;
    }
    return true;
}

} // namespace vorbel::cli
