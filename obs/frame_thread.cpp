// obs/frame_thread.cpp - paces a source's drawing by OBS's frame rate (obs_get_video_info), read
// at every frame so a changed video setting takes effect at once. The source draws here, never
// on OBS's audio or graphics thread, so a slow frame delays only this source.
#include "obs/frame_thread.h"

#include <obs.h>
#include <util/threading.h>

#include <chrono>

namespace {

constexpr int64_t NS_PER_SECOND = 1000000000;
constexpr const char *THREAD_NAME = "vorbel-obs";            // at most 15 characters on Linux
constexpr int64_t FALLBACK_INTERVAL_NS = NS_PER_SECOND / 30; // while OBS has no video

int64_t steady_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Returns the time between two of OBS's video frames.
int64_t frame_interval_ns()
{
    obs_video_info video = {};
    if (!obs_get_video_info(&video) || video.fps_num == 0 || video.fps_den == 0)
        return FALLBACK_INTERVAL_NS;
    return NS_PER_SECOND * video.fps_den / video.fps_num;
}

} // namespace

FrameThread::FrameThread(std::function<void()> draw)
    : draw_(std::move(draw)), thread_(&FrameThread::run, this)
{
}

FrameThread::~FrameThread()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

bool FrameThread::wait_until(int64_t deadline_ns)
{
    const auto deadline =
        std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadline_ns));
    std::unique_lock<std::mutex> lock(mutex_);
    return !wake_.wait_until(lock, deadline, [this] { return stopping_; });
}

void FrameThread::run()
{
    // The name shows in OBS's logs, in top -H and in the process's task list.
    os_set_thread_name(THREAD_NAME);
    int64_t next = steady_ns();
    do {
        draw_();
        const int64_t interval = frame_interval_ns();
        next += interval;
        // More than a frame behind (a loaded machine), the clock starts over from now instead
        // of drawing a burst of frames to catch up: OBS would show only the last of them.
        const int64_t now = steady_ns();
        if (now - next > interval)
            next = now;
    } while (wait_until(next));
}
