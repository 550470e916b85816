// tests/vlc/test_audio.cpp - music-like audio and silence as WAV files for the VLC tests.
// The music is deterministic: partials between 60 Hz and 5 kHz under a swell and a beat, so
// that both the waveform and the spectrum move from frame to frame.
#include "tests/vlc/test_audio.h"

#include "tests/support/partials_music.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <vector>

namespace vorbel_vlc_test {

namespace {

// Returns one channel of the music at time t, within -1..1: the shared test music under a beat.
double Music(double t, int channel)
{
    const double beat = 0.5 + 0.5 * std::exp(-8.0 * std::fmod(t, 0.5));
    return vorbel_test::PartialsMusic(t, channel) * beat;
}

void AppendLittleEndian(std::vector<char> *out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Returns the 44-byte header of a PCM WAV file holding data_bytes of samples.
std::vector<char> WavHeader(const WavFormat &format, uint32_t data_bytes)
{
    std::vector<char> header;
    const auto text = [&](const char *four) { header.insert(header.end(), four, four + 4); };
    text("RIFF");
    AppendLittleEndian(&header, 36 + data_bytes, 4);
    text("WAVE");
    text("fmt ");
    AppendLittleEndian(&header, 16, 4);
    AppendLittleEndian(&header, 1, 2); // PCM
    AppendLittleEndian(&header, format.channels, 2);
    AppendLittleEndian(&header, format.rate, 4);
    AppendLittleEndian(&header, format.rate * format.channels * 2, 4);
    AppendLittleEndian(&header, format.channels * 2, 2);
    AppendLittleEndian(&header, 16, 2);
    text("data");
    AppendLittleEndian(&header, data_bytes, 4);
    return header;
}

} // namespace

bool WriteTestWav(const std::string &path, std::initializer_list<Stretch> stretches,
                  WavFormat format)
{
    std::vector<char> samples;
    int64_t n = 0;
    for (const Stretch &stretch : stretches) {
        const int64_t end = n + std::llround(stretch.seconds * format.rate);
        for (; n < end; n++)
            for (int c = 0; c < format.channels; c++) {
                const double t = static_cast<double>(n) / format.rate;
                const double value = stretch.sound == Sound::MUSIC ? Music(t, c < 2 ? c : 0) : 0.0;
                const auto sample = static_cast<int16_t>(std::lround(value * 32767.0));
                AppendLittleEndian(&samples, static_cast<uint16_t>(sample), 2);
            }
    }
    const std::vector<char> header = WavHeader(format, static_cast<uint32_t>(samples.size()));
    std::ofstream file(path, std::ios::binary);
    file.write(header.data(), static_cast<std::streamsize>(header.size()));
    file.write(samples.data(), static_cast<std::streamsize>(samples.size()));
    return static_cast<bool>(file);
}

} // namespace vorbel_vlc_test
