// mlt/filter_vorbel.cpp - the MLT filter "vorbel": draws the vorbel visualisation of a frame's
// own audio over its image, for melt, Kdenlive and Shotcut.
//
//   melt song.flac -attach-track vorbel Blocky=0 trails=128 -consumer avformat:out.mp4
//
// Properties (filter_vorbel.yml lists them with their ranges):
//   Blocky, Seasick, DynamicSize  the module's three switches, 1 (default) or 0
//   trails    0..255, how much of the frame before stays (0: none, the default)
//   blend     add (default): the frame's light is added to the image; replace: the frame alone
//   opacity   0..1 (default 1), the share of the frame's light that reaches the image
//
// The process callback announces each frame's position to the instance's order
// (mlt/frame_order.h) and gives the frame a ticket, which withdraws itself when the frame is
// closed without its image; the image callback takes the frame's audio and image, waits for its
// turn and draws (mlt/filter_drawing.h). Owns nothing but the instance's FilterDrawing.
#include <framework/mlt.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/default_video.h"
#include "mlt/filter_drawing.h"

namespace {

using vorbel_mlt::DrawSettings;
using vorbel_mlt::FilterDrawing;
using vorbel_mlt::FrameAction;
using vorbel_mlt::FrameAudio;
using vorbel_mlt::FrameOrder;

// The instance's state, the filter's child.
struct FilterState {
    std::unique_ptr<FilterDrawing> drawing;
    std::string ticket_key; // the frame property of this instance's tickets
    bool said_no_audio = false;
};

// A frame's ticket, which withdraws itself when MLT closes the frame.
struct FrameTicket {
    std::shared_ptr<FrameOrder> order;
    uint64_t ticket;
};

void DestroyTicket(void *data)
{
    FrameTicket *ticket = static_cast<FrameTicket *>(data);
    ticket->order->Withdraw(ticket->ticket);
    delete ticket;
}

int Clamp(int value, int low, int high)
{
    return std::min(std::max(value, low), high);
}

DrawSettings ReadSettings(mlt_properties properties)
{
    DrawSettings settings;
    for (size_t i = 0; i < vorbel_mlt::SWITCH_COUNT; ++i)
        settings.switches[i] = mlt_properties_get_int(properties, vorbel_mlt::SWITCH_KEYS[i]) != 0;
    settings.trails =
        Clamp(mlt_properties_get_int(properties, "trails"), 0, vorbel_core::MAX_TRAILS);
    const char *blend = mlt_properties_get(properties, "blend");
    settings.replace = blend != nullptr && std::strcmp(blend, "replace") == 0;
    const double opacity = mlt_properties_get_double(properties, "opacity");
    settings.opacity = Clamp(static_cast<int>(opacity * 100.0 + 0.5), 0, 100);
    return settings;
}

// Takes the frame's audio as it comes, planar floats at its own rate and channel count.
// Returns no channels when the frame has none: a clip without sound, or one whose audio the
// editor hides from its filters (MLT then makes up silence and marks it test_audio).
FrameAudio TakeAudio(mlt_frame frame, double fps)
{
    mlt_properties properties = MLT_FRAME_PROPERTIES(frame);
    int rate = mlt_properties_get_int(properties, "audio_frequency");
    int channels = mlt_properties_get_int(properties, "audio_channels");
    if (rate <= 0)
        rate = 48000;
    if (channels <= 0)
        channels = 2;
    int samples = mlt_audio_calculate_frame_samples(static_cast<float>(fps), rate,
                                                    mlt_frame_get_position(frame));
    mlt_audio_format format = mlt_audio_float;
    void *buffer = nullptr;
    FrameAudio audio;
    if (mlt_frame_get_audio(frame, &buffer, &format, &rate, &channels, &samples) != 0 ||
        buffer == nullptr || format != mlt_audio_float || samples <= 0 || channels <= 0 ||
        mlt_properties_get_int(properties, "test_audio"))
        return audio;
    audio.samples = static_cast<const float *>(buffer);
    audio.frames = static_cast<size_t>(samples);
    audio.channels = channels;
    audio.rate = rate;
    return audio;
}

uint64_t TicketOf(mlt_frame frame, const FilterState *state)
{
    const FrameTicket *ticket = static_cast<const FrameTicket *>(
        mlt_properties_get_data(MLT_FRAME_PROPERTIES(frame), state->ticket_key.c_str(), nullptr));
    return ticket != nullptr ? ticket->ticket : 0;
}

int GetImage(mlt_frame frame, uint8_t **image, mlt_image_format *format, int *width, int *height,
             int writable)
{
    (void)writable;
    mlt_filter filter = static_cast<mlt_filter>(mlt_frame_pop_service(frame));
    FilterState *state = static_cast<FilterState *>(filter->child);
    *format = mlt_image_rgba;
    int error = mlt_frame_get_image(frame, image, format, width, height, 1);
    if (error != 0 || *format != mlt_image_rgba || *image == nullptr)
        return error;
    mlt_properties properties = MLT_FILTER_PROPERTIES(filter);
    const double fps = mlt_profile_fps(mlt_service_profile(MLT_FILTER_SERVICE(filter)));
    const FrameAudio audio = TakeAudio(frame, fps);
    const DrawSettings settings = ReadSettings(properties);
    std::shared_ptr<const vorbel_mlt::DrawnFrame> drawn;
    {
        FrameOrder::Turn turn(state->drawing->Order().get(), TicketOf(frame, state));
        // Frames asked for again past a clip's end come without audio and draw nothing new.
        if (audio.channels == 0 && turn.Action() != FrameAction::Reuse && !state->said_no_audio) {
            mlt_log_warning(MLT_FILTER_SERVICE(filter),
                            "vorbel gets no audio with its frames and draws silence: on a track "
                            "of Kdenlive, put it on the master instead\n");
            state->said_no_audio = true;
        }
        drawn = state->drawing->Draw(&turn, audio, settings, fps, *width, *height);
        const std::string problem = state->drawing->TakeProfileProblem();
        if (!problem.empty())
            mlt_log_warning(MLT_FILTER_SERVICE(filter),
                            "vorbel cannot read its profile (%s): every switch starts on\n",
                            problem.c_str());
    }
    // After the turn, so the next frame is drawn meanwhile.
    if (drawn)
        vorbel_mlt::LayFrameOver(*drawn, settings, *image, *width, *height);
    return 0;
}

mlt_frame Process(mlt_filter filter, mlt_frame frame)
{
    FilterState *state = static_cast<FilterState *>(filter->child);
    FrameTicket *ticket = new FrameTicket{state->drawing->Order(), 0};
    ticket->ticket = ticket->order->Announce(mlt_filter_get_position(filter, frame));
    mlt_properties_set_data(MLT_FRAME_PROPERTIES(frame), state->ticket_key.c_str(), ticket, 0,
                            DestroyTicket, nullptr);
    mlt_frame_push_service(frame, filter);
    mlt_frame_push_get_image(frame, GetImage);
    return frame;
}

void Close(mlt_filter filter)
{
    delete static_cast<FilterState *>(filter->child);
    filter->child = nullptr;
    filter->parent.close = nullptr;
    mlt_service_close(&filter->parent);
}

void SetDefaults(mlt_properties properties)
{
    for (const char *key : vorbel_mlt::SWITCH_KEYS)
        mlt_properties_set_int(properties, key, 1);
    mlt_properties_set_int(properties, "trails", 0);
    mlt_properties_set(properties, "blend", "add");
    mlt_properties_set_double(properties, "opacity", 1.0);
}

mlt_filter Init(mlt_profile profile, mlt_service_type type, const char *id, char *arg)
{
    (void)profile;
    (void)type;
    (void)id;
    (void)arg;
    std::string error;
    std::unique_ptr<FilterDrawing> drawing = FilterDrawing::Create(&error);
    if (!drawing) {
        mlt_log_error(nullptr, "vorbel: %s\n", error.c_str());
        return nullptr;
    }
    mlt_filter filter = mlt_filter_new();
    if (filter == nullptr)
        return nullptr;
    FilterState *state = new FilterState;
    state->drawing = std::move(drawing);
    char key[64];
    std::snprintf(key, sizeof key, "vorbel.ticket.%p", static_cast<void *>(filter));
    state->ticket_key = key;
    filter->child = state;
    filter->process = Process;
    filter->close = Close;
    SetDefaults(MLT_FILTER_PROPERTIES(filter));
    return filter;
}

mlt_properties Metadata(mlt_service_type type, const char *id, void *data)
{
    (void)type;
    (void)id;
    char file[4096];
    std::snprintf(file, sizeof file, "%s/vorbel/%s", mlt_environment("MLT_DATA"),
                  static_cast<const char *>(data));
    return mlt_properties_parse_yaml(file);
}

} // namespace

// The one symbol MLT looks up in a module (exports.map hides the rest).
extern "C" __attribute__((visibility("default"))) MLT_REPOSITORY
{
    MLT_REGISTER(mlt_service_filter_type, "vorbel", Init);
    MLT_REGISTER_METADATA(mlt_service_filter_type, "vorbel", Metadata,
                          const_cast<char *>("filter_vorbel.yml"));
}
