// obs/frame_thread.h - a thread that calls one function once per OBS video frame while its
// source is shown, and sleeps while it is hidden.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// What the thread calls, all on the thread itself.
struct FrameCalls {
    std::function<void()> resume; // before the first frame of each show
    std::function<void()> draw;   // once per video frame while shown
    std::function<void()> pause;  // after the last frame of each show, when a hide ends it
};

// Starts at construction, hidden: it draws nothing until show(). The destructor stops the
// thread and waits for it, shown or hidden, so no call runs again once the object is gone.
class FrameThread {
public:
    explicit FrameThread(FrameCalls calls);
    ~FrameThread();
    FrameThread(const FrameThread &) = delete;
    FrameThread &operator=(const FrameThread &) = delete;

    // Starts drawing at once, or stops drawing after the frame being drawn; any thread.
    void set_shown(bool shown);

private:
    void run();
    // Draws at OBS's frame rate from now on, until a hide or a stop; false on a stop.
    bool draw_while_shown();
    // Waits until the deadline (steady clock, in ns), a hide or a stop; false on the latter.
    bool wait_until(int64_t deadline_ns);
    // Sleeps until a show or a stop; false on a stop.
    bool wait_for_show();

    FrameCalls calls_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool shown_ = false;    // under mutex_
    bool stopping_ = false; // under mutex_
    std::thread thread_;    // last: it starts once everything above is in place
};
