// tests/cli/frame_composition_test.cpp - the picture around the visualisation: the background
// (a colour, an image, the song's cover) with the frame's light added to it, the title over it,
// and the named sizes, through the built command.
#include "cli/input_tags.h"
#include "cli/title_overlay.h"
#include "run_vorbel.h"

#include <gtest/gtest.h>

#include <gst/gst.h>
#include <gst/tag/tag.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

using namespace vorbel_test;

namespace {

constexpr const char *STILL_SIZE = "64x48";

// The colour's channel (16: red, 8: green, 0: blue).
int channel(uint32_t colour, int shift)
{
    return static_cast<int>(colour >> shift & 0xFF);
}

// Returns the frame's pixel added to the background's, each channel saturating at 255: what
// the command shows over a background, worked out here channel by channel.
uint32_t added(uint32_t frame, uint32_t background)
{
    uint32_t out = 0;
    for (int shift : {16, 8, 0})
        out |=
            static_cast<uint32_t>(std::min(255, channel(frame, shift) + channel(background, shift)))
            << shift;
    return out;
}

// Returns the largest channel difference between the background's colour and the mean of the
// pixels where plain (the same frame without a background) is black; -1 when none is black.
int black_area_error(const Picture &plain, const Picture &shown, uint32_t colour)
{
    double sums[3] = {0, 0, 0};
    size_t count = 0;
    for (size_t i = 0; i < plain.pixels.size() && i < shown.pixels.size(); i++) {
        if (plain.pixels[i] != 0)
            continue;
        count++;
        for (int c = 0; c < 3; c++)
            sums[c] += channel(shown.pixels[i], 16 - 8 * c);
    }
    if (count == 0)
        return -1;
    int worst = 0;
    for (int c = 0; c < 3; c++)
        worst = std::max(
            worst, std::abs(static_cast<int>(sums[c] / count + 0.5) - channel(colour, 16 - 8 * c)));
    return worst;
}

// Writes an image file of one colour through GStreamer; encoder is "pngenc" or "jpegenc".
void write_image(const std::string &path, int width, int height, uint32_t colour,
                 const char *encoder)
{
    init_test_gstreamer();
    const std::string description =
        "videotestsrc pattern=solid-color num-buffers=1 foreground-color=" +
        std::to_string(0xFF000000u | colour) +
        " ! video/x-raw,format=BGRx,width=" + std::to_string(width) +
        ",height=" + std::to_string(height) + " ! videoconvert ! " + encoder +
        " ! filesink name=out";
    write_with_pipeline(gst_parse_launch(description.c_str(), nullptr), path);
}

// Writes a PPM image 300x100 of three bands, red, green and blue, each 100 wide.
void write_band_image(const std::string &path)
{
    std::string bytes = "P6\n300 100\n255\n";
    for (int y = 0; y < 100; y++) {
        for (int x = 0; x < 300; x++) {
            const int band = x / 100;
            bytes += static_cast<char>(band == 0 ? 0xE0 : 0x10);
            bytes += static_cast<char>(band == 1 ? 0xC0 : 0x10);
            bytes += static_cast<char>(band == 2 ? 0xE0 : 0x10);
        }
    }
    write_file(path, bytes);
}

// Writes a second of ticks through chain (an encoder and tag writer) with the image file as the
// front cover and an artist and title in the tags.
void write_song_with_cover(const std::string &path, const std::string &chain,
                           const std::string &image)
{
    init_test_gstreamer();
    const std::string description = "audiotestsrc wave=ticks num-buffers=44 ! audioconvert ! " +
                                    chain + " name=tagger ! filesink name=out";
    GstElement *pipeline = gst_parse_launch(description.c_str(), nullptr);
    ASSERT_NE(pipeline, nullptr) << description;
    const std::string bytes = read_file(image);
    GstSample *cover = gst_tag_image_data_to_image_sample(
        reinterpret_cast<const guint8 *>(bytes.data()), static_cast<guint>(bytes.size()),
        GST_TAG_IMAGE_TYPE_FRONT_COVER);
    ASSERT_NE(cover, nullptr);
    GstTagList *tags = gst_tag_list_new(GST_TAG_ARTIST, "Test Band", GST_TAG_TITLE, "Tick Song",
                                        GST_TAG_IMAGE, cover, nullptr);
    GstElement *tagger = gst_bin_get_by_name(GST_BIN(pipeline), "tagger");
    gst_tag_setter_merge_tags(GST_TAG_SETTER(tagger), tags, GST_TAG_MERGE_REPLACE);
    gst_object_unref(tagger);
    gst_tag_list_unref(tags);
    gst_sample_unref(cover);
    write_with_pipeline(pipeline, path);
}

// Makes a still of input (empty: the demo) at 0.5 s with the extra options; fails the test when
// the command fails.
Picture still(const TempDir &dir, const std::string &input, const std::string &name,
              const std::vector<std::string> &extra, std::string *err = nullptr)
{
    std::vector<std::string> args = {
        "still", "--at", input.empty() ? "17" : "0.5", "--size", STILL_SIZE, "-o", dir.file(name)};
    if (!input.empty())
        args.insert(args.begin() + 1, input);
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult run = run_vorbel(args, dir);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    if (err)
        *err = run.err;
    Picture picture;
    EXPECT_TRUE(load_picture(dir.file(name), &picture)) << name;
    return picture;
}

} // namespace

// Over a colour the frame's light is added to it exactly, dimmed or not; black over black is
// the module's own frame.
TEST(Background, AddsTheFrameToAColour)
{
    struct Case {
        const char *colour;
        const char *dim;
        uint32_t shown; // the colour after the dim: v * (100 - dim) / 100, halves rounded up
    };
    constexpr Case cases[] = {
        {"#3060c0", "0", 0x3060c0},
        {"#c86432", "50", 0x643219}, // 200 -> 100, 100 -> 50, 50 -> 25
        {"#ffffff", "100", 0x000000},
        {"#000000", "0", 0x000000},
    };
    TempDir dir;
    const Picture plain = still(dir, "", "plain.png", {});
    ASSERT_GT(lit_share(plain), 0.02); // the chorus draws spots to add
    for (const Case &c : cases) {
        SCOPED_TRACE(c.colour + std::string(" dim ") + c.dim);
        const Picture shown = still(dir, "", "shown.png",
                                    {"-f", "--background", c.colour, "--background-dim", c.dim});
        ASSERT_EQ(shown.pixels.size(), plain.pixels.size());
        size_t wrong = 0;
        for (size_t i = 0; i < plain.pixels.size(); i++)
            wrong += shown.pixels[i] != added(plain.pixels[i], c.shown);
        EXPECT_EQ(wrong, 0u);
    }
}

// The default dim leaves the colour darker: 40 % off.
TEST(Background, DimsByDefault)
{
    TempDir dir;
    const Picture plain = still(dir, "", "plain.png", {});
    const Picture shown = still(dir, "", "shown.png", {"--background", "#646464"});
    EXPECT_EQ(black_area_error(plain, shown, 0x3c3c3c), 0); // 100 * 60 / 100 = 60
}

// A video keeps the colour where nothing is drawn, within what the encoder changes.
TEST(Background, KeepsTheColourInAVideo)
{
    TempDir dir;
    const std::vector<std::string> part = {"--start",  "17",    "--duration", "0.2",       "--size",
                                           STILL_SIZE, "--fps", "10",         "--no-audio"};
    auto render = [&](const std::string &out, const std::vector<std::string> &extra) {
        std::vector<std::string> args = {"render", "-o", dir.file(out)};
        args.insert(args.end(), part.begin(), part.end());
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult run = run_vorbel(args, dir);
        EXPECT_EQ(run.exit_code, 0) << run.err;
    };
    render("f-%d.png", {});
    render("a.webm", {"--background", "#3060c0", "--background-dim", "0"});
    Picture plain, shown;
    ASSERT_TRUE(load_picture(dir.file("f-0.png"), &plain));
    ASSERT_TRUE(load_picture(dir.file("a.webm"), &shown));
    const int error = black_area_error(plain, shown, 0x3060c0);
    EXPECT_GE(error, 0);
    EXPECT_LE(error, 6); // 4:2:0 and VP8 at the default quality
}

// An image covers the frame and is cut at the centre: of three bands side by side, a square
// frame shows the middle one; a JPEG and a PNG show their colour.
TEST(Background, CoversTheFrameWithAnImage)
{
    TempDir dir;
    write_band_image(dir.file("bands.ppm"));
    write_image(dir.file("solid.jpg"), 90, 70, 0x2080a0, "jpegenc");
    write_image(dir.file("solid.png"), 30, 300, 0xa04020, "pngenc");
    struct Case {
        const char *file;
        uint32_t colour;
        int tolerance; // JPEG's own rounding
    };
    const Case cases[] = {
        {"bands.ppm", 0x10c010, 2},
        {"solid.jpg", 0x2080a0, 4},
        {"solid.png", 0xa04020, 0},
    };
    const Picture plain = still(dir, "", "plain.png", {"--size", "48x48"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const Picture shown = still(
            dir, "", "shown.png",
            {"-f", "--size", "48x48", "--background", dir.file(c.file), "--background-dim", "0"});
        const int error = black_area_error(plain, shown, c.colour);
        EXPECT_GE(error, 0);
        EXPECT_LE(error, c.tolerance);
    }
}

// --background cover takes the picture in the tags (FLAC picture, ID3 APIC, MP4 covr), else the
// cover file beside the input, else black after one line saying so.
TEST(Background, TakesTheCoverOfTheSong)
{
    TempDir dir;
    write_image(dir.file("front.png"), 40, 40, 0x30a050, "pngenc");
    mkdir(dir.file("tagged").c_str(), 0755);
    mkdir(dir.file("beside").c_str(), 0755);
    mkdir(dir.file("none").c_str(), 0755);
    ASSERT_NO_FATAL_FAILURE(
        write_song_with_cover(dir.file("tagged/song.flac"), "flacenc", dir.file("front.png")));
    ASSERT_NO_FATAL_FAILURE(write_song_with_cover(dir.file("tagged/song.mp3"),
                                                  "lamemp3enc ! id3v2mux", dir.file("front.png")));
    ASSERT_NO_FATAL_FAILURE(write_song_with_cover(dir.file("tagged/song.m4a"), "voaacenc ! mp4mux",
                                                  dir.file("front.png")));
    write_wav(dir.file("beside/song.wav"), 1.0, 44100, 440.0);
    write_image(dir.file("beside/cover.png"), 40, 40, 0x30a050, "pngenc");
    write_wav(dir.file("none/song.wav"), 1.0, 44100, 440.0);
    struct Case {
        const char *input;
        uint32_t colour;
        const char *warning;
    };
    const Case cases[] = {
        {"tagged/song.flac", 0x30a050, ""},
        {"tagged/song.mp3", 0x30a050, ""},
        {"tagged/song.m4a", 0x30a050, ""},
        {"beside/song.wav", 0x30a050, ""},
        {"none/song.wav", 0x000000,
         ": no cover art in the tags or beside the file; the background is black\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        const std::string input = dir.file(c.input);
        const Picture plain = still(dir, input, "plain.png", {"-f"});
        std::string err;
        const Picture shown = still(dir, input, "shown.png",
                                    {"-f", "--background", "cover", "--background-dim", "0"}, &err);
        const int error = black_area_error(plain, shown, c.colour);
        EXPECT_GE(error, 0);
        EXPECT_LE(error, 1);
        EXPECT_EQ(before_closing_line(err, dir.file("shown.png")),
                  *c.warning ? "vorbel: " + input + c.warning : "");
    }
    // The demo has no tags and no folder.
    std::string err;
    const Picture plain = still(dir, "", "plain.png", {"-f"});
    const Picture shown = still(dir, "", "shown.png", {"-f", "--background", "cover"}, &err);
    EXPECT_EQ(shown.pixels, plain.pixels);
    EXPECT_EQ(before_closing_line(err, dir.file("shown.png")),
              "vorbel: --background cover: the input has no cover art; the background is black\n");
}

// The title changes the picture only in its band along the chosen edge, and a title too long
// for the frame's width keeps off its sides (it is wrapped or made smaller, not cut).
TEST(Title, ChangesOnlyItsBand)
{
    struct Case {
        const char *size;
        const char *title;
        const char *at;
    };
    constexpr Case cases[] = {
        {"160x120", "Hello", "bottom"},
        {"160x120", "Hello", "top"},
        {"90x160", "A Title Much Too Long For One Line Of This Narrow Frame", "bottom"},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.size) + " " + c.title + " " + c.at);
        const Picture plain = still(dir, "", "plain.png", {"-f", "--size", c.size});
        const Picture titled =
            still(dir, "", "titled.png",
                  {"-f", "--size", c.size, "--title", c.title, "--title-at", c.at});
        ASSERT_EQ(titled.pixels.size(), plain.pixels.size());
        int top = plain.height, bottom = -1, left = plain.width, right = -1;
        for (int y = 0; y < plain.height; y++) {
            for (int x = 0; x < plain.width; x++) {
                if (plain.pixels[y * plain.width + x] == titled.pixels[y * plain.width + x])
                    continue;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        ASSERT_GE(bottom, 0) << "the title changed nothing";
        if (std::string(c.at) == "bottom")
            EXPECT_GE(top, plain.height * 6 / 10);
        else
            EXPECT_LE(bottom, plain.height * 4 / 10);
        EXPECT_GT(left, 0);
        EXPECT_LT(right, plain.width - 1);
    }
}

// Without a background the title is drawn on the encoder's own frames: a video changes in the
// title's band and, but for the encoder's noise, nowhere else.
TEST(Title, ChangesOnlyItsBandInAVideo)
{
    TempDir dir;
    auto render = [&](const std::string &out, const std::vector<std::string> &extra) {
        std::vector<std::string> args = {"render",  "-o",         dir.file(out), "--start",
                                         "17",      "--duration", "0.2",         "--size",
                                         "160x120", "--no-audio"};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult run = run_vorbel(args, dir);
        EXPECT_EQ(run.exit_code, 0) << run.err;
    };
    render("plain.webm", {});
    render("titled.webm", {"--title", "HELLO"});
    Picture plain, titled;
    ASSERT_TRUE(load_picture(dir.file("plain.webm"), &plain));
    ASSERT_TRUE(load_picture(dir.file("titled.webm"), &titled));
    ASSERT_EQ(titled.pixels.size(), plain.pixels.size());
    // Pixels changed by more than the encoder's noise, above and in the bottom band of the frame.
    constexpr int CHANGED = 3 * 40;
    int above = 0, band = 0;
    const int band_top = plain.height * 6 / 10;
    for (int y = 0; y < plain.height; y++) {
        for (int x = 0; x < plain.width; x++) {
            const size_t i = static_cast<size_t>(y * plain.width + x);
            int change = 0;
            for (int shift : {16, 8, 0})
                change +=
                    std::abs(channel(plain.pixels[i], shift) - channel(titled.pixels[i], shift));
            (y < band_top ? above : band) += change > CHANGED;
        }
    }
    EXPECT_EQ(above, 0);
    EXPECT_GT(band, 20);
}

// auto is "Artist – Title" from the tags, the title alone, else the file name without its
// extension; any other text is written as given.
TEST(Title, AutoComesFromTheTagsElseTheFileName)
{
    using vorbel::cli::Input;
    using vorbel::cli::InputTags;
    struct Case {
        const char *title;
        InputTags tags;
        Input input;
        const char *shown;
    };
    const Input file{false, "file:///music/My%20Song.live.flac", "/music/My Song.live.flac"};
    const Case cases[] = {
        {"auto", {"Band", "Song", nullptr}, file, "Band \u2013 Song"},
        {"auto", {"", "Song", nullptr}, file, "Song"},
        {"auto", {"Band", "", nullptr}, file, "My Song.live"},
        {"auto",
         {},
         Input{false, "https://radio.example/stream.ogg", "https://radio.example/stream.ogg"},
         "stream"},
        {"Own Words", {"Band", "Song", nullptr}, file, "Own Words"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        vorbel::cli::Options options;
        options.title = c.title;
        EXPECT_EQ(vorbel::cli::title_text(options, c.input, c.tags), c.shown);
    }
}

// The font follows the frame height; a title too long for two lines gets a smaller one.
TEST(Title, ShrinksOnlyATitleTooLongForTwoLines)
{
    init_test_gstreamer();
    using vorbel::cli::fit_title_size;
    EXPECT_EQ(fit_title_size("Short", 1920, 1080), 1080 / vorbel::cli::TITLE_SIZE_DIVISOR);
    EXPECT_EQ(fit_title_size("Short", 1080, 1920), 1920 / vorbel::cli::TITLE_SIZE_DIVISOR);
    const std::string longer = "The Band With The Long Name \u2013 A Song Whose Title Goes On And "
                               "On Past Two Lines";
    const int fitted = fit_title_size(longer, 1080, 1920);
    EXPECT_LT(fitted, 1920 / vorbel::cli::TITLE_SIZE_DIVISOR);
    EXPECT_GE(fitted, 1920 / vorbel::cli::TITLE_MIN_SIZE_DIVISOR);
    // The same words fit the wide frame at its full size.
    EXPECT_EQ(fit_title_size(longer, 3840, 1080), 1080 / vorbel::cli::TITLE_SIZE_DIVISOR);
}

// Each named size gives a picture of its dimensions.
TEST(NamedSizes, GiveTheirDimensions)
{
    struct Case {
        const char *name;
        int width, height;
    };
    constexpr Case cases[] = {
        {"720p", 1280, 720}, {"1080p", 1920, 1080},  {"1440p", 2560, 1440},
        {"4k", 3840, 2160},  {"square", 1080, 1080}, {"vertical", 1080, 1920},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = run_vorbel(
            {"still", "--at", "0", "--fps", "1", "--size", c.name, "-f", "-o", dir.file("s.png")},
            dir);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        Picture picture;
        ASSERT_TRUE(load_picture(dir.file("s.png"), &picture));
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
    }
}
