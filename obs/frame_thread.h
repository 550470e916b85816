// obs/frame_thread.h - a thread that calls one function once per OBS video frame.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Starts at construction; the destructor stops the thread and waits for it, so the function
// never runs again once the object is gone.
class FrameThread {
public:
    explicit FrameThread(std::function<void()> draw);
    ~FrameThread();
    FrameThread(const FrameThread &) = delete;
    FrameThread &operator=(const FrameThread &) = delete;

private:
    void run();
    // Waits until the deadline (steady clock, in ns) or a stop; returns false on a stop.
    bool wait_until(int64_t deadline_ns);

    std::function<void()> draw_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false; // under mutex_
    std::thread thread_;    // last: it starts once everything above is in place
};
