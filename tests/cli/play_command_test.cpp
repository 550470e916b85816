// tests/cli/play_command_test.cpp - vorbel play in a real window on a virtual X server.
#include "run_vorbel.h"

// GoogleTest first: Xlib defines macros (None, Bool) that would rename parts of it.
#include <gtest/gtest.h>

#include "virtual_display.h"

#include <X11/Xatom.h>
#include <gst/gst.h>

#include <sys/stat.h>

#include <algorithm>
#include <memory>

using namespace vorbel_test;

namespace {

// A window with anything but black in it shows a frame: the command draws only once its keys
// are connected, so a key sent from then on is acted on.
bool shows_a_frame(const Picture &picture)
{
    return std::any_of(picture.pixels.begin(), picture.pixels.end(),
                       [](uint32_t pixel) { return pixel != 0; });
}

// Returns how many times text holds needle.
size_t count_of(const std::string &text, const std::string &needle)
{
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

// Returns the last status line that starts with start ("" when there is none).
std::string last_line_starting(const std::string &text, const std::string &start)
{
    const size_t at = text.rfind("\r" + start);
    if (at == std::string::npos)
        return "";
    const size_t end = text.find_first_of("\r\n", at + 1);
    return text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

// Writes 3 s of a tone as Ogg Vorbis whose comments give a title and an artist.
void write_tagged_ogg(const std::string &path)
{
    init_test_gstreamer();
    GstElement *pipeline = gst_parse_launch(
        "audiotestsrc num-buffers=130 samplesperbuffer=1024 ! audioconvert ! vorbisenc name=enc ! "
        "oggmux ! filesink name=out",
        nullptr);
    ASSERT_NE(pipeline, nullptr);
    GstElement *encoder = gst_bin_get_by_name(GST_BIN(pipeline), "enc");
    gst_tag_setter_add_tags(GST_TAG_SETTER(encoder), GST_TAG_MERGE_REPLACE, GST_TAG_TITLE,
                            "Night Drive", GST_TAG_ARTIST, "The Testers", nullptr);
    gst_object_unref(encoder);
    write_with_pipeline(pipeline, path);
}

// A virtual X server for one test, a scratch folder, and the ways a test drives play on it:
// start it, find its window, wait for a picture, end it.
class PlayCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(require_programs({"Xvfb"}));
        x_ = std::make_unique<VirtualDisplay>();
        ASSERT_NE(x_->display(), nullptr) << x_->error();
    }

    VirtualDisplay &x()
    {
        return *x_;
    }

    // Starts vorbel play with args on the virtual display.
    RunningProgram start_play(const std::vector<std::string> &args)
    {
        std::vector<std::string> argv = {vorbel_program(), "play"};
        argv.insert(argv.end(), args.begin(), args.end());
        return start_program(argv, environment(), dir_.path());
    }

    // Waits for play's window to be mapped and to show a frame (anything but black).
    void wait_for_frame(const RunningProgram &play, Window *window)
    {
        *window = x_->wait_for_vorbel_window(play);
        ASSERT_NE(*window, 0u) << read_file(play.err_path);
        ASSERT_TRUE(shows_a_frame(x_->wait_for_picture(*window, play, shows_a_frame)))
            << read_file(play.err_path);
    }

    // Runs play to its end and expects success.
    void expect_success(const RunningProgram &play)
    {
        const RunResult run = finish_program(play, WAIT_LIMIT_SECONDS);
        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.exit_code, 0) << run.err;
    }

    // The environment of a vorbel run on the virtual display.
    std::vector<std::string> environment() const
    {
        std::vector<std::string> env = vorbel_environment(dir_);
        env.push_back("DISPLAY=" + x_->name());
        return env;
    }

    TempDir dir_;

private:
    std::unique_ptr<VirtualDisplay> x_;
};

} // namespace

// Plays 2 s of the demo and grabs its window while it runs: a grab must show drawn spots at the
// size asked for, and play must end by itself with success.
TEST_F(PlayCommand, ShowsTheDemoInAWindow)
{
    const RunningProgram play =
        start_play({"--demo", "--start", "16", "--duration", "2", "--size", "320x240"});
    const Window window = x().wait_for_vorbel_window(play);
    ASSERT_NE(window, 0u) << read_file(play.err_path);
    const Picture shown =
        x().wait_for_picture(window, play, [](const Picture &p) { return lit_share(p) > 0.02; });
    const RunResult run = finish_program(play, WAIT_LIMIT_SECONDS);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(shown.width, 320);
    EXPECT_EQ(shown.height, 240);
    EXPECT_GT(lit_share(shown), 0.02);
    // stderr is no terminal here: no status line.
    EXPECT_EQ(run.err.find("vorbel: playing"), std::string::npos) << run.err;
}

// With --progress (as on a terminal) play shows what plays, one line rewritten in place: the
// artist and title from the tags, else the file's name, or the demo's; and the position
// against the length of the part played (from --start on), up to its end.
TEST_F(PlayCommand, ShowsWhatPlaysAndWhere)
{
    ASSERT_NO_FATAL_FAILURE(write_tagged_ogg(dir_.file("tagged.ogg")));
    write_wav(dir_.file("plain tone.wav"), 2.0, 8000, 440.0);
    struct Case {
        std::vector<std::string> input;
        const char *shown; // the line's start
        const char *end;   // the position and length at the end
    };
    const Case cases[] = {
        {{dir_.file("tagged.ogg")}, "vorbel: playing The Testers - Night Drive  ", "0:02 / 0:02"},
        {{dir_.file("plain tone.wav")}, "vorbel: playing plain tone.wav  ", "0:02 / 0:02"},
        {{"--demo", "--start", "10"}, "vorbel: playing vorbel demo tune  ", "0:12 / 0:12"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        std::vector<std::string> args = {"play", "--progress", "--duration",
                                         "2",    "--size",     "64x64"};
        args.insert(args.end(), c.input.begin(), c.input.end());
        const RunResult run = run_vorbel(args, dir_, {"DISPLAY=" + x().name()});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const size_t line = run.err.find(std::string("\r") + c.shown);
        ASSERT_NE(line, std::string::npos) << run.err;
        // The last rewrite shows the end, and the line is ended for whatever follows.
        const std::string last = run.err.substr(run.err.rfind('\r') + 1);
        EXPECT_EQ(last.rfind(c.shown, 0), 0u) << last;
        EXPECT_NE(last.find(std::string(c.end) + "\n"), std::string::npos) << last;
    }
}

// A file as the first word plays it, as vorbel play FILE does.
TEST_F(PlayCommand, PlaysAFileGivenAsTheFirstWord)
{
    write_wav(dir_.file("tone.wav"), 1.0, 8000, 440.0);
    const RunResult run = run_vorbel({dir_.file("tone.wav"), "--progress", "--size", "64x64"}, dir_,
                                     {"DISPLAY=" + x().name()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("\rvorbel: playing tone.wav  "), std::string::npos) << run.err;
}

// A profile that cannot be read (here a folder) gets one warning line, and play still runs
// to its end with success.
TEST_F(PlayCommand, WarnsOnceAboutAnUnreadableProfile)
{
    const std::string profile = dir_.file("profile");
    ASSERT_EQ(mkdir(profile.c_str(), 0755), 0);
    const RunningProgram play =
        start_play({"--demo", "--duration", "1", "--size", "64x64", "--profile", profile});
    const RunResult run = finish_program(play, WAIT_LIMIT_SECONDS);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const std::string warning =
        "vorbel: " + profile +
        ": cannot read the profile: Is a directory; every switch starts on\n";
    const size_t at = run.err.find(warning);
    EXPECT_NE(at, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(warning, at + 1), std::string::npos) << run.err;
}

// Without a display there is no window to open: one clear error, no hang.
TEST(PlayCommandWithoutDisplay, FailsClearly)
{
    TempDir dir;
    const RunResult run =
        run_vorbel({"play", "--duration", "1", "--size", "64x64"}, dir,
                   {"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=" + dir.path()});
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 2) << run.err;
    EXPECT_NE(run.err.find("vorbel: "), std::string::npos) << run.err;
}

// Each way of quitting ends play with success. The input lasts five minutes, far beyond the
// wait limit, so a play that ends within the limit was ended by the key.
TEST_F(PlayCommand, QuitsOnQEscapeAndClose)
{
    constexpr WindowInput cases[] = {{"q", XK_q}, {"Escape", XK_Escape}, {"close", NoSymbol}};
    static_assert(WAIT_LIMIT_SECONDS < 300, "the input must outlast the wait");
    write_wav(dir_.file("long.wav"), 300.0, 8000, 440.0);
    for (const WindowInput &c : cases) {
        SCOPED_TRACE(c.name);
        const RunningProgram play = start_play({dir_.file("long.wav"), "--size", "160x120"});
        Window window = 0;
        ASSERT_NO_FATAL_FAILURE(wait_for_frame(play, &window));
        send_to_window(x().display(), window, c);
        const RunResult run = finish_program(play, WAIT_LIMIT_SECONDS);
        ASSERT_FALSE(run.timed_out) << "the key did not end play";
        EXPECT_EQ(run.exit_code, 0) << run.err;
    }
}

// Space pauses and a second space resumes, as the window and the status line show. Playing,
// the picture changes from grab to grab. Paused, the status line says so and is still rewritten
// every tick (a quarter second), so a count of its rewrites tells that time passes: over a few
// of them the picture and the position shown stay as they were. After the second space the
// picture moves again, the line says "playing", and play runs to its end by itself.
TEST_F(PlayCommand, SpacePausesAndResumes)
{
    constexpr int TICKS_BETWEEN_GRABS = 4;
    const std::string paused = "vorbel: paused vorbel demo tune  ";
    const std::string playing = "vorbel: playing vorbel demo tune  ";
    const RunningProgram play = start_play(
        {"--progress", "--demo", "--start", "10", "--duration", "5", "--size", "160x120"});
    Window window = 0;
    ASSERT_NO_FATAL_FAILURE(wait_for_frame(play, &window));
    const Picture before = x().grab(window);
    const Picture moved = x().wait_for_picture(
        window, play, [&](const Picture &p) { return p.pixels != before.pixels; });
    ASSERT_TRUE(moved.pixels != before.pixels) << "the demo does not move while it plays";

    send_to_window(x().display(), window, {"space", XK_space});
    const auto paused_lines = [&] { return count_of(read_file(play.err_path), "\r" + paused); };
    const auto wait_for_ticks = [&](size_t ticks) {
        const size_t from = paused_lines();
        return wait_until([&] { return paused_lines() >= from + ticks || has_ended(play); });
    };
    ASSERT_TRUE(wait_for_ticks(1)) << read_file(play.err_path);
    // Frames on their way when the key came may still reach the window in the first ticks.
    ASSERT_TRUE(wait_for_ticks(TICKS_BETWEEN_GRABS));
    const Picture held = x().grab(window);
    const std::string held_line = last_line_starting(read_file(play.err_path), paused);
    ASSERT_TRUE(wait_for_ticks(TICKS_BETWEEN_GRABS));
    ASSERT_FALSE(has_ended(play)) << "play ended while paused: " << read_file(play.err_path);
    EXPECT_TRUE(x().grab(window).pixels == held.pixels) << "the picture changed while paused";
    EXPECT_EQ(last_line_starting(read_file(play.err_path), paused), held_line);

    send_to_window(x().display(), window, {"space", XK_space});
    const Picture resumed = x().wait_for_picture(
        window, play, [&](const Picture &p) { return p.pixels != held.pixels; });
    EXPECT_TRUE(resumed.pixels != held.pixels) << "the picture did not move after the second space";
    EXPECT_TRUE(wait_until([&] {
        const std::string err = read_file(play.err_path);
        return err.find("\r" + playing, err.rfind("\r" + paused)) != std::string::npos;
    })) << read_file(play.err_path);
    expect_success(play);
}

// --fullscreen asks the window manager before the window is first shown (_NET_WM_STATE).
TEST_F(PlayCommand, FullscreenIsAskedOfTheWindowManager)
{
    const RunningProgram play = start_play({"--fullscreen", "--size", "160x120"});
    const Window window = x().wait_for_vorbel_window(play);
    ASSERT_NE(window, 0u) << read_file(play.err_path);
    Display *display = x().display();
    const Atom wm_state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    XGetWindowProperty(display, window, wm_state, 0, 16, False, XA_ATOM, &type, &format, &count,
                       &after, &data);
    bool asked = false;
    for (unsigned long i = 0; data && i < count; ++i)
        asked = asked || reinterpret_cast<Atom *>(data)[i] == fullscreen;
    if (data)
        XFree(data);
    EXPECT_TRUE(asked);
    send_to_window(display, window, {"q", XK_q});
    expect_success(play);
}
