// cli/input_tags.cpp - reads an input's artist, title and cover art with GStreamer's discoverer,
// which decodes no more of the file than its tags need. The cover is the front cover where the
// tags say which picture is which (ID3 APIC types, FLAC picture blocks), else the first picture,
// else a preview image.
#include "cli/input_tags.h"

#include <gst/pbutils/pbutils.h>
#include <gst/tag/tag.h>

namespace vorbel::cli {

namespace {

constexpr GstClockTime TAGS_TIMEOUT = 10 * GST_SECOND; // a network stream may be slow to start

std::string tag_string(const GstTagList *tags, const char *tag)
{
    gchar *value = nullptr;
    if (!gst_tag_list_get_string(tags, tag, &value))
        return "";
    std::string text = value;
    g_free(value);
    return text;
}

// Returns whether the picture's caps or info mark it as the front cover.
bool is_front_cover(GstSample *sample)
{
    const GstStructure *info = gst_sample_get_info(sample);
    GstTagImageType type = GST_TAG_IMAGE_TYPE_NONE;
    return info &&
           gst_structure_get_enum(info, "image-type", GST_TYPE_TAG_IMAGE_TYPE,
                                  reinterpret_cast<gint *>(&type)) &&
           type == GST_TAG_IMAGE_TYPE_FRONT_COVER;
}

// Returns a reference to the front cover among the tag's pictures, else to the first one.
GstSample *pick_picture(const GstTagList *tags, const char *tag)
{
    GstSample *first = nullptr;
    const guint count = gst_tag_list_get_tag_size(tags, tag);
    for (guint index = 0; index < count; index++) {
        GstSample *sample = nullptr;
        if (!gst_tag_list_get_sample_index(tags, tag, index, &sample))
            continue;
        if (is_front_cover(sample)) {
            if (first)
                gst_sample_unref(first);
            return sample;
        }
        if (first)
            gst_sample_unref(sample);
        else
            first = sample;
    }
    return first;
}

} // namespace

InputTags read_input_tags(const Input &input)
{
    InputTags found;
    if (input.demo)
        return found;
    GstDiscoverer *discoverer = gst_discoverer_new(TAGS_TIMEOUT, nullptr);
    if (!discoverer)
        return found;
    GstDiscovererInfo *info = gst_discoverer_discover_uri(discoverer, input.uri.c_str(), nullptr);
    const GstTagList *tags = info ? gst_discoverer_info_get_tags(info) : nullptr;
    if (tags) {
        found.artist = tag_string(tags, GST_TAG_ARTIST);
        found.title = tag_string(tags, GST_TAG_TITLE);
        found.cover = pick_picture(tags, GST_TAG_IMAGE);
        if (!found.cover)
            found.cover = pick_picture(tags, GST_TAG_PREVIEW_IMAGE);
    }
    if (info)
        g_object_unref(info);
    g_object_unref(discoverer);
    return found;
}

void clear_input_tags(InputTags *tags)
{
    if (tags->cover)
        gst_sample_unref(tags->cover);
    tags->cover = nullptr;
}

} // namespace vorbel::cli
