// tests/cli/audio_source_test.cpp - the part of a decoded file that reaches the visualiser.
// A tracker module is decoded by a decoder that takes any flow return but OK from downstream
// as an error, so the end of a --duration must reach it as if its data were still taken.
#include "run_vorbel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include <unistd.h>

using namespace vorbel_test;

namespace {

void put16(std::string &bytes, uint16_t value)
{
    bytes.push_back(static_cast<char>(value & 0xFF));
    bytes.push_back(static_cast<char>(value >> 8));
}

void put32(std::string &bytes, uint32_t value)
{
    put16(bytes, static_cast<uint16_t>(value & 0xFFFF));
    put16(bytes, static_cast<uint16_t>(value >> 16));
}

std::string padded(const std::string &text, size_t size, char fill = '\0')
{
    return text + std::string(size - text.size(), fill);
}

// Writes an extended module (.xm) of one 64-row pattern at speed 6 and 125 BPM, 7.68 s long
// (64 rows x 6 ticks x 2.5 / 125 s), whose first row starts a looped square wave that sounds
// to the end: one instrument, one 32-byte sample stored as 8-bit deltas.
void write_tracker_module(const std::string &path)
{
    std::string bytes =
        "Extended Module: " + padded("tone", 20) + '\x1a' + padded("vorbel", 20, ' ');
    put16(bytes, 0x0104); // format version
    put32(bytes, 276);    // header size from here: 20 bytes of fields, 256 of order table
    for (uint16_t field : {1, 0, 2, 1, 1, 1, 6, 125}) // orders, restart, channels, patterns,
        put16(bytes, field);                          // instruments, flags, speed, BPM
    bytes += std::string(256, '\0');                  // order table: pattern 0
    // Row 0: channel 0 plays C-4 (note 49) with instrument 1; every other cell is empty.
    std::string rows = std::string("\x83\x31\x01", 3) + '\x80' + std::string(2 * 63, '\x80');
    put32(bytes, 9); // pattern header size
    bytes += '\0';   // packing type
    put16(bytes, 64);
    put16(bytes, static_cast<uint16_t>(rows.size()));
    bytes += rows;
    put32(bytes, 243); // instrument header size
    bytes += padded("square", 22) + '\0';
    put16(bytes, 1);                                     // samples
    put32(bytes, 40);                                    // sample header size
    bytes += std::string(96 + 96 + 14 + 2 + 2, '\0');    // note map, envelopes, vibrato, fade-out
    put32(bytes, 32);                                    // sample length
    put32(bytes, 0);                                     // loop start
    put32(bytes, 32);                                    // loop length
    bytes += std::string("\x40\x00\x01\x80\x00\x00", 6); // volume 64, forward loop, centre
    bytes += padded("square", 22);
    // +100 for 16 samples, then -100 for 16: as deltas, 100, fifteen 0s, -200, fifteen 0s.
    bytes += std::string(1, 100) + std::string(15, '\0') + std::string(1, '\x38') +
             std::string(15, '\0');
    write_file(path, bytes);
}

} // namespace

TEST(AudioSourceTrim, EndsATrackerModuleWithoutAnError)
{
    TempDir dir;
    write_tracker_module(dir.file("tone.xm"));
    struct Case {
        std::vector<std::string> part;
        double seconds;
    };
    const Case cases[] = {
        {{"--duration", "1"}, 1.0},
        {{"--start", "2", "--duration", "1.5"}, 1.5},
        {{"--start", "6"}, 1.68}, // to the end, which the decoder ends itself
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.part[1]);
        std::vector<std::string> args = {
            "render", dir.file("tone.xm"), "--size", "32x32", "--fps", "30", "-f",
            "-o",     dir.file("t.webm")};
        args.insert(args.end(), c.part.begin(), c.part.end());
        const RunResult run = run_vorbel(args, dir);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(before_closing_line(run.err, dir.file("t.webm")), "");
        const MediaInfo media = discover(dir.file("t.webm"));
        ASSERT_TRUE(media.ok) << media.error;
        EXPECT_NEAR(media.seconds, c.seconds, 0.15);
    }
}

// An input that ends long before the length it declares (a file cut short) still gives a
// render of what is there, and one line saying so; the slack keeps estimated lengths quiet.
TEST(AudioSourceLength, WarnsAboutAnInputCutShort)
{
    TempDir dir;
    write_cut_short_flac(dir.file("cut.flac"));
    write_wav(dir.file("whole.wav"), 3.0, 8000, 200.0);
    // A WAV whose header declares 8 s, cut after 1.23 s: the parser reports only what is there,
    // the header tells what should be.
    write_wav(dir.file("cut.wav"), 8.0, 8000, 200.0);
    ASSERT_EQ(truncate(dir.file("cut.wav").c_str(), 44 + 123 * 8000 * 4 / 100), 0);
    // How far the cut file gets depends on the encoder's compression: the line is matched
    // around that figure.
    struct Case {
        const char *input;
        std::vector<std::string> part;
        std::string warning; // the end of the one line, "" for none
    };
    const Case cases[] = {
        {"cut.flac", {}, " of 1:40 (the input may be cut short)\n"},
        {"cut.flac",
         {"--start", "1", "--duration", "10"},
         " of 0:10 (the input may be cut short)\n"},
        {"cut.flac", {"--duration", "2"}, ""}, // the part asked for is all there
        {"whole.wav", {}, ""},
        {"cut.wav", {}, " of 0:08 (the input may be cut short)\n"},
        {"cut.wav", {"--start", "1", "--duration", "5"}, " of 0:05 (the input may be cut short)\n"},
        {"cut.wav", {"--duration", "1"}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input + std::string(c.part.empty() ? "" : " " + c.part[0]));
        std::vector<std::string> args = {
            "render", dir.file(c.input), "--size", "16x16", "--fps", "10", "-f",
            "-o",     dir.file("a.webm")};
        args.insert(args.end(), c.part.begin(), c.part.end());
        const RunResult run = run_vorbel(args, dir);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        const std::string err = before_closing_line(run.err, dir.file("a.webm"));
        if (c.warning.empty()) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(err.rfind("vorbel: " + dir.file(c.input) + ": ended after 0:0", 0), 0u)
                << run.err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << run.err;
            EXPECT_TRUE(err.size() > c.warning.size() &&
                        err.compare(err.size() - c.warning.size(), std::string::npos, c.warning) ==
                            0)
                << run.err;
        }
        EXPECT_TRUE(file_exists(dir.file("a.webm")));
    }
}
