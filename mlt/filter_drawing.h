// mlt/filter_drawing.h - what one vorbel filter instance draws with, without MLT's types: its
// private module copy (core/visualiser.h), its own profile, the module's frame (the canvas, which
// trails fade), the few frames kept for positions asked for again, and the turn order
// (mlt/frame_order.h). The MLT callbacks (mlt/filter_vorbel.cpp) hand it each frame's audio in
// the frame's turn, and lay the frame it returns over the image after the turn.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/visualiser.h"
#include "mlt/frame_order.h"

namespace vorbel_mlt {

// The three switches, in the module's names: the filter's property names too.
constexpr const char *SWITCH_KEYS[] = {"Blocky", "Seasick", "DynamicSize"};
constexpr size_t SWITCH_COUNT = sizeof SWITCH_KEYS / sizeof SWITCH_KEYS[0];

// The filter's properties as one frame reads them.
struct DrawSettings {
    std::array<bool, SWITCH_COUNT> switches = {true, true, true};
    int trails = 0;       // 0..MAX_TRAILS
    bool replace = false; // the frame replaces the clip's image instead of adding its light
    int opacity = 100;    // percent of the frame's light that reaches the image
};

// One frame's audio as MLT gives it: planar floats, any rate and channel count. No channels:
// the frame has no audio, and the module hears silence.
struct FrameAudio {
    const float *samples = nullptr; // channel after channel, `frames` each
    size_t frames = 0;
    int channels = 0;
    int rate = 0;
};

// One drawn frame of the module, width x height native words.
using DrawnFrame = std::vector<uint32_t>;

// Lays a drawn frame over the rgba image of its size by the settings' blend and opacity (any
// thread, outside the turn).
void LayFrameOver(const DrawnFrame &frame, const DrawSettings &settings, uint8_t *rgba, int width,
                  int height);

class FilterDrawing {
public:
    // Loads the module copy beside the plugin and makes the instance's profile. Returns nullptr
    // and sets *error when the module cannot be loaded or the profile has no folder.
    static std::unique_ptr<FilterDrawing> Create(std::string *error);
    ~FilterDrawing();

    // The order of this instance's frames, shared with the tickets frames carry, which may
    // outlive the filter.
    const std::shared_ptr<FrameOrder> &Order() const
    {
        return order_;
    }

    // Returns, once, why the profile could not be read at the first start ("" when it could).
    std::string TakeProfileProblem();

    // In the frame's turn: draws the frame the turn's action asks for (or takes the one kept for
    // its position) at width x height pixels and returns it, or nullptr for a size out of
    // range. The frame stays as it is while held, so it can be laid over the clip's image
    // after the turn (LayFrameOver), while the next frame is drawn.
    std::shared_ptr<const DrawnFrame> Draw(FrameOrder::Turn *turn, const FrameAudio &audio,
                                           const DrawSettings &settings, double fps, int width,
                                           int height);

private:
    struct KeptFrame {
        int64_t position;
        std::shared_ptr<DrawnFrame> frame;
    };

    FilterDrawing() = default;
    bool WriteSwitches(const DrawSettings &settings);
    void StartHistory();
    void DrawStep(const FrameAudio &audio, const DrawSettings &settings, double fps,
                  int64_t position);
    std::shared_ptr<const DrawnFrame> KeptFor(int64_t position) const;

    std::unique_ptr<vorbel_core::Visualiser> visualiser_;
    std::shared_ptr<FrameOrder> order_;
    std::string profile_folder_; // private to the instance, removed with it
    std::string profile_path_;
    std::string profile_problem_;
    std::array<int8_t, SWITCH_COUNT> written_ = {-1, -1, -1}; // per switch: 0, 1, or -1 before
    bool started_ = false;
    int width_ = 0;
    int height_ = 0;
    std::vector<uint32_t> canvas_; // the module's frame, kept for trails
    std::deque<KeptFrame> kept_;   // newest last
};

} // namespace vorbel_mlt
