// cli/window_keys.cpp - keys from our own X11 window (video_window.cpp) or, where the video sink
// opened a window of its own, from the sink's navigation messages; fullscreen through our
// window's manager or the sinks' "fullscreen" property. The run loop decides what quitting and
// pausing mean for the run.
#include "cli/window_keys.h"

#include "cli/options.h"

#include <gst/video/navigation.h>

namespace vorbel::cli {

namespace {

// Sets "fullscreen" on every element of the pipeline that has it; false when none has.
bool set_fullscreen(GstElement *pipeline, bool on)
{
    bool found = false;
    GstIterator *it = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        GObject *element = G_OBJECT(g_value_get_object(&item));
        GParamSpec *property =
            g_object_class_find_property(G_OBJECT_GET_CLASS(element), "fullscreen");
        if (property && property->value_type == G_TYPE_BOOLEAN) {
            g_object_set(element, "fullscreen", on ? TRUE : FALSE, nullptr);
            found = true;
        }
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return found;
}

GstBusSyncReply on_bus_sync(GstBus *, GstMessage *message, gpointer)
{
    give_video_window(message);
    return GST_BUS_PASS;
}

} // namespace

KeyCommand command_of_key(const std::string &key)
{
    if (key == "q" || key == "Escape" || key == "close")
        return KeyCommand::QUIT;
    if (key == "space")
        return KeyCommand::PAUSE;
    if (key == "f")
        return KeyCommand::FULLSCREEN;
    return KeyCommand::NONE;
}

std::string navigation_key(GstMessage *message)
{
    if (gst_navigation_message_get_type(message) != GST_NAVIGATION_MESSAGE_EVENT)
        return "";
    GstEvent *event = nullptr;
    if (!gst_navigation_message_parse_event(message, &event))
        return "";
    const gchar *key = nullptr;
    std::string pressed;
    if (gst_navigation_event_get_type(event) == GST_NAVIGATION_EVENT_KEY_PRESS &&
        gst_navigation_event_parse_key_event(event, &key) && key)
        pressed = key;
    gst_event_unref(event);
    return pressed;
}

void attach_window_keys(WindowKeys *keys, GstBus *bus, KeyHandler on_key)
{
    keys->own_window = video_window_is_open();
    if (keys->own_window) {
        set_video_window_keys(std::move(on_key));
        gst_bus_set_sync_handler(bus, on_bus_sync, nullptr, nullptr);
    } else if (keys->fullscreen) {
        set_fullscreen(keys->pipeline, true);
    }
}

void detach_window_keys(WindowKeys *keys, GstBus *bus)
{
    if (!keys->own_window)
        return;
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    set_video_window_keys(nullptr);
}

void toggle_fullscreen(WindowKeys *keys)
{
    keys->fullscreen = !keys->fullscreen;
    if (keys->own_window)
        set_video_window_fullscreen(keys->fullscreen);
    else if (!set_fullscreen(keys->pipeline, keys->fullscreen) && keys->verbose)
        warn("fullscreen", "the video sink cannot switch to fullscreen");
}

} // namespace vorbel::cli
