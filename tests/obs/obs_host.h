// tests/obs/obs_host.h - a libobs host of the tests' own: OBS started on an X server of its own
// with software OpenGL, OBS's media source plugin and the vorbel plugin loaded, the sources
// the tests make, and a scene on the output.
#pragma once

#include "tests/cli/run_vorbel.h"

#include <obs.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vorbel_test {

// The composited picture: two vorbel sources side by side, each SOURCE_WIDTH x SOURCE_HEIGHT.
constexpr int SOURCE_WIDTH = 320;
constexpr int SOURCE_HEIGHT = 180;
constexpr int CANVAS_WIDTH = 2 * SOURCE_WIDTH;
constexpr int CANVAS_HEIGHT = SOURCE_HEIGHT;
constexpr int FRAMES_PER_SECOND = 30;

// Where the host takes the vorbel plugin from.
struct PluginPlace {
    enum Layout {
        PER_USER, // <folder>/vorbel-obs/bin/64bit and <folder>/vorbel-obs/data
        SYSTEM,   // OBS's own plugin and data folders, under the root folder ("" = /)
    };
    Layout layout = PER_USER;
    std::string folder;
};

// Returns the per-user plugin folder OBS Studio searches: obs-studio/plugins in the user's
// config folder.
std::string user_plugin_folder();

// Starts OBS once for the test program and shuts it down at the end; every failure to start is
// a test failure, so a missing tool fails instead of skipping.
void start_obs(const PluginPlace &place, const std::string &config_folder);
void stop_obs();

// Returns the file OBS loaded the vorbel plugin from, and the folder it should come from: the
// place's bin/64bit folder, or the folder OBS's own plugins (obs-ffmpeg) come from.
const std::string &vorbel_plugin_file();
const std::string &expected_plugin_folder();

// Returns the number of this process's threads with the name the vorbel source gives its
// frame threads (other threads of OBS come and go on their own).
int frame_thread_count();

// Returns how often the frame threads have blocked so far (the sum of their voluntary context
// switches): a thread that draws waits once a frame, one that sleeps adds nothing.
int64_t frame_thread_waits();

// Returns the lines OBS and its plugins have logged so far (they go to stderr as well).
std::vector<std::string> logged_lines();

// Returns a new media source playing a sound file in a loop (OBS's ffmpeg_source).
obs_source_t *create_media_source(const std::string &name, const std::string &file);

// Returns a new vorbel source of SOURCE_WIDTH x SOURCE_HEIGHT with these settings added.
obs_source_t *create_vorbel_source(const std::string &name,
                                   const std::function<void(obs_data_t *)> &settings);

// Changes settings of a source as its properties dialog does.
void update_source(obs_source_t *source, const std::function<void(obs_data_t *)> &settings);

// Holds a source and removes it when it goes, as deleting it in OBS Studio does.
class OwnedSource {
public:
    explicit OwnedSource(obs_source_t *source) : source_(source) {}
    ~OwnedSource()
    {
        reset();
    }
    OwnedSource(const OwnedSource &) = delete;
    OwnedSource &operator=(const OwnedSource &) = delete;
    obs_source_t *get() const
    {
        return source_;
    }
    // Removes and releases the source now.
    void reset();

private:
    obs_source_t *source_;
};

// A scene shown on output channel 0, with the sources put into it; removed with what it holds
// when it goes.
class TestScene {
public:
    TestScene();
    ~TestScene();
    TestScene(const TestScene &) = delete;
    TestScene &operator=(const TestScene &) = delete;
    // Puts the source at column x of the canvas; returns its item, which the scene owns.
    obs_sceneitem_t *add(obs_source_t *source, int x);

private:
    obs_scene_t *scene_;
};

} // namespace vorbel_test
