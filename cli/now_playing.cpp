// cli/now_playing.cpp - what play and live show on a terminal, one line rewritten in place: the
// title and artist of the latest tags that give a title (a later stream of a chained file
// brings its own), else the input's name, and the position against the length. The run loop
// feeds it tag messages and redraws it on its timer; a narrow terminal cuts the title, never
// the position.
#include "cli/now_playing.h"

#include "cli/options.h"

namespace vorbel::cli {

namespace {

// Returns one string tag of the list, "" when it has none.
std::string tag_text(const GstTagList *tags, const char *tag)
{
    gchar *value = nullptr;
    if (!gst_tag_list_get_string(tags, tag, &value) || !value)
        return "";
    std::string text = value;
    g_free(value);
    return text;
}

} // namespace

std::string name_of_input(const std::string &label)
{
    const bool uri = gst_uri_is_valid(label.c_str());
    std::string path = uri ? label.substr(0, label.find_first_of("?#")) : label;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    std::string name = path.substr(path.rfind('/') + 1);
    if (uri) {
        gchar *plain = g_uri_unescape_string(name.c_str(), nullptr);
        name = plain ? plain : name;
        g_free(plain);
    }
    return name.empty() ? label : name;
}

void note_tags(NowPlaying *playing, GstMessage *message)
{
    GstTagList *tags = nullptr;
    gst_message_parse_tag(message, &tags);
    if (!tags)
        return;
    const std::string title = tag_text(tags, GST_TAG_TITLE);
    if (!title.empty()) {
        playing->title = title;
        playing->artist = tag_text(tags, GST_TAG_ARTIST);
    }
    gst_tag_list_unref(tags);
}

std::string now_playing_text(const NowPlaying &playing, bool paused)
{
    std::string what = playing.title.empty() ? playing.name : playing.title;
    if (!playing.title.empty() && !playing.artist.empty())
        what = playing.artist + " - " + what;
    return std::string("vorbel: ") + (paused ? "paused " : "playing ") + what;
}

std::string now_playing_position(int64_t position, int64_t length)
{
    std::string where = "  " + format_time(position);
    if (length != TIME_NONE)
        where += " / " + format_time(length);
    return where;
}

} // namespace vorbel::cli
