// Regression guard: per-frame hashes of whole frames, compared with a committed fixture.
//
// The fixture tests/fixtures/frame_hashes.txt was generated from the finished module and holds
// one FNV-1a hash per frame for each case of tests/support/regression_cases.h. Work that must
// not change the picture (speed-ups, clean-ups) has to keep every hash. Regenerate it only
// when the picture is meant to change, i.e. when a drawing fault is mended, and say so in the
// commit. From the repository's top, after a release build:
//     VORBEL_WRITE_FIXTURE=tests/fixtures/frame_hashes.txt
//         build/release/vorbel_tests --gtest_filter='*FrameRegression*'
// (the two lines are one command). The plain draw path writes it; the other paths are then
// compared with it in the same run.
#include "module/entry_points.h"
#include "module/settings.h"
#include "tests/support/audio_sequence.h"
#include "tests/support/draw_paths.h"
#include "tests/support/frame_hash.h"
#include "tests/support/regression_cases.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using vorbel_test::RegressionCase;

// Renders the frames of one case from a freshly loaded module; returns their hashes.
std::vector<uint64_t> RenderCase(const RegressionCase &c)
{
    vorbel::RestoreLoadState();
    vorbel::ApplySettings(vorbel::Settings{c.blocky, c.seasick, c.dynamicSize});
    std::vector<uint32_t> video(static_cast<size_t>(c.pitch) * c.height);
    std::vector<uint64_t> hashes;
    VisData audio;
    for (int n = 0; n < vorbel_test::FIXTURE_FRAMES; n++) {
        vorbel_test::PaintBackground(video.data(), c.height, c.pitch, n);
        vorbel_test::FillAudioFrame(n, audio);
        vorbel::svis3_Render(video.data(), c.width, c.height, c.pitch, &audio);
        // The padding is hashed too: it must keep the background.
        hashes.push_back(vorbel_test::HashFrame(video.data(), c.pitch, c.height, c.pitch));
    }
    return hashes;
}

// Reads "<case> <frame> <hash>" lines into case -> hashes in frame order.
std::map<std::string, std::vector<uint64_t>> ReadFixture(const std::string &path)
{
    std::map<std::string, std::vector<uint64_t>> fixture;
    FILE *file = std::fopen(path.c_str(), "r");
    if (file == nullptr)
        return fixture;
    char name[128];
    int frame = 0;
    uint64_t hash = 0;
    while (std::fscanf(file, "%127s %d %" SCNx64, name, &frame, &hash) == 3) {
        std::vector<uint64_t> &hashes = fixture[name];
        if (static_cast<int>(hashes.size()) == frame)
            hashes.push_back(hash);
    }
    std::fclose(file);
    return fixture;
}

} // namespace

// Every draw path must give the fixture's frames.
class FrameRegressionOnPath : public testing::TestWithParam<vorbel::DrawPath> {};

TEST_P(FrameRegressionOnPath, EveryFrameMatchesTheFixture)
{
    const vorbel_test::ScopedDrawPath path(GetParam());
    ASSERT_TRUE(path.selected);
    // The plain path writes the fixture; the paths after it then compare with what it wrote.
    const char *out = std::getenv("VORBEL_WRITE_FIXTURE");
    if (out != nullptr && GetParam() == vorbel::DrawPath::PLAIN) {
        FILE *file = std::fopen(out, "w");
        ASSERT_NE(file, nullptr) << out;
        for (const RegressionCase &c : vorbel_test::REGRESSION_CASES) {
            const std::vector<uint64_t> hashes = RenderCase(c);
            for (size_t n = 0; n < hashes.size(); n++)
                std::fprintf(file, "%s %zu %016" PRIx64 "\n", c.name, n, hashes[n]);
        }
        std::fclose(file);
        GTEST_SKIP() << "fixture written to " << out;
    }
    const auto fixture = ReadFixture(std::string(VORBEL_FIXTURE_DIR) + "/frame_hashes.txt");
    for (const RegressionCase &c : vorbel_test::REGRESSION_CASES) {
        SCOPED_TRACE(c.name);
        const auto expected = fixture.find(c.name);
        ASSERT_NE(expected, fixture.end()) << "case missing from the fixture";
        ASSERT_EQ(expected->second.size(), static_cast<size_t>(vorbel_test::FIXTURE_FRAMES));
        const std::vector<uint64_t> hashes = RenderCase(c);
        for (size_t n = 0; n < hashes.size(); n++)
            ASSERT_EQ(hashes[n], expected->second[n]) << "first differing frame " << n;
    }
}

VORBEL_ON_EACH_DRAW_PATH(FrameRegressionOnPath);

TEST(FrameRegression, SequenceCoversEveryKindOfAudio)
{
    // The fixture is only a guard if the frames it hashes differ: quiet, loud, silent and
    // full-scale phrases, and the rotation program well under way.
    const RegressionCase &c = vorbel_test::REGRESSION_CASES[0];
    const std::vector<uint64_t> hashes = RenderCase(c);
    std::map<uint64_t, int> distinct;
    for (uint64_t h : hashes)
        distinct[h]++;
    EXPECT_GT(distinct.size(), hashes.size() * 9 / 10);
    int phrases[vorbel_test::PHRASE_COUNT] = {};
    for (int n = 0; n < vorbel_test::FIXTURE_FRAMES; n++)
        phrases[vorbel_test::PhraseOfFrame(n)]++;
    for (int count : phrases)
        EXPECT_GE(count, vorbel_test::FRAMES_PER_PHRASE);
}
