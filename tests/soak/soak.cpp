// tests/soak/soak.cpp - a long run of the module, checking its state after every frame.
// Runs ten million frames (--frames N) of a small frame through svis3_Render with varied,
// deterministic audio: stretches of silence, quiet, loud and full-scale noise of random length;
// between stretches the switches change through svis3_OpenSettings on a profile of its own,
// now and then it saves them, and now and then it calls svis3_Initialize mid-run. After every
// frame it checks the ranges of tests/support/module_invariants.h, that the energy, the
// program counter, the peaks and their maxima, the hue position and the sway phase are those
// of a small model of the rules kept here, that the stored angles are the model's unbounded
// sums of the whole steps taken, modulo 360, and that the frame's padding is untouched.
// Prints frames per second and the result; exits 1 at the first broken invariant. The module
// keeps its state per process, so --jobs J shares the frames among J processes of their own
// (seeds S, S + 1, ...) to finish sooner on a machine with cores to spare.
#include "module/entry_points.h"
#include "module/settings.h"
#include "tests/support/module_invariants.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace vorbel;

namespace {

constexpr int64_t DEFAULT_FRAMES = 10000000;
constexpr int32_t STRETCH_FRAMES_MAX = 4000; // the longest stretch of one kind of audio
constexpr int32_t PADDING = 3;               // columns past the width in every row
constexpr uint32_t PADDING_PIXEL = 0xC0FFEE11;

// Degrees per whole step, one row per 90 steps; the row after the last starts the cycle again.
struct StepRow {
    int32_t dx, dy, dz;
};
constexpr StepRow STEP_ROWS[28] = {
    {0, 0, 0},  {0, 2, 0},  {0, 0, 1}, {1, 0, 1},  {-1, 0, 0}, {0, 1, -2}, {0, 1, 0},
    {0, 0, 0},  {0, 1, 0},  {0, 0, 0}, {0, 0, 1},  {1, 0, 0},  {1, 1, 0},  {0, -1, 0},
    {0, 0, -1}, {1, 0, -1}, {1, 1, 0}, {0, 0, 1},  {0, 0, 0},  {0, -1, 0}, {1, 0, -1},
    {-2, 0, 1}, {1, -2, 0}, {0, 1, 2}, {0, -3, 4}, {0, 2, 7},  {0, 1, 3},  {0, 0, 1}};

// The counters as the rules say they move, apart from the module's code.
struct Model {
    int64_t sums[3] = {0, 0, 0}; // whole steps' degrees since the last initialisation
    int32_t energy = 0, counter = 0;
    int32_t peaks[2] = {1, 1}, maxima[2] = {120, 120}, tick = 0;
    int32_t hue = 0, sway = 0;
};

enum Stretch { SILENCE, QUIET, LOUD, FULL_SCALE, NOISE, STRETCH_KINDS };

struct Options {
    int64_t frames = DEFAULT_FRAMES;
    int32_t jobs = 1; // processes sharing the frames, each its own module
    int32_t width = 32, height = 24;
    uint64_t seed = 1;
};

struct Random {
    uint64_t state;
    uint32_t Next()
    {
        state += 0x9E3779B97F4A7C15u;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return static_cast<uint32_t>((z ^ (z >> 31)) >> 16);
    }
    int32_t Below(int32_t bound)
    {
        return static_cast<int32_t>(Next() % static_cast<uint32_t>(bound));
    }
};

void FillAudio(Stretch kind, Random &random, VisData &audio)
{
    std::memset(&audio, 0, sizeof audio);
    if (kind == SILENCE)
        return;
    const int32_t wave = kind == QUIET ? 16 : kind == LOUD ? 100 : 128;
    const int32_t lowest = kind == QUIET ? 0 : kind == LOUD ? 150 : kind == FULL_SCALE ? 250 : 0;
    const int32_t spread = kind == QUIET ? 40 : kind == LOUD ? 106 : kind == FULL_SCALE ? 6 : 256;
    for (auto &channel : audio.waveform) {
        for (int8_t &sample : channel)
            sample = static_cast<int8_t>(random.Below(2 * wave) - wave);
    }
    for (auto &channel : audio.spectrum) {
        for (uint8_t &bin : channel)
            bin = static_cast<uint8_t>(lowest + random.Below(spread));
    }
}

// Advances the model by one frame of this audio with these switches.
void StepModel(Model &m, const VisData &audio, const Settings &settings)
{
    if (settings.dynamicSize && ++m.tick > 1) {
        m.tick = 0;
        for (int32_t &maximum : m.maxima)
            maximum -= maximum > 1 ? 1 : 0;
    }
    m.sway = (m.sway + 20) % 1024;
    for (int c = 0; c < 2; c++) {
        m.peaks[c] = 1;
        for (uint8_t bin : audio.spectrum[c])
            m.peaks[c] = bin > m.peaks[c] ? bin : m.peaks[c];
        m.maxima[c] = m.peaks[c] > m.maxima[c] ? m.peaks[c] : m.maxima[c];
    }
    m.energy += m.peaks[0] * m.peaks[1];
    for (; m.energy > 15000; m.energy -= 15000) {
        const StepRow &row = STEP_ROWS[m.counter / 90];
        m.sums[0] += row.dx, m.sums[1] += row.dy, m.sums[2] += row.dz;
        m.counter = (m.counter + 1) % 2520;
    }
    const int32_t loud = m.peaks[0] + m.peaks[1];
    m.hue = (m.hue + loud * 10 / (m.maxima[0] + m.maxima[1])) % 768;
}

int32_t Turn(int64_t angle)
{
    return static_cast<int32_t>(((angle % 360) + 360) % 360);
}

// Returns what differs between the module and the model, or nullptr.
const char *FindMismatch(const Model &m)
{
    if (const char *broken = vorbel_test::FindCounterOutOfRange(true))
        return broken;
    if (energy != m.energy || program_counter != m.counter)
        return "energy or program counter differ from the model";
    if (_rot.x != Turn(m.sums[0]) || _rot.y != Turn(m.sums[1]) || _rot.z != Turn(m.sums[2]))
        return "stored angles differ from the unbounded sums modulo 360";
    if (peak[0] != m.peaks[0] || peak[1] != m.peaks[1] || peak_max[0] != m.maxima[0] ||
        peak_max[1] != m.maxima[1] || decay_tick != m.tick)
        return "peaks, maxima or decay tick differ from the model";
    if (hue_pos != m.hue || sway_phase != m.sway)
        return "hue position or sway phase differ from the model";
    return nullptr;
}

// Writes a profile with each switch 0, 1 or missing, loads it and checks what came in force.
const char *ChangeSwitches(Random &random, const std::string &profile)
{
    static const char *const keys[3] = {"Blocky", "Seasick", "DynamicSize"};
    int32_t expected[3];
    std::string text = "[vorbel]\n";
    for (int i = 0; i < 3; i++) {
        const int32_t choice = random.Below(3); // 0, 1, or 2 for a missing key (reads as on)
        expected[i] = choice == 0 ? 0 : 1;
        if (choice < 2)
            text += std::string(keys[i]) + "=" + std::to_string(choice) + "\n";
    }
    std::FILE *file = std::fopen(profile.c_str(), "wb");
    if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size() ||
        std::fclose(file) != 0)
        return "cannot write the soak's profile";
    std::vector<char> name(profile.begin(), profile.end());
    name.push_back('\0');
    svis3_OpenSettings(name.data());
    if (random.Below(4) == 0)
        svis3_SaveSettings(name.data());
    const Settings &s = CurrentSettings();
    if (s.blocky != expected[0] || s.seasick != expected[1] || s.dynamicSize != expected[2])
        return "switches differ from the profile";
    return nullptr;
}

bool ParseOptions(int argc, char **argv, Options &options)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const long long value = std::strtoll(argv[i + 1], nullptr, 10);
        if (std::strcmp(argv[i], "--frames") == 0 && value > 0)
            options.frames = value;
        else if (std::strcmp(argv[i], "--jobs") == 0 && value > 0 && value <= 256)
            options.jobs = static_cast<int32_t>(value);
        else if (std::strcmp(argv[i], "--width") == 0 && value > 0 && value <= 4096)
            options.width = static_cast<int32_t>(value);
        else if (std::strcmp(argv[i], "--height") == 0 && value > 0 && value <= 4096)
            options.height = static_cast<int32_t>(value);
        else if (std::strcmp(argv[i], "--seed") == 0)
            options.seed = static_cast<uint64_t>(value);
        else
            return false;
    }
    return argc % 2 == 1;
}

bool IsPaddingIntact(const std::vector<uint32_t> &video, int32_t width, int32_t height,
                     int32_t pitch)
{
    for (int32_t r = 0; r < height; r++) {
        for (int32_t c = width; c < pitch; c++) {
            if (video[static_cast<size_t>(r) * pitch + c] != PADDING_PIXEL)
                return false;
        }
    }
    return true;
}

// Runs the frames; returns the frame number and what broke, or -1 when everything held.
int64_t Soak(const Options &options, const std::string &profile, const char **broken)
{
    const int32_t pitch = options.width + PADDING;
    std::vector<uint32_t> video(static_cast<size_t>(pitch) * options.height, PADDING_PIXEL);
    Random random{options.seed};
    Model model;
    VisData audio;
    svis3_Initialize();
    Stretch kind = SILENCE;
    for (int64_t frame = 0, stretchEnd = 0; frame < options.frames; frame++) {
        if (frame == stretchEnd) {
            kind = static_cast<Stretch>(random.Below(STRETCH_KINDS));
            stretchEnd = frame + 1 + random.Below(STRETCH_FRAMES_MAX);
            if ((*broken = ChangeSwitches(random, profile)) != nullptr)
                return frame;
            if (random.Below(8) == 0) {
                svis3_Initialize();
                model.sums[0] = model.sums[1] = model.sums[2] = 0;
            }
        }
        FillAudio(kind, random, audio);
        StepModel(model, audio, CurrentSettings());
        svis3_Render(video.data(), options.width, options.height, pitch, &audio);
        if ((*broken = FindMismatch(model)) != nullptr)
            return frame;
        if (!IsPaddingIntact(video, options.width, options.height, pitch)) {
            *broken = "a padding pixel changed";
            return frame;
        }
    }
    return -1;
}

} // namespace

// Runs one soak of frames frames in this process; prints its figures and returns 0 or 1.
int RunOneSoak(const Options &options, int64_t frames, uint64_t seed, const char *label)
{
    Options mine = options;
    mine.frames = frames;
    mine.seed = seed;
    const std::string profile = (std::filesystem::temp_directory_path() /
                                 ("vorbel-soak-" + std::to_string(getpid()) + ".ini"))
                                    .string();
    const auto start = std::chrono::steady_clock::now();
    const char *broken = nullptr;
    const int64_t failedAt = Soak(mine, profile, &broken);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::remove(profile.c_str());
    const int64_t done = failedAt < 0 ? frames : failedAt + 1;
    std::printf("vorbel_soak%s: %lld frames of %dx%d (seed %llu) in %.1f s: %.0f frames/s\n", label,
                static_cast<long long>(done), options.width, options.height,
                static_cast<unsigned long long>(seed), seconds, done / seconds);
    if (failedAt >= 0) {
        std::printf("vorbel_soak%s: FAILED at frame %lld: %s\n", label,
                    static_cast<long long>(failedAt), broken);
        return 1;
    }
    return 0;
}

// Shares the frames among jobs processes (the module's state is per process), seeds seed,
// seed + 1, ...; returns 0 when every job held every invariant.
int RunSoaks(const Options &options)
{
    if (options.jobs == 1)
        return RunOneSoak(options, options.frames, options.seed, "");
    std::fflush(stdout);
    std::vector<pid_t> children;
    for (int32_t job = 0; job < options.jobs; job++) {
        const int64_t share = options.frames / options.jobs + (job < options.frames % options.jobs);
        const pid_t child = fork();
        if (child == 0) {
            const std::string label = " job " + std::to_string(job);
            std::exit(RunOneSoak(options, share, options.seed + job, label.c_str()));
        }
        if (child < 0)
            return 1;
        children.push_back(child);
    }
    int failed = 0;
    for (pid_t child : children) {
        int status = 0;
        failed +=
            waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    }
    return failed == 0 ? 0 : 1;
}

int main(int argc, char **argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: vorbel_soak [--frames N] [--jobs J] [--width W] "
                             "[--height H] [--seed S]\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const int result = RunSoaks(options);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("vorbel_soak: %lld frames in %.1f s (%.0f frames/s in all): %s\n",
                static_cast<long long>(options.frames), seconds, options.frames / seconds,
                result == 0 ? "every invariant held after every frame" : "FAILED");
    return result;
}
