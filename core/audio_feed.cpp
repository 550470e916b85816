// core/audio_feed.cpp - pushed audio reduced to two channels, resampled to 44.1 kHz, windowed.
// Each push is first turned into stereo frames (channel 0 and 1, mono doubled; a stereo push
// already is one), then resampled in chunks; only the newest 512 frames stay. Paused, the stereo
// frames are held unresampled instead, the newest that make one window. The scratch buffers grow to
// the largest push and stay, so a steady stream allocates nothing after its first pushes.
#include "core/audio_feed.h"

#include <algorithm>
#include <cstring>

namespace vorbel_core {

// Stereo frames the resampler makes per call.
constexpr size_t RESAMPLE_CHUNK = 1024;

// Bytes of one stereo float frame in the window.
constexpr size_t STEREO_FRAME_BYTES = 2 * sizeof(float);

AudioFeed::AudioFeed() : window_(STEREO_FRAME_BYTES) {}

AudioFeed::~AudioFeed() = default;

bool AudioFeed::Accepts(int channels, int rate) const
{
    return channels >= 1 && channels <= FEED_MAX_CHANNELS && rate >= FEED_MIN_RATE &&
           rate <= FEED_MAX_RATE;
}

// Starts the window over for a new rate or channel count.
void AudioFeed::SetFormat(int channels, int rate)
{
    if (channels == channels_ && rate == rate_)
        return;
    const bool rate_changed = rate != rate_;
    channels_ = channels;
    rate_ = rate;
    window_.Clear();
    held_.clear();
    if (!rate_changed && resampler_ != nullptr) {
        resampler_->Reset();
        return;
    }
    resampler_.reset();
    if (rate != ANALYSIS_RATE)
        resampler_ = Resampler::Create(SampleFormat::F32, 2, rate, ANALYSIS_RATE);
}

// Appends 44.1 kHz stereo frames to the window.
static void AppendStereo(AudioWindow *window, const float *stereo, size_t frames)
{
    window->Push(reinterpret_cast<const uint8_t *>(stereo), frames);
}

// Resamples stereo frames at the stream's rate (when it is not 44.1 kHz) into the window.
void AudioFeed::PushStereo(const float *stereo, size_t frames)
{
    if (resampler_ == nullptr) {
        AppendStereo(&window_, stereo, frames);
        return;
    }
    resampled_.resize(RESAMPLE_CHUNK * 2);
    while (frames > 0) {
        uint32_t in_frames = static_cast<uint32_t>(std::min<size_t>(frames, UINT32_MAX));
        uint32_t out_frames = RESAMPLE_CHUNK;
        resampler_->Process(stereo, &in_frames, resampled_.data(), &out_frames);
        AppendStereo(&window_, resampled_.data(), out_frames);
        stereo += in_frames * 2;
        frames -= in_frames;
        if (in_frames == 0 && out_frames == 0)
            break;
    }
}

// Returns the input frames that make one window once resampled: the resampler, started over,
// reaches Latency() frames ahead, and its first outputs reach as far back into the silence
// before the start; the window lies after both.
size_t AudioFeed::HeldFrames() const
{
    const size_t latency = resampler_ == nullptr ? 0 : static_cast<size_t>(resampler_->Latency());
    const size_t window =
        (ANALYSIS_FRAMES * static_cast<size_t>(rate_) + ANALYSIS_RATE - 1) / ANALYSIS_RATE;
    return window + 2 * latency;
}

// Keeps the newest HeldFrames() of the stereo frames held so far and these.
void AudioFeed::Hold(const float *stereo, size_t frames)
{
    const size_t keep = HeldFrames();
    if (frames >= keep) {
        held_.assign(stereo + (frames - keep) * 2, stereo + frames * 2);
        return;
    }
    held_.insert(held_.end(), stereo, stereo + frames * 2);
    const size_t held = held_.size() / 2;
    if (held > keep)
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>((held - keep) * 2));
}

// Passes one push on as stereo frames: into the window, or into the held audio while paused.
void AudioFeed::Take(const float *stereo, size_t frames)
{
    if (paused_)
        Hold(stereo, frames);
    else
        PushStereo(stereo, frames);
}

void AudioFeed::PushInterleaved(const float *samples, size_t frames, int channels, int rate)
{
    if (samples == nullptr || frames == 0 || !Accepts(channels, rate))
        return;
    std::lock_guard<std::mutex> guard(lock_);
    SetFormat(channels, rate);
    // Stereo is taken as it is: no copy of the push.
    if (channels == 2) {
        Take(samples, frames);
        return;
    }
    stereo_.resize(frames * 2);
    const int right = channels > 1 ? 1 : 0;
    for (size_t i = 0; i < frames; i++) {
        stereo_[i * 2] = samples[i * channels];
        stereo_[i * 2 + 1] = samples[i * channels + right];
    }
    Take(stereo_.data(), frames);
}

void AudioFeed::PushPlanar(const float *const *planes, size_t frames, int channels, int rate)
{
    if (planes == nullptr || frames == 0 || !Accepts(channels, rate))
        return;
    const float *left = planes[0];
    const float *right = planes[channels > 1 ? 1 : 0];
    if (left == nullptr || right == nullptr)
        return;
    std::lock_guard<std::mutex> guard(lock_);
    SetFormat(channels, rate);
    stereo_.resize(frames * 2);
    for (size_t i = 0; i < frames; i++) {
        stereo_[i * 2] = left[i];
        stereo_[i * 2 + 1] = right[i];
    }
    Take(stereo_.data(), frames);
}

void AudioFeed::Flush()
{
    std::lock_guard<std::mutex> guard(lock_);
    window_.Clear();
    held_.clear();
    if (resampler_ != nullptr)
        resampler_->Reset();
}

void AudioFeed::Pause()
{
    std::lock_guard<std::mutex> guard(lock_);
    paused_ = true;
    held_.clear();
}

void AudioFeed::Resume()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!paused_)
        return;
    paused_ = false;
    window_.Clear();
    if (resampler_ != nullptr)
        resampler_->Reset();
    if (!held_.empty())
        PushStereo(held_.data(), held_.size() / 2);
    held_.clear();
}

void AudioFeed::Snapshot(float *frames) const
{
    std::lock_guard<std::mutex> guard(lock_);
    std::memcpy(frames, window_.Frames(), window_.Bytes());
}

} // namespace vorbel_core
