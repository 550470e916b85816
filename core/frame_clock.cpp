// core/frame_clock.cpp - frame starts in samples, exact in 128-bit arithmetic written out in
// 64-bit halves, so 32-bit builds and WebAssembly give the same counts as 64-bit ones.
#include "core/frame_clock.h"

namespace vorbel_core {

constexpr uint64_t LOW_HALF = 0xFFFFFFFFu;
constexpr uint64_t HALF_BITS = 32;

// Returns the 128-bit product of a and b as *high and *low 64-bit words.
static void Multiply128(uint64_t a, uint64_t b, uint64_t *high, uint64_t *low)
{
    const uint64_t a_lo = a & LOW_HALF, a_hi = a >> HALF_BITS;
    const uint64_t b_lo = b & LOW_HALF, b_hi = b >> HALF_BITS;
    const uint64_t lo_lo = a_lo * b_lo;
    const uint64_t hi_lo = a_hi * b_lo;
    const uint64_t lo_hi = a_lo * b_hi;
    // The middle column sums three words below 2^32 each: no carry is lost.
    const uint64_t middle = (lo_lo >> HALF_BITS) + (hi_lo & LOW_HALF) + (lo_hi & LOW_HALF);
    *low = (middle << HALF_BITS) | (lo_lo & LOW_HALF);
    *high = a_hi * b_hi + (hi_lo >> HALF_BITS) + (lo_hi >> HALF_BITS) + (middle >> HALF_BITS);
}

uint64_t ScaleSamples(uint64_t value, uint64_t num, uint64_t den)
{
    uint64_t high = 0, low = 0;
    Multiply128(value, num, &high, &low);
    if (high == 0)
        return low / den;
    if (high >= den)
        return UINT64_MAX;
    // Long division one bit at a time; the remainder stays below den, and the bit shifted out
    // of its top says it exceeds den before the subtraction.
    uint64_t remainder = high, quotient = 0;
    for (int bit = 63; bit >= 0; bit--) {
        const bool carry = (remainder >> 63) != 0;
        remainder = remainder << 1 | (low >> bit & 1);
        quotient <<= 1;
        if (carry || remainder >= den) {
            remainder -= den;
            quotient |= 1;
        }
    }
    return quotient;
}

void FrameClock::SetAudioRate(uint64_t rate)
{
    rate_ = rate;
}

void FrameClock::SetFrameRate(uint64_t fps_n, uint64_t fps_d)
{
    fps_n_ = fps_n;
    fps_d_ = fps_d < 1 ? 1 : fps_d;
}

void FrameClock::Reset()
{
    *this = FrameClock();
}

void FrameClock::Restart()
{
    origin_ = consumed_;
    frame_ = 0;
}

uint64_t FrameClock::FrameStart(uint64_t n) const
{
    if (fps_n_ == 0)
        return origin_;
    return origin_ + ScaleSamples(n, rate_ * fps_d_, fps_n_);
}

uint64_t FrameClock::Frame() const
{
    return frame_;
}

uint64_t FrameClock::Consumed() const
{
    return consumed_;
}

uint64_t FrameClock::SamplesUntilFrameEnd() const
{
    const uint64_t end = FrameStart(frame_ + 1);
    return end > consumed_ ? end - consumed_ : 0;
}

bool FrameClock::Consume(uint64_t count)
{
    consumed_ += count;
    if (consumed_ < FrameStart(frame_ + 1))
        return false;
    frame_++;
    return true;
}

uint64_t FrameClock::AudioRate() const
{
    return rate_;
}

uint64_t FrameClock::FrameRateNumerator() const
{
    return fps_n_;
}

uint64_t FrameClock::FrameRateDenominator() const
{
    return fps_d_;
}

} // namespace vorbel_core
