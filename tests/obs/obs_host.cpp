// tests/obs/obs_host.cpp - starts libobs as OBS Studio does on Linux, headless: an X server of
// the test's own (tests/cli/virtual_display.h), EGL on X11 with Mesa's software renderer, OBS's
// OpenGL renderer, 48 kHz stereo audio, and from the plugin folders found by OBS's search only
// obs-ffmpeg (the media source) and vorbel-obs. Owns the display and the loaded plugin's path.
#include "tests/obs/obs_host.h"

// Before Xlib, whose macros (None, Bool) would break GoogleTest's templates.
#include <gtest/gtest.h>

#include "tests/cli/virtual_display.h"

#include <X11/Xlib.h>
#include <obs-nix-platform.h>
#include <util/base.h>
#include <util/platform.h>

#include <dirent.h>
#include <stdlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace vorbel_test {

namespace {

constexpr const char *VORBEL_MODULE = "vorbel-obs";
constexpr const char *MEDIA_MODULE = "obs-ffmpeg";
// The renderer OBS Studio itself loads on Linux.
constexpr const char *GRAPHICS_MODULE = "libobs-opengl.so.1";
constexpr uint32_t AUDIO_RATE = 48000;

std::unique_ptr<VirtualDisplay> display;
std::string plugin_file;
std::string plugin_folder;
std::mutex log_mutex;
std::vector<std::string> log_lines; // under log_mutex

struct FoundModules {
    std::string place_bin_folder; // the folder the vorbel plugin is taken from
    std::string vorbel_bin, vorbel_data, media_bin, media_data;
};

std::string folder_of(const std::string &file)
{
    return file.substr(0, file.rfind('/'));
}

bool starts_with(const std::string &text, const std::string &head)
{
    return text.compare(0, head.size(), head) == 0;
}

// Keeps obs-ffmpeg and the vorbel plugin of the place (another copy, installed elsewhere, is
// passed over, so the tests know which one they load).
void keep_module(void *param, const obs_module_info2 *info)
{
    auto *found = static_cast<FoundModules *>(param);
    const std::string name = info->name;
    if (name == MEDIA_MODULE && found->media_bin.empty()) {
        found->media_bin = info->bin_path;
        found->media_data = info->data_path;
    }
    if (name == VORBEL_MODULE && starts_with(info->bin_path, found->place_bin_folder + "/")) {
        found->vorbel_bin = info->bin_path;
        found->vorbel_data = info->data_path;
    }
}

void open_module(const std::string &bin, const std::string &data)
{
    obs_module_t *module = nullptr;
    ASSERT_EQ(obs_open_module(&module, bin.c_str(), data.c_str()), MODULE_SUCCESS) << bin;
    ASSERT_TRUE(obs_init_module(module)) << bin;
}

// Adds the place's folders to OBS's search and sets the folder its plugin file must be in.
// OBS's own folders are where it found obs-ffmpeg: its file's folder, and its data folder with
// the module's name as the pattern.
void add_place(const PluginPlace &place, FoundModules *found)
{
    std::string bin, data;
    if (place.layout == PluginPlace::PER_USER) {
        const std::string modules = place.folder + "/%module%";
        bin = modules + "/bin/64bit";
        data = modules + "/data";
        found->place_bin_folder = place.folder + "/" + VORBEL_MODULE + "/bin/64bit";
    } else {
        bin = place.folder + folder_of(found->media_bin);
        data = place.folder + folder_of(found->media_data) + "/%module%";
        found->place_bin_folder = bin;
    }
    if (!place.folder.empty())
        obs_add_module_path(bin.c_str(), data.c_str());
}

void load_modules(const PluginPlace &place)
{
    FoundModules found;
    // The first search adds OBS's own plugin folders; a place of the test's comes after them.
    obs_find_modules2(keep_module, &found);
    ASSERT_FALSE(found.media_bin.empty()) << "OBS's obs-ffmpeg plugin is not installed";
    add_place(place, &found);
    found.vorbel_bin.clear();
    obs_find_modules2(keep_module, &found);
    ASSERT_FALSE(found.vorbel_bin.empty()) << "no vorbel-obs plugin in " << found.place_bin_folder;
    ASSERT_NO_FATAL_FAILURE(open_module(found.media_bin, found.media_data));
    ASSERT_NO_FATAL_FAILURE(open_module(found.vorbel_bin, found.vorbel_data));
    plugin_file = found.vorbel_bin;
    plugin_folder = found.place_bin_folder;
    obs_post_load_modules();
}

// Keeps each line OBS logs, from whichever thread logs it, and shows it on stderr.
void keep_log_line(int, const char *format, va_list args, void *)
{
    char line[4096];
    std::vsnprintf(line, sizeof line, format, args);
    std::fprintf(stderr, "%s\n", line);
    std::lock_guard<std::mutex> lock(log_mutex);
    log_lines.push_back(line);
}

void reset_video()
{
    obs_video_info video = {};
    video.graphics_module = GRAPHICS_MODULE;
    video.fps_num = FRAMES_PER_SECOND;
    video.fps_den = 1;
    video.base_width = video.output_width = CANVAS_WIDTH;
    video.base_height = video.output_height = CANVAS_HEIGHT;
    video.output_format = VIDEO_FORMAT_BGRA;
    video.gpu_conversion = true;
    video.colorspace = VIDEO_CS_709;
    video.range = VIDEO_RANGE_FULL;
    video.scale_type = OBS_SCALE_POINT;
    ASSERT_EQ(obs_reset_video(&video), OBS_VIDEO_SUCCESS)
        << "OBS cannot start its OpenGL renderer on the virtual display";
}

} // namespace

std::string user_plugin_folder()
{
    char *folder = os_get_config_path_ptr("obs-studio/plugins");
    const std::string path = folder ? folder : "";
    bfree(folder);
    return path;
}

void start_obs(const PluginPlace &place, const std::string &config_folder)
{
    // libobs draws from its graphics thread on a display the test opened.
    XInitThreads();
    // Mesa's software renderer, so the test needs no graphics card.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    display = std::make_unique<VirtualDisplay>();
    ASSERT_NE(display->display(), nullptr) << display->error();
    setenv("DISPLAY", display->name().c_str(), 1);
    base_set_log_handler(keep_log_line, nullptr);
    obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
    obs_set_nix_platform_display(display->display());
    ASSERT_TRUE(obs_startup("en-US", config_folder.c_str(), nullptr));
    ASSERT_NO_FATAL_FAILURE(reset_video());
    const obs_audio_info audio = {AUDIO_RATE, SPEAKERS_STEREO};
    ASSERT_TRUE(obs_reset_audio(&audio));
    ASSERT_NO_FATAL_FAILURE(load_modules(place));
}

void stop_obs()
{
    if (obs_initialized())
        obs_shutdown();
    display.reset();
}

const std::string &vorbel_plugin_file()
{
    return plugin_file;
}

const std::string &expected_plugin_folder()
{
    return plugin_folder;
}

namespace {

// Returns the task folders of this process's frame threads, by the name they give themselves.
std::vector<std::string> frame_thread_folders()
{
    std::vector<std::string> folders;
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return folders;
    while (dirent *entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string folder = std::string("/proc/self/task/") + entry->d_name;
        if (read_file(folder + "/comm") == "vorbel-obs\n")
            folders.push_back(folder);
    }
    closedir(tasks);
    return folders;
}

} // namespace

int frame_thread_count()
{
    return static_cast<int>(frame_thread_folders().size());
}

int64_t frame_thread_waits()
{
    constexpr const char *KEY = "voluntary_ctxt_switches:";
    int64_t waits = 0;
    for (const std::string &folder : frame_thread_folders()) {
        const std::string status = read_file(folder + "/status");
        const size_t at = status.find(KEY);
        if (at != std::string::npos)
            waits += std::strtoll(status.c_str() + at + std::strlen(KEY), nullptr, 10);
    }
    return waits;
}

std::vector<std::string> logged_lines()
{
    std::lock_guard<std::mutex> lock(log_mutex);
    return log_lines;
}

obs_source_t *create_media_source(const std::string &name, const std::string &file)
{
    obs_data_t *settings = obs_data_create();
    obs_data_set_bool(settings, "is_local_file", true);
    obs_data_set_string(settings, "local_file", file.c_str());
    obs_data_set_bool(settings, "looping", true);
    obs_source_t *source = obs_source_create("ffmpeg_source", name.c_str(), settings, nullptr);
    obs_data_release(settings);
    return source;
}

obs_source_t *create_vorbel_source(const std::string &name,
                                   const std::function<void(obs_data_t *)> &settings)
{
    obs_data_t *data = obs_data_create();
    obs_data_set_int(data, "width", SOURCE_WIDTH);
    obs_data_set_int(data, "height", SOURCE_HEIGHT);
    settings(data);
    obs_source_t *source = obs_source_create("vorbel_source", name.c_str(), data, nullptr);
    obs_data_release(data);
    return source;
}

void update_source(obs_source_t *source, const std::function<void(obs_data_t *)> &settings)
{
    obs_data_t *data = obs_data_create();
    settings(data);
    obs_source_update(source, data);
    obs_data_release(data);
}

void OwnedSource::reset()
{
    if (!source_)
        return;
    obs_source_remove(source_);
    obs_source_release(source_);
    source_ = nullptr;
}

TestScene::TestScene() : scene_(obs_scene_create("vorbel test scene"))
{
    obs_set_output_source(0, obs_scene_get_source(scene_));
}

TestScene::~TestScene()
{
    obs_set_output_source(0, nullptr);
    obs_source_remove(obs_scene_get_source(scene_));
    obs_scene_release(scene_);
}

obs_sceneitem_t *TestScene::add(obs_source_t *source, int x)
{
    obs_sceneitem_t *item = obs_scene_add(scene_, source);
    vec2 position;
    vec2_set(&position, static_cast<float>(x), 0.0f);
    obs_sceneitem_set_pos(item, &position);
    return item;
}

} // namespace vorbel_test
