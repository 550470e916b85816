// core/demo_tune.cpp - synthesises the built-in demo tune: kick, snare, hats, bass line, chords.
// Form (bars of 2 s): 0-3 quiet intro of chords (bass from bar 2), 4-6 verse with drums, 7 silent,
// 8-13 loud chorus, 14 the last chord fading out. Every voice is a function of the time since its
// note began, computed from the sample index, so the tune has no state and can start anywhere;
// the noise of snare and hats is a hash of the index, so the tune is the same on every run.
#include "core/demo_tune.h"

#include <algorithm>
#include <cmath>

namespace vorbel_core {

namespace {

constexpr double PI2 = 6.283185307179586;
constexpr double BEAT_SECONDS = 0.5;
constexpr double BAR_SECONDS = 2.0;
constexpr double FULL_SCALE = 32000.0; // a little headroom below 32767 after the soft clip

// How loud each voice plays in one bar; 0 leaves the voice out.
struct BarMix {
    double kick, snare, hats, bass, chords;
};

constexpr BarMix BAR_MIX[DEMO_BARS] = {
    {0, 0, 0, 0, 0.10},
    {0, 0, 0, 0, 0.10},
    {0, 0, 0, 0.08, 0.12},
    {0, 0, 0.04, 0.10, 0.12},
    {0.45, 0.30, 0.08, 0.30, 0.20},
    {0.45, 0.30, 0.08, 0.30, 0.20},
    {0.50, 0.35, 0.10, 0.32, 0.22},
    {0, 0, 0, 0, 0},
    {0.90, 0.70, 0.22, 0.55, 0.45},
    {0.90, 0.70, 0.22, 0.55, 0.45},
    {0.90, 0.70, 0.22, 0.55, 0.45},
    {0.90, 0.70, 0.22, 0.55, 0.45},
    {0.95, 0.75, 0.25, 0.60, 0.50},
    {0.95, 0.75, 0.25, 0.60, 0.50},
    {0, 0, 0, 0, 0.35},
};

// A minor, F major, C major, G major, one chord a bar: bass root and three chord tones in Hz.
struct Chord {
    double root;
    double tones[3];
};

constexpr Chord PROGRESSION[4] = {
    {55.00, {220.00, 261.63, 329.63}},
    {43.65, {174.61, 220.00, 261.63}},
    {65.41, {196.00, 261.63, 329.63}},
    {49.00, {196.00, 246.94, 293.66}},
};

// Returns a repeatable pseudo-random value in -1..1 for a sample index.
double noise_at(int64_t index)
{
    uint32_t h = static_cast<uint32_t>(index) * 0x9E3779B1u;
    h ^= h >> 15;
    h *= 0x85EBCA77u;
    h ^= h >> 13;
    return static_cast<double>(h) / 2147483647.5 - 1.0;
}

// A kick drum t seconds after its hit: a sine falling from about 155 Hz to 45 Hz.
double kick_at(double t)
{
    if (t >= 0.4)
        return 0.0;
    const double phase = PI2 * (45.0 * t + (110.0 / 28.0) * (1.0 - std::exp(-28.0 * t)));
    return std::sin(phase) * std::exp(-9.0 * t);
}

// A snare t seconds after its hit: a noise burst over a short 185 Hz tone.
double snare_at(double t, int64_t index)
{
    if (t >= 0.25)
        return 0.0;
    return 0.7 * noise_at(index) * std::exp(-22.0 * t) +
           0.5 * std::sin(PI2 * 185.0 * t) * std::exp(-30.0 * t);
}

// A closed hi-hat: the difference of neighbouring noise values keeps only the high end.
double hat_at(double t, int64_t index)
{
    if (t >= 0.06)
        return 0.0;
    return 0.5 * (noise_at(index) - noise_at(index - 1)) * std::exp(-70.0 * t);
}

// One plucked bass note of frequency f, t seconds after it began.
double bass_at(double t, double f)
{
    const double envelope = std::min(1.0, t * 200.0) * std::exp(-6.0 * t);
    const double w = PI2 * f * t;
    return envelope * (std::sin(w) + 0.5 * std::sin(2.0 * w) + 0.25 * std::sin(3.0 * w)) / 1.75;
}

// The chord's three tones t seconds into the bar; right is detuned a little for width.
void chord_at(double t, const Chord &chord, double *left, double *right)
{
    const double envelope = std::min(1.0, t * 20.0) * std::exp(-0.6 * t);
    constexpr double PAN_LEFT[3] = {1.0, 0.6, 0.8};
    constexpr double PAN_RIGHT[3] = {0.6, 1.0, 0.8};
    for (int i = 0; i < 3; ++i) {
        const double f = chord.tones[i];
        const double l = std::sin(PI2 * f * t) + 0.3 * std::sin(PI2 * 2.0 * f * t);
        const double r = std::sin(PI2 * f * 1.003 * t) + 0.3 * std::sin(PI2 * 2.006 * f * t);
        *left += envelope * PAN_LEFT[i] * l / 3.9;
        *right += envelope * PAN_RIGHT[i] * r / 3.9;
    }
}

// Mixes every voice of the tune at one sample index into left and right (about -1..1).
void mix_sample(int64_t index, double *left, double *right)
{
    *left = *right = 0.0;
    const int bar = static_cast<int>(index / DEMO_SAMPLES_PER_BAR);
    const BarMix &mix = BAR_MIX[bar];
    const double t_bar = static_cast<double>(index % DEMO_SAMPLES_PER_BAR) / DEMO_RATE;
    const double t_beat = std::fmod(t_bar, BEAT_SECONDS);
    const double t_eighth = std::fmod(t_bar, BEAT_SECONDS / 2.0);
    const int beat = static_cast<int>(t_bar / BEAT_SECONDS);
    const int eighth = static_cast<int>(t_bar / (BEAT_SECONDS / 2.0));
    const Chord &chord = PROGRESSION[bar % 4];

    double centre = mix.kick * kick_at(t_beat);
    // The snare falls on beats two and four.
    if (beat % 2 == 1)
        centre += mix.snare * snare_at(t_beat, index);
    centre += mix.hats * hat_at(t_eighth, index);
    // The bass plays eighths on the root, an octave up on every off-beat.
    const double bass_f = eighth % 2 == 1 ? 2.0 * chord.root : chord.root;
    centre += mix.bass * bass_at(t_eighth, bass_f);

    double chord_left = 0.0, chord_right = 0.0;
    chord_at(t_bar, chord, &chord_left, &chord_right);
    // The last bar fades to silence over its two seconds.
    const double fade = bar == DEMO_BARS - 1 ? 1.0 - t_bar / BAR_SECONDS : 1.0;
    *left = centre + mix.chords * fade * chord_left;
    *right = centre + mix.chords * fade * chord_right;
}

// Turns a mixed value into a sample; tanh rounds off peaks instead of clipping them hard.
int16_t to_sample(double value)
{
    return static_cast<int16_t>(std::lround(std::tanh(value) * FULL_SCALE));
}

} // namespace

void synthesize_demo(int64_t first, int16_t *out, int64_t count)
{
    for (int64_t i = 0; i < count; ++i) {
        const int64_t index = first + i;
        double left = 0.0, right = 0.0;
        if (index >= 0 && index < DEMO_SAMPLES)
            mix_sample(index, &left, &right);
        out[2 * i] = to_sample(left);
        out[2 * i + 1] = to_sample(right);
    }
}

} // namespace vorbel_core
