// tests/core/visualiser_test.cpp - the facade as OBS and VLC use it.
// With the built vorbel.svp: a tone lights and moves the picture, silence leaves it calm, two
// Visualisers never share an animation, the switches come from the profile. With the probe
// module, whose Render copies the frame's VisData into the frame's first 1540 bytes, the
// record each frame was drawn from is read back: planar and interleaved audio give one record,
// the same tone at another rate gives the 44.1 kHz record within the resampler's error, a
// change of rate starts the window over, FlushAudio silences it, audio pushed while paused is
// the window once resumed, and trails fade the frame.
#include "core/visualiser.h"
#include "module/version.h"
#include "module/vorbel.h"
#include "tests/core/fake_probe.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using vorbel_core::Visualiser;

constexpr double PI = 3.14159265358979323846;
const std::string PROBE_MODULE = std::string(VORBEL_FAKE_MODULE_DIR) + "/fake_probe.svp";

// Interleaved stereo of a tone per channel (440 Hz left, 660 Hz right), from frame `first`.
std::vector<float> tone(int rate, size_t frames, int channels = 2, size_t first = 0)
{
    std::vector<float> samples(frames * channels);
    for (size_t i = 0; i < frames; i++)
        for (int c = 0; c < channels; c++)
            samples[i * channels + c] = static_cast<float>(
                0.7 * std::sin(2.0 * PI * (440.0 + 220.0 * (c % 2)) * (first + i) / rate));
    return samples;
}

std::unique_ptr<Visualiser> create_or_fail(const std::string &path)
{
    std::string error;
    std::unique_ptr<Visualiser> visualiser = Visualiser::Create(path, &error);
    EXPECT_NE(visualiser, nullptr) << error;
    return visualiser;
}

// A frame of width x height pixels with a pitch of its own.
struct Frame {
    Frame(int w, int h, int p) : width(w), height(h), pitch(p), pixels(size_t(p) * h, 0) {}
    int width, height, pitch;
    std::vector<uint32_t> pixels;
    void draw(Visualiser &v, int trails = 0, uint32_t word = 0)
    {
        v.DrawFrame(pixels.data(), width, height, pitch, trails, word);
    }
    // The record the probe module copied into the frame.
    VisData record() const
    {
        VisData data;
        std::memcpy(&data, pixels.data(), sizeof data);
        return data;
    }
};

bool is_silent(const VisData &data)
{
    for (int c = 0; c < 2; c++) {
        for (int i = 0; i < 512; i++)
            if (data.waveform[c][i] != 0)
                return false;
        for (int i = 0; i < 256; i++)
            if (data.spectrum[c][i] != 0)
                return false;
    }
    return true;
}

// The newest 512 frames of a tone at 44.1 kHz, as the module would get them.
TEST(Visualiser, RecordIsTheNewestWindowOfTheAudio)
{
    std::unique_ptr<Visualiser> v = create_or_fail(PROBE_MODULE);
    ASSERT_NE(v, nullptr);
    const std::vector<float> audio = tone(44100, 2000);
    v->PushInterleaved(audio.data(), 2000, 2, 44100);
    Frame frame(40, 40, 48);
    frame.draw(*v, 0, 12345);
    const VisData data = frame.record();
    EXPECT_EQ(data.host_word, 12345u);
    for (int c = 0; c < 2; c++)
        for (int i = 0; i < 512; i++)
            ASSERT_EQ(data.waveform[c][i],
                      static_cast<int8_t>(std::floor(audio[(2000 - 512 + i) * 2 + c] * 128.0)))
                << c << " " << i;
    // 440 Hz lies on bin 5.1 of 512 at 44.1 kHz, 660 Hz on bin 7.7.
    EXPECT_GT(data.spectrum[0][5], 200);
    EXPECT_GT(data.spectrum[1][8], 200);
}

TEST(Visualiser, PlanarAndInterleavedGiveOneRecord)
{
    struct Case {
        int channels;
        int rate;
    };
    for (const Case c : {Case{1, 44100}, Case{2, 48000}, Case{6, 96000}, Case{8, 22050}}) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels at " << c.rate);
        std::unique_ptr<Visualiser> a = create_or_fail(PROBE_MODULE);
        std::unique_ptr<Visualiser> b = create_or_fail(PROBE_MODULE);
        ASSERT_TRUE(a && b);
        const size_t frames = 3000;
        const std::vector<float> audio = tone(c.rate, frames, c.channels);
        std::vector<std::vector<float>> planes(c.channels, std::vector<float>(frames));
        std::vector<const float *> plane_pointers;
        for (int ch = 0; ch < c.channels; ch++) {
            for (size_t i = 0; i < frames; i++)
                planes[ch][i] = audio[i * c.channels + ch];
            plane_pointers.push_back(planes[ch].data());
        }
        // Pushed in pieces of different sizes, which must not matter either.
        a->PushInterleaved(audio.data(), 1000, c.channels, c.rate);
        a->PushInterleaved(audio.data() + 1000 * c.channels, 2000, c.channels, c.rate);
        b->PushPlanar(plane_pointers.data(), frames, c.channels, c.rate);
        Frame fa(40, 40, 40), fb(40, 40, 40);
        fa.draw(*a);
        fb.draw(*b);
        const VisData ra = fa.record(), rb = fb.record();
        EXPECT_EQ(std::memcmp(&ra, &rb, sizeof ra), 0);
        EXPECT_FALSE(is_silent(ra));
        if (c.channels == 1) {
            EXPECT_EQ(std::memcmp(ra.waveform[0], ra.waveform[1], 512), 0);
        }
    }
}

// Returns the largest differences of two records' waveform and spectrum bytes.
std::pair<int, int> record_distance(const VisData &a, const VisData &b)
{
    int wave = 0, spectrum = 0;
    for (int c = 0; c < 2; c++) {
        for (int i = 0; i < 512; i++)
            wave = std::max(wave, std::abs(a.waveform[c][i] - b.waveform[c][i]));
        for (int i = 0; i < 256; i++)
            spectrum = std::max(spectrum, std::abs(a.spectrum[c][i] - b.spectrum[c][i]));
    }
    return {wave, spectrum};
}

// Returns the record of `seconds` of the tone pushed at this rate.
VisData tone_record(int rate, double seconds)
{
    std::unique_ptr<Visualiser> v = create_or_fail(PROBE_MODULE);
    const size_t frames = static_cast<size_t>(std::lround(rate * seconds));
    const std::vector<float> audio = tone(rate, frames);
    v->PushInterleaved(audio.data(), frames, 2, rate);
    Frame frame(40, 40, 40);
    frame.draw(*v);
    return frame.record();
}

// The same tone at any rate gives the 44.1 kHz record of a moment a little earlier: the
// resampler holds back the filter's reach (48 input samples below 44.1 kHz, 6 ms at 8 kHz;
// 52 at 48 kHz, 420 at 384 kHz, about 1.1 ms), and the record is then the 44.1 kHz one within
// 3 waveform steps of 256 and 1 dB (4 spectrum steps).
TEST(Visualiser, SameToneGivesTheSameRecordAtAnyRate)
{
    const double seconds = 0.25;
    std::vector<VisData> earlier; // the 44.1 kHz records 0, 1, 2 ... frames before the end
    for (int lag = 0; lag <= 300; lag++)
        earlier.push_back(tone_record(44100, seconds - lag / 44100.0));
    for (int rate : {8000, 22050, 48000, 96000, 384000}) {
        SCOPED_TRACE(rate);
        const VisData record = tone_record(rate, seconds);
        int best_lag = 0;
        std::pair<int, int> best = record_distance(record, earlier[0]);
        for (int lag = 1; lag < static_cast<int>(earlier.size()); lag++) {
            const std::pair<int, int> d = record_distance(record, earlier[lag]);
            if (d.first < best.first) {
                best = d;
                best_lag = lag;
            }
        }
        // The lag is the filter's reach at most, a few ms.
        EXPECT_LE(best_lag * 1000.0 / 44100, 6.1);
        EXPECT_LE(best.first, 3) << "at a lag of " << best_lag << " frames";
        EXPECT_LE(best.second, 4) << "at a lag of " << best_lag << " frames";
    }
}

// A new rate or channel count starts the window over; FlushAudio silences it.
TEST(Visualiser, FormatChangesAndFlushStartTheWindowOver)
{
    std::unique_ptr<Visualiser> v = create_or_fail(PROBE_MODULE);
    ASSERT_NE(v, nullptr);
    Frame frame(40, 40, 40);
    const std::vector<float> loud = tone(48000, 4800);
    v->PushInterleaved(loud.data(), 4800, 2, 48000);
    frame.draw(*v);
    EXPECT_FALSE(is_silent(frame.record()));

    const std::vector<float> quiet(10 * 2, 0.0f);
    v->PushInterleaved(quiet.data(), 10, 2, 96000);
    frame.draw(*v);
    EXPECT_TRUE(is_silent(frame.record()));

    v->PushInterleaved(loud.data(), 4800, 2, 48000);
    v->PushInterleaved(quiet.data(), 10, 1, 48000);
    frame.draw(*v);
    EXPECT_TRUE(is_silent(frame.record()));

    v->PushInterleaved(loud.data(), 4800, 2, 48000);
    frame.draw(*v);
    EXPECT_FALSE(is_silent(frame.record()));
    v->FlushAudio();
    frame.draw(*v);
    EXPECT_TRUE(is_silent(frame.record()));
    // Unsupported formats are ignored rather than read.
    v->PushInterleaved(loud.data(), 100, 9, 48000);
    v->PushInterleaved(loud.data(), 100, 2, 7999);
    v->PushInterleaved(loud.data(), 100, 2, 384001);
    frame.draw(*v);
    EXPECT_TRUE(is_silent(frame.record()));
}

// Pushes the frames in blocks of 1024, as OBS hands over its audio.
void push_in_blocks(Visualiser &v, const std::vector<float> &audio, int rate)
{
    const size_t frames = audio.size() / 2;
    for (size_t done = 0; done < frames; done += 1024)
        v.PushInterleaved(audio.data() + done * 2, std::min<size_t>(1024, frames - done), 2, rate);
}

// Paused, audio is kept, not resampled; resumed, the window is the newest audio as a
// visualiser that never paused has it, not silence or audio from before the pause. The
// resampler starts over at another phase, so the window may lie up to a frame at 44.1 kHz off:
// the 660 Hz tone moves by up to 0.7 * 2 pi * 660 / 44100 * 128 = 8.4 waveform steps a frame.
TEST(Visualiser, ResumedAudioIsTheNewestWindow)
{
    for (int rate : {44100, 8000, 48000, 96000, 384000}) {
        SCOPED_TRACE(rate);
        std::unique_ptr<Visualiser> paused = create_or_fail(PROBE_MODULE);
        std::unique_ptr<Visualiser> steady = create_or_fail(PROBE_MODULE);
        ASSERT_TRUE(paused && steady);
        const size_t frames = static_cast<size_t>(rate) / 4;
        const std::vector<float> before = tone(rate, frames);
        const std::vector<float> during = tone(rate, frames, 2, frames);
        push_in_blocks(*paused, before, rate);
        push_in_blocks(*steady, before, rate);
        paused->PauseAudio();
        push_in_blocks(*paused, during, rate);
        push_in_blocks(*steady, during, rate);
        paused->ResumeAudio();
        Frame fp(40, 40, 40), fs(40, 40, 40);
        fp.draw(*paused);
        fs.draw(*steady);
        const std::pair<int, int> d = record_distance(fp.record(), fs.record());
        EXPECT_LE(d.first, rate == 44100 ? 0 : 9);
        EXPECT_LE(d.second, rate == 44100 ? 0 : 4);

        // Silence while paused, or no audio at all, leaves nothing of the tone before.
        const std::vector<float> quiet(frames * 2, 0.0f);
        paused->PauseAudio();
        push_in_blocks(*paused, quiet, rate);
        paused->ResumeAudio();
        fp.draw(*paused);
        EXPECT_TRUE(is_silent(fp.record()));
        push_in_blocks(*paused, before, rate);
        paused->PauseAudio();
        paused->ResumeAudio();
        fp.draw(*paused);
        EXPECT_TRUE(is_silent(fp.record()));
    }
    // As an OBS source starts: paused before any audio came, resumed before any came either.
    std::unique_ptr<Visualiser> fresh = create_or_fail(PROBE_MODULE);
    ASSERT_NE(fresh, nullptr);
    fresh->PauseAudio();
    fresh->ResumeAudio();
    Frame frame(40, 40, 40);
    frame.draw(*fresh);
    EXPECT_TRUE(is_silent(frame.record()));
}

// Trails 0 clears the frame; 1..255 fade each byte of what it held to floor(v * trails / 256);
// the pixels between width and pitch are never touched.
TEST(Visualiser, TrailsFadeTheFrameAndZeroClearsIt)
{
    std::unique_ptr<Visualiser> v = create_or_fail(PROBE_MODULE);
    ASSERT_NE(v, nullptr);
    struct Case {
        int trails;
        uint32_t before, after;
    };
    const Case cases[] = {{0, 0x00FF8040, 0},
                          {128, 0x00FF8040, 0x007F4020},
                          {255, 0x00FF8040, 0x00FE7F3F},
                          {1, 0x00FF8040, 0},
                          {999, 0x00FF8040, 0x00FE7F3F}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.trails);
        Frame frame(64, 32, 70);
        std::fill(frame.pixels.begin(), frame.pixels.end(), c.before);
        frame.draw(*v, c.trails);
        // The probe wrote the record into the first 1540 bytes (385 pixels, rows 0..6).
        for (int y = 7; y < 32; y++)
            for (int x = 0; x < 70; x++)
                ASSERT_EQ(frame.pixels[y * 70 + x], x < 64 ? c.after : c.before) << x << "," << y;
    }
}

// Missing, damaged and foreign files are refused with one line that names the file.
TEST(Visualiser, UnusableModuleFilesGiveAnErrorNamingTheFile)
{
    const fs::path dir = fs::temp_directory_path() / ("visualiser-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "damaged.svp") << "\x7f"
                                          "ELF but nothing after it";
    const std::string paths[] = {(dir / "missing.svp").string(), (dir / "damaged.svp").string(),
                                 dir.string(),
                                 std::string(VORBEL_FAKE_MODULE_DIR) + "/fake_wrong_name.svp",
                                 std::string(VORBEL_FAKE_MODULE_DIR) + "/fake_no_export.svp"};
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        std::string error;
        EXPECT_EQ(Visualiser::Create(path, &error), nullptr);
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    fs::remove_all(dir);
}

// Audio pushed on one thread while frames are drawn on another; run under the sanitizers, the
// feed's lock shows (no race report, every frame drawn from a whole window).
TEST(Visualiser, PushAndDrawOnDifferentThreads)
{
    std::unique_ptr<Visualiser> v = create_or_fail(PROBE_MODULE);
    ASSERT_NE(v, nullptr);
    std::atomic<bool> done{false};
    std::thread pusher([&] {
        const std::vector<float> audio = tone(48000, 480 * 200);
        for (int k = 0; k < 200; k++)
            v->PushInterleaved(audio.data() + k * 480 * 2, 480, 2, k < 100 ? 48000 : 44100);
        done = true;
    });
    Frame frame(40, 40, 40);
    int drawn = 0;
    while (!done || drawn < 10) {
        frame.draw(*v, 0, static_cast<uint32_t>(drawn));
        EXPECT_EQ(frame.record().host_word, static_cast<uint32_t>(drawn));
        drawn++;
    }
    pusher.join();
    frame.draw(*v);
    EXPECT_FALSE(is_silent(frame.record()));
}

/* ---- with the built module ---- */

// Lit pixels of a frame, and the mean change of each byte from the frame before.
struct Picture {
    double lit = 0;    // share of pixels that are not black
    double motion = 0; // mean absolute change per byte from the previous frame
};

// Draws `frames` frames at 30/s of the tone (or silence) and returns the later half's means.
Picture watch(Visualiser &v, bool with_tone, int frames = 60)
{
    const int rate = 48000, per_frame = rate / 30;
    Frame frame(160, 120, 160);
    std::vector<uint32_t> before = frame.pixels;
    Picture mean;
    for (int n = 0; n < frames; n++) {
        std::vector<float> audio = tone(rate, per_frame, 2, static_cast<size_t>(n) * per_frame);
        if (!with_tone)
            std::fill(audio.begin(), audio.end(), 0.0f);
        v.PushInterleaved(audio.data(), per_frame, 2, rate);
        frame.draw(v, 0, static_cast<uint32_t>(n * 33));
        if (n < frames / 2)
            continue;
        size_t lit = 0, change = 0;
        for (size_t i = 0; i < frame.pixels.size(); i++) {
            lit += frame.pixels[i] != 0;
            for (int shift = 0; shift < 24; shift += 8)
                change += std::abs(int((frame.pixels[i] >> shift) & 0xFF) -
                                   int((before[i] >> shift) & 0xFF));
        }
        mean.lit += double(lit) / frame.pixels.size() / (frames - frames / 2);
        mean.motion += double(change) / (frame.pixels.size() * 3) / (frames - frames / 2);
        before = frame.pixels;
    }
    return mean;
}

class VisualiserModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("visualiser-module-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        profile = (dir / "vorbel.ini").string();
    }
    void TearDown() override
    {
        fs::remove_all(dir);
    }
    fs::path dir;
    std::string profile;
};

TEST_F(VisualiserModule, ToneLightsThePictureAndSilenceLeavesItCalm)
{
    std::unique_ptr<Visualiser> music = create_or_fail(VORBEL_MODULE_FILE);
    std::unique_ptr<Visualiser> silence = create_or_fail(VORBEL_MODULE_FILE);
    ASSERT_TRUE(music && silence);
    music->Start(profile);
    silence->Start(profile);
    const Picture loud = watch(*music, true), calm = watch(*silence, false);
    // Measured: the tone lights a third of the pixels and changes each byte by 38 on average
    // from frame to frame; silence lights 3 % and changes them by 2.
    EXPECT_GT(loud.lit, 0.1);
    EXPECT_GT(loud.lit, calm.lit * 3);
    EXPECT_GT(loud.motion, calm.motion * 4);
}

// Draws `frames` frames of the tone at 30/s into a fresh frame each time; returns them all.
std::vector<std::vector<uint32_t>> draw_tone_frames(Visualiser &v, int frames, size_t first)
{
    const int rate = 44100, per_frame = rate / 30;
    std::vector<std::vector<uint32_t>> drawn;
    for (int n = 0; n < frames; n++) {
        const std::vector<float> audio =
            tone(rate, per_frame, 2, first + static_cast<size_t>(n) * per_frame);
        v.PushInterleaved(audio.data(), per_frame, 2, rate);
        Frame frame(96, 64, 96);
        frame.draw(v, 0, static_cast<uint32_t>(n));
        drawn.push_back(frame.pixels);
    }
    return drawn;
}

// Two Visualisers are two animations: one drawn alone and one drawn in turn with another,
// which gets other audio and other switches, give the same frames from the same audio.
// A host with no audio to follow pushes nothing: the module then draws, frame for frame, what
// digital silence pushed at the host's rate draws, from the start and after music alike. 600
// frames reach past the 238 in which silence brings the loudness maxima down to 1, from where
// DynamicSize draws silence as loud as the loudest it has heard: full-size spots.
TEST_F(VisualiserModule, NoAudioDrawsAsDigitalSilence)
{
    const int rate = 48000, per_frame = rate / 30;
    const std::vector<float> zeros(per_frame * 2, 0.0f);
    for (int music_frames : {0, 60}) {
        SCOPED_TRACE(testing::Message() << music_frames << " frames of music first");
        std::unique_ptr<Visualiser> nothing = create_or_fail(VORBEL_MODULE_FILE);
        std::unique_ptr<Visualiser> silence = create_or_fail(VORBEL_MODULE_FILE);
        ASSERT_TRUE(nothing && silence);
        nothing->Start((dir / ("nothing-" + std::to_string(music_frames) + ".ini")).string());
        silence->Start((dir / ("silence-" + std::to_string(music_frames) + ".ini")).string());
        Frame without(160, 120, 160), with(160, 120, 160);
        for (int n = 0; n < music_frames + 600; n++) {
            if (n < music_frames) {
                const std::vector<float> music = tone(rate, per_frame, 2, size_t(n) * per_frame);
                nothing->PushInterleaved(music.data(), per_frame, 2, rate);
                silence->PushInterleaved(music.data(), per_frame, 2, rate);
            } else if (n == music_frames) {
                // The OBS source lets go of a followed source that went away so.
                nothing->FlushAudio();
            }
            if (n >= music_frames)
                silence->PushInterleaved(zeros.data(), per_frame, 2, rate);
            without.draw(*nothing, 0, uint32_t(n * 33));
            with.draw(*silence, 0, uint32_t(n * 33));
            ASSERT_EQ(without.pixels, with.pixels) << "frame " << n;
        }
    }
}

TEST_F(VisualiserModule, TwoVisualisersAreIndependent)
{
    const std::string blocky = (dir / "blocky.ini").string();
    std::ofstream(blocky) << "[vorbel]\nBlocky=1\nSeasick=0\nDynamicSize=0\n";
    std::unique_ptr<Visualiser> alone = create_or_fail(VORBEL_MODULE_FILE);
    ASSERT_NE(alone, nullptr);
    alone->Start(profile);
    const std::vector<std::vector<uint32_t>> expected = draw_tone_frames(*alone, 20, 0);
    alone.reset();

    std::unique_ptr<Visualiser> first = create_or_fail(VORBEL_MODULE_FILE);
    std::unique_ptr<Visualiser> second = create_or_fail(VORBEL_MODULE_FILE);
    ASSERT_TRUE(first && second);
    first->Start(profile);
    second->Start(blocky);
    for (int n = 0; n < 20; n++) {
        SCOPED_TRACE(n);
        draw_tone_frames(*second, 1, 99999 + n * 1470u);
        const std::vector<std::vector<uint32_t>> frame =
            draw_tone_frames(*first, 1, static_cast<size_t>(n) * 1470);
        ASSERT_EQ(frame[0], expected[n]);
    }
}

// Two Visualisers drawing at the same time on two threads draw what each draws alone: every
// copy of the module has its own static storage and its own lock.
TEST_F(VisualiserModule, TwoVisualisersDrawAtOnceOnTwoThreads)
{
    std::unique_ptr<Visualiser> alone = create_or_fail(VORBEL_MODULE_FILE);
    ASSERT_NE(alone, nullptr);
    alone->Start(profile);
    const std::vector<std::vector<uint32_t>> expected = draw_tone_frames(*alone, 15, 0);
    alone.reset();
    std::unique_ptr<Visualiser> a = create_or_fail(VORBEL_MODULE_FILE);
    std::unique_ptr<Visualiser> b = create_or_fail(VORBEL_MODULE_FILE);
    ASSERT_TRUE(a && b);
    a->Start(profile);
    b->Start(profile);
    std::vector<std::vector<uint32_t>> from_a, from_b;
    std::thread other([&] { from_b = draw_tone_frames(*b, 15, 0); });
    from_a = draw_tone_frames(*a, 15, 0);
    other.join();
    EXPECT_EQ(from_a, expected);
    EXPECT_EQ(from_b, expected);
}

// The switches come from the profile at Start and again at ReloadSettings; SaveSettings
// writes the keys the profile lacked and the version. WriteProfileSwitch writes one switch as
// the vorbel command does, and refuses what is no switch.
TEST_F(VisualiserModule, SwitchesComeFromTheProfile)
{
    ASSERT_TRUE(vorbel_core::WriteProfileSwitch(profile, "Blocky", false));
    ASSERT_TRUE(vorbel_core::WriteProfileSwitch(profile, "Seasick", true));
    EXPECT_FALSE(vorbel_core::WriteProfileSwitch(profile, "Wobbly", true));
    EXPECT_FALSE(vorbel_core::WriteProfileSwitch("/proc/vorbel/vorbel.ini", "Blocky", true));
    std::unique_ptr<Visualiser> v = create_or_fail(VORBEL_MODULE_FILE);
    ASSERT_NE(v, nullptr);
    v->Start(profile);
    v->SaveSettings(profile);
    std::ostringstream text;
    text << std::ifstream(profile).rdbuf();
    EXPECT_EQ(text.str(), std::string("[vorbel]\nBlocky=0\nSeasick=1\nDynamicSize=1\nVersion=") +
                              vorbel::VERSION_TEXT + "\n");

    // Blocky on changes the picture of the same audio from the next frame on.
    std::unique_ptr<Visualiser> other = create_or_fail(VORBEL_MODULE_FILE);
    ASSERT_NE(other, nullptr);
    other->Start(profile);
    const std::vector<std::vector<uint32_t>> before = draw_tone_frames(*v, 10, 0);
    ASSERT_EQ(draw_tone_frames(*other, 10, 0), before);
    ASSERT_TRUE(vorbel_core::WriteProfileSwitch(profile, "Blocky", true));
    v->ReloadSettings(profile);
    EXPECT_NE(draw_tone_frames(*v, 10, 14700), draw_tone_frames(*other, 10, 14700));
}

// Start tells the host why a profile cannot be read, as the module then starts every switch on
// without a word of its own; a new profile is no problem.
TEST_F(VisualiserModule, StartNamesAnUnreadableProfile)
{
    std::unique_ptr<Visualiser> fresh = create_or_fail(VORBEL_MODULE_FILE);
    std::unique_ptr<Visualiser> folder = create_or_fail(VORBEL_MODULE_FILE);
    ASSERT_TRUE(fresh && folder);
    EXPECT_EQ(fresh->Start(profile), "");
    fs::create_directories(dir / "folder.ini");
    EXPECT_EQ(folder->Start((dir / "folder.ini").string()), "Is a directory");
}

// The defaults: the module beside the program holding the core (the build folder's top), and
// the profile under $XDG_CONFIG_HOME, whose folder Start makes so that a save can write it.
TEST_F(VisualiserModule, DefaultsFindTheModuleAndStartMakesTheProfileFolder)
{
    EXPECT_EQ(fs::canonical(vorbel_core::DefaultModulePath()), fs::canonical(VORBEL_MODULE_FILE));
    const std::string saved_config =
        std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", (dir / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    const std::string path = vorbel_core::DefaultProfilePath();
    EXPECT_EQ(path, (dir / "config/vorbel/vorbel.ini").string());
    EXPECT_FALSE(fs::exists(dir / "config"));
    std::unique_ptr<Visualiser> v = create_or_fail(VORBEL_MODULE_FILE);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Start(path), "");
    EXPECT_TRUE(fs::is_directory(dir / "config/vorbel"));
    v->SaveSettings(path);
    EXPECT_TRUE(fs::is_regular_file(path));
    // A relative $XDG_CONFIG_HOME is ignored.
    setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    EXPECT_EQ(vorbel_core::DefaultProfilePath(), (dir / "home/.config/vorbel/vorbel.ini").string());
    auto restore = [](const char *name, const std::string &value) {
        if (value.empty())
            unsetenv(name);
        else
            setenv(name, value.c_str(), 1);
    };
    restore("XDG_CONFIG_HOME", saved_config);
    restore("HOME", saved_home);
}

} // namespace
