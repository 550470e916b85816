// cli/video_window.cpp - an X11 window of our own for the video sink to draw in.
// A window of our own has the title "vorbel", can be switched to fullscreen through the window
// manager (_NET_WM_STATE_FULLSCREEN), which the X sinks cannot do themselves, and delivers its
// keys on our own display connection, watched by the GLib main loop. On X the X sinks draw. The
// sink draws into it through GstVideoOverlay with its own event handling off, so each key acts
// once. State: one window per process, in WindowState below.
#include "cli/video_window.h"

#include "cli/error_report.h"
#include "cli/gst_setup.h"
#include "cli/options.h"

#include <gst/video/videooverlay.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdlib>

namespace vorbel::cli {

namespace {

constexpr long NET_WM_STATE_REMOVE = 0;
constexpr long NET_WM_STATE_ADD = 1;
constexpr guint EVENT_POLL_MILLISECONDS = 100;

// The one window: display connection, window, its close atom and the main-loop watch.
struct WindowState {
    Display *display = nullptr;
    Window window = 0;
    Atom delete_atom = 0;
    guint watch = 0;
    guint poll = 0; // timer for events Xlib has already read off the socket
    KeyHandler on_key;
    GstVideoOverlay *overlay = nullptr; // the sink drawing into the window, for expose
};

WindowState state;

const char *key_name(KeySym sym)
{
    switch (sym) {
    case XK_q:
    case XK_Q:
        return "q";
    case XK_Escape:
        return "Escape";
    case XK_space:
        return "space";
    case XK_f:
    case XK_F:
        return "f";
    default:
        return nullptr;
    }
}

void handle_event(const XEvent &event)
{
    if (event.type == KeyPress) {
        XKeyEvent key = event.xkey;
        const char *name = key_name(XLookupKeysym(&key, 0));
        if (name && state.on_key)
            state.on_key(name);
    } else if (event.type == ClientMessage &&
               static_cast<Atom>(event.xclient.data.l[0]) == state.delete_atom) {
        if (state.on_key)
            state.on_key("close");
    } else if ((event.type == Expose || event.type == ConfigureNotify) && state.overlay) {
        gst_video_overlay_expose(state.overlay);
    }
}

gboolean on_display_ready(GIOChannel *, GIOCondition, gpointer)
{
    while (state.display && XPending(state.display)) {
        XEvent event;
        XNextEvent(state.display, &event);
        handle_event(event);
    }
    return G_SOURCE_CONTINUE;
}

gboolean on_display_poll(gpointer)
{
    return on_display_ready(nullptr, G_IO_IN, nullptr);
}

// Marks the window fullscreen before it is first mapped; a mapped window asks the manager.
void request_fullscreen(bool on, bool mapped)
{
    Atom wm_state = XInternAtom(state.display, "_NET_WM_STATE", False);
    Atom fullscreen = XInternAtom(state.display, "_NET_WM_STATE_FULLSCREEN", False);
    if (!mapped) {
        if (on)
            XChangeProperty(state.display, state.window, wm_state, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char *>(&fullscreen), 1);
        return;
    }
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = state.window;
    event.xclient.message_type = wm_state;
    event.xclient.format = 32;
    event.xclient.data.l[0] = on ? NET_WM_STATE_ADD : NET_WM_STATE_REMOVE;
    event.xclient.data.l[1] = static_cast<long>(fullscreen);
    XSendEvent(state.display, DefaultRootWindow(state.display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(state.display);
}

} // namespace

bool open_video_window(int width, int height, bool fullscreen)
{
    if (state.display)
        return true;
    // The sinks use Xlib from their own threads.
    XInitThreads();
    state.display = XOpenDisplay(nullptr);
    if (!state.display)
        return false;
    Display *display = state.display;
    const int screen = DefaultScreen(display);
    state.window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width, height, 0,
                                       BlackPixel(display, screen), BlackPixel(display, screen));
    XStoreName(display, state.window, "vorbel");
    XClassHint hint = {const_cast<char *>("vorbel"), const_cast<char *>("vorbel")};
    XSetClassHint(display, state.window, &hint);
    state.delete_atom = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, state.window, &state.delete_atom, 1);
    XSelectInput(display, state.window, KeyPressMask | ExposureMask | StructureNotifyMask);
    request_fullscreen(fullscreen, false);
    XMapRaised(display, state.window);
    XSync(display, False);
    GIOChannel *channel = g_io_channel_unix_new(ConnectionNumber(display));
    state.watch = g_io_add_watch(channel, G_IO_IN, on_display_ready, nullptr);
    g_io_channel_unref(channel);
    // An event that some Xlib call has already moved from the socket into Xlib's own queue
    // wakes no socket watch; a short timer makes sure such a key is not left waiting there.
    state.poll = g_timeout_add(EVENT_POLL_MILLISECONDS, on_display_poll, nullptr);
    return true;
}

void open_video_window_on_display(const Options &options)
{
    const char *display = std::getenv("DISPLAY");
    if (display && display[0])
        open_video_window(options.width, options.height, options.fullscreen);
}

bool video_window_is_open()
{
    return state.display != nullptr;
}

void set_video_window_keys(KeyHandler on_key)
{
    state.on_key = std::move(on_key);
}

GstElement *make_window_sink(const char *task)
{
    const char *x_display = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    const bool has_x = x_display && x_display[0];
    // Without any display autovideosink would end at framebuffer sinks that crash or hang.
    if (!has_x && !(wayland && wayland[0])) {
        report(task, "no display to show the window on (DISPLAY is not set)");
        return nullptr;
    }
    if (has_x && !video_window_is_open()) {
        report(task, std::string("cannot open the display ") + x_display);
        return nullptr;
    }
    // On X the plain X sinks start at once and draw into our window without a GL stack:
    // xvimagesink scales in the display hardware where Xv exists, ximagesink works everywhere.
    if (has_x)
        return make_element(element_opens("xvimagesink") ? "xvimagesink" : "ximagesink", "window");
    return make_element("autovideosink", "window");
}

void give_video_window(GstMessage *message)
{
    if (!state.display || !gst_is_video_overlay_prepare_window_handle_message(message))
        return;
    GstVideoOverlay *overlay = GST_VIDEO_OVERLAY(GST_MESSAGE_SRC(message));
    gst_video_overlay_handle_events(overlay, FALSE);
    gst_video_overlay_set_window_handle(overlay, static_cast<guintptr>(state.window));
    state.overlay = overlay;
}

void set_video_window_fullscreen(bool on)
{
    if (state.display)
        request_fullscreen(on, true);
}

void close_video_window()
{
    if (!state.display)
        return;
    if (state.watch)
        g_source_remove(state.watch);
    if (state.poll)
        g_source_remove(state.poll);
    XDestroyWindow(state.display, state.window);
    XCloseDisplay(state.display);
    state = WindowState{};
}

} // namespace vorbel::cli
