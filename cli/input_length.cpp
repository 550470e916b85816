// cli/input_length.cpp - reads an input's length with GStreamer's discoverer, which decodes no
// more of the file than its headers need, and cuts it to the part the options render.
#include "cli/input_length.h"

#include <gst/pbutils/gstdiscoverer.h>

#include <algorithm>

namespace vorbel::cli {

namespace {

constexpr GstClockTime FILE_LENGTH_TIMEOUT = 5 * GST_SECOND;

} // namespace

int64_t file_length(const Input &input)
{
    if (input.demo || input.uri.rfind("file://", 0) != 0)
        return TIME_NONE;
    GstDiscoverer *discoverer = gst_discoverer_new(FILE_LENGTH_TIMEOUT, nullptr);
    if (!discoverer)
        return TIME_NONE;
    int64_t length = TIME_NONE;
    GstDiscovererInfo *info = gst_discoverer_discover_uri(discoverer, input.uri.c_str(), nullptr);
    if (info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK &&
        gst_discoverer_info_get_duration(info) != GST_CLOCK_TIME_NONE)
        length = static_cast<int64_t>(gst_discoverer_info_get_duration(info));
    if (info)
        g_object_unref(info);
    g_object_unref(discoverer);
    return length;
}

int64_t known_length(const Options &options, const Input &input, int64_t demo)
{
    if (demo != TIME_NONE)
        return demo;
    int64_t length = file_length(input);
    if (length != TIME_NONE && options.start != TIME_NONE)
        length = std::max<int64_t>(0, length - options.start);
    if (options.duration != TIME_NONE && (length == TIME_NONE || options.duration < length))
        length = options.duration;
    return length;
}

} // namespace vorbel::cli
