// cli/eta_estimate.cpp - smooths a run's pace and decides when it is steady enough to show.
// The pace is the output made over the last six seconds (so start-up drops out of it, and the
// bursts of a render whose segments finish one after another average out), smoothed once more
// by an exponential moving average. Each look predicts when the run will end; the pace counts
// as settled once the run has gone a few seconds and the predictions of the last two seconds
// agree, and the time left is shown from then on.
#include "cli/eta_estimate.h"

#include <algorithm>
#include <cmath>

namespace vorbel::cli {

namespace {

constexpr double MICROSECONDS_PER_SECOND = 1e6;
constexpr int64_t MIN_SAMPLE_US = 200000;  // looks closer together measure mostly jitter
constexpr double SMOOTHING_SECONDS = 2.0;  // the average forgets with this time constant
constexpr int64_t MIN_SETTLE_US = 5000000; // no time left before the run has gone this long
constexpr int64_t STEADY_US = 3000000;     // the predictions of this long must agree,
constexpr double AGREEMENT = 0.15;         // within this share of the time left

const PaceSample &sample_back(const EtaEstimate &eta, int back)
{
    return eta.samples[(eta.newest - back + PACE_SAMPLES) % PACE_SAMPLES];
}

void add_sample(EtaEstimate *eta, int64_t now_us, double done)
{
    eta->newest = (eta->newest + 1) % PACE_SAMPLES;
    eta->samples[eta->newest] = PaceSample{now_us, done, -1};
    eta->count = std::min(eta->count + 1, PACE_SAMPLES);
}

// Folds the pace of the window into the smoothed pace; a longer step weighs more.
void smooth_pace(EtaEstimate *eta, double window_pace, double step_seconds)
{
    if (eta->pace <= 0.0) {
        eta->pace = window_pace;
        return;
    }
    const double weight = 1.0 - std::exp(-step_seconds / SMOOTHING_SECONDS);
    eta->pace += weight * (window_pace - eta->pace);
}

// Tells whether every prediction of the last STEADY_US lies close to the newest one.
bool predictions_agree(const EtaEstimate &eta)
{
    const PaceSample &newest = sample_back(eta, 0);
    const double tolerance = AGREEMENT * (newest.finish_us - static_cast<double>(newest.us));
    int back = 0;
    for (; back < eta.count && newest.us - sample_back(eta, back).us <= STEADY_US; back++) {
        const double finish = sample_back(eta, back).finish_us;
        if (finish < 0 || std::fabs(finish - newest.finish_us) > tolerance)
            return false;
    }
    // The window must reach back the whole STEADY_US.
    return back < eta.count;
}

} // namespace

void note_pace(EtaEstimate *eta, int64_t now_us, double done, double total)
{
    if (eta->count > 0 && now_us - sample_back(*eta, 0).us < MIN_SAMPLE_US)
        return;
    if (eta->first_us < 0)
        eta->first_us = now_us;
    const double step_seconds =
        eta->count > 0 ? (now_us - sample_back(*eta, 0).us) / MICROSECONDS_PER_SECOND : 0.0;
    add_sample(eta, now_us, done);
    if (eta->count < 2)
        return;
    const PaceSample &oldest = sample_back(*eta, eta->count - 1);
    const double window_seconds = (now_us - oldest.us) / MICROSECONDS_PER_SECOND;
    smooth_pace(eta, (done - oldest.done) / window_seconds, step_seconds);
    if (eta->pace > 0.0)
        eta->samples[eta->newest].finish_us =
            now_us + std::max(0.0, total - done) / eta->pace * MICROSECONDS_PER_SECOND;
    if (!eta->settled && now_us - eta->first_us >= MIN_SETTLE_US)
        eta->settled = predictions_agree(*eta);
}

double seconds_left(const EtaEstimate &eta, double done, double total)
{
    if (!eta.settled || eta.pace <= 0.0)
        return -1.0;
    return done >= total ? 0.0 : (total - done) / eta.pace;
}

} // namespace vorbel::cli
