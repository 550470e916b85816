// tests/fuzz/frame_fuzz.cpp - arbitrary calls of the four entry points with arbitrary frames.
// Each input, from the module's state at load, is a list of calls: svis3_Initialize,
// svis3_Render with any width and height (negative, 0, up to 16384), any pitch from the width
// up, any audio record, a null buffer or record now and then, and svis3_OpenSettings /
// svis3_SaveSettings on a profile with arbitrary text. A frame buffer holds exactly the pixels
// the module may address, c + r * pitch for c < width and r < height, and ends right before
// an inaccessible page, so a write past it faults; the rest of its pages hold a known pattern.
// Properties checked after every call:
// - a drawn frame leaves the padding (columns from width to pitch) and everything outside the
//   buffer as it was; in glow mode no pixel byte falls and the top byte stays, in Blocky mode
//   every changed pixel has a top byte of 0; FrameTarget holds the frame's parameters;
// - a refused frame (no buffer, no record, width or height below 1) changes no pixel and no
//   state at all;
// - svis3_Initialize zeroes the stored angles and leaves every counter as it was;
// - svis3_OpenSettings sets the switches the switch rule gives for the text each key reads as;
// - every counter stays in its range (tests/support/module_invariants.h).
// Frames are capped at 262144 pixels (a tall frame is then narrow) to keep runs short.
#include "module/entry_points.h"
#include "module/settings.h"
#include "platform/profile_file.h"
#include "raster/frame_target.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/module_invariants.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <sys/mman.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

using namespace vorbel;

namespace {

constexpr int32_t MAX_SIDE = 16384;
constexpr int32_t MAX_PADDING = 16384;
constexpr int64_t MAX_PIXELS = 1 << 18;
constexpr int32_t REFUSED_PIXELS = 256; // the buffer handed over with a frame that is refused
constexpr int MAX_CALLS = 16;
constexpr size_t MAX_PROFILE_BYTES = 256;
constexpr uint8_t SLACK_BYTE = 0xA5;

enum Call { CALL_INITIALIZE, CALL_RENDER, CALL_OPEN_SETTINGS, CALL_SAVE_SETTINGS, CALL_LAST };

uint32_t Mix(uint32_t seed, uint32_t index)
{
    uint32_t v = (seed ^ 0x9E3779B9u) + index * 0x85EBCA6Bu;
    v ^= v >> 16;
    v *= 0x7FEB352Du;
    v ^= v >> 15;
    return v;
}

// A run of pixels whose last one lies right before an inaccessible page; the mapping starts
// with an inaccessible page too, and the bytes between it and the first pixel hold SLACK_BYTE.
class GuardedPixels {
public:
    explicit GuardedPixels(size_t count)
    {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t bytes = count * sizeof(uint32_t);
        body_ = (bytes / page_ + 1) * page_;
        void *mapped = mmap(nullptr, body_ + 2 * page_, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        FUZZ_REQUIRE(mapped != MAP_FAILED);
        base_ = static_cast<uint8_t *>(mapped);
        FUZZ_REQUIRE(mprotect(base_, page_, PROT_NONE) == 0);
        FUZZ_REQUIRE(mprotect(base_ + page_ + body_, page_, PROT_NONE) == 0);
        pixels_ = reinterpret_cast<uint32_t *>(base_ + page_ + body_ - bytes);
        std::memset(base_ + page_, SLACK_BYTE, body_ - bytes);
    }
    ~GuardedPixels()
    {
        munmap(base_, body_ + 2 * page_);
    }
    GuardedPixels(const GuardedPixels &) = delete;
    GuardedPixels &operator=(const GuardedPixels &) = delete;

    uint32_t *pixels() const
    {
        return pixels_;
    }
    bool IsSlackIntact() const
    {
        for (const uint8_t *at = base_ + page_; at < reinterpret_cast<uint8_t *>(pixels_); at++) {
            if (*at != SLACK_BYTE)
                return false;
        }
        return true;
    }

private:
    size_t page_, body_;
    uint8_t *base_;
    uint32_t *pixels_;
};

// Every piece of state a refused frame must leave alone.
struct StateCopy {
    _item spots[SPOT_COUNT], rotSpots[SPOT_COUNT], rot, rotHold;
    int32_t counters[9];
    FrameTarget target;

    static StateCopy Take()
    {
        StateCopy s;
        std::memcpy(s.spots, _spots, sizeof _spots);
        std::memcpy(s.rotSpots, _rot_spots, sizeof _rot_spots);
        s.rot = _rot;
        s.rotHold = _rot_hold;
        const int32_t counters[9] = {sway_phase, peak[0], peak[1], peak_max[0],    peak_max[1],
                                     decay_tick, hue_pos, energy,  program_counter};
        std::memcpy(s.counters, counters, sizeof counters);
        s.target = CurrentFrameTarget();
        return s;
    }
    bool Equals(const StateCopy &o) const
    {
        return std::memcmp(spots, o.spots, sizeof spots) == 0 &&
               std::memcmp(rotSpots, o.rotSpots, sizeof rotSpots) == 0 &&
               std::memcmp(&rot, &o.rot, sizeof rot) == 0 &&
               std::memcmp(&rotHold, &o.rotHold, sizeof rotHold) == 0 &&
               std::memcmp(counters, o.counters, sizeof counters) == 0 &&
               target.video == o.target.video && target.width == o.target.width &&
               target.height == o.target.height && target.pitch == o.target.pitch &&
               target.scale == o.target.scale;
    }
};

// A frame side: mostly 1..16384, often a small one, sometimes 0, negative or far below.
int32_t PickSide(FuzzedDataProvider &input)
{
    switch (input.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
        return input.ConsumeIntegralInRange<int32_t>(INT_MIN, 0);
    case 1:
    case 2:
        return input.ConsumeIntegralInRange<int32_t>(-2, 4);
    case 3:
    case 4:
        return input.ConsumeIntegralInRange<int32_t>(1, 64);
    default:
        return input.ConsumeIntegralInRange<int32_t>(1, MAX_SIDE);
    }
}

// A pitch from the width up: mostly none or a little padding, now and then any pitch at all
// (the frame then keeps few rows, down to a single one whose pitch is never stepped over).
int32_t PickPitch(FuzzedDataProvider &input, int32_t width)
{
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        return width;
    case 1:
        return width + input.ConsumeIntegralInRange<int32_t>(0, MAX_PADDING);
    case 2:
        return width + input.ConsumeIntegralInRange<int32_t>(0, 64);
    default:
        return input.ConsumeIntegralInRange<int32_t>(width, INT_MAX);
    }
}

// Fills the audio record: the input's bytes first, the rest from a seeded pattern.
void FillAudio(FuzzedDataProvider &input, VisData &audio)
{
    const uint32_t seed = input.ConsumeIntegral<uint32_t>();
    const uint8_t floor = input.ConsumeIntegral<uint8_t>(); // raises every spectrum byte
    uint8_t *bytes = reinterpret_cast<uint8_t *>(&audio);
    const std::vector<uint8_t> given =
        input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, sizeof audio));
    for (size_t i = 0; i < sizeof audio; i++)
        bytes[i] = i < given.size() ? given[i] : static_cast<uint8_t>(Mix(seed, i));
    for (auto &channel : audio.spectrum) {
        for (uint8_t &bin : channel)
            bin = bin < floor ? floor : bin;
    }
}

// Compares every pixel of the frame: the last row ends at the width, the others at the pitch.
void RequireDrawnPixels(const uint32_t *before, const uint32_t *after, int32_t width,
                        int32_t height, int32_t pitch, bool blocky)
{
    for (int64_t r = 0; r < height; r++) {
        const int64_t rowEnd = r == height - 1 ? width : pitch;
        for (int64_t at = r * pitch, c = 0; c < rowEnd; c++, at++) {
            if (c >= width) {
                FUZZ_REQUIRE(after[at] == before[at]);
            } else if (blocky) {
                FUZZ_REQUIRE(after[at] == before[at] || after[at] >> 24 == 0);
            } else {
                for (int shift = 0; shift < 24; shift += 8)
                    FUZZ_REQUIRE(((after[at] >> shift) & 0xFF) >= ((before[at] >> shift) & 0xFF));
                FUZZ_REQUIRE(after[at] >> 24 == before[at] >> 24);
            }
        }
    }
}

void RenderDrawable(FuzzedDataProvider &input, int32_t width, int32_t height, int32_t pitch,
                    VisData &audio)
{
    // A tall frame is made narrower rather than bigger than the cap.
    if ((height - 1) * int64_t{pitch} + width > MAX_PIXELS)
        height = static_cast<int32_t>((MAX_PIXELS - width) / pitch + 1);
    const size_t count = static_cast<size_t>((height - 1) * int64_t{pitch} + width);
    GuardedPixels frame(count);
    const uint32_t seed = input.ConsumeIntegral<uint32_t>();
    for (size_t i = 0; i < count; i++)
        frame.pixels()[i] = Mix(seed, static_cast<uint32_t>(i));
    const std::vector<uint32_t> before(frame.pixels(), frame.pixels() + count);
    const bool blocky = CurrentSettings().blocky != 0;

    FUZZ_REQUIRE(svis3_Render(frame.pixels(), width, height, pitch, &audio) == 1);
    FUZZ_REQUIRE(frame.IsSlackIntact());
    RequireDrawnPixels(before.data(), frame.pixels(), width, height, pitch, blocky);
    const FrameTarget &target = CurrentFrameTarget();
    FUZZ_REQUIRE(target.video == frame.pixels() && target.width == width &&
                 target.height == height && target.pitch == pitch &&
                 target.scale == (width + height) / 2);
}

void RenderRefused(int32_t width, int32_t height, int32_t pitch, bool withBuffer, VisData *audio)
{
    GuardedPixels frame(REFUSED_PIXELS);
    for (int32_t i = 0; i < REFUSED_PIXELS; i++)
        frame.pixels()[i] = Mix(0, static_cast<uint32_t>(i));
    const StateCopy before = StateCopy::Take();
    uint32_t *video = withBuffer ? frame.pixels() : nullptr;
    FUZZ_REQUIRE(svis3_Render(video, width, height, pitch, audio) == 1);
    FUZZ_REQUIRE(StateCopy::Take().Equals(before));
    FUZZ_REQUIRE(frame.IsSlackIntact());
    for (int32_t i = 0; i < REFUSED_PIXELS; i++)
        FUZZ_REQUIRE(frame.pixels()[i] == Mix(0, static_cast<uint32_t>(i)));
}

// Returns whether the frame was drawn (or refused).
bool CallRender(FuzzedDataProvider &input)
{
    const int32_t width = PickSide(input), height = PickSide(input);
    const int32_t pitch = width < 1 ? input.ConsumeIntegral<int32_t>() : PickPitch(input, width);
    const bool withBuffer = input.ConsumeIntegralInRange<int>(0, 15) != 0;
    const bool withAudio = input.ConsumeIntegralInRange<int>(0, 15) != 0;
    static VisData audio;
    FillAudio(input, audio);
    if (withBuffer && withAudio && width >= 1 && height >= 1) {
        RenderDrawable(input, width, height, pitch, audio);
        return true;
    }
    RenderRefused(width, height, pitch, withBuffer, withAudio ? &audio : nullptr);
    return false;
}

void CallInitialize()
{
    StateCopy before = StateCopy::Take();
    svis3_Initialize();
    StateCopy after = StateCopy::Take();
    FUZZ_REQUIRE(_rot.x == 0 && _rot.y == 0 && _rot.z == 0);
    FUZZ_REQUIRE(std::memcmp(before.counters, after.counters, sizeof before.counters) == 0);
}

const std::string &ProfilePath()
{
    static const std::string path = vorbel_fuzz::ScratchFolder() + "/frame-profile.ini";
    return path;
}

void CallOpenSettings(FuzzedDataProvider &input)
{
    vorbel_fuzz::WriteBytes(ProfilePath(), input.ConsumeRandomLengthString(MAX_PROFILE_BYTES));
    std::string name = ProfilePath();
    FUZZ_REQUIRE(svis3_OpenSettings(&name[0]) == 1);
    const Settings &settings = CurrentSettings();
    const int32_t switches[3] = {settings.blocky, settings.seasick, settings.dynamicSize};
    for (int i = 0; i < 3; i++) {
        char text[256];
        GetPrivateProfileStringA(vorbel_fuzz::SETTINGS_SECTION, vorbel_fuzz::SWITCH_KEYS[i],
                                 vorbel_fuzz::MISSING_TEXT, text, sizeof text,
                                 ProfilePath().c_str());
        FUZZ_REQUIRE((switches[i] != 0) == vorbel_fuzz::SwitchIsOn(text));
    }
}

void CallSaveSettings()
{
    std::string name = ProfilePath();
    FUZZ_REQUIRE(svis3_SaveSettings(&name[0]) == 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    RestoreLoadState();
    // Initialisation zeroes the stored angles but not the saved ones, until a frame is drawn.
    bool afterFrame = true;
    for (int calls = 0; calls < MAX_CALLS && input.remaining_bytes() > 0; calls++) {
        const Call call = static_cast<Call>(input.ConsumeIntegralInRange<int>(0, CALL_LAST - 1));
        if (call == CALL_INITIALIZE) {
            CallInitialize();
            afterFrame = false;
        } else if (call == CALL_RENDER) {
            afterFrame = CallRender(input) || afterFrame;
        } else if (call == CALL_OPEN_SETTINGS) {
            CallOpenSettings(input);
        } else {
            CallSaveSettings();
        }
        const char *broken = vorbel_test::FindCounterOutOfRange(afterFrame);
        if (broken)
            vorbel_fuzz::FailProperty(broken, __FILE__, __LINE__);
    }
    return 0;
}
