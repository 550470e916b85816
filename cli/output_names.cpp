// cli/output_names.cpp - what an output name asks for: its kind, and for a frame pattern the
// names of its frames. Name arithmetic only, but for find_frames, which reads the folder.
// Used by output_file.cpp, and by the commands through classify_output.
#include "cli/output_names.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace vorbel::cli {

namespace {

constexpr int MAX_FRAME_DIGITS = 9; // an index of more digits is no frame of ours

bool ends_with(const std::string &text, const char *suffix)
{
    const size_t length = std::strlen(suffix);
    return text.size() >= length && strcasecmp(text.c_str() + text.size() - length, suffix) == 0;
}

} // namespace

void split_path(const std::string &path, std::string *folder, std::string *name)
{
    const size_t slash = path.rfind('/');
    *folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Returns the name of a file beside path, written as path writes its folder ("" for none).
std::string beside(const std::string &path, const std::string &name)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
}

std::string file_name_of(const std::string &path)
{
    std::string folder, name;
    split_path(path, &folder, &name);
    return name;
}

// Accepts exactly one "%d" or "%0Nd" (N 1..9) and no other '%' in a file name.
bool is_frame_pattern(const std::string &name)
{
    const size_t percent = name.find('%');
    if (percent == std::string::npos || name.find('%', percent + 1) != std::string::npos)
        return false;
    size_t pos = percent + 1;
    if (pos < name.size() && name[pos] == '0') {
        ++pos;
        if (pos >= name.size() || name[pos] < '1' || name[pos] > '9')
            return false;
        ++pos;
    }
    return pos < name.size() && name[pos] == 'd';
}

// Writes a folder so that a printf-style sink (multifilesink) prints it back unchanged.
std::string escape_percent(const std::string &folder)
{
    std::string escaped;
    for (const char c : folder)
        escaped += c == '%' ? std::string("%%") : std::string(1, c);
    return escaped;
}

bool is_frame_of(const std::string &name, const std::string &entry, int *index)
{
    const size_t percent = name.find('%');
    const std::string prefix = name.substr(0, percent);
    const std::string suffix = name.substr(name.find('d', percent) + 1);
    if (entry.size() <= prefix.size() + suffix.size() || entry.compare(0, prefix.size(), prefix) ||
        entry.compare(entry.size() - suffix.size(), suffix.size(), suffix))
        return false;
    const std::string digits =
        entry.substr(prefix.size(), entry.size() - prefix.size() - suffix.size());
    if (digits.size() > MAX_FRAME_DIGITS ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *index = std::atoi(digits.c_str());
    return sequence_frame_name(name, *index) == entry;
}

// Returns the full names of frames of the sequence at path found in its folder with an index
// of at least from, at most limit of them.
std::vector<std::string> find_frames(const std::string &path, int from, size_t limit)
{
    std::string folder, name;
    split_path(path, &folder, &name);
    std::vector<std::string> found;
    DIR *dir = opendir(folder.c_str());
    for (dirent *entry = dir ? readdir(dir) : nullptr; entry && found.size() < limit;
         entry = readdir(dir)) {
        int index = 0;
        if (is_frame_of(name, entry->d_name, &index) && index >= from)
            found.push_back(beside(path, entry->d_name));
    }
    if (dir)
        closedir(dir);
    return found;
}

OutputKind classify_output(const std::string &path)
{
    const std::string name = file_name_of(path);
    if (name.find('%') != std::string::npos)
        return is_frame_pattern(name) && ends_with(name, ".png") ? OutputKind::PNG_SEQUENCE
                                                                 : OutputKind::UNKNOWN;
    if (ends_with(name, ".webm"))
        return OutputKind::WEBM;
    if (ends_with(name, ".mkv"))
        return OutputKind::MKV;
    if (ends_with(name, ".mp4"))
        return OutputKind::MP4;
    if (ends_with(name, ".png"))
        return OutputKind::PNG;
    return OutputKind::UNKNOWN;
}

std::string sequence_frame_name(const std::string &pattern, int index)
{
    // The file name holds exactly one integer conversion (is_frame_pattern) and any '%' before
    // it is escaped (escape_percent), so this is safe. The name is measured first: one cut to a
    // fixed buffer would name another file.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int length = std::snprintf(nullptr, 0, pattern.c_str(), index);
    std::string name(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    std::snprintf(&name[0], name.size() + 1, pattern.c_str(), index);
#pragma GCC diagnostic pop
    return name;
}

} // namespace vorbel::cli
