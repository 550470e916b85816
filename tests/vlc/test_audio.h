// tests/vlc/test_audio.h - the audio files the VLC tests play: music-like sound and silence,
// written as 16-bit stereo WAV files at 44.1 kHz, which VLC's own wav demuxer reads.
#pragma once

#include <initializer_list>
#include <string>

namespace vorbel_vlc_test {

constexpr int TEST_RATE = 44100; // samples a second

// The kind of sound in one stretch of a test file.
enum class Sound { MUSIC, SILENCE };

// One stretch of a test file: a sound for a number of seconds.
struct Stretch {
    Sound sound;
    double seconds;
};

// Writes a WAV file of the stretches one after another; false when it cannot be written.
bool WriteTestWav(const std::string &path, std::initializer_list<Stretch> stretches);

} // namespace vorbel_vlc_test
