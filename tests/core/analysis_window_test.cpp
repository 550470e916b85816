// tests/core/analysis_window_test.cpp - the window of 512 frames at 44.1 kHz over a host's queue.
// The element reads its adapter through the window; what it relies on: 44.1 kHz audio is
// copied as it is, the window does not depend on how the stream is cut into frames, and the
// samples SamplesNeeded asks for are all the window reads (more would not change it).
#include "core/analysis_window.h"
#include "core/audio_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace vorbel_core;

constexpr double PI = 3.14159265358979323846;

// A stream of interleaved stereo frames, S16 or F32, held whole; `limit` frames of it are in
// the queue, the first of which is stream frame `first`.
struct Queue {
    SampleFormat format;
    std::vector<uint8_t> bytes;
    size_t bpf;
    uint64_t first = 0, limit = 0;

    Queue(SampleFormat f, int rate, size_t frames) : format(f), bpf(2 * BytesPerSample(f))
    {
        bytes.resize(frames * bpf);
        for (size_t i = 0; i < frames; i++)
            for (int c = 0; c < 2; c++) {
                const double v = 0.6 * std::sin(2 * PI * (300.0 + 200 * c) * i / rate) +
                                 0.3 * std::sin(2 * PI * 2500.0 * i / rate);
                if (f == SampleFormat::S16) {
                    const int16_t s = static_cast<int16_t>(std::lround(v * 32767));
                    std::memcpy(&bytes[i * bpf + c * 2], &s, 2);
                } else {
                    const float s = static_cast<float>(v);
                    std::memcpy(&bytes[i * bpf + c * 4], &s, 4);
                }
            }
        limit = frames;
    }
    ReadInputFrames reader()
    {
        return [this](uint64_t offset, uint64_t count, uint8_t *out) -> uint64_t {
            const uint64_t available = limit - first;
            const uint64_t present = offset < available ? std::min(count, available - offset) : 0;
            std::memcpy(out, bytes.data() + (first + offset) * bpf, present * bpf);
            return present;
        };
    }
};

std::vector<uint8_t> frames_of(const AnalysisWindow &window, size_t bpf)
{
    const uint8_t *p = static_cast<const uint8_t *>(window.Frames());
    return std::vector<uint8_t>(p, p + ANALYSIS_FRAMES * bpf);
}

TEST(AnalysisWindow, AudioAt44100IsCopiedAsItIs)
{
    Queue queue(SampleFormat::S16, 44100, 5000);
    std::unique_ptr<AnalysisWindow> window = AnalysisWindow::Create(SampleFormat::S16, 2, 44100);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Lookahead(), 0u);
    // 300 frames in: the window's first 212 frames are the silence before the stream.
    window->Advance(queue.reader(), 0, 300);
    std::vector<uint8_t> expected(212 * queue.bpf, 0);
    expected.insert(expected.end(), queue.bytes.begin(), queue.bytes.begin() + 300 * queue.bpf);
    EXPECT_EQ(frames_of(*window, queue.bpf), expected);
    // Then the queue drops what a frame took, and the window reads on from its new first.
    queue.first = 300;
    window->Advance(queue.reader(), 300, 2000);
    EXPECT_EQ(frames_of(*window, queue.bpf),
              std::vector<uint8_t>(queue.bytes.begin() + (2000 - 512) * queue.bpf,
                                   queue.bytes.begin() + 2000 * queue.bpf));
}

struct RateCase {
    SampleFormat format;
    int rate;
    uint64_t lookahead; // the filter's reach and 2 for rounding
};

class AnalysisWindowRates : public ::testing::TestWithParam<RateCase> {};

// Frames of 735 or 1000 samples, of the fewest samples that still reach a new 44.1 kHz frame,
// or all at once: the window ends on the same frames.
TEST_P(AnalysisWindowRates, DoesNotDependOnHowTheStreamIsCut)
{
    const RateCase c = GetParam();
    const uint64_t total = static_cast<uint64_t>(c.rate) / 5;
    const uint64_t fewest = static_cast<uint64_t>(c.rate) / ANALYSIS_RATE + 1;
    std::vector<std::vector<uint8_t>> results;
    for (uint64_t step : {total, uint64_t{735}, uint64_t{1000}, fewest}) {
        SCOPED_TRACE(step);
        Queue queue(c.format, c.rate, static_cast<size_t>(total + 1000));
        std::unique_ptr<AnalysisWindow> window = AnalysisWindow::Create(c.format, 2, c.rate);
        ASSERT_NE(window, nullptr);
        for (uint64_t start = 0; start < total; start += step) {
            const uint64_t end = std::min(start + step, total);
            queue.first = start;
            window->Advance(queue.reader(), start, end);
        }
        results.push_back(frames_of(*window, queue.bpf));
    }
    for (size_t k = 1; k < results.size(); k++)
        EXPECT_EQ(results[k], results[0]) << k;
}

// A window made from exactly the samples SamplesNeeded counts equals one made with the whole
// stream at hand: the look-ahead is counted in full. Its size is the filter's reach.
TEST_P(AnalysisWindowRates, NeedsOnlyTheSamplesItCounts)
{
    const RateCase c = GetParam();
    std::unique_ptr<AnalysisWindow> exact = AnalysisWindow::Create(c.format, 2, c.rate);
    std::unique_ptr<AnalysisWindow> plenty = AnalysisWindow::Create(c.format, 2, c.rate);
    ASSERT_TRUE(exact && plenty);
    EXPECT_EQ(exact->Lookahead(), c.lookahead);
    Queue limited(c.format, c.rate, static_cast<size_t>(c.rate));
    Queue whole(c.format, c.rate, static_cast<size_t>(c.rate));
    uint64_t start = 0;
    for (int frame = 0; frame < 20; frame++) {
        SCOPED_TRACE(frame);
        const uint64_t end = start + static_cast<uint64_t>(c.rate) / 30;
        const uint64_t needed = exact->SamplesNeeded(start, end);
        EXPECT_GE(needed, end - start);
        EXPECT_LE(needed, end - start + c.lookahead + static_cast<uint64_t>(c.rate) / 30);
        limited.first = whole.first = start;
        limited.limit = start + needed;
        exact->Advance(limited.reader(), start, end);
        plenty->Advance(whole.reader(), start, end);
        ASSERT_EQ(frames_of(*exact, limited.bpf), frames_of(*plenty, whole.bpf));
        start = end;
    }
}

INSTANTIATE_TEST_SUITE_P(EachRate, AnalysisWindowRates,
                         ::testing::Values(RateCase{SampleFormat::S16, 22050, 50},
                                           RateCase{SampleFormat::F32, 22050, 50},
                                           RateCase{SampleFormat::S16, 48000, 54},
                                           RateCase{SampleFormat::F32, 96000, 106},
                                           RateCase{SampleFormat::S16, 8000, 50},
                                           RateCase{SampleFormat::F32, 384000, 422}),
                         [](const ::testing::TestParamInfo<RateCase> &info) {
                             return std::string(info.param.format == SampleFormat::S16 ? "S16_"
                                                                                       : "F32_") +
                                    std::to_string(info.param.rate);
                         });

} // namespace
