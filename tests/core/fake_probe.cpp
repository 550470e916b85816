// tests/core/fake_probe.cpp - the counters behind fake_probe.h, shared by every probe copy.
#include "tests/core/fake_probe.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

std::mutex lock;
std::condition_variable changed;
// Read without the lock, so that a test watching it never makes a render wait on the lock.
std::atomic<int> running{0};
bool held = false;
int mostAtOnce = 0;
int overlaps = 0;
int renders = 0;
std::chrono::milliseconds wait{0};

} // namespace

void fake_probe_reset(int wait_ms)
{
    std::lock_guard<std::mutex> guard(lock);
    mostAtOnce = overlaps = renders = 0;
    held = false;
    wait = std::chrono::milliseconds(wait_ms);
}

void fake_probe_hold(void)
{
    std::lock_guard<std::mutex> guard(lock);
    mostAtOnce = overlaps = renders = 0;
    held = true;
    wait = std::chrono::milliseconds(0);
}

void fake_probe_release(void)
{
    std::lock_guard<std::mutex> guard(lock);
    held = false;
    changed.notify_all();
}

int fake_probe_running(void)
{
    return running.load();
}

void fake_probe_note_overlap(void)
{
    std::lock_guard<std::mutex> guard(lock);
    overlaps++;
}

void fake_probe_render(void)
{
    std::unique_lock<std::mutex> guard(lock);
    renders++;
    running++;
    if (running > mostAtOnce)
        mostAtOnce = running;
    changed.notify_all();
    // Once two renders have met, nobody waits any more.
    if (held)
        changed.wait(guard, [] { return mostAtOnce >= 2 || !held; });
    else
        changed.wait_for(guard, wait, [] { return mostAtOnce >= 2; });
    running--;
}

int fake_probe_most_at_once(void)
{
    std::lock_guard<std::mutex> guard(lock);
    return mostAtOnce;
}

int fake_probe_overlaps(void)
{
    std::lock_guard<std::mutex> guard(lock);
    return overlaps;
}

int fake_probe_renders(void)
{
    std::lock_guard<std::mutex> guard(lock);
    return renders;
}
