// cli/eta_estimate.h - the time a long run has left, from its pace once that pace has settled.
#pragma once

#include <cstdint>

namespace vorbel::cli {

constexpr int PACE_SAMPLES = 25; // 6 s of samples a tick (250 ms) apart, and the one before

// One look at a run: when, how much output was done, and when the pace then said it would end.
struct PaceSample {
    int64_t us = 0;
    double done = 0.0;     // output seconds
    double finish_us = -1; // the predicted end on the same clock; -1 when the pace was 0
};

// A run's pace over its last seconds, smoothed, and whether it has settled.
struct EtaEstimate {
    PaceSample samples[PACE_SAMPLES]; // a ring, newest at index newest
    int count = 0;
    int newest = -1;
    int64_t first_us = -1; // the clock at the first sample
    double pace = 0.0;     // smoothed output seconds per clock second; 0 before it is known
    bool settled = false;  // the time left may be shown, from now on to the end
};

// Takes a look at the run: now_us on any steady clock, done and total the output seconds made
// so far and to be made. Looks closer together than a tick are ignored.
void note_pace(EtaEstimate *eta, int64_t now_us, double done, double total);

// Returns the seconds left until total at the smoothed pace, or a negative number while the
// pace has not settled: the first seconds of a render mix start-up with work, and a time left
// taken from them can be off many times over.
double seconds_left(const EtaEstimate &eta, double done, double total);

} // namespace vorbel::cli
