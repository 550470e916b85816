// tests/vlc/test_audio.h - the audio files the VLC tests play: music-like sound and silence,
// written as 16-bit WAV files (44.1 kHz stereo unless told otherwise), which VLC's own wav
// demuxer reads.
#pragma once

#include <initializer_list>
#include <string>

namespace vorbel_vlc_test {

// The kind of sound in one stretch of a test file.
enum class Sound { MUSIC, SILENCE };

// One stretch of a test file: a sound for a number of seconds.
struct Stretch {
    Sound sound;
    double seconds;
};

// The sample format of a test file.
struct WavFormat {
    int rate = 44100; // samples a second, per channel
    int channels = 2; // channels 0 and 1 carry different music, further ones copy channel 0
};

// Writes a WAV file of the stretches one after another; false when it cannot be written.
bool WriteTestWav(const std::string &path, std::initializer_list<Stretch> stretches,
                  WavFormat format = WavFormat());

} // namespace vorbel_vlc_test
