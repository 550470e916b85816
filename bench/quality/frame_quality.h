// bench/quality/frame_quality.h - how close an encoded video is to the lossless frames it came
// from: luma PSNR and SSIM, frame n of the video against PNG frame n of the same render.
#pragma once

#include <cstdint>
#include <string>

namespace vorbel_quality {

// The comparison of a whole video with its reference frames.
struct QualityReport {
    bool ok = false;
    std::string error;        // why the comparison failed ("" when ok)
    int64_t frames = 0;       // frames compared
    int64_t video_frames = 0; // frames the video has
    int64_t reference_frames = 0;
    double psnr = 0.0;       // dB, from the mean squared error over every compared pixel
    double worst_psnr = 0.0; // dB, the worst single frame
    double ssim = 0.0;       // mean over all frames, 1.0 = identical
    double worst_ssim = 0.0;
};

// Decodes video (any container GStreamer reads) and the PNG frames named by pattern ("%05d"
// counting from 0), converts the references to the video's own YUV colorimetry, and compares
// the luma planes frame by frame, by index.
QualityReport CompareVideoWithFrames(const std::string &video, const std::string &pattern);

// Returns the PSNR in dB of a mean squared error of 8-bit samples; 100 for a zero error.
double PsnrOfMeanSquaredError(double mse);

// Returns the mean SSIM of two 8-bit planes of width x height (rows stride bytes apart), over
// 8x8 windows placed every 4 pixels.
double StructuralSimilarity(const uint8_t *a, const uint8_t *b, int width, int height, int stride_a,
                            int stride_b);

} // namespace vorbel_quality
