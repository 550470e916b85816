// tests/obs/vorbel_source_test.cpp - the vorbel source in a running OBS: what OBS lists, the
// frames it draws from a media source's music and silence, the switches through its settings,
// two sources at once, and what removing one leaves behind. Pictures are read from OBS's
// composited output: a vorbel source of 320x180 on the left half, another one on the right.
#include "tests/obs/frame_tap.h"
#include "tests/obs/obs_host.h"
#include "tests/obs/picture_measures.h"
#include "tests/obs/test_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace vorbel_test {

namespace {

// Measured at 320x180: the music lights 8 % to 25 % of a source's pixels once it has played a
// few frames, silence 1.7 % to 2.7 % (small dim spots). The lit pixels' brightest channel is
// 35 to 80 on average in glow, 180 to 200 with Blocky.
constexpr double MUSIC_LIT = 0.08;
constexpr double SILENCE_LIT = 0.04;
constexpr double GLOW_LEVEL = 120.0;
constexpr double BLOCKY_LEVEL = 150.0;
// Of consecutive frames that differ while music plays: every one drawn at OBS's rate does, but
// a loaded machine may let OBS show one twice (a test run beside the whole suite saw 0.73); at
// half the rate only every second one would (0.51 measured).
constexpr double CHANGED_FRAMES = 0.62;

Picture left_half(const Picture &picture)
{
    return crop(picture, 0, SOURCE_WIDTH);
}

Picture right_half(const Picture &picture)
{
    return crop(picture, SOURCE_WIDTH, SOURCE_WIDTH);
}

// A source made half as wide, and the columns of the full width it then leaves.
constexpr int NARROW_WIDTH = SOURCE_WIDTH / 2;

Picture right_of_narrow(const Picture &picture)
{
    return crop(picture, NARROW_WIDTH, SOURCE_WIDTH - NARROW_WIDTH);
}

// Returns the share of frames that differ from the one before, in one half of the canvas.
double share_of_new_frames(const std::vector<Picture> &frames, Picture (*half)(const Picture &))
{
    if (frames.size() < 2)
        return 0.0;
    int changed = 0;
    for (size_t i = 1; i < frames.size(); ++i)
        changed += half(frames[i - 1]).pixels != half(frames[i]).pixels;
    return static_cast<double>(changed) / static_cast<double>(frames.size() - 1);
}

double mean_of(const std::vector<Picture> &frames, Picture (*half)(const Picture &),
               double (*measure)(const Picture &))
{
    double sum = 0.0;
    for (const Picture &frame : frames)
        sum += measure(half(frame));
    return frames.empty() ? 0.0 : sum / static_cast<double>(frames.size());
}

void follow(obs_data_t *settings, const char *name)
{
    obs_data_set_string(settings, "audio_source", name);
}

void set_blocky(obs_data_t *settings, bool on)
{
    obs_data_set_bool(settings, "Blocky", on);
}

// Returns the profile file the source keeps its switches in.
std::string profile_of(obs_source_t *source)
{
    obs_data_t *settings = obs_source_get_settings(source);
    const std::string id = obs_data_get_string(settings, "profile_id");
    obs_data_release(settings);
    return test_files().config_folder + "/vorbel-obs/profiles/" + id + ".ini";
}

using PrivateScene = std::unique_ptr<obs_scene_t, decltype(&obs_scene_release)>;

class VorbelSource : public ::testing::Test {
protected:
    // Returns the first frame whose half is lit as music lights it.
    Picture wait_for_music(Picture (*half)(const Picture &))
    {
        return tap_.wait_for([&](const Picture &p) { return lit_share(half(p)) > MUSIC_LIT; });
    }

    // Returns how often the frame threads waited while OBS output the next count frames.
    int64_t waits_over(int count, std::vector<Picture> *frames = nullptr)
    {
        const int64_t before = frame_thread_waits();
        std::vector<Picture> next = tap_.next_frames(count);
        const int64_t waits = frame_thread_waits() - before;
        if (frames)
            *frames = std::move(next);
        return waits;
    }

    // Waits until the frame threads stay asleep over two of OBS's frames (a drawing thread
    // waits once a frame); false when they never do.
    bool frame_threads_sleep()
    {
        for (int i = 0; i < WAIT_LIMIT_SECONDS * FRAMES_PER_SECOND / 2; ++i)
            if (waits_over(2) == 0)
                return true;
        return false;
    }

    TestScene scene_;
    FrameTap tap_;
};

} // namespace

TEST(VorbelPlugin, LoadsWithItsTextsFromItsFolder)
{
    EXPECT_EQ(vorbel_plugin_file(), expected_plugin_folder() + "/vorbel-obs.so");
    // The name comes from the locale data, so it shows the data folder was found.
    EXPECT_STREQ(obs_source_get_display_name("vorbel_source"), "vorbel visualisation");
    const uint32_t flags = obs_get_source_output_flags("vorbel_source");
    EXPECT_EQ(flags & OBS_SOURCE_ASYNC_VIDEO, static_cast<uint32_t>(OBS_SOURCE_ASYNC_VIDEO));
    EXPECT_EQ(flags & OBS_SOURCE_AUDIO, 0u);
}

// The plugin takes the module file beside itself, as it was installed or built, and names it
// without the doubled slashes of the folder OBS gave it (OBS's own folders are "/usr//lib/...").
TEST(VorbelPlugin, DrawsWithTheModuleBesideIt)
{
    OwnedSource vorbel(create_vorbel_source("beside", [](obs_data_t *) {}));
    ASSERT_NE(vorbel.get(), nullptr);
    const std::filesystem::path module =
        std::filesystem::path(expected_plugin_folder() + "/vorbel.svp").lexically_normal();
    const std::string expected = "[vorbel-obs] 'beside' draws with " + module.string();
    const std::vector<std::string> lines = logged_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end())
        << "no line " << expected;
}

// A profile the source cannot read (here a folder where its file goes) is named once in the
// log, as the element, the command and VLC name it; the source still draws, every switch on.
TEST(VorbelPlugin, WarnsOfAProfileItCannotRead)
{
    static constexpr char ID[] = "0123456789abcdef0123456789abcdef"; // the shape of an id
    const std::string folder =
        test_files().config_folder + "/vorbel-obs/profiles/" + std::string(ID) + ".ini";
    std::filesystem::create_directories(folder);
    OwnedSource vorbel(create_vorbel_source(
        "unreadable", [](obs_data_t *s) { obs_data_set_string(s, "profile_id", ID); }));
    ASSERT_NE(vorbel.get(), nullptr);
    ASSERT_EQ(profile_of(vorbel.get()), folder);
    const std::string expected = "[vorbel-obs] cannot read the profile " + folder;
    const std::vector<std::string> lines = logged_lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string &line) {
                                return line.rfind(expected, 0) == 0 &&
                                       line.find("every switch starts on") != std::string::npos;
                            }),
              1)
        << "no single line " << expected;
    vorbel.reset();
    std::filesystem::remove_all(folder);
}

// Run alone (--without-module), with no vorbel.svp beside the plugin: its error names that
// place first, where the plugin's package puts the module, then the installed one, each spelt
// without the doubled slash of the folder OBS was given.
void expect_error_naming_every_place()
{
    std::string own = expected_plugin_folder() + "/vorbel.svp";
    ASSERT_NE(own.find("//"), std::string::npos) << "the place is not spelt with \"//\"";
    for (size_t at = own.find("//"); at != std::string::npos; at = own.find("//"))
        own.erase(at, 1);
    const std::string installed = std::string(VORBEL_INSTALLED_MODULE_DIR) + "/vorbel.svp";
    ASSERT_FALSE(std::filesystem::exists(own)) << own;
    ASSERT_FALSE(std::filesystem::exists(installed)) << "an installed module stands in";

    OwnedSource vorbel(create_vorbel_source("without module", [](obs_data_t *) {}));
    const std::string expected = "[vorbel-obs] no vorbel module file was found; looked for \"" +
                                 own + "\", then \"" + installed + "\"";
    const std::vector<std::string> lines = logged_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end())
        << "no line " << expected;
}

TEST(VorbelPlugin, OffersTheSettingsWithTheirDefaults)
{
    obs_data_t *defaults = obs_get_source_defaults("vorbel_source");
    EXPECT_STREQ(obs_data_get_string(defaults, "audio_source"), ""); // desktop audio
    EXPECT_EQ(obs_data_get_int(defaults, "width"), 1280);
    EXPECT_EQ(obs_data_get_int(defaults, "height"), 720);
    EXPECT_EQ(obs_data_get_int(defaults, "trails"), 0);
    for (const char *key : {"Blocky", "Seasick", "DynamicSize"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(obs_data_get_bool(defaults, key)); // as a fresh profile reads
    }
    obs_data_release(defaults);

    OwnedSource music(create_media_source("Song", test_files().music));
    OwnedSource vorbel(create_vorbel_source("vorbel", [](obs_data_t *s) { follow(s, "Later"); }));
    ASSERT_NE(vorbel.get(), nullptr);
    obs_properties_t *props = obs_source_properties(vorbel.get());
    obs_property_t *list = obs_properties_get(props, "audio_source");
    ASSERT_NE(list, nullptr);
    std::vector<std::string> values;
    for (size_t i = 0; i < obs_property_list_item_count(list); ++i)
        values.push_back(obs_property_list_item_string(list, i));
    // Desktop audio first, the media source, and the named source that does not exist yet;
    // not the vorbel source, which has no audio.
    EXPECT_EQ(values, (std::vector<std::string>{"", "Song", "Later"}));
    obs_property_t *trails = obs_properties_get(props, "trails");
    ASSERT_NE(trails, nullptr);
    EXPECT_EQ(obs_property_int_min(trails), 0);
    EXPECT_EQ(obs_property_int_max(trails), 255);
    for (const char *key : {"width", "height", "Blocky", "Seasick", "DynamicSize"}) {
        SCOPED_TRACE(key);
        EXPECT_NE(obs_properties_get(props, key), nullptr);
    }
    obs_properties_destroy(props);
}

// By default the source follows desktop audio: the source on output channel 1.
TEST_F(VorbelSource, DrawsDesktopAudioMusicAtTheVideoRate)
{
    OwnedSource music(create_media_source("Desktop music", test_files().music));
    obs_set_output_source(1, music.get());
    OwnedSource vorbel(create_vorbel_source("vorbel", [](obs_data_t *) {}));
    scene_.add(vorbel.get(), 0);
    EXPECT_FALSE(wait_for_music(left_half).pixels.empty()) << "no frame lit by the music";
    const std::vector<Picture> frames = tap_.next_frames(2 * FRAMES_PER_SECOND);
    obs_set_output_source(1, nullptr);
    ASSERT_EQ(frames.size(), 2u * FRAMES_PER_SECOND);
    EXPECT_GE(share_of_new_frames(frames, left_half), CHANGED_FRAMES);
    EXPECT_GT(mean_of(frames, left_half, lit_share), MUSIC_LIT);
    // Nothing is drawn outside the source.
    EXPECT_EQ(lit_share(right_half(frames.back())), 0.0);
}

TEST_F(VorbelSource, StaysCalmForSilenceAndLightsUpWhenItFollowsMusic)
{
    OwnedSource silence(create_media_source("Silence", test_files().silence));
    OwnedSource music(create_media_source("Music", test_files().music));
    scene_.add(silence.get(), 0);
    scene_.add(music.get(), 0);
    OwnedSource vorbel(create_vorbel_source("vorbel", [](obs_data_t *s) { follow(s, "Silence"); }));
    scene_.add(vorbel.get(), 0);
    const std::vector<Picture> quiet = tap_.next_frames(2 * FRAMES_PER_SECOND);
    ASSERT_EQ(quiet.size(), 2u * FRAMES_PER_SECOND);
    for (size_t i = FRAMES_PER_SECOND; i < quiet.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(lit_share(left_half(quiet[i])), SILENCE_LIT);
    }
    update_source(vorbel.get(), [](obs_data_t *s) { follow(s, "Music"); });
    EXPECT_FALSE(wait_for_music(left_half).pixels.empty()) << "the music lit no frame";
}

TEST_F(VorbelSource, FollowsASourceThatAppearsLater)
{
    OwnedSource vorbel(create_vorbel_source("vorbel", [](obs_data_t *s) { follow(s, "Late"); }));
    scene_.add(vorbel.get(), 0);
    const std::vector<Picture> before = tap_.next_frames(FRAMES_PER_SECOND);
    ASSERT_FALSE(before.empty());
    EXPECT_LT(lit_share(left_half(before.back())), SILENCE_LIT);
    OwnedSource music(create_media_source("Late", test_files().music));
    scene_.add(music.get(), 0);
    EXPECT_FALSE(wait_for_music(left_half).pixels.empty()) << "the late source lit no frame";
}

// A followed source that never existed and one that went away are both silence (nothing is
// pushed, see the core's NoAudioDrawsAsDigitalSilence), and each absence is named by one log
// line, however many frames are drawn while it lasts.
TEST_F(VorbelSource, NamesAMissingSourceOnceForEachAbsence)
{
    const auto lines_naming = [](const std::string &source, const std::string &followed) {
        const std::string line = "[vorbel-obs] '" + source + "' follows '" + followed +
                                 "', which does not exist; it draws silence until a source of "
                                 "that name appears";
        const std::vector<std::string> lines = logged_lines();
        return std::count(lines.begin(), lines.end(), line);
    };
    OwnedSource music(create_media_source("Goes away", test_files().music));
    scene_.add(music.get(), 0);
    OwnedSource never(
        create_vorbel_source("follows none", [](obs_data_t *s) { follow(s, "Never made"); }));
    OwnedSource gone(
        create_vorbel_source("follows music", [](obs_data_t *s) { follow(s, "Goes away"); }));
    scene_.add(never.get(), 0);
    scene_.add(gone.get(), SOURCE_WIDTH);
    ASSERT_FALSE(wait_for_music(right_half).pixels.empty());
    EXPECT_EQ(lines_naming("follows none", "Never made"), 1);
    EXPECT_EQ(lines_naming("follows music", "Goes away"), 0);

    music.reset();
    EXPECT_TRUE(wait_until([&] { return lines_naming("follows music", "Goes away") > 0; }));
    ASSERT_EQ(tap_.next_frames(FRAMES_PER_SECOND).size(), size_t(FRAMES_PER_SECOND));
    EXPECT_EQ(lines_naming("follows none", "Never made"), 1);
    EXPECT_EQ(lines_naming("follows music", "Goes away"), 1);

    // Back and gone again: a second absence, a second line.
    OwnedSource again(create_media_source("Goes away", test_files().music));
    scene_.add(again.get(), 0);
    ASSERT_FALSE(wait_for_music(right_half).pixels.empty());
    again.reset();
    EXPECT_TRUE(wait_until([&] { return lines_naming("follows music", "Goes away") > 1; }));
    ASSERT_EQ(tap_.next_frames(FRAMES_PER_SECOND).size(), size_t(FRAMES_PER_SECOND));
    EXPECT_EQ(lines_naming("follows music", "Goes away"), 2);
}

TEST_F(VorbelSource, TakesTheBlockySwitchWithoutBeingAddedAgain)
{
    OwnedSource music(create_media_source("Music", test_files().music));
    scene_.add(music.get(), 0);
    OwnedSource vorbel(create_vorbel_source("vorbel", [](obs_data_t *s) {
        follow(s, "Music");
        set_blocky(s, false);
    }));
    scene_.add(vorbel.get(), 0);
    ASSERT_FALSE(wait_for_music(left_half).pixels.empty());
    const double glow = mean_of(tap_.next_frames(10), left_half, lit_level);
    EXPECT_LT(glow, GLOW_LEVEL);
    update_source(vorbel.get(), [](obs_data_t *s) { set_blocky(s, true); });
    const Picture blocky = tap_.wait_for([](const Picture &p) {
        const Picture half = left_half(p);
        return lit_share(half) > MUSIC_LIT && lit_level(half) > BLOCKY_LEVEL;
    });
    EXPECT_FALSE(blocky.pixels.empty()) << "Blocky on did not make the spots opaque squares";
    const std::string profile = read_file(profile_of(vorbel.get()));
    EXPECT_NE(profile.find("Blocky=1"), std::string::npos) << profile;
}

// Each source is its own copy of the module: one draws glow, the other opaque squares, from the
// same music at the same time, and removing one leaves the other drawing.
TEST_F(VorbelSource, TwoSourcesDrawIndependently)
{
    OwnedSource music(create_media_source("Music", test_files().music));
    scene_.add(music.get(), 0);
    OwnedSource glow(create_vorbel_source("glow", [](obs_data_t *s) {
        follow(s, "Music");
        set_blocky(s, false);
    }));
    OwnedSource blocky(create_vorbel_source("blocky", [](obs_data_t *s) {
        follow(s, "Music");
        set_blocky(s, true);
    }));
    scene_.add(glow.get(), 0);
    scene_.add(blocky.get(), SOURCE_WIDTH);
    ASSERT_FALSE(wait_for_music(left_half).pixels.empty());
    ASSERT_FALSE(wait_for_music(right_half).pixels.empty());
    const std::vector<Picture> both = tap_.next_frames(FRAMES_PER_SECOND);
    EXPECT_LT(mean_of(both, left_half, lit_level), GLOW_LEVEL);
    EXPECT_GT(mean_of(both, right_half, lit_level), BLOCKY_LEVEL);
    EXPECT_GE(share_of_new_frames(both, left_half), CHANGED_FRAMES);
    EXPECT_GE(share_of_new_frames(both, right_half), CHANGED_FRAMES);
    EXPECT_NE(profile_of(glow.get()), profile_of(blocky.get()));

    blocky.reset();
    const std::vector<Picture> alone = tap_.next_frames(FRAMES_PER_SECOND);
    EXPECT_EQ(lit_share(right_half(alone.back())), 0.0);
    EXPECT_GE(share_of_new_frames(alone, left_half), CHANGED_FRAMES);
    EXPECT_GT(mean_of(alone, left_half, lit_share), MUSIC_LIT);
}

// A source draws only while a view shows it. In a scene no view shows, its thread sleeps while
// OBS outputs frames, and the output is the scene on it alone; shown, it draws the music at the
// video rate; hidden (its item's eye closed), it sleeps again; shown once more, it draws the
// music of now at once. Made half as wide while hidden, no frame after the show lights the
// right half of its old width: OBS never shows a picture from before the hide again.
TEST_F(VorbelSource, DrawsOnlyWhileShown)
{
    ASSERT_TRUE(wait_until([] { return frame_thread_count() == 0; }))
        << "the sources of earlier tests left " << frame_thread_count() << " frame threads";
    OwnedSource music(create_media_source("Music", test_files().music));
    scene_.add(music.get(), 0);
    OwnedSource vorbel(create_vorbel_source("vorbel", [](obs_data_t *s) { follow(s, "Music"); }));
    ASSERT_NE(vorbel.get(), nullptr);
    // As in a scene the user is not on.
    PrivateScene elsewhere(obs_scene_create_private("elsewhere"), obs_scene_release);
    obs_scene_add(elsewhere.get(), vorbel.get());
    ASSERT_TRUE(wait_until([] { return frame_thread_count() == 1; }));
    ASSERT_TRUE(frame_threads_sleep()) << "a source no view shows keeps drawing";
    std::vector<Picture> idle;
    EXPECT_EQ(waits_over(FRAMES_PER_SECOND, &idle), 0);
    ASSERT_EQ(idle.size(), static_cast<size_t>(FRAMES_PER_SECOND));
    EXPECT_EQ(lit_share(left_half(idle.back())), 0.0);

    obs_sceneitem_t *item = scene_.add(vorbel.get(), 0);
    for (int show = 0; show < 2; ++show) {
        SCOPED_TRACE(show);
        EXPECT_FALSE(wait_for_music(left_half).pixels.empty()) << "no frame lit by the music";
        std::vector<Picture> frames;
        EXPECT_GE(waits_over(FRAMES_PER_SECOND, &frames), FRAMES_PER_SECOND / 2);
        EXPECT_GE(share_of_new_frames(frames, left_half), CHANGED_FRAMES);
        EXPECT_GT(mean_of(frames, left_half, lit_share), MUSIC_LIT);
        EXPECT_GT(mean_of(frames, right_of_narrow, lit_share), 0.0);
        obs_sceneitem_set_visible(item, false);
        EXPECT_TRUE(frame_threads_sleep()) << "a hidden source keeps drawing";
        EXPECT_EQ(waits_over(FRAMES_PER_SECOND), 0);
        if (show == 0)
            obs_sceneitem_set_visible(item, true);
    }

    update_source(vorbel.get(), [](obs_data_t *s) { obs_data_set_int(s, "width", NARROW_WIDTH); });
    tap_.start_collecting(FRAMES_PER_SECOND);
    obs_sceneitem_set_visible(item, true);
    const std::vector<Picture> narrow = tap_.collected();
    ASSERT_EQ(narrow.size(), static_cast<size_t>(FRAMES_PER_SECOND));
    for (size_t i = 0; i < narrow.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lit_share(right_of_narrow(narrow[i])), 0.0);
    }
    EXPECT_GT(mean_of(narrow, left_half, lit_share), 0.0) << "it did not draw again";
}

// OBS counts the views that show a source and calls show and hide only as the first one opens
// and the last one closes: a source on the program and in a projector draws on when either
// one stops showing it, and sleeps once neither does.
TEST_F(VorbelSource, DrawsWhileAnyViewShowsIt)
{
    ASSERT_TRUE(wait_until([] { return frame_thread_count() == 0; }))
        << "the sources of earlier tests left " << frame_thread_count() << " frame threads";
    OwnedSource music(create_media_source("Music", test_files().music));
    scene_.add(music.get(), 0);
    OwnedSource vorbel(create_vorbel_source("vorbel", [](obs_data_t *s) { follow(s, "Music"); }));
    ASSERT_NE(vorbel.get(), nullptr);
    obs_sceneitem_t *item = scene_.add(vorbel.get(), 0);
    ASSERT_FALSE(wait_for_music(left_half).pixels.empty());

    // A projector opens, then the program no longer shows it.
    obs_source_inc_showing(vorbel.get());
    obs_sceneitem_set_visible(item, false);
    EXPECT_GE(waits_over(FRAMES_PER_SECOND), FRAMES_PER_SECOND / 2)
        << "it stopped drawing while a projector showed it";
    // The program shows it again, then the projector closes.
    obs_sceneitem_set_visible(item, true);
    obs_source_dec_showing(vorbel.get());
    std::vector<Picture> frames;
    EXPECT_GE(waits_over(FRAMES_PER_SECOND, &frames), FRAMES_PER_SECOND / 2);
    EXPECT_GE(share_of_new_frames(frames, left_half), CHANGED_FRAMES);
    obs_sceneitem_set_visible(item, false);
    EXPECT_TRUE(frame_threads_sleep()) << "a source no view shows keeps drawing";
    EXPECT_EQ(waits_over(FRAMES_PER_SECOND), 0);
}

// Removed while a scene on the output shows it (its thread drawing) or while no view shows it
// (its thread asleep), the source ends its thread and saves its profile.
TEST(VorbelSourceLife, RemovingASourceStopsItsThreadAndSavesItsProfile)
{
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        // The sources of earlier tests may still be on their way out.
        ASSERT_TRUE(wait_until([] { return frame_thread_count() == 0; }))
            << "the sources of earlier tests left " << frame_thread_count() << " frame threads";
        TestScene scene;
        OwnedSource vorbel(create_vorbel_source("vorbel", [](obs_data_t *) {}));
        ASSERT_NE(vorbel.get(), nullptr);
        EXPECT_TRUE(wait_until([] { return frame_thread_count() == 1; }));
        if (shown) {
            scene.add(vorbel.get(), 0);
            const int64_t before = frame_thread_waits();
            EXPECT_TRUE(wait_until([&] { return frame_thread_waits() > before + 3; }))
                << "the shown source does not draw";
        }
        const std::string profile = profile_of(vorbel.get());
        vorbel.reset();
        // libobs may finish destroying a source on another thread: wait for it.
        EXPECT_TRUE(wait_until([] { return frame_thread_count() == 0; }))
            << frame_thread_count() << " frame threads left";
        // The module writes its version on every save, the last step of destroying the source.
        EXPECT_TRUE(wait_until([&] {
            return read_file(profile).find("Version=") != std::string::npos;
        })) << read_file(profile);
    }
}

// A duplicate has the same settings, profile id included, yet must not share the file; an id
// edited into the settings that could name another path is replaced.
TEST(VorbelSourceLife, KeepsAProfileOfItsOwn)
{
    OwnedSource first(create_vorbel_source("first", [](obs_data_t *) {}));
    ASSERT_NE(first.get(), nullptr);
    OwnedSource copy(obs_source_duplicate(first.get(), "copy", false));
    ASSERT_NE(copy.get(), nullptr);
    ASSERT_NE(copy.get(), first.get());
    EXPECT_NE(profile_of(copy.get()), profile_of(first.get()));
    OwnedSource odd(create_vorbel_source(
        "odd", [](obs_data_t *s) { obs_data_set_string(s, "profile_id", "../../elsewhere"); }));
    ASSERT_NE(odd.get(), nullptr);
    const std::string odd_profile = profile_of(odd.get());
    EXPECT_EQ(odd_profile.find(".."), std::string::npos) << odd_profile;
    EXPECT_TRUE(wait_until([&] { return file_exists(odd_profile); })) << odd_profile;
}

} // namespace vorbel_test
