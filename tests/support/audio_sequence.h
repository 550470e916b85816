// tests/support/audio_sequence.h - a deterministic, varied audio sequence for whole-frame tests.
// Frame n of the sequence is a pure function of n: phrases of 24 frames cycle through quiet,
// loud, silent and full-scale audio, with a pseudo-random wobble so that no two frames are
// alike. Header-only and plain C++ so that the Windows test host uses the very same code.
#pragma once

#include "module/vorbel.h"

#include <cstdint>
#include <cstring>

namespace vorbel_test {

enum Phrase { PHRASE_QUIET, PHRASE_LOUD, PHRASE_SILENT, PHRASE_FULL_SCALE, PHRASE_COUNT };

constexpr int FRAMES_PER_PHRASE = 24;

// Returns the phrase that frame n belongs to.
inline Phrase PhraseOfFrame(int n)
{
    return static_cast<Phrase>((n / FRAMES_PER_PHRASE) % PHRASE_COUNT);
}

// Returns a pseudo-random number 0..65535 for a (frame, index) pair.
inline uint32_t Noise(uint32_t frame, uint32_t index)
{
    uint32_t v = frame * 2654435761u ^ (index + 0x9E3779B9u) * 2246822519u;
    v ^= v >> 15;
    v *= 2654435761u;
    v ^= v >> 13;
    return v & 0xFFFFu;
}

// Returns a triangle wave of the given period, -amplitude..amplitude.
inline int Triangle(int t, int period, int amplitude)
{
    const int phase = ((t % period) + period) % period;
    const int half = period / 2;
    const int rising = phase < half ? phase : period - phase;
    return (rising * 4 * amplitude) / period - amplitude;
}

// Fills the audio record of frame n of the sequence.
inline void FillAudioFrame(int n, VisData &data)
{
    std::memset(&data, 0, sizeof data);
    data.host_word = static_cast<uint32_t>(n);
    const Phrase phrase = PhraseOfFrame(n);
    if (phrase == PHRASE_SILENT)
        return;
    const int amplitude = phrase == PHRASE_QUIET  ? 12 + static_cast<int>(Noise(n, 0) % 8)
                          : phrase == PHRASE_LOUD ? 70 + static_cast<int>(Noise(n, 0) % 50)
                                                  : 128;
    const int period = 40 + (n % 7) * 13;
    for (int c = 0; c < 2; c++) {
        for (int i = 0; i < 512; i++) {
            int sample = Triangle(i + n * 5 + c * 17, period + c * 9, amplitude);
            if (phrase == PHRASE_FULL_SCALE)
                sample = ((i + n + c * 3) / 11) % 2 ? 127 : -128;
            if (sample > 127)
                sample = 127;
            data.waveform[c][i] = static_cast<int8_t>(sample);
        }
        for (int bin = 0; bin < 256; bin++) {
            const uint32_t noise = Noise(n * 2 + c, bin);
            int level = phrase == PHRASE_QUIET  ? static_cast<int>(noise % 40)
                        : phrase == PHRASE_LOUD ? 60 + static_cast<int>(noise % 170)
                                                : 255 - static_cast<int>(noise % 4);
            if (phrase == PHRASE_FULL_SCALE && bin == (n * 3 + c) % 256)
                level = 255;
            data.spectrum[c][bin] = static_cast<uint8_t>(level);
        }
    }
}

} // namespace vorbel_test
