// cli/background_picture.cpp - makes the --background picture. An image (a file, or the cover
// from the tags) is decoded by GStreamer (decodebin, so any format it has a decoder for), then
// scaled with GStreamer's video converter so that it covers the frame, the part outside the
// frame's shape cut away evenly on both sides; a colour fills the frame. The result is dimmed
// once with the core's DimPicture, not every frame. A cover not in the tags is looked for
// beside a local input as cover.jpg, folder.jpg and cover.png, else the background is black.
#include "cli/background_picture.h"

#include "cli/gst_setup.h"
#include "cli/visualiser.h"
#include "core/frame_blend.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace vorbel::cli {

namespace {

constexpr GstClockTime DECODE_TIMEOUT = 30 * GST_SECOND;
constexpr GstClockTime DECODE_POLL = 100 * GST_MSECOND;

// The files a folder of music keeps its cover in, in the order they are looked for.
constexpr const char *COVER_FILES[] = {"cover.jpg", "folder.jpg", "cover.png"};

// What the decoding pipeline found out about the image, for the error line.
struct DecodeWatch {
    GstElement *convert = nullptr; // where decodebin's video pad is linked
    bool not_video = false;        // decodebin gave something other than pictures
    int width = 0, height = 0;     // the decoded image's size, once known
    // Set by the streaming thread once it has refused the decoded stream: nothing will come.
    std::atomic<bool> refused{false};
};

// Returns the frame's video info: native words, the options' size.
GstVideoInfo frame_info(const Options &options)
{
    GstCaps *caps = make_video_caps(options);
    GstVideoInfo info;
    gst_video_info_from_caps(&info, caps);
    gst_caps_unref(caps);
    return info;
}

// Links decodebin's new pad to the converter when it gives a picture small enough to decode.
void link_decoded_pad(GstElement *, GstPad *pad, gpointer data)
{
    DecodeWatch *watch = static_cast<DecodeWatch *>(data);
    GstCaps *caps = gst_pad_get_current_caps(pad);
    GstVideoInfo info;
    const bool video = caps && gst_video_info_from_caps(&info, caps);
    if (caps)
        gst_caps_unref(caps);
    if (!video) {
        watch->not_video = true;
        watch->refused = true;
        return;
    }
    watch->width = GST_VIDEO_INFO_WIDTH(&info);
    watch->height = GST_VIDEO_INFO_HEIGHT(&info);
    if (watch->width > MAX_PICTURE_SIDE || watch->height > MAX_PICTURE_SIDE) {
        watch->refused = true;
        return;
    }
    GstPad *sink = gst_element_get_static_pad(watch->convert, "sink");
    if (!gst_pad_is_linked(sink))
        gst_pad_link(pad, sink);
    gst_object_unref(sink);
}

// Returns the error line's problem for a decoding that gave no picture.
std::string decode_problem(const DecodeWatch &watch, GstMessage *error_message)
{
    if (watch.width > MAX_PICTURE_SIDE || watch.height > MAX_PICTURE_SIDE)
        return "the image is " + std::to_string(watch.width) + "x" + std::to_string(watch.height) +
               ", larger than " + std::to_string(MAX_PICTURE_SIDE) + " on a side";
    if (watch.not_video || !error_message)
        return "not an image";
    GError *error = nullptr;
    gst_message_parse_error(error_message, &error, nullptr);
    const std::string problem = "not an image GStreamer decodes (" + error_text(error) + ")";
    g_clear_error(&error);
    return problem;
}

// Pulls the decoded picture, or returns nullptr with the first error posted in *error_message.
GstSample *pull_decoded(GstElement *pipeline, GstElement *sink, const DecodeWatch &watch,
                        GstMessage **error_message)
{
    GstBus *bus = gst_element_get_bus(pipeline);
    GstSample *sample = nullptr;
    for (GstClockTime waited = 0; waited < DECODE_TIMEOUT && !sample; waited += DECODE_POLL) {
        sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), DECODE_POLL);
        if (sample || watch.refused || gst_app_sink_is_eos(GST_APP_SINK(sink)))
            break;
        *error_message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
        if (*error_message)
            break;
    }
    if (!sample && !*error_message)
        *error_message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    gst_object_unref(bus);
    return sample;
}

// Decodes an encoded image into native words at its own size; nullptr after an error line
// naming subject.
GstSample *decode_image(GstBuffer *encoded, const std::string &subject)
{
    GstElement *pipeline = gst_pipeline_new("picture");
    GstElement *source = make_element("appsrc");
    GstElement *decode = make_element("decodebin");
    DecodeWatch watch;
    watch.convert = make_element("videoconvert");
    GstElement *sink = make_element("appsink");
    if (!source || !decode || !watch.convert || !sink) {
        drop_elements({source, decode, watch.convert, sink});
        gst_object_unref(pipeline);
        return nullptr;
    }
    GstCaps *caps =
        gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, native_video_format(), nullptr);
    g_object_set(sink, "caps", caps, "sync", FALSE, nullptr);
    gst_caps_unref(caps);
    gst_bin_add_many(GST_BIN(pipeline), source, decode, watch.convert, sink, nullptr);
    gst_element_link(source, decode);
    gst_element_link(watch.convert, sink);
    g_signal_connect(decode, "pad-added", G_CALLBACK(link_decoded_pad), &watch);
    gst_app_src_push_buffer(GST_APP_SRC(source), gst_buffer_ref(encoded));
    gst_app_src_end_of_stream(GST_APP_SRC(source));
    GstMessage *error_message = nullptr;
    GstSample *sample = nullptr;
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE)
        sample = pull_decoded(pipeline, sink, watch, &error_message);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    if (!sample)
        report(subject, decode_problem(watch, error_message));
    if (error_message)
        gst_message_unref(error_message);
    gst_object_unref(pipeline);
    return sample;
}

// Reads a whole image file of at most MAX_PICTURE_BYTES; nullptr after an error line.
GstBuffer *read_image_file(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        report(path, std::strerror(errno));
        return nullptr;
    }
    struct stat info;
    std::string problem;
    if (fstat(fd, &info) != 0)
        problem = std::strerror(errno);
    else if (!S_ISREG(info.st_mode))
        problem = "not an image file";
    else if (static_cast<guint64>(info.st_size) > MAX_PICTURE_BYTES)
        problem = "the file is larger than " + std::to_string(MAX_PICTURE_BYTES >> 20) + " MiB";
    else if (info.st_size == 0)
        problem = "not an image (empty file)";
    if (!problem.empty()) {
        close(fd);
        report(path, problem);
        return nullptr;
    }
    const gsize size = static_cast<gsize>(info.st_size);
    guint8 *bytes = static_cast<guint8 *>(g_malloc(size));
    gsize done = 0;
    while (done < size) {
        const ssize_t got = read(fd, bytes + done, size - done);
        if (got <= 0 && !(got < 0 && errno == EINTR))
            break;
        done += got > 0 ? static_cast<gsize>(got) : 0;
    }
    const int read_error = errno;
    close(fd);
    if (done < size) {
        g_free(bytes);
        report(path, std::string("cannot read: ") + std::strerror(read_error));
        return nullptr;
    }
    return gst_buffer_new_wrapped(bytes, size);
}

// Returns the part of a width x height image with the frame's shape, centred: the image cut
// to cover the frame.
GstVideoRectangle centre_cut(int width, int height, const GstVideoInfo &frame)
{
    const int64_t frame_width = GST_VIDEO_INFO_WIDTH(&frame);
    const int64_t frame_height = GST_VIDEO_INFO_HEIGHT(&frame);
    GstVideoRectangle cut = {0, 0, width, height};
    // Keep the whole width where the image is relatively taller than the frame, else the height.
    if (width * frame_height <= height * frame_width)
        cut.h = static_cast<int>(std::max<int64_t>(1, width * frame_height / frame_width));
    else
        cut.w = static_cast<int>(std::max<int64_t>(1, height * frame_width / frame_height));
    cut.x = (width - cut.w) / 2;
    cut.y = (height - cut.h) / 2;
    return cut;
}

// Scales the centre cut of a decoded image to the frame into picture; false after an error line.
bool scale_to_cover(GstSample *decoded, const GstVideoInfo &frame, GstBuffer *picture,
                    const std::string &subject)
{
    GstVideoInfo image;
    GstVideoFrame in, out;
    if (!gst_video_info_from_caps(&image, gst_sample_get_caps(decoded)) ||
        !gst_video_frame_map(&in, &image, gst_sample_get_buffer(decoded), GST_MAP_READ))
        return report(subject, "the decoded image cannot be read");
    // The converter takes only streams of one rate; a still image has none of its own.
    GST_VIDEO_INFO_FPS_N(&image) = GST_VIDEO_INFO_FPS_N(&frame);
    GST_VIDEO_INFO_FPS_D(&image) = GST_VIDEO_INFO_FPS_D(&frame);
    gst_video_frame_map(&out, &frame, picture, GST_MAP_WRITE);
    const GstVideoRectangle cut =
        centre_cut(GST_VIDEO_INFO_WIDTH(&image), GST_VIDEO_INFO_HEIGHT(&image), frame);
    GstStructure *config = gst_structure_new(
        "config", GST_VIDEO_CONVERTER_OPT_SRC_X, G_TYPE_INT, cut.x, GST_VIDEO_CONVERTER_OPT_SRC_Y,
        G_TYPE_INT, cut.y, GST_VIDEO_CONVERTER_OPT_SRC_WIDTH, G_TYPE_INT, cut.w,
        GST_VIDEO_CONVERTER_OPT_SRC_HEIGHT, G_TYPE_INT, cut.h, GST_VIDEO_CONVERTER_OPT_THREADS,
        G_TYPE_UINT, 0u, nullptr);
    GstVideoConverter *converter = gst_video_converter_new(&image, &frame, config);
    if (converter) {
        gst_video_converter_frame(converter, &in, &out);
        gst_video_converter_free(converter);
    }
    gst_video_frame_unmap(&out);
    gst_video_frame_unmap(&in);
    return converter || report(subject, "the image cannot be scaled to the frame");
}

// Fills picture with one colour word.
void fill_colour(GstBuffer *picture, uint32_t colour)
{
    GstMapInfo map;
    gst_buffer_map(picture, &map, GST_MAP_WRITE);
    uint32_t *pixels = reinterpret_cast<uint32_t *>(map.data);
    std::fill(pixels, pixels + map.size / sizeof(uint32_t), colour);
    gst_buffer_unmap(picture, &map);
}

// Returns the first of COVER_FILES beside a local input, or "" when there is none.
std::string find_cover_file(const Input &input)
{
    if (input.demo || input.uri.rfind("file://", 0) != 0)
        return "";
    gchar *path = g_filename_from_uri(input.uri.c_str(), nullptr, nullptr);
    if (!path)
        return "";
    gchar *folder = g_path_get_dirname(path);
    g_free(path);
    std::string found;
    for (const char *name : COVER_FILES) {
        gchar *candidate = g_build_filename(folder, name, nullptr);
        if (g_file_test(candidate, G_FILE_TEST_IS_REGULAR))
            found = candidate;
        g_free(candidate);
        if (!found.empty())
            break;
    }
    g_free(folder);
    return found;
}

// Makes an image into the frame-sized picture; false after an error line naming subject.
bool picture_from_image(GstBuffer *encoded, const GstVideoInfo &frame, GstBuffer *picture,
                        const std::string &subject)
{
    GstSample *decoded = decode_image(encoded, subject);
    if (!decoded)
        return false;
    const bool scaled = scale_to_cover(decoded, frame, picture, subject);
    gst_sample_unref(decoded);
    return scaled;
}

// Makes the song's cover, from its tags or a file beside it, into picture; else leaves it
// black after a line saying so. False after an error line.
bool picture_from_cover(const Input &input, const InputTags &tags, const GstVideoInfo &frame,
                        GstBuffer *picture)
{
    if (tags.cover)
        return picture_from_image(gst_sample_get_buffer(tags.cover), frame, picture,
                                  input.label + " (cover art)");
    const std::string file = find_cover_file(input);
    if (file.empty() && input.demo) {
        warn("--background cover", "the input has no cover art; the background is black");
        return true;
    }
    if (file.empty()) {
        warn(input.label, "no cover art in the tags or beside the file; the background is black");
        return true;
    }
    GstBuffer *encoded = read_image_file(file);
    const bool made = encoded && picture_from_image(encoded, frame, picture, file);
    if (encoded)
        gst_buffer_unref(encoded);
    return made;
}

} // namespace

bool make_background_picture(const Options &options, const Input &input, const InputTags &tags,
                             GstBuffer **picture)
{
    const GstVideoInfo frame = frame_info(options);
    *picture = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&frame), nullptr);
    fill_colour(*picture, 0);
    uint32_t colour = 0;
    bool made = true;
    if (parse_colour(options.background, &colour)) {
        fill_colour(*picture, colour);
    } else if (options.background == "cover") {
        made = picture_from_cover(input, tags, frame, *picture);
    } else {
        GstBuffer *encoded = read_image_file(options.background);
        made = encoded && picture_from_image(encoded, frame, *picture, options.background);
        if (encoded)
            gst_buffer_unref(encoded);
    }
    if (!made) {
        gst_clear_buffer(picture);
        return false;
    }
    GstMapInfo map;
    gst_buffer_map(*picture, &map, GST_MAP_READWRITE);
    uint32_t *pixels = reinterpret_cast<uint32_t *>(map.data);
    const size_t pitch = static_cast<size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&frame, 0));
    vorbel_core::DimPicture(pixels, pitch, pixels, pitch, GST_VIDEO_INFO_WIDTH(&frame),
                            GST_VIDEO_INFO_HEIGHT(&frame),
                            static_cast<unsigned>(options.background_dim));
    gst_buffer_unmap(*picture, &map);
    return true;
}

} // namespace vorbel::cli
