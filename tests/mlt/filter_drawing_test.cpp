// tests/mlt/filter_drawing_test.cpp - one filter instance drawing with the real module: the
// same frames from one thread or four, a jump that starts the same history afresh, and the
// blend over the clip's image.
#include "mlt/filter_drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

using vorbel_mlt::DrawSettings;
using vorbel_mlt::FilterDrawing;
using vorbel_mlt::FrameAudio;
using vorbel_mlt::FrameOrder;

constexpr int WIDTH = 96;
constexpr int HEIGHT = 64;
constexpr double FPS = 25.0;
constexpr int RATE = 44100;
constexpr size_t FRAME_SAMPLES = 1764; // RATE / FPS

// A tone whose loudness swells twice a second, planar stereo, for one video frame.
std::vector<float> MusicAt(int64_t position)
{
    std::vector<float> samples(FRAME_SAMPLES * 2);
    for (size_t i = 0; i < FRAME_SAMPLES; ++i) {
        const double t = static_cast<double>(position * int64_t{FRAME_SAMPLES} + int64_t(i)) / RATE;
        const double swell = 0.5 + 0.5 * std::sin(2 * M_PI * 2 * t);
        samples[i] = static_cast<float>(0.8 * swell * std::sin(2 * M_PI * 220 * t));
        samples[FRAME_SAMPLES + i] = static_cast<float>(0.6 * swell * std::sin(2 * M_PI * 330 * t));
    }
    return samples;
}

// The clip's image: a dark blue-grey, opaque.
std::vector<uint8_t> Picture()
{
    std::vector<uint8_t> rgba(static_cast<size_t>(WIDTH) * HEIGHT * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = 0x20;
        rgba[i + 1] = 0x30;
        rgba[i + 2] = 0x40;
        rgba[i + 3] = 0xFF;
    }
    return rgba;
}

std::unique_ptr<FilterDrawing> MakeDrawing()
{
    std::string error;
    std::unique_ptr<FilterDrawing> drawing = FilterDrawing::Create(&error);
    EXPECT_TRUE(drawing) << error;
    return drawing;
}

// Draws the frame of one ticket over the clip's image and returns the result.
std::vector<uint8_t> DrawTicket(FilterDrawing *drawing, uint64_t ticket, int64_t position,
                                const DrawSettings &settings)
{
    const std::vector<float> music = MusicAt(position);
    FrameAudio audio;
    audio.samples = music.data();
    audio.frames = FRAME_SAMPLES;
    audio.channels = 2;
    audio.rate = RATE;
    std::vector<uint8_t> image = Picture();
    std::shared_ptr<const vorbel_mlt::DrawnFrame> drawn;
    {
        FrameOrder::Turn turn(drawing->Order().get(), ticket);
        drawn = drawing->Draw(&turn, audio, settings, FPS, WIDTH, HEIGHT);
    }
    EXPECT_TRUE(drawn);
    if (drawn)
        vorbel_mlt::LayFrameOver(*drawn, settings, image.data(), WIDTH, HEIGHT);
    return image;
}

// Announces every position, then draws them with `workers` threads, each taking every
// workers-th frame, the latest of each group first; returns the images in ticket order.
std::vector<std::vector<uint8_t>> Render(const std::vector<int64_t> &positions, size_t workers)
{
    std::unique_ptr<FilterDrawing> drawing = MakeDrawing();
    std::vector<uint64_t> tickets;
    for (int64_t position : positions)
        tickets.push_back(drawing->Order()->Announce(position));
    std::vector<std::vector<uint8_t>> images(positions.size());
    auto worker = [&](size_t first) {
        for (size_t i = first; i < tickets.size(); i += workers)
            images[i] = DrawTicket(drawing.get(), tickets[i], positions[i], DrawSettings());
    };
    std::vector<std::thread> threads;
    for (size_t t = 0; t < workers; ++t)
        threads.emplace_back(worker, workers - 1 - t);
    for (std::thread &thread : threads)
        thread.join();
    return images;
}

TEST(MltFilterDrawing, DrawsTheSameFramesWithOneThreadOrFour)
{
    std::vector<int64_t> positions = {0, 0};
    for (int64_t p = 1; p < 30; ++p)
        positions.push_back(p);
    positions.insert(positions.end(), {29, 29, 29});
    const auto one = Render(positions, 1);
    const auto four = Render(positions, 4);
    ASSERT_EQ(one.size(), four.size());
    for (size_t i = 0; i < one.size(); ++i)
        EXPECT_EQ(one[i], four[i]) << "frame " << i << " at position " << positions[i];
    // A position asked for again shows the frame already drawn; the music moves the rest.
    EXPECT_EQ(one[0], one[1]);
    EXPECT_EQ(one[30], one[32]);
    EXPECT_NE(one[10], one[20]);
    EXPECT_NE(one[0], Picture());
}

TEST(MltFilterDrawing, StartsAfreshAfterAJump)
{
    std::vector<int64_t> positions;
    for (int pass = 0; pass < 2; ++pass) {
        for (int64_t p = 0; p < 12; ++p)
            positions.push_back(p);
    }
    const auto images = Render(positions, 2);
    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ(images[i], images[12 + i]) << "position " << i << " after the loop";
}

TEST(MltFilterDrawing, AddsTheFramesLightToTheImage)
{
    std::unique_ptr<FilterDrawing> add = MakeDrawing();
    std::unique_ptr<FilterDrawing> replace = MakeDrawing();
    DrawSettings replacing;
    replacing.replace = true;
    for (int64_t p = 0; p < 8; ++p) {
        const std::vector<uint8_t> added =
            DrawTicket(add.get(), add->Order()->Announce(p), p, DrawSettings());
        const std::vector<uint8_t> alone =
            DrawTicket(replace.get(), replace->Order()->Announce(p), p, replacing);
        const std::vector<uint8_t> picture = Picture();
        for (size_t i = 0; i < added.size(); ++i) {
            const int sum = i % 4 == 3 ? 255 : std::min(255, picture[i] + alone[i]);
            ASSERT_EQ(added[i], sum) << "byte " << i << " of frame " << p;
        }
    }
}

} // namespace
