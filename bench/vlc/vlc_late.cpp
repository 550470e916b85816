// bench/vlc/vlc_late.cpp - vorbel_vlc_late: how many of the VLC visualisation's pictures VLC
// shows, and how many its video output throws away as "too late to be displayed".
//
//   vorbel_vlc_late [--seconds S] [--vout NAME] [--width W] [--height H] [--fps F] PLUGIN_FOLDER
//
// Writes the first S seconds (default 30) of the built-in demo tune as a WAV file and plays it
// with libvlc as a user's VLC plays it with --audio-visual=vorbel: the plugin from
// PLUGIN_FOLDER/visualization through VLC_PLUGIN_PATH, the adummy audio output, late pictures
// dropped as VLC drops them by default, and the video output NAME (default yuv, which writes to
// /dev/null and needs no display; gl or xcb_x11 need one). It counts in VLC's log the pictures
// the output dropped as too late and those it showed late but within its limit (half a frame),
// and reads the plugin's closing line: how many pictures it handed over, how many of them after
// their date, and the least time ahead of its date that one was handed over. A picture VLC drops
// that the plugin handed over ahead of its date was late in VLC's output thread.
//
// Prints one line of NAME=VALUE figures (a figure of the plugin's is "-" when it did not say it):
//   frames=F handed=N late=L late-but-shown=D on-time-percent=P worst-late-ms=W
//   plugin-late=K least-ahead-ms=A
// where F is the frames of the file (S x fps) and P = 100 (N - L) / N, or 100 (F - L) / F when
// the plugin does not say N. It never passes or fails on the figures: only a player that cannot
// start, a plugin that does not start, or a file that does not play to its end make it exit
// non-zero.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include <vlc/vlc.h>

#include "core/demo_tune.h"

namespace {

constexpr int PLUGIN_DEFAULT_FPS = 30; // the plugin's --vorbel-fps default

struct Options {
    double seconds = 30.0;
    std::string vout = "yuv";
    int width = 0, height = 0, fps = 0; // 0: the plugin's default
    std::string plugins;
};

// What the log and the player's events said, written by libvlc's threads.
struct Counts {
    std::mutex lock;
    std::condition_variable changed;
    bool ended = false, failed = false;
    int64_t late = 0;            // "picture is too late to be displayed"
    int64_t late_but_shown = 0;  // "picture might be displayed late"
    int64_t worst_late_ms = 0;   // the largest "missing N ms" of a dropped picture
    bool plugin_started = false; // the plugin logged which module it loaded
    std::string plugin_error;    // the plugin's first error message, empty when none
    // From the plugin's closing line, when it came; the last two only when it handed any.
    bool plugin_said = false, plugin_timed = false;
    int64_t handed = 0, plugin_late = 0, least_ahead_ms = 0;
};

// Sets *value to the integer after `after` in text; false when text does not hold `after`.
bool NumberAfter(const std::string &text, const char *after, int64_t *value)
{
    const size_t at = text.find(after);
    if (at == std::string::npos)
        return false;
    *value = std::strtoll(text.c_str() + at + std::strlen(after), nullptr, 10);
    return true;
}

// Reads the plugin's closing line: "handed N pictures to the video output, K of them after
// their date; the least time ahead of a date: A ms".
void ReadPluginLine(const std::string &text, Counts *counts)
{
    if (text.find("pictures to the video output") == std::string::npos)
        return;
    counts->plugin_said = NumberAfter(text, "handed ", &counts->handed);
    counts->plugin_timed = NumberAfter(text, "video output, ", &counts->plugin_late) &&
                           NumberAfter(text, "ahead of a date: ", &counts->least_ahead_ms);
}

// Returns a figure of the plugin's as text, "-" when the plugin did not say it.
std::string PluginFigure(bool said, int64_t value)
{
    return said ? std::to_string(value) : "-";
}

void OnLog(void *data, int level, const libvlc_log_t *context, const char *format, va_list args)
{
    Counts *counts = static_cast<Counts *>(data);
    char buffer[1024];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    const std::string text = buffer;
    const char *module = nullptr;
    libvlc_log_get_context(context, &module, nullptr, nullptr);
    std::lock_guard<std::mutex> hold(counts->lock);
    if (text.find("picture is too late to be displayed") != std::string::npos) {
        counts->late++;
        int64_t missing = 0;
        if (NumberAfter(text, "missing ", &missing))
            counts->worst_late_ms = std::max(counts->worst_late_ms, missing);
    } else if (text.find("picture might be displayed late") != std::string::npos) {
        counts->late_but_shown++;
    } else if (module != nullptr && std::strcmp(module, "vorbel") == 0) {
        counts->plugin_started = counts->plugin_started || text.compare(0, 7, "module ") == 0;
        if (level >= LIBVLC_ERROR && counts->plugin_error.empty())
            counts->plugin_error = text;
        ReadPluginLine(text, counts);
    }
}

void OnEvent(const libvlc_event_t *event, void *data)
{
    Counts *counts = static_cast<Counts *>(data);
    {
        std::lock_guard<std::mutex> hold(counts->lock);
        if (event->type == libvlc_MediaPlayerEndReached)
            counts->ended = true;
        else
            counts->failed = true;
    }
    counts->changed.notify_all();
}

void PutLittleEndian(std::ofstream *out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        out->put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Writes the first `frames` sample frames of the demo tune as a 16-bit stereo WAV file.
bool WriteDemoWav(const std::string &path, int64_t frames)
{
    std::vector<int16_t> samples(static_cast<size_t>(frames) * vorbel_core::DEMO_CHANNELS);
    vorbel_core::synthesize_demo(0, samples.data(), frames);
    const uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 2);
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    PutLittleEndian(&out, 36 + data_bytes, 4);
    out.write("WAVEfmt ", 8);
    PutLittleEndian(&out, 16, 4);
    PutLittleEndian(&out, 1, 2); // PCM
    PutLittleEndian(&out, vorbel_core::DEMO_CHANNELS, 2);
    PutLittleEndian(&out, vorbel_core::DEMO_RATE, 4);
    PutLittleEndian(&out, vorbel_core::DEMO_RATE * vorbel_core::DEMO_CHANNELS * 2, 4);
    PutLittleEndian(&out, vorbel_core::DEMO_CHANNELS * 2, 2);
    PutLittleEndian(&out, 16, 2);
    out.write("data", 4);
    PutLittleEndian(&out, data_bytes, 4);
    for (int16_t sample : samples)
        PutLittleEndian(&out, static_cast<uint16_t>(sample), 2);
    return static_cast<bool>(out);
}

bool ParseOptions(int argc, char **argv, Options *options)
{
    for (int i = 1; i < argc; i++) {
        const std::string argument = argv[i];
        const bool has_value = i + 1 < argc;
        if (argument == "--seconds" && has_value)
            options->seconds = std::atof(argv[++i]);
        else if (argument == "--vout" && has_value)
            options->vout = argv[++i];
        else if (argument == "--width" && has_value)
            options->width = std::atoi(argv[++i]);
        else if (argument == "--height" && has_value)
            options->height = std::atoi(argv[++i]);
        else if (argument == "--fps" && has_value)
            options->fps = std::atoi(argv[++i]);
        else if (argument.compare(0, 2, "--") != 0 && options->plugins.empty())
            options->plugins = argument;
        else
            return false;
    }
    return !options->plugins.empty() && options->seconds > 0.0 && !options->vout.empty();
}

std::vector<std::string> VlcArguments(const Options &options)
{
    std::vector<std::string> arguments = {
        "--audio-visual=vorbel", "--vout=" + options.vout, "--aout=adummy",
        "--no-video-title-show", "--text-renderer=tdummy",
    };
    if (options.vout == "yuv") {
        arguments.push_back("--yuv-file=/dev/null");
        arguments.push_back("--yuv-yuv4mpeg2");
    }
    if (options.width > 0)
        arguments.push_back("--vorbel-width=" + std::to_string(options.width));
    if (options.height > 0)
        arguments.push_back("--vorbel-height=" + std::to_string(options.height));
    if (options.fps > 0)
        arguments.push_back("--vorbel-fps=" + std::to_string(options.fps));
    return arguments;
}

// Plays the file to its end (or a limit well past it) and stops, which closes the plugin and
// makes it log its closing line; false when libvlc does not start or the end does not come.
bool PlayToEnd(const Options &options, const std::string &wav, Counts *counts)
{
    const std::vector<std::string> arguments = VlcArguments(options);
    std::vector<const char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(argument.c_str());
    libvlc_instance_t *vlc = libvlc_new(static_cast<int>(argv.size()), argv.data());
    if (vlc == nullptr)
        return false;
    libvlc_log_set(vlc, OnLog, counts);
    libvlc_media_player_t *player = libvlc_media_player_new(vlc);
    libvlc_event_manager_t *events = libvlc_media_player_event_manager(player);
    libvlc_event_attach(events, libvlc_MediaPlayerEndReached, OnEvent, counts);
    libvlc_event_attach(events, libvlc_MediaPlayerEncounteredError, OnEvent, counts);
    libvlc_media_t *media = libvlc_media_new_path(vlc, wav.c_str());
    libvlc_media_player_set_media(player, media);
    libvlc_media_release(media);
    bool ended = false;
    if (libvlc_media_player_play(player) == 0) {
        std::unique_lock<std::mutex> hold(counts->lock);
        const auto limit = std::chrono::seconds(static_cast<int>(options.seconds * 3) + 60);
        ended = counts->changed.wait_for(hold, limit, [&] {
            return counts->ended || counts->failed;
        }) && counts->ended;
    }
    libvlc_media_player_stop(player);
    libvlc_media_player_release(player);
    libvlc_log_unset(vlc);
    libvlc_release(vlc);
    return ended;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr, "usage: vorbel_vlc_late [--seconds S] [--vout NAME] [--width W] "
                             "[--height H] [--fps F] PLUGIN_FOLDER\n");
        return 2;
    }
    const int64_t samples = std::min<int64_t>(
        vorbel_core::DEMO_SAMPLES, std::llround(options.seconds * vorbel_core::DEMO_RATE));
    const int fps = options.fps > 0 ? options.fps : PLUGIN_DEFAULT_FPS;
    const int64_t frames = samples * fps / vorbel_core::DEMO_RATE;
    char folder[] = "/tmp/vorbel-vlc-late-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        std::perror("vorbel_vlc_late: mkdtemp");
        return 1;
    }
    const std::string wav = std::string(folder) + "/demo.wav";
    setenv("VLC_PLUGIN_PATH", options.plugins.c_str(), 1);
    Counts counts;
    const bool written = WriteDemoWav(wav, samples);
    const bool ended = written && PlayToEnd(options, wav, &counts);
    unlink(wav.c_str());
    rmdir(folder);
    std::string problem;
    if (!written)
        problem = "cannot write the demo file";
    else if (!ended)
        problem = "the player did not start or did not reach the end";
    else if (!counts.plugin_error.empty())
        problem = "the vorbel plugin failed: " + counts.plugin_error;
    else if (!counts.plugin_started)
        problem = "the vorbel plugin did not start (not in the folder?)";
    if (!problem.empty()) {
        std::fprintf(stderr, "vorbel_vlc_late: %s\n", problem.c_str());
        return 1;
    }
    const int64_t basis = counts.plugin_said ? counts.handed : frames;
    const double on_time =
        basis > 0 ? 100.0 * static_cast<double>(basis - counts.late) / static_cast<double>(basis)
                  : 0.0;
    std::printf("frames=%lld handed=%s late=%lld late-but-shown=%lld on-time-percent=%.1f "
                "worst-late-ms=%lld plugin-late=%s least-ahead-ms=%s\n",
                static_cast<long long>(frames),
                PluginFigure(counts.plugin_said, counts.handed).c_str(),
                static_cast<long long>(counts.late), static_cast<long long>(counts.late_but_shown),
                on_time, static_cast<long long>(counts.worst_late_ms),
                PluginFigure(counts.plugin_timed, counts.plugin_late).c_str(),
                PluginFigure(counts.plugin_timed, counts.least_ahead_ms).c_str());
    return 0;
}
