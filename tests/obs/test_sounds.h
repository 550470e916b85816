// tests/obs/test_sounds.h - the sound files the media sources of the tests play.
#pragma once

#include <string>

namespace vorbel_test {

// Writes 16-bit stereo WAV files for the media source: a stretch of the demo tune (kick, snare,
// hi-hats, bass and chords, as music is) and digital silence.
void write_music_wav(const std::string &path);
void write_silent_wav(const std::string &path);

} // namespace vorbel_test
