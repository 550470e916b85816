// tests/cli/play_command_test.cpp - vorbel play in a real window on a virtual X server.
#include "run_vorbel.h"

// GoogleTest first: Xlib defines macros (None, Bool) that would rename parts of it.
#include <gtest/gtest.h>

#include "virtual_display.h"

#include <X11/Xatom.h>
#include <gst/gst.h>

#include <algorithm>

using namespace vorbel_test;

namespace {

// A window with anything but black in it shows a frame: the command draws only once its keys
// are connected, so a key sent from then on is acted on.
bool shows_a_frame(const Picture &picture)
{
    return std::any_of(picture.pixels.begin(), picture.pixels.end(),
                       [](uint32_t pixel) { return pixel != 0; });
}

// The environment of a vorbel run on the virtual display.
std::vector<std::string> display_environment(const TempDir &dir, const VirtualDisplay &x)
{
    std::vector<std::string> env = vorbel_environment(dir);
    env.push_back("DISPLAY=" + x.name());
    return env;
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
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    g_object_set(sink, "location", path.c_str(), nullptr);
    gst_object_unref(sink);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *message = gst_bus_timed_pop_filtered(
        bus, WAIT_LIMIT_SECONDS * GST_SECOND,
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(GST_MESSAGE_TYPE(message), GST_MESSAGE_EOS);
    gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
}

} // namespace

// Plays 2 s of the demo and grabs its window while it runs: a grab must show drawn spots at the
// size asked for, and play must end by itself with success.
TEST(PlayCommand, ShowsTheDemoInAWindow)
{
    ASSERT_NO_FATAL_FAILURE(require_programs({"Xvfb"}));
    if (IsSkipped())
        return;
    VirtualDisplay x;
    ASSERT_NE(x.display(), nullptr) << x.error();
    TempDir dir;
    const RunningProgram play = start_program({vorbel_program(), "play", "--demo", "--start", "16",
                                               "--duration", "2", "--size", "320x240"},
                                              display_environment(dir, x), dir.path());
    const Window window = x.wait_for_vorbel_window(play);
    ASSERT_NE(window, 0u) << read_file(play.err_path);
    const Picture shown =
        x.wait_for_picture(window, play, [](const Picture &p) { return lit_share(p) > 0.02; });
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
TEST(PlayCommand, ShowsWhatPlaysAndWhere)
{
    ASSERT_NO_FATAL_FAILURE(require_programs({"Xvfb"}));
    if (IsSkipped())
        return;
    VirtualDisplay x;
    ASSERT_NE(x.display(), nullptr) << x.error();
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(write_tagged_ogg(dir.file("tagged.ogg")));
    write_wav(dir.file("plain tone.wav"), 2.0, 8000, 440.0);
    struct Case {
        std::vector<std::string> input;
        const char *shown; // the line's start
        const char *end;   // the position and length at the end
    };
    const Case cases[] = {
        {{dir.file("tagged.ogg")}, "vorbel: playing The Testers - Night Drive  ", "0:02 / 0:02"},
        {{dir.file("plain tone.wav")}, "vorbel: playing plain tone.wav  ", "0:02 / 0:02"},
        {{"--demo", "--start", "10"}, "vorbel: playing vorbel demo tune  ", "0:12 / 0:12"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        std::vector<std::string> args = {"play", "--progress", "--duration",
                                         "2",    "--size",     "64x64"};
        args.insert(args.end(), c.input.begin(), c.input.end());
        const RunResult run = run_vorbel(args, dir, {"DISPLAY=" + x.name()});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const size_t line = run.err.find(std::string("\r") + c.shown);
        ASSERT_NE(line, std::string::npos) << run.err;
        // The last rewrite shows the end, and the line is ended for whatever follows.
        const std::string last = run.err.substr(run.err.rfind('\r') + 1);
        EXPECT_EQ(last.rfind(c.shown, 0), 0u) << last;
        EXPECT_NE(last.find(std::string(c.end) + "\n"), std::string::npos) << last;
    }
}

// Without a display there is no window to open: one clear error, no hang.
TEST(PlayCommand, FailsClearlyWithoutADisplay)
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
TEST(PlayCommand, QuitsOnQEscapeAndClose)
{
    constexpr WindowInput cases[] = {{"q", XK_q}, {"Escape", XK_Escape}, {"close", NoSymbol}};
    ASSERT_NO_FATAL_FAILURE(require_programs({"Xvfb"}));
    if (IsSkipped())
        return;
    VirtualDisplay x;
    ASSERT_NE(x.display(), nullptr) << x.error();
    TempDir dir;
    static_assert(WAIT_LIMIT_SECONDS < 300, "the input must outlast the wait");
    write_wav(dir.file("long.wav"), 300.0, 8000, 440.0);
    for (const WindowInput &c : cases) {
        SCOPED_TRACE(c.name);
        const RunningProgram play =
            start_program({vorbel_program(), "play", dir.file("long.wav"), "--size", "160x120"},
                          display_environment(dir, x), dir.path());
        const Window window = x.wait_for_vorbel_window(play);
        ASSERT_NE(window, 0u) << read_file(play.err_path);
        EXPECT_TRUE(shows_a_frame(x.wait_for_picture(window, play, shows_a_frame)));
        send_to_window(x.display(), window, c);
        const RunResult run = finish_program(play, WAIT_LIMIT_SECONDS);
        ASSERT_FALSE(run.timed_out) << "the key did not end play";
        EXPECT_EQ(run.exit_code, 0) << run.err;
    }
}

// Space pauses and a second space resumes. A paused play never ends by itself: a second play,
// started after it and a second longer, ends first, where an unpaused one would end after it.
TEST(PlayCommand, SpacePausesAndResumes)
{
    ASSERT_NO_FATAL_FAILURE(require_programs({"Xvfb"}));
    if (IsSkipped())
        return;
    VirtualDisplay x;
    ASSERT_NE(x.display(), nullptr) << x.error();
    TempDir dir;
    const std::vector<std::string> env = display_environment(dir, x);
    const RunningProgram play = start_program(
        {vorbel_program(), "play", "--progress", "--duration", "2", "--size", "160x120"}, env,
        dir.path());
    const Window window = x.wait_for_vorbel_window(play);
    ASSERT_NE(window, 0u) << read_file(play.err_path);
    EXPECT_TRUE(shows_a_frame(x.wait_for_picture(window, play, shows_a_frame)));
    send_to_window(x.display(), window, {"space", XK_space});
    // The status line says so.
    EXPECT_TRUE(wait_until([&] {
        return read_file(play.err_path).find("\rvorbel: paused vorbel demo tune  ") !=
               std::string::npos;
    })) << read_file(play.err_path);
    const RunResult later =
        run_program({vorbel_program(), "play", "--duration", "3", "--size", "160x120"}, env,
                    dir.path(), WAIT_LIMIT_SECONDS);
    EXPECT_EQ(later.exit_code, 0) << later.err;
    EXPECT_FALSE(has_ended(play)) << "play ended while paused";
    send_to_window(x.display(), window, {"space", XK_space});
    const RunResult run = finish_program(play, WAIT_LIMIT_SECONDS);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 0) << run.err;
}

// --fullscreen asks the window manager before the window is first shown (_NET_WM_STATE).
TEST(PlayCommand, FullscreenIsAskedOfTheWindowManager)
{
    ASSERT_NO_FATAL_FAILURE(require_programs({"Xvfb"}));
    if (IsSkipped())
        return;
    VirtualDisplay x;
    ASSERT_NE(x.display(), nullptr) << x.error();
    TempDir dir;
    const RunningProgram play =
        start_program({vorbel_program(), "play", "--fullscreen", "--size", "160x120"},
                      display_environment(dir, x), dir.path());
    const Window window = x.wait_for_vorbel_window(play);
    ASSERT_NE(window, 0u) << read_file(play.err_path);
    Display *display = x.display();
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
    const RunResult run = finish_program(play, WAIT_LIMIT_SECONDS);
    EXPECT_EQ(run.exit_code, 0) << run.err;
}
