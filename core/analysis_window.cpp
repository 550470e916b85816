// core/analysis_window.cpp - the analysis window: 44.1 kHz audio copied, any other rate resampled.
// Owns the window's frames, the resampler and its scratch buffers, all made when the window is
// created, so that moving the window on allocates nothing. Hosts call it once per frame.
#include "core/analysis_window.h"

#include <algorithm>
#include <cstring>

#include "core/audio_analysis.h"

namespace vorbel_core {

// Output frames resampled per call: the scratch buffers hold this many and their input.
constexpr uint64_t CHUNK_FRAMES = 1024;
// Extra input samples counted for a window beyond its end and the resampler's latency: the
// number of input samples per output rounds up by at most one.
constexpr uint64_t LOOKAHEAD_MARGIN = 2;

// Returns value * num / den rounded down, or up, without overflow on long streams. num and den
// are sample rates (below 2^32), so the remainder's product fits in 64 bits; splitting value
// into whole multiples of den and a remainder keeps the result exact on 32-bit targets too,
// which have no 128-bit integers.
static uint64_t ScaleFloor(uint64_t value, uint64_t num, uint64_t den)
{
    return value / den * num + value % den * num / den;
}
static uint64_t ScaleCeil(uint64_t value, uint64_t num, uint64_t den)
{
    return value / den * num + (value % den * num + den - 1) / den;
}

AnalysisWindow::AnalysisWindow(SampleFormat format, int channels, int rate)
    : rate_(rate), bpf_(BytesPerSample(format) * static_cast<size_t>(channels)),
      window_(BytesPerSample(format) * static_cast<size_t>(channels))
{
}

AnalysisWindow::~AnalysisWindow() = default;

std::unique_ptr<AnalysisWindow> AnalysisWindow::Create(SampleFormat format, int channels, int rate)
{
    if (channels < 1 || rate < 1)
        return nullptr;
    std::unique_ptr<AnalysisWindow> window(new AnalysisWindow(format, channels, rate));
    if (rate != ANALYSIS_RATE) {
        window->resampler_ = Resampler::Create(format, channels, rate, ANALYSIS_RATE);
        if (window->resampler_ == nullptr)
            return nullptr;
        // One chunk of output needs its share of input plus the filter's reach on either side.
        const uint64_t latency = window->resampler_->Latency();
        const uint64_t in_frames =
            ScaleCeil(CHUNK_FRAMES, rate, ANALYSIS_RATE) + 2 * latency + LOOKAHEAD_MARGIN;
        window->in_chunk_.resize(in_frames * window->bpf_);
        window->out_chunk_.resize(CHUNK_FRAMES * window->bpf_);
    }
    window->Reset();
    return window;
}

void AnalysisWindow::Reset()
{
    window_.Clear();
    Restart(0);
}

void AnalysisWindow::Restart(uint64_t at)
{
    if (resampler_ != nullptr)
        resampler_->Reset();
    in_base_ = at;
    fed_ = 0;
    pushed_ = 0;
}

uint64_t AnalysisWindow::Lookahead() const
{
    return resampler_ != nullptr ? resampler_->Latency() + LOOKAHEAD_MARGIN : 0;
}

const void *AnalysisWindow::Frames() const
{
    return window_.Frames();
}

// Returns the 44.1 kHz frames of this stretch that a window ending at input sample end spans.
uint64_t AnalysisWindow::OutputTarget(uint64_t end) const
{
    return ScaleFloor(end - in_base_, ANALYSIS_RATE, rate_);
}

uint64_t AnalysisWindow::SamplesNeeded(uint64_t start, uint64_t end) const
{
    if (resampler_ == nullptr)
        return end - start;
    // The input that the outputs up to the end stand for, rounded up, and the filter's reach.
    const uint64_t input = ScaleCeil(OutputTarget(end), rate_, ANALYSIS_RATE);
    const uint64_t needed = in_base_ + input + Lookahead();
    return needed > start ? needed - start : 0;
}

// Copies count input frames from queue offset `offset` to out; what the queue does not hold
// reads as silence.
void AnalysisWindow::ReadInput(const ReadInputFrames &read, uint64_t offset, uint64_t count,
                               uint8_t *out)
{
    const uint64_t present = std::min(read(offset, count, out), count);
    std::memset(out + present * bpf_, 0, (count - present) * bpf_);
}

// Takes the new 44.1 kHz samples straight from the queue: only the newest 512 matter.
void AnalysisWindow::AdvanceDirect(const ReadInputFrames &read, uint64_t start, uint64_t end)
{
    const uint64_t from = in_base_ + fed_;
    if (end <= from)
        return;
    const uint64_t count = end - from;
    const uint64_t keep = std::min<uint64_t>(count, ANALYSIS_FRAMES);
    ReadInput(read, from - start + (count - keep), keep, window_.Shift(keep));
    fed_ += count;
}

// Resamples input until the window reaches the 44.1 kHz frame of the end, exactly: the
// resampler is never asked for more output than that, so no frame waits between windows.
void AnalysisWindow::AdvanceResampled(const ReadInputFrames &read, uint64_t start, uint64_t end)
{
    const uint64_t target = OutputTarget(end);
    const uint64_t in_capacity = in_chunk_.size() / bpf_;
    while (pushed_ < target) {
        ReadInput(read, in_base_ + fed_ - start, in_capacity, in_chunk_.data());
        uint32_t in_frames = static_cast<uint32_t>(in_capacity);
        uint32_t out_frames = static_cast<uint32_t>(std::min(target - pushed_, CHUNK_FRAMES));
        resampler_->Process(in_chunk_.data(), &in_frames, out_chunk_.data(), &out_frames);
        fed_ += in_frames;
        window_.Push(out_chunk_.data(), out_frames);
        pushed_ += out_frames;
        // A chunk holds the reach of the filter for every output asked for: no output means
        // the resampler refused the input, and asking again would not change that.
        if (out_frames == 0)
            break;
    }
}

void AnalysisWindow::Advance(const ReadInputFrames &read, uint64_t start, uint64_t end)
{
    // Input before the queue's first sample is gone: count it as read.
    if (in_base_ + fed_ < start)
        fed_ = start - in_base_;
    if (resampler_ == nullptr)
        AdvanceDirect(read, start, end);
    else
        AdvanceResampled(read, start, end);
}

} // namespace vorbel_core
