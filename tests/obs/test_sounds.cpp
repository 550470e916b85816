// tests/obs/test_sounds.cpp - writes the WAV files the tests' media sources play: music from
// the vorbel command's demo tune (the same samples on every run), and silence.
#include "tests/obs/test_sounds.h"

#include "core/demo_tune.h"

#include <cstdint>
#include <fstream>
#include <vector>

namespace vorbel_test {

namespace {

using vorbel_core::DEMO_CHANNELS;
using vorbel_core::DEMO_RATE;
using vorbel_core::DEMO_SAMPLES_PER_BAR;

// Bars 4 to 6 are the verse with drums and bass: 6 s of music with beats, looped by the source.
constexpr int MUSIC_FIRST_BAR = 4;
constexpr int MUSIC_BARS = 3;
constexpr int SILENCE_SECONDS = 4;

void put_le(std::string &out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>(value >> (8 * i) & 0xFF);
}

void write_wav(const std::string &path, const std::vector<int16_t> &samples)
{
    constexpr int BYTES_PER_SAMPLE = 2;
    const auto data_bytes = static_cast<uint32_t>(samples.size() * BYTES_PER_SAMPLE);
    std::string out = "RIFF";
    put_le(out, 36 + data_bytes, 4);
    out += "WAVEfmt ";
    put_le(out, 16, 4);
    put_le(out, 1, 2); // PCM
    put_le(out, DEMO_CHANNELS, 2);
    put_le(out, DEMO_RATE, 4);
    put_le(out, DEMO_RATE * DEMO_CHANNELS * BYTES_PER_SAMPLE, 4);
    put_le(out, DEMO_CHANNELS * BYTES_PER_SAMPLE, 2);
    put_le(out, 8 * BYTES_PER_SAMPLE, 2);
    out += "data";
    put_le(out, data_bytes, 4);
    for (int16_t sample : samples)
        put_le(out, static_cast<uint16_t>(sample), BYTES_PER_SAMPLE);
    std::ofstream(path, std::ios::binary) << out;
}

} // namespace

void write_music_wav(const std::string &path)
{
    const int64_t frames = MUSIC_BARS * DEMO_SAMPLES_PER_BAR;
    std::vector<int16_t> samples(static_cast<size_t>(frames * DEMO_CHANNELS));
    vorbel_core::synthesize_demo(MUSIC_FIRST_BAR * DEMO_SAMPLES_PER_BAR, samples.data(), frames);
    write_wav(path, samples);
}

void write_silent_wav(const std::string &path)
{
    write_wav(path, std::vector<int16_t>(static_cast<size_t>(SILENCE_SECONDS) * DEMO_RATE *
                                         DEMO_CHANNELS));
}

} // namespace vorbel_test
