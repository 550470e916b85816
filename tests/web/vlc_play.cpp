// tests/web/vlc_play.cpp - plays a video file to its end through libvlc, as VLC 3.0 plays it
// for a user but with VLC's dummy video and audio outputs (no window, no sound card), and
// prints what VLC made of it: how the playback ended, one line per track (kind, fourcc, VLC's
// name for the codec) and the media's statistics, one "name: count" a line.
//   vorbel_vlc_play [--limit SECONDS] FILE
// Exits 0 when the file played to its end, 1 for a bad command line, 2 when libvlc would not
// start, reported an error or had not reached the end after SECONDS (30 unless given). The
// browser tests (tests/web/export.test.mjs) run it on the page's exported files.
// NOTE: built with the sanitizers, LeakSanitizer reports about 12 KB at exit that libpixman and
// libgomp hold in their globals: VLC's avcodec plugin brings them in and libvlc_release unloads
// them with it, so the roots are gone when the leak check runs (nothing is reported while the
// plugins stay loaded).
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <vlc/vlc.h>

namespace {

constexpr int EXIT_USAGE = 1, EXIT_FAILED = 2; // bad command line; the playback failed
constexpr long DEFAULT_LIMIT_SECONDS = 30;
constexpr const char *PROGRAM = "vorbel_vlc_play";

// How the playback ended, written on libvlc's event thread and waited for on the main one.
struct Ending {
    std::mutex lock;
    std::condition_variable changed;
    const char *how = nullptr; // "reached" or "error"; null while the file plays
};

int Fail(int code, const std::string &subject, const std::string &problem)
{
    std::fprintf(stderr, "%s: %s: %s\n", PROGRAM, subject.c_str(), problem.c_str());
    return code;
}

// Records the end or the error that libvlc reports. libvlc calls it on its own thread, where
// no libvlc function may be called back.
void RecordEnding(const libvlc_event_t *event, void *data)
{
    Ending *ending = static_cast<Ending *>(data);
    {
        std::lock_guard<std::mutex> hold(ending->lock);
        ending->how = event->type == libvlc_MediaPlayerEndReached ? "reached" : "error";
    }
    ending->changed.notify_all();
}

// Returns how the playback ended, "time-out" when it had not after limit.
const char *WaitForEnding(Ending *ending, std::chrono::seconds limit)
{
    std::unique_lock<std::mutex> hold(ending->lock);
    if (!ending->changed.wait_for(hold, limit, [ending] { return ending->how != nullptr; }))
        return "time-out";
    return ending->how;
}

libvlc_instance_t *StartVlc()
{
    const char *arguments[] = {
        "--vout=dummy",
        "--aout=dummy",
        // The media's statistics are what this program reports.
        "--stats",
        // Every picture is decoded and shown, even late on a loaded machine, so that a picture
        // counted lost is one the file made VLC throw away.
        "--no-drop-late-frames",
        "--no-skip-frames",
        // The software decoders, the same on every machine.
        "--avcodec-hw=none",
        "--no-video-title-show",
        // No text goes on the pictures; VLC's freetype renderer would leave fontconfig's memory
        // behind at exit, which the sanitizer build reports as leaks.
        "--text-renderer=tdummy",
    };
    return libvlc_new(sizeof arguments / sizeof arguments[0], arguments);
}

// Returns a fourcc as its four characters.
std::string FourccText(uint32_t fourcc)
{
    std::string text;
    for (int i = 0; i < 4; i++)
        text += static_cast<char>((fourcc >> (8 * i)) & 0xff);
    return text;
}

void PrintTracks(libvlc_media_t *media)
{
    libvlc_media_track_t **tracks = nullptr;
    const unsigned count = libvlc_media_tracks_get(media, &tracks);
    for (unsigned i = 0; i < count; i++) {
        const libvlc_media_track_t *track = tracks[i];
        const char *kind = track->i_type == libvlc_track_video   ? "video"
                           : track->i_type == libvlc_track_audio ? "audio"
                           : track->i_type == libvlc_track_text  ? "text"
                                                                 : "unknown";
        std::printf("track: %s %s %s\n", kind, FourccText(track->i_codec).c_str(),
                    libvlc_media_get_codec_description(track->i_type, track->i_codec));
    }
    libvlc_media_tracks_release(tracks, count);
}

void PrintStats(libvlc_media_t *media)
{
    libvlc_media_stats_t stats;
    if (!libvlc_media_get_stats(media, &stats))
        return;
    const struct {
        const char *name;
        int count;
    } lines[] = {
        {"decoded video", stats.i_decoded_video},
        {"displayed pictures", stats.i_displayed_pictures},
        {"lost pictures", stats.i_lost_pictures},
        {"decoded audio", stats.i_decoded_audio},
        {"played audio buffers", stats.i_played_abuffers},
        {"lost audio buffers", stats.i_lost_abuffers},
        {"corrupted demux blocks", stats.i_demux_corrupted},
        {"demux discontinuities", stats.i_demux_discontinuity},
    };
    for (const auto &line : lines)
        std::printf("%s: %d\n", line.name, line.count);
}

// Plays the file until it ends, errs or limit passes; prints the report; returns the exit code.
int PlayToEnd(libvlc_instance_t *vlc, const char *file, std::chrono::seconds limit)
{
    libvlc_media_t *media = libvlc_media_new_path(vlc, file);
    if (media == nullptr)
        return Fail(EXIT_FAILED, file, "libvlc refused the file");
    libvlc_media_player_t *player = libvlc_media_player_new_from_media(media);
    Ending ending;
    libvlc_event_manager_t *events = libvlc_media_player_event_manager(player);
    libvlc_event_attach(events, libvlc_MediaPlayerEndReached, RecordEnding, &ending);
    libvlc_event_attach(events, libvlc_MediaPlayerEncounteredError, RecordEnding, &ending);
    const char *how =
        libvlc_media_player_play(player) == 0 ? WaitForEnding(&ending, limit) : "error";
    // The end is announced before the input thread counts its last pictures; stopping joins
    // that thread, so the statistics read after it are final.
    libvlc_media_player_stop(player);
    std::printf("end: %s\n", how);
    PrintTracks(media);
    PrintStats(media);
    libvlc_media_player_release(player);
    libvlc_media_release(media);
    if (std::strcmp(how, "reached") == 0)
        return EXIT_SUCCESS;
    return Fail(EXIT_FAILED, file,
                std::strcmp(how, "error") == 0
                    ? "VLC could not play it"
                    : "not played to the end within " + std::to_string(limit.count()) + " s");
}

} // namespace

int main(int argc, char **argv)
{
    long limit = DEFAULT_LIMIT_SECONDS;
    int next = 1;
    if (argc == 4 && std::strcmp(argv[1], "--limit") == 0) {
        char *end = nullptr;
        errno = 0;
        limit = std::strtol(argv[2], &end, 10);
        if (errno != 0 || end == argv[2] || *end != '\0' || limit <= 0)
            return Fail(EXIT_USAGE, argv[2], "expected a number of seconds above 0");
        next = 3;
    }
    if (argc != next + 1)
        return Fail(EXIT_USAGE, "usage", std::string(PROGRAM) + " [--limit SECONDS] FILE");
    libvlc_instance_t *vlc = StartVlc();
    if (vlc == nullptr) {
        const char *error = libvlc_errmsg();
        return Fail(EXIT_FAILED, "libvlc", error != nullptr ? error : "libvlc_new failed");
    }
    const int code = PlayToEnd(vlc, argv[next], std::chrono::seconds(limit));
    libvlc_release(vlc);
    return code;
}
