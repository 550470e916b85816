// obs/source_profile.cpp - one profile file per vorbel source, named by an id kept in the
// source's settings, so a renamed source keeps its file. Owns the set of ids live sources
// hold (sources are made and destroyed on OBS's UI thread, but a host may use any thread).
#include "obs/source_profile.h"

#include "obs/plugin_log.h"

#include "core/visualiser.h"

#include <util/bmem.h>
#include <util/platform.h>

#include <cstdio>
#include <mutex>
#include <random>
#include <set>

namespace {

constexpr const char *PROFILE_ID_KEY = "profile_id";
constexpr int PROFILE_ID_BYTES = 16; // 128 random bits: two sources never pick the same

// The setting of each switch is named as the module's profile key; the locale key of its
// label is that name with ".Description" after it.
std::string switch_description_key(const char *name)
{
    return std::string(name) + ".Description";
}

std::mutex taken_mutex;
std::set<std::string> taken_ids; // ids of the live sources' profiles

std::string make_profile_id()
{
    std::random_device random;
    std::uniform_int_distribution<int> byte(0, 255);
    std::string id;
    for (int i = 0; i < PROFILE_ID_BYTES; ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte(random));
        id += digits;
    }
    return id;
}

// Tells whether the id is one make_profile_id could have made, so a hand-edited setting never
// names a file outside the profile folder.
bool is_profile_id(const std::string &id)
{
    if (id.size() != 2 * PROFILE_ID_BYTES)
        return false;
    return id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

} // namespace

std::string claim_profile_id(obs_data_t *settings)
{
    std::string id = obs_data_get_string(settings, PROFILE_ID_KEY);
    std::lock_guard<std::mutex> lock(taken_mutex);
    if (!is_profile_id(id) || taken_ids.count(id)) {
        do
            id = make_profile_id();
        while (taken_ids.count(id));
        obs_data_set_string(settings, PROFILE_ID_KEY, id.c_str());
    }
    taken_ids.insert(id);
    return id;
}

void release_profile_id(const std::string &id)
{
    std::lock_guard<std::mutex> lock(taken_mutex);
    taken_ids.erase(id);
}

std::string profile_path_of(const std::string &id)
{
    char *folder = obs_module_config_path("profiles");
    if (!folder)
        return "";
    std::string path = folder;
    bfree(folder);
    if (os_mkdirs(path.c_str()) == MKDIR_ERROR)
        VORBEL_OBS_LOG(LOG_WARNING, "cannot make the profile folder %s", path.c_str());
    return path + "/" + id + ".ini";
}

void set_switch_defaults(obs_data_t *settings)
{
    for (int i = 0; i < vorbel_core::PROFILE_SWITCH_COUNT; ++i)
        obs_data_set_default_bool(settings, vorbel_core::ProfileSwitchName(i), true);
}

void add_switch_properties(obs_properties_t *props)
{
    for (int i = 0; i < vorbel_core::PROFILE_SWITCH_COUNT; ++i) {
        const char *name = vorbel_core::ProfileSwitchName(i);
        obs_property_t *p = obs_properties_add_bool(props, name, obs_module_text(name));
        obs_property_set_long_description(p, obs_module_text(switch_description_key(name).c_str()));
    }
}

bool ProfileSwitches::write_changed(const std::string &path, obs_data_t *settings)
{
    bool wrote = false;
    for (size_t i = 0; i < written_.size(); ++i) {
        const char *name = vorbel_core::ProfileSwitchName(static_cast<int>(i));
        const int8_t on = obs_data_get_bool(settings, name) ? 1 : 0;
        if (on == written_[i])
            continue;
        if (!vorbel_core::WriteProfileSwitch(path, name, on != 0)) {
            VORBEL_OBS_LOG(LOG_WARNING, "cannot write %s into %s", name, path.c_str());
            continue;
        }
        written_[i] = on;
        wrote = true;
    }
    return wrote;
}
