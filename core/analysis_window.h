// core/analysis_window.h - the newest 512 frames of audio at 44.1 kHz, which the analysis reads.
//
// The same music gives the same spectrum and waveform from a file at any rate: audio at another
// rate goes through the core's resampler to 44100 Hz, and 44.1 kHz audio is copied as it is.
// The window (core/audio_window.h) holds frames in the stream's sample format (S16 or F32),
// interleaved with the stream's channels, zeros before the stream's start. Resampled output is
// aligned with the input (output frame k stands for input time k / 44100), but it depends on a few
// input samples after its own time: a window that ends at an input sample needs that many samples
// of look-ahead, which this unit counts. A host whose audio arrives in a queue of its own (the
// element's adapter) keeps one per stream and hands it a reader of that queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/audio_window.h"
#include "core/resampler.h"

namespace vorbel_core {

// Copies `count` input frames, starting `offset` frames after the queue's first, to out;
// returns how many the queue held (the window reads the rest as silence).
using ReadInputFrames = std::function<uint64_t(uint64_t offset, uint64_t count, uint8_t *out)>;

class AnalysisWindow {
public:
    // Returns a window for audio of this format, channel count and rate; nullptr when no
    // resampler can be made for the rate.
    static std::unique_ptr<AnalysisWindow> Create(SampleFormat format, int channels, int rate);
    ~AnalysisWindow();
    AnalysisWindow(const AnalysisWindow &) = delete;
    AnalysisWindow &operator=(const AnalysisWindow &) = delete;

    // Fills the window with silence and starts a stream at input sample 0.
    void Reset();
    // Starts over at input sample `at` after a gap, keeping what the window holds.
    void Restart(uint64_t at);
    // Returns how many input samples, counted from input sample `start` (the queue's first), a
    // window ending at input sample `end` needs: those up to `end` and the resampler's
    // look-ahead.
    uint64_t SamplesNeeded(uint64_t start, uint64_t end) const;
    // Moves the window on to end at input sample `end`, reading the queue, whose first sample
    // is input sample `start`; samples the queue lacks (the stream ended) read as silence.
    // NOTE: the resampler takes input only as it makes output, so a step must reach a new
    // 44.1 kHz frame (more than rate / 44100 input samples) before the host drops what it
    // covered; every frame rate up to a thousand a second does at every rate up to 384 kHz.
    void Advance(const ReadInputFrames &read, uint64_t start, uint64_t end);
    // Returns the window's 512 interleaved frames, oldest first.
    const void *Frames() const;
    // Returns the resampler's look-ahead in input samples, 0 for 44.1 kHz audio.
    uint64_t Lookahead() const;

private:
    AnalysisWindow(SampleFormat format, int channels, int rate);
    uint64_t OutputTarget(uint64_t end) const;
    void ReadInput(const ReadInputFrames &read, uint64_t offset, uint64_t count, uint8_t *out);
    void AdvanceDirect(const ReadInputFrames &read, uint64_t start, uint64_t end);
    void AdvanceResampled(const ReadInputFrames &read, uint64_t start, uint64_t end);

    int rate_;
    size_t bpf_;                           // bytes per frame of the stream's format
    std::unique_ptr<Resampler> resampler_; // null for 44.1 kHz audio
    uint64_t in_base_ = 0;                 // input sample at which this stretch of audio starts
    uint64_t fed_ = 0;                     // input samples of this stretch consumed so far
    uint64_t pushed_ = 0;                  // 44.1 kHz frames of this stretch in the window so far
    std::vector<uint8_t> in_chunk_;        // input of one resampler call
    std::vector<uint8_t> out_chunk_;       // output of one resampler call
    AudioWindow window_;                   // the newest 512 frames at 44.1 kHz
};

} // namespace vorbel_core
