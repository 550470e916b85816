// tests/tsan/planted_race.cpp - a race planted on purpose, built only in the ThreadSanitizer
// build: ThreadSanitizer must report it, so a build or a suppression that stopped it from
// seeing races fails the run (expect_planted_race.sh).
//
// A thread that GLib starts, as the element's frame clearing thread is, and the main thread
// each write two counters: `guarded` under a GMutex on both sides, which must not be reported
// (glib_locks.cpp tells ThreadSanitizer what a GMutex orders), and `unguarded` with no lock on
// either side, which must be. The thread writes `unguarded` first and the main thread next, both
// before they take the lock, so that nothing orders the two writes: the turns are taken on a
// relaxed atomic, which orders nothing for ThreadSanitizer.
#include <glib.h>

#include <atomic>

namespace {

// Each on a line of its own: ThreadSanitizer keeps the last few accesses of each 8 bytes, and
// looks at `turn` would push the first write of a neighbour out before the second came.
alignas(64) GMutex lock;
alignas(64) int guarded = 0;
alignas(64) int unguarded = 0;
alignas(64) std::atomic<int> turn{0}; // 1: the thread wrote `unguarded`, 2: the main one too

void wait_for_turn(int wanted)
{
    while (turn.load(std::memory_order_relaxed) < wanted)
        g_usleep(1000);
}

__attribute__((noinline)) void write_unguarded()
{
    unguarded++;
}

gpointer run_thread(gpointer)
{
    write_unguarded();
    turn.store(1, std::memory_order_relaxed);
    wait_for_turn(2);
    g_mutex_lock(&lock);
    guarded++;
    g_mutex_unlock(&lock);
    return nullptr;
}

} // namespace

int main()
{
    GThread *thread = g_thread_new("planted-race", run_thread, nullptr);
    wait_for_turn(1);
    write_unguarded();
    turn.store(2, std::memory_order_relaxed);
    g_mutex_lock(&lock);
    guarded++;
    g_mutex_unlock(&lock);
    g_thread_join(thread);
    return guarded == 2 && unguarded == 2 ? 0 : 1;
}
