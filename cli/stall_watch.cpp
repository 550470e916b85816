// cli/stall_watch.cpp - the stall watch of the run loop (pipeline_run.cpp) and of the still's
// pull loop (still_command.cpp): each looks at its frame count a few times a second and ends the
// run with one error line once the count has stood still for STALL_SECONDS.
#include "cli/stall_watch.h"

#include "cli/options.h"

namespace vorbel::cli {

namespace {

constexpr int64_t MICROSECONDS_PER_SECOND = 1000000;

} // namespace

void start_stall_watch(StallWatch *watch, int64_t now_us)
{
    watch->last_frames = -1;
    watch->last_change_us = now_us;
}

bool is_stalled(StallWatch *watch, int64_t frames, int64_t now_us, bool held)
{
    if (frames != watch->last_frames || held) {
        watch->last_frames = frames;
        watch->last_change_us = now_us;
        return false;
    }
    return now_us - watch->last_change_us > STALL_SECONDS * MICROSECONDS_PER_SECOND;
}

int report_stall(const std::string &input_label)
{
    return fail(EXIT_FAILED, input_label,
                "no frame in " + std::to_string(STALL_SECONDS) + " s: the pipeline stalled");
}

} // namespace vorbel::cli
