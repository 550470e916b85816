// tests/cli/stall_watch_test.cpp - the stall watch shared by the run loop and the still: a frame
// count that stands still for more than 30 s stops the run, a held run never stalls.
#include "cli/stall_watch.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace vorbel::cli;

namespace {

constexpr int64_t SECOND_US = 1000000;

// One look of the watch: the frame count at a time (seconds since the start) and whether the
// run was held (paused or live) then, with the answer expected.
struct Look {
    int64_t frames;
    int64_t at_us;
    bool held;
    bool stalled;
};

// Each case is a run of looks, as the run loop's timer takes them.
struct StallCase {
    const char *name;
    Look looks[4];
};

} // namespace

TEST(StallWatch, StopsOnlyAfterThirtySecondsWithoutANewFrame)
{
    const StallCase cases[] = {
        // A pipeline that never puts out a frame stalls 30 s after the start, not before.
        {"no frame at all",
         {{0, 0, false, false},
          {0, 30 * SECOND_US, false, false},
          {0, 30 * SECOND_US + 1, false, true},
          {0, 31 * SECOND_US, false, true}}},
        // Each new frame starts the 30 s again.
        {"frames that keep coming",
         {{1, 20 * SECOND_US, false, false},
          {2, 45 * SECOND_US, false, false},
          {3, 70 * SECOND_US, false, false},
          {3, 100 * SECOND_US, false, false}}},
        {"frames that stop",
         {{5, 10 * SECOND_US, false, false},
          {5, 39 * SECOND_US, false, false},
          {5, 40 * SECOND_US + 1, false, true},
          {5, 50 * SECOND_US, false, true}}},
        // A pause (or a live source) holds the watch; it counts again from the resume.
        {"a long pause",
         {{5, 10 * SECOND_US, false, false},
          {5, 100 * SECOND_US, true, false},
          {5, 125 * SECOND_US, false, false},
          {5, 130 * SECOND_US + 1, false, true}}},
    };
    for (const StallCase &c : cases) {
        SCOPED_TRACE(c.name);
        StallWatch watch;
        start_stall_watch(&watch, 0);
        for (const Look &look : c.looks) {
            SCOPED_TRACE(look.at_us);
            EXPECT_EQ(is_stalled(&watch, look.frames, look.at_us, look.held), look.stalled);
        }
    }
}
