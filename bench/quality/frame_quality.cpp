// bench/quality/frame_quality.cpp - compares an encoded video with its lossless PNG frames.
// Two pipelines run side by side: one decodes the video to I420, the other decodes the PNG
// frames and converts them to I420 in the colorimetry the decoded video reports, so both luma
// planes come from the same matrix and range. Frames pair up by index, never by timestamp: a
// decoder that shifts or drops timestamps cannot make a wrong pair look good.
#include "bench/quality/frame_quality.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vorbel_quality {

namespace {

constexpr int BLOCK = 4;       // SSIM sums are kept per 4x4 block
constexpr double PEAK = 255.0; // the largest 8-bit sample
// With both planes black in a window, every mean and variance is 0; C1 (6.5025) and C2 (58.5225)
// then keep the quotient at 1 instead of 0/0.
constexpr double C1 = (0.01 * PEAK) * (0.01 * PEAK);
constexpr double C2 = (0.03 * PEAK) * (0.03 * PEAK);
// An infinite PSNR could not be averaged or printed usefully, so this value is also the ceiling
// for every other PSNR and the start value of the worst one.
constexpr double PSNR_OF_IDENTICAL = 100.0;

// Sums of one 4x4 block of two planes.
struct BlockSums {
    // Plain sums rather than means: they add up, so one block can serve each of the windows that
    // overlap it.
    double a = 0, b = 0, aa = 0, bb = 0, ab = 0;
};

// Reads four full rows of four samples from each plane; the caller must keep the whole block
// inside both.
BlockSums sum_block(const uint8_t *a, const uint8_t *b, int stride_a, int stride_b)
{
    BlockSums sums;
    for (int y = 0; y < BLOCK; ++y) {
        for (int x = 0; x < BLOCK; ++x) {
            const double va = a[y * stride_a + x], vb = b[y * stride_b + x];
            sums.a += va;
            sums.b += vb;
            sums.aa += va * va;
            sums.bb += vb * vb;
            sums.ab += va * vb;
        }
    }
    return sums;
}

// Returns the SSIM of one 8x8 window made of four block sums.
double window_ssim(const BlockSums &p, const BlockSums &q, const BlockSums &r, const BlockSums &s)
{
    constexpr double N = 4.0 * BLOCK * BLOCK;
    const double ma = (p.a + q.a + r.a + s.a) / N, mb = (p.b + q.b + r.b + s.b) / N;
    // Variance and covariance come from the sums as mean of products minus product of means. For a
    // flat 100 against a flat 110 they are all 0, and the result is 22006.5 / 22106.5, about
    // 0.9955.
    const double va = (p.aa + q.aa + r.aa + s.aa) / N - ma * ma;
    const double vb = (p.bb + q.bb + r.bb + s.bb) / N - mb * mb;
    const double cov = (p.ab + q.ab + r.ab + s.ab) / N - ma * mb;
    return ((2 * ma * mb + C1) * (2 * cov + C2)) / ((ma * ma + mb * mb + C1) * (va + vb + C2));
}

// Width and height must be positive, as their product is the divisor. Strides are separate because
// the two decoders may pad their rows differently.
double mean_squared_error(const uint8_t *a, const uint8_t *b, int width, int height, int stride_a,
                          int stride_b)
{
    // 64 bits are needed: a 3840x2160 frame with every difference at 255 sums to about 5.4e11.
    uint64_t sum = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int d = a[y * stride_a + x] - b[y * stride_b + x];
            sum += static_cast<uint64_t>(d * d);
        }
    }
    return static_cast<double>(sum) / (static_cast<double>(width) * height);
}

// A running decode pipeline ending in an appsink named "sink".
struct Decoder {
    // Null means that nothing was built, which stop_decoder checks. Both pointers are owned
    // references.
    GstElement *pipeline = nullptr;
    GstAppSink *sink = nullptr;
};

// Returns the CPUs this process may run on, which may be fewer than the machine has.
int usable_cpus()
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof(cpus), &cpus) != 0)
        return 1;
    return CPU_COUNT(&cpus) > 0 ? CPU_COUNT(&cpus) : 1;
}

// Gives a decoder that sizes its threads by the machine's CPUs (vp8dec and vp9dec, threads=0)
// one thread per CPU this process may use: libvpx's threads wait for each other's rows in a busy
// loop, and pinned to 2 of 15 CPUs, 150 frames of 1280x720 took 40 s to decode with the default
// threads and 0.25 s with 2.
void size_decoder_threads(GstBin *, GstBin *, GstElement *element, gpointer)
{
    GParamSpec *threads = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "threads");
    if (threads != nullptr && G_PARAM_SPEC_VALUE_TYPE(threads) == G_TYPE_UINT)
        g_object_set(element, "threads", static_cast<guint>(usable_cpus()), nullptr);
}

bool start_decoder(const char *description, Decoder *decoder, std::string *error)
{
    GError *parse_error = nullptr;
    decoder->pipeline = gst_parse_launch(description, &parse_error);
    if (!decoder->pipeline) {
        *error = parse_error ? parse_error->message : "cannot build the decoder";
        g_clear_error(&parse_error);
        return false;
    }
    decoder->sink = GST_APP_SINK(gst_bin_get_by_name(GST_BIN(decoder->pipeline), "sink"));
    g_signal_connect(decoder->pipeline, "deep-element-added", G_CALLBACK(size_decoder_threads),
                     nullptr);
    return true;
}

// The path is set as a property and not written into the launch text, where spaces or quotes in it
// would be parsed as syntax.
void set_location(Decoder *decoder, const std::string &location)
{
    GstElement *source = gst_bin_get_by_name(GST_BIN(decoder->pipeline), "src");
    g_object_set(source, "location", location.c_str(), nullptr);
    gst_object_unref(source);
}

// The pipeline has to reach the NULL state before its last reference goes. Afterwards sink is
// stale and must not be used; a second call does nothing.
void stop_decoder(Decoder *decoder)
{
    if (!decoder->pipeline)
        return;
    gst_element_set_state(decoder->pipeline, GST_STATE_NULL);
    gst_object_unref(decoder->sink);
    gst_object_unref(decoder->pipeline);
    decoder->pipeline = nullptr;
}

// Returns the error a decoder posted, or "" when it posted none.
std::string decoder_error(Decoder *decoder)
{
    // The pop does not wait, so this tells only what has been posted so far. Call it after pulling
    // samples and before stop_decoder, which drops the pipeline and its bus.
    GstBus *bus = gst_element_get_bus(decoder->pipeline);
    GstMessage *message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    gst_object_unref(bus);
    if (!message)
        return "";
    GError *error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    std::string text = error ? error->message : "error";
    g_clear_error(&error);
    gst_message_unref(message);
    return text;
}

// Maps the luma plane of a sample; false when it has no usable video caps.
bool map_luma(GstSample *sample, GstVideoFrame *frame)
{
    GstVideoInfo info;
    GstCaps *caps = gst_sample_get_caps(sample);
    if (!caps || !gst_video_info_from_caps(&info, caps))
        return false;
    // On success the caller must unmap the frame. Both pipelines force I420, so plane 0 is 8-bit
    // luma.
    return gst_video_frame_map(frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ);
}

// Adds one pair of frames to the totals of report.
bool compare_pair(GstSample *video, GstSample *reference, QualityReport *report, double *mse_sum)
{
    GstVideoFrame a, b;
    if (!map_luma(video, &a))
        return false;
    if (!map_luma(reference, &b)) {
        // The first frame is already mapped here and would stay so without this.
        gst_video_frame_unmap(&a);
        return false;
    }
    const int width = GST_VIDEO_FRAME_WIDTH(&a), height = GST_VIDEO_FRAME_HEIGHT(&a);
    const bool same = width == GST_VIDEO_FRAME_WIDTH(&b) && height == GST_VIDEO_FRAME_HEIGHT(&b);
    if (same) {
        const auto *pa = static_cast<const uint8_t *>(GST_VIDEO_FRAME_PLANE_DATA(&a, 0));
        const auto *pb = static_cast<const uint8_t *>(GST_VIDEO_FRAME_PLANE_DATA(&b, 0));
        const int sa = GST_VIDEO_FRAME_PLANE_STRIDE(&a, 0),
                  sb = GST_VIDEO_FRAME_PLANE_STRIDE(&b, 0);
        const double mse = mean_squared_error(pa, pb, width, height, sa, sb);
        const double ssim = StructuralSimilarity(pa, pb, width, height, sa, sb);
        *mse_sum += mse;
        report->worst_psnr = std::min(report->worst_psnr, PsnrOfMeanSquaredError(mse));
        report->worst_ssim = std::min(report->worst_ssim, ssim);
        report->ssim += ssim;
        report->frames += 1;
    }
    gst_video_frame_unmap(&a);
    gst_video_frame_unmap(&b);
    if (!same)
        report->error = "the video and the frames differ in size";
    return same;
}

// Builds the reference decoder for frames in the size and colorimetry of the video's caps.
bool start_reference(const std::string &pattern, GstCaps *video_caps, Decoder *reference,
                     std::string *error)
{
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, video_caps))
        return *error = "the video has no raw video caps", false;
    // The string is null when the colorimetry has no text form; bt601 is used then.
    gchar *colorimetry = gst_video_colorimetry_to_string(&info.colorimetry);
    // The 1/1 rate only completes the caps, as pairing ignores time. With max-buffers=4 a full
    // appsink blocks its pipeline instead of dropping frames, so memory stays bounded and the
    // index stays true.
    gchar *description = g_strdup_printf(
        "multifilesrc name=src index=0 caps=image/png,framerate=1/1 ! pngdec ! videoconvert ! "
        "video/x-raw,format=I420,width=%d,height=%d,colorimetry=%s ! appsink name=sink "
        "sync=false max-buffers=4",
        info.width, info.height, colorimetry ? colorimetry : "bt601");
    g_free(colorimetry);
    const bool started = start_decoder(description, reference, error);
    g_free(description);
    if (!started)
        return false;
    set_location(reference, pattern);
    gst_element_set_state(reference->pipeline, GST_STATE_PLAYING);
    return true;
}

// Pulls every remaining sample of a decoder and counts them.
int64_t drain(Decoder *decoder)
{
    int64_t count = 0;
    while (GstSample *sample = gst_app_sink_pull_sample(decoder->sink)) {
        gst_sample_unref(sample);
        ++count;
    }
    return count;
}

// Runs the frame-by-frame comparison once both decoders exist; the first video sample is given.
void compare_all(Decoder *video, GstSample *first, const std::string &pattern,
                 QualityReport *report)
{
    Decoder reference;
    if (!start_reference(pattern, gst_sample_get_caps(first), &reference, &report->error))
        return gst_sample_unref(first);
    double mse_sum = 0.0;
    // Both worst figures start at the best possible value so that the first pair can only lower
    // them.
    report->worst_psnr = PSNR_OF_IDENTICAL;
    report->worst_ssim = 1.0;
    GstSample *a = first;
    bool paired = true;
    while (a && paired) {
        report->video_frames += 1;
        // One sample is taken from each side per round. With 3 video frames and 2 references, the
        // third round counts the video frame, gets null here and ends the loop with 2 pairs
        // compared.
        GstSample *b = gst_app_sink_pull_sample(reference.sink);
        if (b) {
            report->reference_frames += 1;
            paired = compare_pair(a, b, report, &mse_sum);
            gst_sample_unref(b);
        }
        gst_sample_unref(a);
        a = b ? gst_app_sink_pull_sample(video->sink) : nullptr;
    }
    if (a)
        gst_sample_unref(a);
    // Draining completes both counts, so a longer reference shows up as well as a longer video.
    report->video_frames += drain(video);
    report->reference_frames += drain(&reference);
    // Must come before the stop. A decoding error replaces any earlier text, being the likelier
    // cause of a count that does not match.
    const std::string failed = decoder_error(&reference);
    stop_decoder(&reference);
    if (!failed.empty())
        report->error = "the frames: " + failed;
    if (report->frames > 0) {
        // Errors are averaged before the logarithm, so identical frames cannot hide bad ones:
        // errors of 0 and 65.025 (100 and 30 dB) give 33.0 dB, not 65.
        report->psnr = PsnrOfMeanSquaredError(mse_sum / report->frames);
        report->ssim /= report->frames;
    }
    report->ok = report->error.empty() && report->frames > 0 &&
                 report->video_frames == report->reference_frames;
    if (report->error.empty() && !report->ok)
        report->error = "the video has " + std::to_string(report->video_frames) +
                        " frames, the reference " + std::to_string(report->reference_frames);
}

} // namespace

double PsnrOfMeanSquaredError(double mse)
{
    if (mse <= 0.0)
        return PSNR_OF_IDENTICAL;
    // An error of 65.025 gives 30 dB. The ceiling also catches tiny errors: one sample off by 1 in
    // a 3840x2160 frame would be about 117 dB and is returned as 100.
    return std::min(PSNR_OF_IDENTICAL, 10.0 * std::log10(PEAK * PEAK / mse));
}

double StructuralSimilarity(const uint8_t *a, const uint8_t *b, int width, int height, int stride_a,
                            int stride_b)
{
    // Whole blocks only: samples past the last multiple of 4 are left out, such as the last 2
    // columns at width 1366. Planes under 8 samples either way hold no window and return 1.0
    // uncompared.
    const int columns = width / BLOCK, rows = height / BLOCK;
    if (columns < 2 || rows < 2)
        return 1.0;
    // Two rows of block sums are enough, as a window spans two. Each block is summed once though
    // up to four windows use it.
    std::vector<BlockSums> above(columns), below(columns);
    for (int x = 0; x < columns; ++x)
        above[x] = sum_block(a + x * BLOCK, b + x * BLOCK, stride_a, stride_b);
    double total = 0.0;
    for (int y = 1; y < rows; ++y) {
        const uint8_t *ra = a + y * BLOCK * stride_a, *rb = b + y * BLOCK * stride_b;
        for (int x = 0; x < columns; ++x)
            below[x] = sum_block(ra + x * BLOCK, rb + x * BLOCK, stride_a, stride_b);
        for (int x = 1; x < columns; ++x)
            total += window_ssim(above[x - 1], above[x], below[x - 1], below[x]);
        // The lower row becomes the upper one of the next round; the old upper row is then fully
        // overwritten.
        above.swap(below);
    }
    // The number of windows: 1920x1080 has 480x270 blocks and so 479 x 269 = 128851 windows.
    return total / (static_cast<double>(columns - 1) * (rows - 1));
}

// GStreamer must be initialised before this call.
QualityReport CompareVideoWithFrames(const std::string &video, const std::string &pattern)
{
    QualityReport report;
    Decoder decoder;
    if (!start_decoder("filesrc name=src ! decodebin ! videoconvert ! video/x-raw,format=I420 ! "
                       "appsink name=sink sync=false max-buffers=4",
                       &decoder, &report.error))
        return report;
    set_location(&decoder, video);
    gst_element_set_state(decoder.pipeline, GST_STATE_PLAYING);
    // The first frame is pulled before the reference decoder exists, because its caps decide the
    // size and colorimetry the references are converted to.
    GstSample *first = gst_app_sink_pull_sample(decoder.sink);
    if (first)
        compare_all(&decoder, first, pattern, &report);
    const std::string failed = decoder_error(&decoder);
    if (!failed.empty() && report.error.empty())
        report.error = "the video: " + failed;
    if (!first && report.error.empty())
        report.error = "the video has no frame";
    // A video error found only now, after compare_all has set ok, still turns the result into a
    // failure.
    report.ok = report.ok && report.error.empty();
    stop_decoder(&decoder);
    return report;
}

} // namespace vorbel_quality
