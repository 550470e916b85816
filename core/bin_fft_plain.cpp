// core/bin_fft_plain.cpp - the spectrum's FFT in plain C++ (double precision), for targets
// without kissfft. An iterative radix-2 decimation-in-time transform of the 512 real samples
// as complex values; it rounds differently from kissfft's single precision, so a bin whose
// level lies on a rounding edge may read one step apart, every other byte is equal.
#include "core/bin_fft.h"

#include <cmath>
#include <utility>

namespace vorbel_core {

constexpr int LOG2_LENGTH = 9; // 512 = 2^9
constexpr double PI = 3.14159265358979323846;

struct BinFft::Plan {
    double twiddle_re[FFT_LENGTH / 2]; // cos(-2 pi k / N)
    double twiddle_im[FFT_LENGTH / 2]; // sin(-2 pi k / N)
    double re[FFT_LENGTH];
    double im[FFT_LENGTH];
};

// Returns i with its LOG2_LENGTH low bits in reverse order.
static int ReverseBits(int i)
{
    int r = 0;
    for (int b = 0; b < LOG2_LENGTH; b++)
        r |= ((i >> b) & 1) << (LOG2_LENGTH - 1 - b);
    return r;
}

BinFft::BinFft() : plan_(new Plan)
{
    for (int k = 0; k < FFT_LENGTH / 2; k++) {
        plan_->twiddle_re[k] = std::cos(-2.0 * PI * k / FFT_LENGTH);
        plan_->twiddle_im[k] = std::sin(-2.0 * PI * k / FFT_LENGTH);
    }
}

BinFft::~BinFft() = default;

// Transforms re/im in place with the twiddle factors of the plan.
static void TransformInPlace(double *re, double *im, const double *twiddle_re,
                             const double *twiddle_im)
{
    for (int i = 0; i < FFT_LENGTH; i++) {
        const int j = ReverseBits(i);
        if (j > i) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    for (int size = 2; size <= FFT_LENGTH; size *= 2) {
        const int half = size / 2;
        const int step = FFT_LENGTH / size;
        for (int start = 0; start < FFT_LENGTH; start += size) {
            for (int k = 0; k < half; k++) {
                const double wr = twiddle_re[k * step], wi = twiddle_im[k * step];
                const int a = start + k, b = a + half;
                const double tr = re[b] * wr - im[b] * wi;
                const double ti = re[b] * wi + im[b] * wr;
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
            }
        }
    }
}

void BinFft::Transform(const float *windowed, double *re, double *im)
{
    for (int i = 0; i < FFT_LENGTH; i++) {
        plan_->re[i] = windowed[i];
        plan_->im[i] = 0.0;
    }
    TransformInPlace(plan_->re, plan_->im, plan_->twiddle_re, plan_->twiddle_im);
    for (int bin = 0; bin < FFT_BINS; bin++) {
        re[bin] = plan_->re[bin];
        im[bin] = plan_->im[bin];
    }
}

} // namespace vorbel_core
