// bench/quality/quality_main.cpp - vorbel_quality VIDEO PATTERN: prints how close an encoded
// video is to the PNG frames of a lossless render of the same input (luma PSNR and SSIM).
// Exits 0 after printing, 1 for a bad command line, 2 when the comparison cannot be made; it
// never judges the figures.
#include "bench/quality/frame_quality.h"

#include <gst/gst.h>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fputs("usage: vorbel_quality VIDEO PATTERN   (PATTERN like frames/f-%05d.png)\n",
                   stderr);
        return 1;
    }
    gst_init(nullptr, nullptr);
    const vorbel_quality::QualityReport report =
        vorbel_quality::CompareVideoWithFrames(argv[1], argv[2]);
    if (!report.ok) {
        std::fprintf(stderr, "vorbel_quality: %s: %s\n", argv[1], report.error.c_str());
        return 2;
    }
    std::printf("frames %lld psnr %.2f worst-psnr %.2f ssim %.4f worst-ssim %.4f\n",
                static_cast<long long>(report.frames), report.psnr, report.worst_psnr, report.ssim,
                report.worst_ssim);
    return 0;
}
