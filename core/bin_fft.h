// core/bin_fft.h - the 512-point real FFT that gives the analysis its frequency bins.
// Two builds of one interface, chosen in CMake: bin_fft_kiss.cpp uses the system's kissfft
// in single precision (the FFT inside GStreamer's, so native records keep their bytes), and
// bin_fft_plain.cpp is a radix-2 transform in double precision for targets without
// kissfft (the browser build). Each object owns its plan and scratch; one per analysis.
#pragma once

#include <memory>

namespace vorbel_core {

constexpr int FFT_LENGTH = 512; // samples per transform
constexpr int FFT_BINS = 256;   // bins 0..255 handed out; the Nyquist bin is left out

class BinFft {
public:
    BinFft();
    ~BinFft();
    BinFft(const BinFft &) = delete;
    BinFft &operator=(const BinFft &) = delete;

    // Transforms 512 windowed samples; writes the real and imaginary parts of bins 0..255.
    void Transform(const float *windowed, double *re, double *im);

private:
    struct Plan;
    std::unique_ptr<Plan> plan_;
};

} // namespace vorbel_core
