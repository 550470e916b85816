// mlt/filter_drawing.cpp - one filter instance's drawing (filter_drawing.h): the steps of its
// history, the kept frames and the blend over the clip's image. Everything here runs in a
// frame's turn, under the order's lock, except Create and the destructor.
//
// The profile is a file in a folder of the instance's own, made with mkdtemp (private to the
// user) and removed with the filter: the project keeps the switches as the filter's
// properties, and the profile only carries them into the module, so two filters, or two
// editors, never read each other's switches and nothing is left behind.
#include "mlt/filter_drawing.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/default_video.h"
#include "core/frame_blend.h"
#include "core/profile.h"
#include "mlt/rgba_pixels.h"

namespace vorbel_mlt {

namespace {

// Frames kept for positions asked for again: the newest, and two before it for the workers that
// ask for a position once more just after its turn.
constexpr size_t KEPT_FRAMES = 3;

// How long a frame waits for the earlier ones: far longer than any frame takes to render, and
// short enough that a consumer that never renders a frame it holds stalls for a moment only.
constexpr std::chrono::milliseconds TURN_PATIENCE{2000};

std::string MakeProfileFolder(std::string *error)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/vorbel-mlt-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) {
        *error = "cannot make a profile folder " + pattern + ": " + std::strerror(errno);
        return "";
    }
    return pattern;
}

} // namespace

std::unique_ptr<FilterDrawing> FilterDrawing::Create(std::string *error)
{
    std::unique_ptr<vorbel_core::Visualiser> visualiser =
        vorbel_core::Visualiser::Create("", error);
    if (!visualiser)
        return nullptr;
    std::string folder = MakeProfileFolder(error);
    if (folder.empty())
        return nullptr;
    std::unique_ptr<FilterDrawing> drawing(new FilterDrawing);
    drawing->visualiser_ = std::move(visualiser);
    drawing->order_ = std::make_shared<FrameOrder>(TURN_PATIENCE);
    drawing->profile_folder_ = folder;
    drawing->profile_path_ = folder + "/vorbel.ini";
    return drawing;
}

FilterDrawing::~FilterDrawing()
{
    unlink(profile_path_.c_str());
    rmdir(profile_folder_.c_str());
}

std::string FilterDrawing::TakeProfileProblem()
{
    std::string problem;
    problem.swap(profile_problem_);
    return problem;
}

bool FilterDrawing::WriteSwitches(const DrawSettings &settings)
{
    bool wrote = false;
    for (size_t i = 0; i < SWITCH_COUNT; ++i) {
        const int8_t on = settings.switches[i] ? 1 : 0;
        if (on == written_[i])
            continue;
        if (vorbel_core::WriteProfileSwitch(profile_path_, SWITCH_KEYS[i], on != 0)) {
            written_[i] = on;
            wrote = true;
        }
    }
    return wrote;
}

void FilterDrawing::StartHistory()
{
    // A fresh module copy: the module's own start lays out the start field again but keeps the
    // loudness, colour and rotation it had reached, so the frames after a jump would depend on
    // what was played before it.
    if (started_) {
        std::string error;
        std::unique_ptr<vorbel_core::Visualiser> fresh =
            vorbel_core::Visualiser::Create(visualiser_->ModulePath(), &error);
        if (fresh)
            visualiser_ = std::move(fresh);
    }
    visualiser_->FlushAudio();
    std::string problem = visualiser_->Start(profile_path_);
    if (!started_)
        profile_problem_ = problem;
    started_ = true;
    kept_.clear();
}

void FilterDrawing::DrawStep(const FrameAudio &audio, const DrawSettings &settings, double fps,
                             int64_t position)
{
    if (audio.channels > 0 && audio.frames > 0) {
        const int channels = std::min(audio.channels, 8);
        const float *planes[8];
        for (int c = 0; c < channels; ++c)
            planes[c] = audio.samples + static_cast<size_t>(c) * audio.frames;
        visualiser_->PushPlanar(planes, audio.frames, channels, audio.rate);
    }
    const size_t count = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    // A new buffer for each frame: the ones handed out may still be laid over their images.
    // Trails fade the frame before; a fresh history fades black, and without trails the
    // module's draw clears the frame anyway.
    std::shared_ptr<DrawnFrame> pixels = settings.trails > 0 && !kept_.empty()
                                             ? std::make_shared<DrawnFrame>(*kept_.back().frame)
                                             : std::make_shared<DrawnFrame>(count);
    if (kept_.size() >= KEPT_FRAMES)
        kept_.pop_front();
    const double ms = fps > 0 ? static_cast<double>(position) * 1000.0 / fps : 0.0;
    visualiser_->DrawFrame(pixels->data(), width_, height_, width_, settings.trails,
                           static_cast<uint32_t>(static_cast<int64_t>(ms)));
    kept_.push_back(KeptFrame{position, std::move(pixels)});
}

std::shared_ptr<const DrawnFrame> FilterDrawing::KeptFor(int64_t position) const
{
    for (const KeptFrame &kept : kept_) {
        if (kept.position == position)
            return kept.frame;
    }
    return kept_.back().frame;
}

void LayFrameOver(const DrawnFrame &frame, const DrawSettings &settings, uint8_t *rgba, int width,
                  int height)
{
    const size_t w = static_cast<size_t>(width);
    const size_t h = static_cast<size_t>(height);
    const size_t pitch = w * 4;
    if (frame.size() != w * h)
        return;
    // Each thread keeps its own scratch: frames are laid over their images at the same time.
    thread_local DrawnFrame dimmed;
    thread_local DrawnFrame picture;
    const uint32_t *light = frame.data();
    if (settings.opacity < 100) {
        dimmed.resize(frame.size());
        vorbel_core::DimPicture(dimmed.data(), pitch, frame.data(), pitch, w, h,
                                static_cast<unsigned>(100 - std::max(settings.opacity, 0)));
        light = dimmed.data();
    }
    if (settings.replace) {
        RgbaFromNative(rgba, light, light, frame.size(), false);
        return;
    }
    picture.resize(frame.size());
    NativeFromRgba(picture.data(), rgba, frame.size());
    vorbel_core::AddFrameToPicture(picture.data(), pitch, light, pitch, picture.data(), pitch, w,
                                   h);
    RgbaFromNative(rgba, picture.data(), light, frame.size(), true);
}

std::shared_ptr<const DrawnFrame> FilterDrawing::Draw(FrameOrder::Turn *turn,
                                                      const FrameAudio &audio,
                                                      const DrawSettings &settings, double fps,
                                                      int width, int height)
{
    if (width < vorbel_core::MIN_VIDEO_SIDE || height < vorbel_core::MIN_VIDEO_SIDE ||
        width > vorbel_core::MAX_VIDEO_SIDE || height > vorbel_core::MAX_VIDEO_SIDE)
        return nullptr;
    // A frame of another size starts from black: trails of another shape would be noise.
    if (width != width_ || height != height_) {
        width_ = width;
        height_ = height;
        kept_.clear();
    }
    FrameAction action = turn->Action();
    if (action == FrameAction::Reuse && kept_.empty())
        action = FrameAction::Restart;
    const bool wrote = WriteSwitches(settings);
    if (action == FrameAction::Restart || !started_)
        StartHistory();
    else if (wrote)
        visualiser_->ReloadSettings(profile_path_);
    if (action != FrameAction::Reuse)
        DrawStep(audio, settings, fps, turn->Position());
    turn->Drawn();
    return KeptFor(turn->Position());
}

} // namespace vorbel_mlt
