// cli/stage_hook.h - the moments of render and still at which a test may stop the command.
#pragma once

namespace vorbel::cli {

// Called with the name of a stage the command has reached: "length-lookup" (render, before it
// asks a file for its length), "temporary-created" (render and still, right after the hidden
// temporary appeared), "run-ended" (the run is over, the output not yet moved) and "moving"
// (the move to the output name has begun).
using StageHook = void (*)(const char *stage);

// Makes hook see every later stage. NOTE: the vorbel program never sets one, so announcing a
// stage costs it one test of a null pointer; only the test build of the command (see
// tests/cli/staged_vorbel.cpp) installs a hook, to signal or kill it at an exact moment.
void set_stage_hook(StageHook hook);

// Tells the hook, if any, that the command has reached stage.
void announce_stage(const char *stage);

} // namespace vorbel::cli
