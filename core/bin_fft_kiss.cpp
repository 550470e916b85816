// core/bin_fft_kiss.cpp - the spectrum's FFT through the system's kissfft (single precision).
// kiss_fftr on 512 floats is the transform GStreamer's GstFFTF32 runs, so the bytes of native
// records stay those the element always made.
#include "core/bin_fft.h"

#include <kiss_fftr.h>

namespace vorbel_core {

struct BinFft::Plan {
    kiss_fftr_cfg config = nullptr;
    kiss_fft_cpx bins[FFT_LENGTH / 2 + 1];
};

BinFft::BinFft() : plan_(new Plan)
{
    plan_->config = kiss_fftr_alloc(FFT_LENGTH, 0, nullptr, nullptr);
}

BinFft::~BinFft()
{
    kiss_fftr_free(plan_->config);
}

void BinFft::Transform(const float *windowed, double *re, double *im)
{
    kiss_fftr(plan_->config, windowed, plan_->bins);
    for (int bin = 0; bin < FFT_BINS; bin++) {
        re[bin] = plan_->bins[bin].r;
        im[bin] = plan_->bins[bin].i;
    }
}

} // namespace vorbel_core
