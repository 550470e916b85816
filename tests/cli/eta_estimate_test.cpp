// tests/cli/eta_estimate_test.cpp - the render's time left, on a fake clock: none while the pace
// is still settling, then close to the truth, steady through bursts, and none while nothing moves.
#include "cli/eta_estimate.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vorbel::cli;

namespace {

constexpr int64_t TICK_US = 250000; // the run loop's timer
constexpr int64_t US = 1000000;

// What a run showed, tick by tick: the first clock time with a time left, and the worst error
// of every time left shown against the true one.
struct Shown {
    int64_t first_us = -1;
    double worst_error = 0.0; // beyond one second, as a share of the true time left
};

// Runs a fake render of total output seconds whose output after t clock seconds is done(t),
// ticking until it is done; the true time left is read off done() itself.
Shown run_render(double total, const std::function<double(double)> &done, double end_seconds)
{
    EtaEstimate eta;
    Shown shown;
    for (int64_t now = 0; now < static_cast<int64_t>(end_seconds * US); now += TICK_US) {
        const double t = static_cast<double>(now) / US;
        note_pace(&eta, now, done(t), total);
        const double left = seconds_left(eta, done(t), total);
        if (left < 0.0)
            continue;
        if (shown.first_us < 0)
            shown.first_us = now;
        const double truth = end_seconds - t;
        // A second off is nothing to see, however close the end; more counts against the truth.
        const double off = std::max(0.0, std::abs(left - truth) - 1.0);
        shown.worst_error = std::max(shown.worst_error, truth > 0.0 ? off / truth : 0.0);
    }
    return shown;
}

} // namespace

// A start-up of 4 s that makes 0.4 s of output, then 2x real time for a 60 s output: 32 s in
// all. The average pace at 4 s (0.1x) would say 9:56 left; nothing is shown until the pace of
// the work itself is known, and from then on the time left is within a fifth of the truth.
TEST(EtaEstimate, ShowsNoneUntilThePaceSettles)
{
    const auto done = [](double t) {
        return t < 4.0 ? 0.1 * t : std::min(60.0, 0.4 + 2.0 * (t - 4.0));
    };
    const double end = 4.0 + 59.6 / 2.0;
    const Shown shown = run_render(60.0, done, end);
    ASSERT_GE(shown.first_us, 0) << "no time left was ever shown";
    EXPECT_GE(shown.first_us, 3 * US);
    EXPECT_LE(shown.first_us, 16 * US);
    EXPECT_LT(shown.worst_error, 0.2);
}

// Parallel segments finish in bursts: 2 s of output at once every second of clock (2x real time
// on average, 0x or 8x tick by tick). The time left still settles and stays close.
TEST(EtaEstimate, StaysSteadyThroughBursts)
{
    const auto done = [](double t) { return std::min(120.0, 2.0 * static_cast<int>(t)); };
    const Shown shown = run_render(120.0, done, 60.0);
    ASSERT_GE(shown.first_us, 0) << "no time left was ever shown";
    EXPECT_LE(shown.first_us, 20 * US);
    EXPECT_LT(shown.worst_error, 0.2);
}

// A pace that halves half-way: the time left follows within a few seconds.
TEST(EtaEstimate, FollowsAChangeOfPace)
{
    const auto done = [](double t) { return t < 20.0 ? 3.0 * t : 60.0 + 1.5 * (t - 20.0); };
    EtaEstimate eta;
    for (int64_t now = 0; now <= 40 * US; now += TICK_US) {
        const double t = static_cast<double>(now) / US;
        note_pace(&eta, now, done(t), 120.0);
    }
    // At 40 s: 90 s done, 30 s left at 1.5x is 20 s.
    EXPECT_NEAR(seconds_left(eta, done(40.0), 120.0), 20.0, 2.0);
}

// Nothing moves (a stalled input): no time left, however long it waits.
TEST(EtaEstimate, ShowsNoneWhileNothingMoves)
{
    EtaEstimate eta;
    for (int64_t now = 0; now <= 30 * US; now += TICK_US)
        note_pace(&eta, now, 1.0, 30.0);
    EXPECT_LT(seconds_left(eta, 1.0, 30.0), 0.0);
}

// Looks closer together than a tick (a still draws frames faster than it redraws its line) give
// the same time left as looks a tick apart.
TEST(EtaEstimate, IgnoresLooksCloserThanATick)
{
    EtaEstimate every_tick, every_frame;
    for (int64_t now = 0; now <= 10 * US; now += 1000) {
        const double done = 4.0 * static_cast<double>(now) / US;
        note_pace(&every_frame, now, done, 100.0);
        if (now % TICK_US == 0)
            note_pace(&every_tick, now, done, 100.0);
    }
    const double done = 40.0;
    ASSERT_GE(seconds_left(every_tick, done, 100.0), 0.0);
    EXPECT_NEAR(seconds_left(every_frame, done, 100.0), seconds_left(every_tick, done, 100.0), 0.5);
    EXPECT_NEAR(seconds_left(every_tick, done, 100.0), 15.0, 0.5);
}
