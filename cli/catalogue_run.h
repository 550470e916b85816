// cli/catalogue_run.h - vorbel render and vorbel still over many songs in one run: each song
// rendered by a vorbel of its own on a share of the CPUs, short songs side by side, long ones
// alone on every CPU; resumable, with a summary and a report.
#pragma once

#include "cli/options.h"

#include <cstdint>

namespace vorbel::cli {

// What the command of the run is.
struct CatalogueCommand {
    const char *name = "render"; // the subcommand every song is run with
    bool by_length = true;       // a song's share of the CPUs follows its length (render)
    int (*check)(const Options &options) = nullptr; // the command's checks of one song's options
};

// Tells whether the options ask for a run of many songs (several inputs, a folder, a
// placeholder in -o, --report or --skip-existing) rather than today's single render.
bool runs_catalogue(const Options &options);

// Returns the CPUs one song is given out of cores: every one for a long song or one of large
// frames (its segments keep them busy), or one whose length is not known; a share for a short
// one of small frames, so that several run at once; a still: STILL_CORES.
int cores_for_song(const CatalogueCommand &command, const Options &options, int64_t length,
                   int cores);

// Runs every song; returns 0 when none failed, EXIT_FAILED when one did or the run was
// interrupted, EXIT_USAGE for a bad command line (before any work).
int run_catalogue(const Options &options, const CatalogueCommand &command);

} // namespace vorbel::cli
