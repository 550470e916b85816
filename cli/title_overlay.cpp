// cli/title_overlay.cpp - the title over the video. GStreamer's textoverlay draws it with Pango
// in a font fontconfig finds, white with a dark outline and shadow so that it reads on any
// picture, centred along the top or the bottom edge. Its size follows the frame height, so a
// title looks the same at every size; a title too long for one line is wrapped at words (or
// within a word too long for a line), and one too long for two lines is made smaller: it is
// laid out here with Pango exactly as the overlay lays it out, in the same font and width.
#include "cli/title_overlay.h"

#include "cli/demo_tune.h"
#include "cli/gst_setup.h"
#include "cli/now_playing.h"

#include <pango/pangocairo.h>

namespace vorbel::cli {

namespace {

constexpr const char *TITLE_FONT = "Sans Bold";
constexpr int TITLE_MARGIN_DIVISOR = 24; // the gap to the frame's edge: a 24th of its height
constexpr int SHRINK_PERCENT = 90;       // each step down in size while a title is too long

// Returns the Pango font description of the title at pixels.
std::string font_of(int pixels)
{
    return std::string(TITLE_FONT) + " " + std::to_string(pixels) + "px";
}

// Returns how many lines text takes at pixels, wrapped as the overlay wraps it within width.
int count_lines(PangoContext *context, const std::string &text, int pixels, int width)
{
    PangoLayout *layout = pango_layout_new(context);
    PangoFontDescription *font = pango_font_description_from_string(font_of(pixels).c_str());
    pango_layout_set_font_description(layout, font);
    pango_layout_set_width(layout, width * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_text(layout, text.c_str(), -1);
    const int lines = pango_layout_get_line_count(layout);
    pango_font_description_free(font);
    g_object_unref(layout);
    return lines;
}

// Returns the file name of label without its folder and its extension.
std::string file_title(const std::string &label)
{
    const std::string name = name_of_input(label);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

} // namespace

std::string title_text(const Options &options, const Input &input, const InputTags &tags)
{
    if (options.title != "auto")
        return options.title;
    if (!tags.title.empty())
        return tags.artist.empty() ? tags.title : tags.artist + " \u2013 " + tags.title;
    if (input.demo)
        return options.command == "live" ? options.device : DEMO_TITLE;
    return file_title(input.label);
}

int fit_title_size(const std::string &text, int width, int height)
{
    const int smallest = std::max(1, height / TITLE_MIN_SIZE_DIVISOR);
    int pixels = std::max(smallest, height / TITLE_SIZE_DIVISOR);
    PangoFontMap *fonts = pango_cairo_font_map_new();
    PangoContext *context = pango_font_map_create_context(fonts);
    const int line_width = width - 2 * (height / TITLE_MARGIN_DIVISOR);
    while (pixels > smallest && count_lines(context, text, pixels, line_width) > TITLE_MAX_LINES)
        pixels = std::max(smallest, pixels * SHRINK_PERCENT / 100);
    g_object_unref(context);
    g_object_unref(fonts);
    return pixels;
}

GstElement *make_title_overlay(const Options &options, const std::string &text)
{
    GstElement *overlay = make_element("textoverlay");
    if (!overlay)
        return nullptr;
    const int pixels = fit_title_size(text, options.width, options.height);
    const int margin = options.height / TITLE_MARGIN_DIVISOR;
    // The overlay reads its text as Pango markup: a title's '&' and '<' are written as such.
    gchar *markup = g_markup_escape_text(text.c_str(), -1);
    g_object_set(overlay, "text", markup, "font-desc", font_of(pixels).c_str(), "auto-resize",
                 FALSE, "draw-shadow", TRUE, "draw-outline", TRUE, "ypad", margin, "xpad", margin,
                 nullptr);
    g_free(markup);
    gst_util_set_object_arg(G_OBJECT(overlay), "valignment",
                            options.title_at == TitlePlace::TOP ? "top" : "bottom");
    gst_util_set_object_arg(G_OBJECT(overlay), "halignment", "center");
    gst_util_set_object_arg(G_OBJECT(overlay), "line-alignment", "center");
    gst_util_set_object_arg(G_OBJECT(overlay), "wrap-mode", "wordchar");
    return overlay;
}

} // namespace vorbel::cli
