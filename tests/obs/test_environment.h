// tests/obs/test_environment.h - what the test program sets up once for all tests: OBS with
// the plugins loaded, its config folder and the sound files.
#pragma once

#include <string>

namespace vorbel_test {

struct TestFiles {
    std::string config_folder; // OBS's module config folder (profiles live below it)
    std::string music;         // a WAV file of music with beats
    std::string silence;       // a WAV file of digital silence
};

// Returns the files of the running test program.
const TestFiles &test_files();

} // namespace vorbel_test
