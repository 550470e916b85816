// cli/wav_length.h - the length a WAV file's header declares for its sound. GStreamer's WAV
// parser reports only the part the file holds, so a WAV cut short (a copy that stopped) would
// end early without the warning that a FLAC or Ogg file cut short gets.
#pragma once

#include <cstdint>
#include <string>

namespace vorbel::cli {

// Returns the length in nanoseconds that the RIFF WAVE file at path declares (its data chunk's
// size over the byte rate of its format chunk), or TIME_NONE when the file is no WAV file or
// states no length (a size of 0 or 0xFFFFFFFF, as streaming writers leave it).
int64_t wav_declared_length(const std::string &path);

} // namespace vorbel::cli
