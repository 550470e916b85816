// obs/source_profile.h - the profile file of each vorbel source, where the module keeps the
// three switches, and the writing of the switches from the source's settings into it.
#pragma once

#include <obs-module.h>

#include <array>
#include <cstdint>
#include <string>

#include "core/profile.h"

// Returns the id of the source's profile kept in its settings (key profile_id), making a new
// one when it is missing or a live source holds it already (a duplicated source, a copied
// scene collection). The id stays taken until release_profile_id.
std::string claim_profile_id(obs_data_t *settings);
// Lets another source take the id again.
void release_profile_id(const std::string &id);

// Returns the profile file of the id, profiles/<id>.ini in the module's config folder (the
// folders are made), or "" when OBS was started without a config folder.
std::string profile_path_of(const std::string &id);

// Sets the defaults of the switch settings (each on, as a fresh profile reads) and adds their
// properties.
void set_switch_defaults(obs_data_t *settings);
void add_switch_properties(obs_properties_t *props);

// Writes into the profile the switches whose settings differ from what it last wrote (all of
// them the first time), through the module's own profile code.
class ProfileSwitches {
public:
    // Returns true when it wrote any, so the visualiser has to read the profile again.
    bool write_changed(const std::string &path, obs_data_t *settings);

private:
    // Per switch, in the module's order: 0, 1, or -1 before the first.
    std::array<int8_t, vorbel_core::PROFILE_SWITCH_COUNT> written_ = {-1, -1, -1};
};
