// tests/cli/wav_length_test.cpp - the length a WAV header declares, from hand-made headers:
// the data chunk's size over the format chunk's byte rate, whatever chunks come between and
// however much of the sound the file holds.
#include "cli/wav_length.h"

#include "cli/options.h"
#include "run_vorbel.h"

#include <gtest/gtest.h>

#include <string>

using namespace vorbel_test;

namespace {

std::string word32(uint32_t value)
{
    std::string bytes;
    for (int i = 0; i < 4; i++)
        bytes.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
    return bytes;
}

std::string chunk(const std::string &name, const std::string &body)
{
    std::string bytes = name + word32(static_cast<uint32_t>(body.size())) + body;
    if (body.size() % 2 != 0)
        bytes.push_back('\0'); // chunks are padded to even sizes
    return bytes;
}

// A PCM format chunk body of 16 bytes: format 1, two channels, 8000 Hz, 32000 bytes a second.
const std::string FORMAT = std::string("\x01\x00\x02\x00", 4) + word32(8000) + word32(32000) +
                           std::string("\x04\x00\x10\x00", 4);

// A data chunk header declaring size bytes, followed by only `held` bytes of sound.
std::string data(uint32_t size, size_t held)
{
    return "data" + word32(size) + std::string(held, '\x11');
}

std::string riff(const std::string &chunks)
{
    return "RIFF" + word32(static_cast<uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

} // namespace

TEST(WavLength, ReadsTheDeclaredLength)
{
    constexpr int64_t SECOND = 1000000000;
    struct Case {
        const char *note;
        std::string bytes;
        int64_t length;
    };
    const Case cases[] = {
        {"whole file", riff(chunk("fmt ", FORMAT) + data(64000, 64000)), 2 * SECOND},
        {"8 s declared, 1 s held", riff(chunk("fmt ", FORMAT) + data(256000, 32000)), 8 * SECOND},
        {"a quarter second", riff(chunk("fmt ", FORMAT) + data(8000, 8000)), SECOND / 4},
        {"odd-sized chunk before the format",
         riff(chunk("LIST", std::string(7, 'x')) + chunk("fmt ", FORMAT) + data(32000, 10)),
         SECOND},
        {"longer format chunk", riff(chunk("fmt ", FORMAT + std::string(4, '\0')) + data(32000, 0)),
         SECOND},
        {"size left open by a streaming writer",
         riff(chunk("fmt ", FORMAT) + data(0xFFFFFFFF, 100)), vorbel::cli::TIME_NONE},
        {"size 0", riff(chunk("fmt ", FORMAT) + data(0, 100)), vorbel::cli::TIME_NONE},
        {"data before any format", riff(data(32000, 32000) + chunk("fmt ", FORMAT)),
         vorbel::cli::TIME_NONE},
        {"no data chunk", riff(chunk("fmt ", FORMAT)), vorbel::cli::TIME_NONE},
        {"format cut short", riff("fmt " + word32(16) + FORMAT.substr(0, 6)),
         vorbel::cli::TIME_NONE},
        {"not WAVE", "RIFF" + word32(4) + "AVI " + chunk("fmt ", FORMAT), vorbel::cli::TIME_NONE},
        {"no RIFF header", "fLaC" + std::string(40, '\0'), vorbel::cli::TIME_NONE},
        {"empty", "", vorbel::cli::TIME_NONE},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.note);
        write_file(dir.file("a.wav"), c.bytes);
        EXPECT_EQ(vorbel::cli::wav_declared_length(dir.file("a.wav")), c.length);
    }
    EXPECT_EQ(vorbel::cli::wav_declared_length(dir.file("missing.wav")), vorbel::cli::TIME_NONE);
}
