// tests/cli/now_playing_test.cpp - the status line of play and live: the input's name as a user
// knows it, the tags that replace it, and the position against the length.
#include "cli/now_playing.h"
#include "run_vorbel.h"

#include <gtest/gtest.h>

using namespace vorbel::cli;

// A path shows its file name; a URI its last part, unescaped, without query or fragment.
TEST(NowPlaying, NamesTheInputByItsLastPart)
{
    struct Case {
        const char *label;
        const char *name;
    };
    constexpr Case cases[] = {
        {"song.flac", "song.flac"},
        {"/music/Night Drive.ogg", "Night Drive.ogg"},
        {"../a/b/", "b"},
        {"https://example.org/radio.ogg?token=1#now", "radio.ogg"},
        {"file:///music/caf%C3%A9%20noir.ogg", "caf\u00e9 noir.ogg"},
        {"http://example.org/", "example.org"},
        {"/", "/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(name_of_input(c.label), c.name);
    }
}

// The first tags with a title replace the name; tags without one keep what was found.
TEST(NowPlaying, TakesTitleAndArtistFromTags)
{
    vorbel_test::init_test_gstreamer();
    NowPlaying playing;
    playing.name = "track01.flac";
    EXPECT_EQ(now_playing_text(playing, false), "vorbel: playing track01.flac");
    const auto post = [&](GstTagList *tags) {
        GstMessage *message = gst_message_new_tag(nullptr, tags);
        note_tags(&playing, message);
        gst_message_unref(message);
    };
    post(gst_tag_list_new(GST_TAG_TITLE, "Night Drive", nullptr));
    EXPECT_EQ(now_playing_text(playing, false), "vorbel: playing Night Drive");
    post(gst_tag_list_new(GST_TAG_TITLE, "Night Drive", GST_TAG_ARTIST, "The Testers", nullptr));
    EXPECT_EQ(now_playing_text(playing, true), "vorbel: paused The Testers - Night Drive");
    post(gst_tag_list_new(GST_TAG_AUDIO_CODEC, "Vorbis", nullptr));
    EXPECT_EQ(now_playing_text(playing, false), "vorbel: playing The Testers - Night Drive");
}

TEST(NowPlaying, ShowsThePositionAgainstTheLength)
{
    EXPECT_EQ(now_playing_position(83 * GST_SECOND + GST_SECOND / 2, 225 * GST_SECOND),
              "  1:23 / 3:45");
    EXPECT_EQ(now_playing_position(3723 * GST_SECOND, TIME_NONE), "  1:02:03");
}
