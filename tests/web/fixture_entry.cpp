// tests/web/fixture_entry.cpp - the frame regression sequence, built into WebAssembly.
// Renders every case of tests/support/regression_cases.h from a freshly loaded module with the
// audio sequence and the background of the native regression test, and hands the frame
// hashes to the browser test, which compares them with tests/fixtures/frame_hashes.txt.
#include "module/entry_points.h"
#include "module/settings.h"
#include "tests/support/audio_sequence.h"
#include "tests/support/frame_hash.h"
#include "tests/support/regression_cases.h"

#include <emscripten/emscripten.h>

#include <cstdint>
#include <iterator>
#include <vector>

namespace {

uint64_t hashes[vorbel_test::FIXTURE_FRAMES]; // of the case rendered last

} // namespace

extern "C" {

// Returns the number of regression cases.
EMSCRIPTEN_KEEPALIVE int vorbel_test_case_count()
{
    return static_cast<int>(std::size(vorbel_test::REGRESSION_CASES));
}

// Returns the name of case index.
EMSCRIPTEN_KEEPALIVE const char *vorbel_test_case_name(int index)
{
    return vorbel_test::REGRESSION_CASES[index].name;
}

// Returns the number of frames of every case.
EMSCRIPTEN_KEEPALIVE int vorbel_test_frame_count()
{
    return vorbel_test::FIXTURE_FRAMES;
}

// Renders case index and returns its frame hashes (frame count of them, 64 bits each).
EMSCRIPTEN_KEEPALIVE const uint64_t *vorbel_test_render_case(int index)
{
    const vorbel_test::RegressionCase &c = vorbel_test::REGRESSION_CASES[index];
    vorbel::RestoreLoadState();
    vorbel::ApplySettings(vorbel::Settings{c.blocky, c.seasick, c.dynamicSize});
    std::vector<uint32_t> video(static_cast<size_t>(c.pitch) * c.height);
    VisData audio;
    for (int n = 0; n < vorbel_test::FIXTURE_FRAMES; n++) {
        vorbel_test::PaintBackground(video.data(), c.height, c.pitch, n);
        vorbel_test::FillAudioFrame(n, audio);
        vorbel::svis3_Render(video.data(), c.width, c.height, c.pitch, &audio);
        hashes[n] = vorbel_test::HashFrame(video.data(), c.pitch, c.height, c.pitch);
    }
    return hashes;
}

} // extern "C"
