// cli/catalogue_run.h - vorbel render and vorbel still over many songs in one run: each song
// rendered by a vorbel of its own, short songs side by side on every CPU, long ones one at a
// time; resumable, with a summary and a report.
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

// How a song shares the run's CPUs with the songs beside it.
struct SongShare {
    int cpus = 1;    // the CPUs its vorbel runs on and plans its render by
    int holds = 1;   // the run's CPUs it is counted as keeping busy: what limits the songs at once
    int at_once = 1; // songs running at most when it starts, itself with them
};

// Returns a song's share of cores: a long song, or one whose length is not known, runs alone on
// every CPU (its segments keep them busy); short songs run side by side on every CPU, as many
// as the CPUs each keeps busy leave room for, and no more than MACHINE_MEMORY_SHARE (each plans
// its memory as if it were alone); a still holds STILL_CORES of its own.
SongShare share_for_song(const CatalogueCommand &command, const Options &options, int64_t length,
                         int cores);

// Runs every song; returns 0 when none failed, EXIT_FAILED when one did or the run was
// interrupted, EXIT_USAGE for a bad command line (before any work).
int run_catalogue(const Options &options, const CatalogueCommand &command);

} // namespace vorbel::cli
