// kodi/audio_pacer.cpp - releases queued audio by the time that has passed: the frames due are
// counted in nanoseconds x rate, so the fractions of a frame left over at each call add up
// instead of being lost.
#include "kodi/audio_pacer.h"

#include <algorithm>

namespace {

constexpr uint64_t NS_PER_SECOND = 1000000000;

} // namespace

void AudioPacer::Start(int channels, int rate)
{
    std::lock_guard<std::mutex> lock(mutex_);
    queued_.clear();
    channels_ = std::max(channels, 1);
    rate_ = std::max(rate, 0);
    started_ = false;
    credit_ = 0;
}

void AudioPacer::Append(const float *samples, size_t frames)
{
    std::lock_guard<std::mutex> lock(mutex_);
    queued_.insert(queued_.end(), samples, samples + frames * channels_);
    const size_t most = static_cast<size_t>(MAX_QUEUED_SECONDS * rate_) * channels_;
    if (queued_.size() > most)
        queued_.erase(queued_.begin(), queued_.begin() + (queued_.size() - most));
}

void AudioPacer::Release(Clock::time_point now, std::vector<float> *out)
{
    out->clear();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_) {
        started_ = true;
        last_ = now;
        return;
    }
    const auto step = std::clamp<Clock::duration>(now - last_, Clock::duration::zero(), MAX_STEP);
    last_ = now;
    credit_ += static_cast<uint64_t>(std::chrono::nanoseconds(step).count()) * rate_;
    const size_t queued_frames = queued_.size() / channels_;
    const size_t due = std::min<size_t>(credit_ / NS_PER_SECOND, queued_frames);
    // What has played with nothing queued is not owed later.
    credit_ = due == queued_frames ? 0 : credit_ - due * NS_PER_SECOND;
    const auto end = queued_.begin() + due * channels_;
    out->assign(queued_.begin(), end);
    queued_.erase(queued_.begin(), end);
}
