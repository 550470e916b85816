// core/visualiser.cpp - the facade: module copy, audio feed, analysis and frame step together.
// Push* only touch the feed, which locks itself; DrawFrame takes a snapshot of the window,
// analyses it and has the module draw under its copy's lock, so audio keeps arriving while a
// frame is drawn. A lock of its own keeps two DrawFrame calls from sharing the analysis.
#include "core/visualiser.h"

#include <mutex>

#include "core/audio_analysis.h"
#include "core/audio_feed.h"
#include "core/frame_step.h"
#include "core/module_loader.h"

namespace vorbel_core {

struct Visualiser::State {
    VorbelModule *module = nullptr;
    std::string module_path; // the file the copy was made from
    AudioFeed feed;
    std::mutex draw_lock; // guards analysis and frames
    AudioAnalysis analysis;
    float frames[ANALYSIS_FRAMES * 2]; // the window's stereo frames for one draw
};

Visualiser::Visualiser() : state_(new State) {}

Visualiser::~Visualiser()
{
    vorbel_module_unload(state_->module);
}

std::unique_ptr<Visualiser> Visualiser::Create(const std::string &module_path, std::string *error)
{
    std::string path = module_path;
    ModuleError load_error;
    VorbelModule *module =
        module_path.empty()
            ? vorbel_module_load_first(vorbel_module_search_list(), &path, &load_error)
            : vorbel_module_load(path, &load_error);
    if (module == nullptr) {
        // No path: no place of the search held a file, and the message names them all.
        if (error != nullptr)
            *error =
                path.empty() ? load_error.message : vorbel_module_describe_error(path, load_error);
        return nullptr;
    }
    std::unique_ptr<Visualiser> visualiser(new Visualiser);
    visualiser->state_->module = module;
    visualiser->state_->module_path = path;
    return visualiser;
}

const std::string &Visualiser::ModulePath() const
{
    return state_->module_path;
}

std::string Visualiser::Start(const std::string &profile_path)
{
    // A folder that cannot be made shows when the profile is written; reading finds no file.
    MakeProfileFolder(profile_path);
    std::string problem = ProfileReadProblem(profile_path);
    vorbel_module_start(state_->module, profile_path);
    return problem;
}

void Visualiser::ReloadSettings(const std::string &profile_path)
{
    vorbel_module_open_settings(state_->module, profile_path);
}

void Visualiser::SaveSettings(const std::string &profile_path)
{
    vorbel_module_save_settings(state_->module, profile_path);
}

void Visualiser::PushInterleaved(const float *samples, size_t frames, int channels, int rate)
{
    state_->feed.PushInterleaved(samples, frames, channels, rate);
}

void Visualiser::PushPlanar(const float *const *planes, size_t frames, int channels, int rate)
{
    state_->feed.PushPlanar(planes, frames, channels, rate);
}

void Visualiser::FlushAudio()
{
    state_->feed.Flush();
}

void Visualiser::PauseAudio()
{
    state_->feed.Pause();
}

void Visualiser::ResumeAudio()
{
    state_->feed.Resume();
}

void Visualiser::DrawFrame(uint32_t *pixels, int width, int height, int pitch, int trails,
                           uint32_t host_word)
{
    FrameStep step;
    step.pixels = pixels;
    step.width = width;
    step.height = height;
    step.pitch = pitch;
    // Trails fade the frame's current contents in place.
    step.previous = pixels;
    step.previous_pitch = pitch;
    step.trails = trails;
    if (!IsDrawableStep(step))
        return;
    std::lock_guard<std::mutex> guard(state_->draw_lock);
    state_->feed.Snapshot(state_->frames);
    VisData data;
    state_->analysis.FillFloat(state_->frames, 2, host_word, &data);
    DrawFrameStep(step, vorbel_module_frame_render(state_->module), &data);
}

std::string DefaultModulePath()
{
    return vorbel_module_default_path();
}

} // namespace vorbel_core
