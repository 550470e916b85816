// core/audio_analysis.h - turns the newest 512 frames of a stream into the module's VisData.
//
// Takes 16-bit (S16) or 32-bit float (1.0 = full scale) samples in the machine's byte order,
// interleaved with any number of channels or as separate channel arrays; channels 0 and 1 are
// analysed, and mono input feeds both. Every host analyses its audio here, at 44.1 kHz (hosts
// with audio at another rate resample it first, see core/resampler.h).
//
// The analysis is a pure function of its input: the same 512 frames always give the same
// record. An AudioAnalysis owns only its FFT plan and scratch buffers; a host keeps one per
// stream and calls it from one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "module/vorbel.h"

namespace vorbel_core {

class BinFft;

// Number of frames (samples per channel) one VisData is computed from.
constexpr int ANALYSIS_FRAMES = 512;
// The rate every window is analysed at, in frames per second.
constexpr int ANALYSIS_RATE = 44100;
// Spectrum levels: 0 dB (a full-scale sine on a bin) reads 255, this many dB below reads 0.
constexpr double SPECTRUM_RANGE_DB = 60.0;

class AudioAnalysis {
public:
    AudioAnalysis();
    ~AudioAnalysis();
    AudioAnalysis(const AudioAnalysis &) = delete;
    AudioAnalysis &operator=(const AudioAnalysis &) = delete;

    // Fills data from 512 interleaved S16 frames of `channels` channels (1 or more).
    void FillS16(const int16_t *frames, int channels, uint32_t host_word, VisData *data);
    // Fills data from 512 interleaved float frames by the rules of FillS16: S16 samples v and
    // float samples v / 32768 give one record.
    void FillFloat(const float *frames, int channels, uint32_t host_word, VisData *data);
    // Fills data from 512 float samples of each of two channels (the same array twice for
    // mono), index 511 the newest.
    void FillFloatChannels(const float *left, const float *right, uint32_t host_word,
                           VisData *data);

private:
    void FillChannelFloat(const float *samples, size_t stride, int8_t *waveform, uint8_t *spectrum);
    void FillSpectrum(uint8_t *spectrum);

    std::unique_ptr<BinFft> fft_;
    float timedata_[ANALYSIS_FRAMES]; // one channel's samples, then windowed
};

// Returns the waveform byte of an S16 sample: its top byte, as a signed value.
int8_t SampleToByte(int16_t sample);
// Returns the waveform byte of a float sample: floor(sample * 128), saturated, NaN as 0.
int8_t FloatSampleToByte(float sample);
// Returns the spectrum byte of a bin magnitude given relative to a full-scale sine (1.0).
uint8_t LevelToByte(double relative_magnitude);
// Returns the Hann window's weight of sample i of 512: 0.5 - 0.5 cos(2 pi i / 512).
double HannWeight(int i);

} // namespace vorbel_core
