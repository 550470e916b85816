// kodi/audio_pacer.h - hands Kodi's audio to the visualiser at the pace it plays. Kodi passes a
// visualisation its audio in blocks of 100 ms (4410 frames at 44.1 kHz), ten a second, and
// renders 60 frames a second: pushed whole, six frames in a row would draw the same newest 512
// samples and the tube would move in jerks. The pacer keeps what Kodi passed and releases at
// each rendered frame the part of it that has played since the frame before, by the clock.
// Owns its queue, under a lock: Kodi passes audio on its audio engine's thread and renders on
// its render thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

class AudioPacer {
public:
    using Clock = std::chrono::steady_clock;

    // Forgets what is queued and takes audio of this format from now on (channels >= 1). Any
    // thread, like Append; Release from one thread only.
    void Start(int channels, int rate);
    // Queues frames of interleaved samples; past MAX_QUEUED_SECONDS the oldest are dropped, so
    // that the picture never lags the music by more.
    void Append(const float *samples, size_t frames);
    // Moves into out (interleaved, replacing its contents) the queued frames that have played
    // by now since the last call, oldest first; the first call after Start releases nothing.
    void Release(Clock::time_point now, std::vector<float> *out);

    // Kodi passes 100 ms at a time; half a second keeps five blocks.
    static constexpr double MAX_QUEUED_SECONDS = 0.5;
    // A frame rendered after a longer pause releases only this much.
    static constexpr std::chrono::milliseconds MAX_STEP{250};

private:
    std::mutex mutex_;            // guards everything below
    std::deque<float> queued_;    // interleaved, channels_ samples a frame
    int channels_ = 1, rate_ = 0; // 0: no format yet
    bool started_ = false;        // Release has set last_
    Clock::time_point last_;      // of the last Release
    uint64_t credit_ = 0;         // frames due x 10^9, below one frame's worth after Release
};
