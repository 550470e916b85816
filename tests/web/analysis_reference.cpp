// tests/web/analysis_reference.cpp - the native analysis's bytes for a set of test signals.
// Prints, as JSON, each signal's float samples (as their 32-bit patterns, so that NaN and
// infinities survive) and the waveform and spectrum bytes core/audio_analysis.cpp makes of
// them on the system's kissfft. The browser test feeds the same samples to the page's analysis and
// wants the same bytes (a spectrum byte may differ by one where a level lies on a rounding edge).
// The signals are those of tests/core/audio_analysis_test.cpp, all stereo, as the page has them.
#include "core/audio_analysis.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr int N = vorbel_core::ANALYSIS_FRAMES;
constexpr double PI = 3.14159265358979323846;

// One signal: sample i of channel c.
struct Signal {
    std::string name;
    std::function<float(int c, int i)> sample;
};

float sine(double cycles, double amplitude, int i)
{
    return static_cast<float>(amplitude * std::sin(2.0 * PI * cycles * i / N));
}

// Music-like audio within -1..1: two tones under a swell, plus noise.
float music(int c, int i)
{
    // Each (c, i) gets its own noise value, as in the native test's interleaved walk.
    uint32_t noise = 777;
    for (int k = 0; k <= i * 2 + c; k++)
        noise = noise * 1664525u + 1013904223u;
    const double tone = 0.55 * std::sin(2.0 * PI * (3.3 + c) * i / N) +
                        0.3 * std::sin(2.0 * PI * (41.7 - 5 * c) * i / N);
    const double hiss = (static_cast<double>(noise >> 8) / 8388608.0 - 1.0) * 0.1;
    return static_cast<float>((tone + hiss) * (0.4 + 0.6 * i / N) + 1.0 / 65536.0);
}

std::vector<Signal> Signals()
{
    constexpr float INF = std::numeric_limits<float>::infinity();
    std::vector<Signal> signals = {
        {"silence", [](int, int) { return 0.0f; }},
        {"least significant bit noise",
         [](int c, int i) { return static_cast<float>(((i * 2 + c) * 7919 % 3 - 1) / 32768.0); }},
        {"sine between bins 40 and 41", [](int, int i) { return sine(40.5, 1.0, i); }},
        {"left-only sine on bin 64",
         [](int c, int i) { return c == 0 ? sine(64, 20000.0 / 32768, i) : 0.0f; }},
        {"clipped square wave on bin 16",
         [](int, int i) { return (i / 16) % 2 == 0 ? 32767.0f / 32768 : -1.0f; }},
        {"sine of amplitude 3 on bin 16", [](int, int i) { return sine(16, 3.0, i); }},
        {"half-scale sine with NaN and infinities",
         [INF](int c, int i) {
             if (c == 0 && (i == 0 || i == 301))
                 return std::nanf("");
             if (c == 0 && (i == 100 || i == 511))
                 return INF;
             if (c == 0 && i == 300)
                 return -INF;
             return sine(20, 0.5, i);
         }},
        {"music", music},
        {"music, 16-bit values", [](int c, int i) {
             return static_cast<float>(std::floor(music(c, i) * 32768.0) / 32768.0);
         }}};
    for (int bin : {1, 4, 37, 128, 200, 254})
        signals.push_back({"full-scale sine on bin " + std::to_string(bin),
                           [bin](int, int i) { return sine(bin, 1.0, i); }});
    for (double amplitude : {16384.0, 3276.8, 519.3, 327.68, 60.0, 30.0})
        signals.push_back(
            {"sine of amplitude " + std::to_string(amplitude) + " on bin 20",
             [amplitude](int c, int i) { return sine(20 + c, amplitude / 32768, i); }});
    return signals;
}

template <typename T> void PrintArray(const T *values, int count)
{
    std::printf("[");
    for (int i = 0; i < count; i++)
        std::printf(i ? ",%ld" : "%ld", static_cast<long>(values[i]));
    std::printf("]");
}

// Prints one signal's samples and the native record made of them.
void PrintSignal(vorbel_core::AudioAnalysis *analysis, const Signal &signal)
{
    float frames[N * 2];
    uint32_t bits[2][N];
    for (int i = 0; i < N; i++)
        for (int c = 0; c < 2; c++) {
            frames[i * 2 + c] = signal.sample(c, i);
            std::memcpy(&bits[c][i], &frames[i * 2 + c], sizeof(float));
        }
    VisData data;
    analysis->FillFloat(frames, 2, 0, &data);
    std::printf("{\"name\":\"%s\",\"bits\":[", signal.name.c_str());
    PrintArray(bits[0], N);
    std::printf(",");
    PrintArray(bits[1], N);
    std::printf("],\"waveform\":[");
    PrintArray(data.waveform[0], N);
    std::printf(",");
    PrintArray(data.waveform[1], N);
    std::printf("],\"spectrum\":[");
    PrintArray(data.spectrum[0], 256);
    std::printf(",");
    PrintArray(data.spectrum[1], 256);
    std::printf("]}");
}

} // namespace

int main()
{
    vorbel_core::AudioAnalysis analysis;
    const std::vector<Signal> signals = Signals();
    std::printf("[");
    for (size_t k = 0; k < signals.size(); k++) {
        std::printf(k ? ",\n" : "\n");
        PrintSignal(&analysis, signals[k]);
    }
    std::printf("\n]\n");
    return 0;
}
