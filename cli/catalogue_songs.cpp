// cli/catalogue_songs.cpp - finds the songs of a run and names their outputs. A folder's
// entries are taken by their names (audio extensions), not by opening each, so a folder of
// thousands is listed at once; a file that turns out not to be audio fails on its own later,
// without stopping the others.
#include "cli/catalogue_songs.h"

#include "cli/audio_source.h"
#include "cli/input_tags.h"
#include "cli/output_names.h"
#include "cli/output_template.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

namespace vorbel::cli {

namespace {

// The extensions of the audio files a folder's songs are taken from.
constexpr const char *AUDIO_EXTENSIONS[] = {
    "aac", "aif", "aiff", "ape", "au",  "flac", "m4a", "mka", "mp2", "mp3", "mpc",
    "oga", "ogg", "opus", "spx", "wav", "wma",  "wv",  "it",  "mod", "s3m", "xm",
};

// Adds the audio files of folder, sorted, to names; false after an error line.
bool list_folder_songs(const std::string &folder, std::vector<Song> *songs)
{
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return report(folder, std::strerror(errno));
    std::vector<std::string> names;
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] != '.' && is_audio_file_name(entry->d_name))
            names.push_back(entry->d_name);
    }
    closedir(dir);
    if (names.empty())
        return report(folder, "holds no audio file");
    std::sort(names.begin(), names.end());
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    for (const std::string &name : names)
        songs->push_back(Song{prefix + name, "", TIME_NONE});
    return true;
}

// Returns the song's names for the placeholders, its tags read only when they are used.
SongNames names_of(const std::string &input, bool tags)
{
    SongNames names;
    names.name = song_name_of(input);
    if (!tags)
        return names;
    Options one;
    one.inputs = {input};
    Input resolved;
    if (resolve_input(one, &resolved) != 0)
        return names;
    InputTags found = read_input_tags(resolved);
    names.artist = found.artist;
    names.title = found.title;
    clear_input_tags(&found);
    return names;
}

} // namespace

bool is_folder_input(const std::string &input)
{
    struct stat info;
    return stat(input.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_audio_file_name(const std::string &name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return false;
    const std::string extension = name.substr(dot + 1);
    for (const char *known : AUDIO_EXTENSIONS) {
        if (strcasecmp(known, extension.c_str()) == 0)
            return true;
    }
    return false;
}

int list_songs(const Options &options, std::vector<Song> *songs)
{
    for (const std::string &input : options.inputs) {
        if (!is_folder_input(input))
            songs->push_back(Song{input, "", TIME_NONE});
        else if (!list_folder_songs(input, songs))
            return EXIT_FAILED;
    }
    return 0;
}

std::string plain_path(const std::string &path)
{
    std::string plain = path.rfind('/', 0) == 0 ? "/" : "";
    size_t at = 0;
    while (at < path.size()) {
        const size_t slash = std::min(path.find('/', at), path.size());
        const std::string part = path.substr(at, slash - at);
        if (!part.empty() && part != ".")
            plain += (plain.empty() || plain.back() == '/' ? "" : "/") + part;
        at = slash + 1;
    }
    return plain.empty() ? "." : plain;
}

int name_song_outputs(const std::string &output, std::vector<Song> *songs)
{
    const bool tags = uses_tags(output);
    std::map<std::string, const Song *> made_by;
    for (Song &song : *songs) {
        std::string bad;
        if (!expand_output(output, names_of(song.input, tags), &song.output, &bad))
            return fail(EXIT_USAGE, output,
                        "unknown placeholder " + bad + " (use {name}, {artist} or {title})");
        const auto taken = made_by.emplace(plain_path(song.output), &song);
        if (!taken.second)
            return fail(EXIT_USAGE, song.input,
                        "would make " + song.output + " as " + taken.first->second->input +
                            " does (put {name} in -o, or render them apart)");
    }
    return 0;
}

} // namespace vorbel::cli
