// tests/core/analysis_records_test.cpp - the analysis's bytes for fixed signals, held exactly.
// tests/fixtures/analysis_records.bin holds the records GStreamer's FFT made of every signal of
// analysis_signals.h as S16 and F32, mono and stereo, before the analysis moved into the core;
// the core's analysis (on the system's kissfft) must make every byte of them again, so the
// element's output at 44.1 kHz stays what it was.
#include "core/audio_analysis.h"
#include "tests/core/analysis_signals.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace analysis_signals;

std::vector<char> read_fixture()
{
    std::ifstream in(std::string(VORBEL_FIXTURE_DIR) + "/analysis_records.bin", std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

TEST(AnalysisRecords, MatchTheFixtureExactly)
{
    const std::vector<char> fixture = read_fixture();
    ASSERT_EQ(fixture.size(), SIGNAL_COUNT * 4 * sizeof(VisData));
    vorbel_core::AudioAnalysis analysis;
    const char *expected = fixture.data();
    for (const Signal &signal : SIGNALS) {
        for (const char *format : {"S16", "F32"}) {
            for (int channels = 1; channels <= 2; channels++) {
                SCOPED_TRACE(std::string(signal.name) + ", " + format + ", " +
                             std::to_string(channels) + " channel(s)");
                VisData data;
                if (std::strcmp(format, "S16") == 0) {
                    int16_t frames[FRAMES * 2];
                    FillS16(signal, channels, frames);
                    analysis.FillS16(frames, channels, 0, &data);
                } else {
                    float frames[FRAMES * 2];
                    FillFloat(signal, channels, frames);
                    analysis.FillFloat(frames, channels, 0, &data);
                }
                EXPECT_EQ(std::memcmp(&data, expected, sizeof data), 0);
                expected += sizeof data;
            }
        }
    }
}

} // namespace
