// tests/fuzz/audio_analysis_fuzz.cpp - the core's audio analysis on arbitrary sample blocks.
// Each input picks S16 or F32, one or two channels and a host word, and gives the samples (any
// bit pattern, so F32 blocks hold NaNs, infinities, subnormals and huge values; a short input
// repeats). Properties checked:
// - the record is a pure function of the samples: the same block twice, and through a fresh
//   analysis, gives the same bytes; the host word is passed through;
// - each channel is analysed on its own (a stereo channel reads as that channel sent as mono)
//   and mono feeds both channels the same bytes;
// - an S16 block gives the record of the float block of its samples / 32768;
// - a float sample's waveform byte b is the step it lies in, b / 128 <= s < (b + 1) / 128,
//   saturated at -128 and 127, and NaN reads 0; a NaN or an infinity counts as silence in the
//   spectrum, which is that of the block with those samples set to 0.
#include "core/audio_analysis.h"
#include "tests/fuzz/fuzz_support.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr size_t FRAMES = vorbel_core::ANALYSIS_FRAMES;
using vorbel_core::AudioAnalysis;

AudioAnalysis *SharedAnalysis()
{
    static AudioAnalysis *analysis = new AudioAnalysis;
    return analysis;
}

bool SameRecord(const VisData &a, const VisData &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void Fill(AudioAnalysis *analysis, const std::vector<int16_t> &block, unsigned channels,
          uint32_t hostWord, VisData *data)
{
    analysis->FillS16(block.data(), static_cast<int>(channels), hostWord, data);
}

void Fill(AudioAnalysis *analysis, const std::vector<float> &block, unsigned channels,
          uint32_t hostWord, VisData *data)
{
    analysis->FillFloat(block.data(), static_cast<int>(channels), hostWord, data);
}

// Fills a record from a block of either format, over a record of known bytes.
template <typename Sample>
VisData Analyse(AudioAnalysis *analysis, const std::vector<Sample> &block, unsigned channels,
                uint32_t hostWord)
{
    VisData data;
    std::memset(&data, 0x5A, sizeof data);
    Fill(analysis, block, channels, hostWord, &data);
    return data;
}

// Takes channel c of an interleaved block.
template <typename Sample>
std::vector<Sample> ChannelOf(const std::vector<Sample> &block, unsigned channels, unsigned c)
{
    std::vector<Sample> mono(FRAMES);
    for (size_t i = 0; i < FRAMES; i++)
        mono[i] = block[i * channels + c];
    return mono;
}

void RequireFloatWaveform(const std::vector<float> &block, unsigned channels, const VisData &data)
{
    for (unsigned c = 0; c < channels; c++) {
        for (size_t i = 0; i < FRAMES; i++) {
            const double sample = block[i * channels + c];
            const int byte = data.waveform[c][i];
            if (std::isnan(sample)) {
                FUZZ_REQUIRE(byte == 0);
                continue;
            }
            FUZZ_REQUIRE(byte == -128 || byte / 128.0 <= sample);
            FUZZ_REQUIRE(byte == 127 || sample < (byte + 1) / 128.0);
        }
    }
}

template <typename Sample>
void CheckChannelsApart(const std::vector<Sample> &block, unsigned channels, const VisData &data)
{
    if (channels == 1) {
        FUZZ_REQUIRE(std::memcmp(data.waveform[0], data.waveform[1], FRAMES) == 0);
        FUZZ_REQUIRE(std::memcmp(data.spectrum[0], data.spectrum[1], sizeof data.spectrum[0]) == 0);
        return;
    }
    for (unsigned c = 0; c < channels; c++) {
        const std::vector<Sample> mono = ChannelOf(block, channels, c);
        const VisData alone = Analyse(SharedAnalysis(), mono, 1, data.host_word);
        FUZZ_REQUIRE(std::memcmp(alone.waveform[0], data.waveform[c], FRAMES) == 0);
        FUZZ_REQUIRE(std::memcmp(alone.spectrum[0], data.spectrum[c], sizeof data.spectrum[0]) ==
                     0);
    }
}

void CheckS16(const std::vector<int16_t> &block, unsigned channels, uint32_t hostWord)
{
    const VisData data = Analyse(SharedAnalysis(), block, channels, hostWord);
    FUZZ_REQUIRE(data.host_word == hostWord);
    FUZZ_REQUIRE(SameRecord(data, Analyse(SharedAnalysis(), block, channels, hostWord)));
    CheckChannelsApart(block, channels, data);

    std::vector<float> scaled(block.size());
    for (size_t i = 0; i < block.size(); i++)
        scaled[i] = static_cast<float>(block[i]) / 32768.0f;
    FUZZ_REQUIRE(SameRecord(data, Analyse(SharedAnalysis(), scaled, channels, hostWord)));
}

void CheckF32(const std::vector<float> &block, unsigned channels, uint32_t hostWord)
{
    const VisData data = Analyse(SharedAnalysis(), block, channels, hostWord);
    FUZZ_REQUIRE(data.host_word == hostWord);
    FUZZ_REQUIRE(SameRecord(data, Analyse(SharedAnalysis(), block, channels, hostWord)));
    AudioAnalysis fresh;
    FUZZ_REQUIRE(SameRecord(data, Analyse(&fresh, block, channels, hostWord)));
    RequireFloatWaveform(block, channels, data);
    CheckChannelsApart(block, channels, data);

    std::vector<float> finite(block);
    for (float &sample : finite)
        sample = std::isfinite(sample) ? sample : 0.0f;
    const VisData silenced = Analyse(SharedAnalysis(), finite, channels, hostWord);
    FUZZ_REQUIRE(std::memcmp(data.spectrum, silenced.spectrum, sizeof data.spectrum) == 0);
}

// Reads the block's samples from the input's bytes, repeating them when the input is short.
template <typename Sample>
std::vector<Sample> BlockOf(const std::vector<uint8_t> &bytes, unsigned channels)
{
    std::vector<Sample> block(FRAMES * channels);
    std::vector<uint8_t> raw(block.size() * sizeof(Sample), 0);
    for (size_t i = 0; i < raw.size() && !bytes.empty(); i++)
        raw[i] = bytes[i % bytes.size()];
    std::memcpy(block.data(), raw.data(), raw.size());
    return block;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const bool floatSamples = input.ConsumeBool();
    const unsigned channels = input.ConsumeBool() ? 2 : 1;
    const uint32_t hostWord = input.ConsumeIntegral<uint32_t>();
    const std::vector<uint8_t> bytes = input.ConsumeRemainingBytes<uint8_t>();
    if (floatSamples)
        CheckF32(BlockOf<float>(bytes, channels), channels, hostWord);
    else
        CheckS16(BlockOf<int16_t>(bytes, channels), channels, hostWord);
    return 0;
}
