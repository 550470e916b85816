// tests/obs/frame_tap.cpp - copies each composited frame (BGRA, as the host sets OBS's output)
// on OBS's video thread, and lets a test wait for frames as they come.
#include "tests/obs/frame_tap.h"

#include "tests/obs/obs_host.h"

#include <chrono>

namespace vorbel_test {

namespace {

// Each frame is converted before the lock is taken, then stored under mutex_ as newest_, and also
// in collected_ while fewer than wanted_ are held. count_ goes up with it and the waiters are
// woken. wait_for follows count_ and newest_, so it can miss frames; collected returns consecutive
// ones, but only after start_collecting has set wanted_.
constexpr uint32_t RGB_MASK = 0x00FFFFFF; // BGRA bytes read as a word: alpha in the top byte

std::chrono::steady_clock::time_point wait_deadline()
{
    return std::chrono::steady_clock::now() + std::chrono::seconds(WAIT_LIMIT_SECONDS);
}

Picture copy_frame(const video_data *frame)
{
    Picture picture;
    picture.width = CANVAS_WIDTH;
    picture.height = CANVAS_HEIGHT;
    picture.pixels.resize(static_cast<size_t>(CANVAS_WIDTH) * CANVAS_HEIGHT);
    for (int y = 0; y < CANVAS_HEIGHT; ++y) {
        const uint8_t *row = frame->data[0] + static_cast<size_t>(y) * frame->linesize[0];
        for (int x = 0; x < CANVAS_WIDTH; ++x) {
            const uint8_t *bgra = row + 4 * x;
            // Bytes 10 20 30 FF (hex) give 0xFF302010, which the mask turns into 0x00302010.
            const uint32_t word =
                bgra[0] | bgra[1] << 8 | bgra[2] << 16 | static_cast<uint32_t>(bgra[3]) << 24;
            picture.pixels[static_cast<size_t>(y) * CANVAS_WIDTH + x] = word & RGB_MASK;
        }
    }
    return picture;
}

} // namespace

FrameTap::FrameTap()
{
    obs_add_raw_video_callback(nullptr, on_frame, this);
}

FrameTap::~FrameTap()
{
    obs_remove_raw_video_callback(on_frame, this);
}

void FrameTap::on_frame(void *param, video_data *frame)
{
    auto *self = static_cast<FrameTap *>(param);
    Picture picture = copy_frame(frame);
    {
        std::lock_guard<std::mutex> lock(self->mutex_);
        // The copy has to come before the move below, which gives picture's pixels away.
        if (self->collected_.size() < self->wanted_)
            self->collected_.push_back(picture);
        self->newest_ = std::move(picture);
        ++self->count_;
    }
    self->arrived_.notify_all();
}

Picture FrameTap::wait_for(const std::function<bool(const Picture &)> &ready)
{
    const auto deadline = wait_deadline();
    std::unique_lock<std::mutex> lock(mutex_);
    // The frame already in newest_ does not count; only later ones are offered to ready.
    uint64_t seen = count_;
    for (;;) {
        if (!arrived_.wait_until(lock, deadline, [&] { return count_ != seen; }))
            return Picture();
        seen = count_;
        Picture picture = newest_;
        // ready runs unlocked, so a slow check does not hold up on_frame.
        lock.unlock();
        if (ready(picture))
            return picture;
        lock.lock();
    }
}

std::vector<Picture> FrameTap::next_frames(int count)
{
    start_collecting(count);
    return collected();
}

void FrameTap::start_collecting(int count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    collected_.clear();
    wanted_ = static_cast<size_t>(count);
}

std::vector<Picture> FrameTap::collected()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // A timeout is not reported: the caller then gets fewer frames than it asked for.
    arrived_.wait_until(lock, wait_deadline(), [&] { return collected_.size() >= wanted_; });
    // Stops on_frame from adding to collected_ once it has been moved out.
    wanted_ = 0;
    return std::move(collected_);
}

} // namespace vorbel_test
