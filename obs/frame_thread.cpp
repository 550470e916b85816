// obs/frame_thread.cpp - paces a source's drawing by OBS's frame rate (obs_get_video_info), read
// at every frame so a changed video setting takes effect at once, while the source is shown.
// The source draws here, never on OBS's audio or graphics thread, so a slow frame delays only
// this source.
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

FrameThread::FrameThread(FrameCalls calls)
    : calls_(std::move(calls)), thread_(&FrameThread::run, this)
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

// OBS calls show and hide once per change between shown nowhere and shown somewhere (it counts
// the views itself), so a flag is all the state there is.
void FrameThread::set_shown(bool shown)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shown_ = shown;
    }
    wake_.notify_all();
}

bool FrameThread::wait_until(int64_t deadline_ns)
{
    const auto deadline =
        std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadline_ns));
    std::unique_lock<std::mutex> lock(mutex_);
    return !wake_.wait_until(lock, deadline, [this] { return stopping_ || !shown_; });
}

bool FrameThread::wait_for_show()
{
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return stopping_ || shown_; });
    return !stopping_;
}

bool FrameThread::draw_while_shown()
{
    // The clock starts at the show: a source shown again draws its first frame at once, with
    // no frames owed for the time it was hidden.
    int64_t next = steady_ns();
    do {
        calls_.draw();
        const int64_t interval = frame_interval_ns();
        next += interval;
        // More than a frame behind (a loaded machine), the clock starts over from now instead
        // of drawing a burst of frames to catch up: OBS would show only the last of them.
        const int64_t now = steady_ns();
        if (now - next > interval)
            next = now;
    } while (wait_until(next));
    std::lock_guard<std::mutex> lock(mutex_);
    return !stopping_;
}

void FrameThread::run()
{
    // The name shows in OBS's logs, in top -H and in the process's task list.
    os_set_thread_name(THREAD_NAME);
    // Hidden, the thread sleeps on the condition until a show or a stop, with no timeout.
    while (wait_for_show()) {
        calls_.resume();
        if (!draw_while_shown())
            return;
        calls_.pause();
    }
}
