// tests/tsan/glib_locks.cpp - tells ThreadSanitizer what GLib's GMutex, GCond, one-time
// initialisation and thread pools order, in the ThreadSanitizer build's test programs only
// (tests/tsan/CMakeLists.txt).
//
// Debian's GLib is not built with ThreadSanitizer, and its GMutex and GCond sit on atomics and
// the futex system call, neither of which ThreadSanitizer sees: two threads that take turns
// under a GMutex look to it as if they had no lock at all, and every field the lock guards is
// reported as a race (the element's frame clearing thread first of all). A suppression cannot
// tell such a report from a real race on the same threads: the only GLib frame in either is
// the thread's start (g_thread_proxy), which every thread that GLib starts has. So the test
// programs define GLib's lock entry points themselves: each calls GLib's own and tells
// ThreadSanitizer that an unlock releases what the next lock of the same mutex acquires, as
// ThreadSanitizer's own pthread_mutex_t interceptors do. The same holds for what g_once_init_leave
// publishes and for the work that g_thread_pool_push hands to a pool's thread (GStreamer's
// streaming threads), which GLib passes on atomics and locks of its own. A program's
// definitions come before libglib's, so the element, GStreamer and every library that calls
// them through GLib's exported symbols take these; GLib's calls to itself do not (tsan.supp
// names what is left of those). GRecMutex, GRWLock and GThread are pthread_mutex_t,
// pthread_rwlock_t and pthread_t underneath, which ThreadSanitizer already sees.
#include <glib.h>

#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Returns GLib's own definition of a function that this file defines too.
template <typename Function> Function next_definition(const char *name)
{
    void *found = dlsym(RTLD_NEXT, name);
    if (found == nullptr) {
        std::fprintf(stderr, "glib_locks: GLib has no %s\n", name);
        std::abort();
    }
    return reinterpret_cast<Function>(found);
}

#define GLIB_OWN(name) next_definition<decltype(&name)>(#name)

} // namespace

extern "C" {

void g_mutex_lock(GMutex *mutex)
{
    static const auto lock = GLIB_OWN(g_mutex_lock);
    lock(mutex);
    __tsan_acquire(mutex);
}

gboolean g_mutex_trylock(GMutex *mutex)
{
    static const auto trylock = GLIB_OWN(g_mutex_trylock);
    if (!trylock(mutex))
        return FALSE;
    __tsan_acquire(mutex);
    return TRUE;
}

void g_mutex_unlock(GMutex *mutex)
{
    static const auto unlock = GLIB_OWN(g_mutex_unlock);
    __tsan_release(mutex);
    unlock(mutex);
}

// A wait unlocks the mutex and locks it again before it returns.
void g_cond_wait(GCond *cond, GMutex *mutex)
{
    static const auto wait = GLIB_OWN(g_cond_wait);
    __tsan_release(mutex);
    wait(cond, mutex);
    __tsan_acquire(mutex);
}

gboolean g_cond_wait_until(GCond *cond, GMutex *mutex, gint64 end_time)
{
    static const auto wait_until = GLIB_OWN(g_cond_wait_until);
    __tsan_release(mutex);
    const gboolean signalled = wait_until(cond, mutex, end_time);
    __tsan_acquire(mutex);
    return signalled;
}

// A value published once: what its initialiser wrote comes before every use of the value. The
// inline test of g_once_init_enter in the headers is an acquiring load of the same address, which
// ThreadSanitizer sees in instrumented code.
gboolean(g_once_init_enter)(volatile void *location) // parenthesised: the headers make it a macro
{
    static const auto enter = GLIB_OWN(g_once_init_enter);
    const gboolean initialise = enter(location);
    if (!initialise)
        __tsan_acquire(const_cast<void *>(location));
    return initialise;
}

void(g_once_init_leave)(volatile void *location, gsize result)
{
    static const auto leave = GLIB_OWN(g_once_init_leave);
    __tsan_release(const_cast<void *>(location));
    leave(location, result);
}

} // extern "C"

namespace {

// A pool's own function and data; the pool calls run_pooled with it, which takes what every
// push before released. Kept for the life of the program (a pool's thread may still run after
// g_thread_pool_free has returned).
struct PoolWork {
    GFunc func;
    gpointer user_data;
};

void run_pooled(gpointer data, gpointer work)
{
    PoolWork *pool_work = static_cast<PoolWork *>(work);
    __tsan_acquire(pool_work);
    pool_work->func(data, pool_work->user_data);
}

} // namespace

extern "C" {

GThreadPool *g_thread_pool_new(GFunc func, gpointer user_data, gint max_threads, gboolean exclusive,
                               GError **error)
{
    static const auto pool_new = GLIB_OWN(g_thread_pool_new);
    return pool_new(run_pooled, new PoolWork{func, user_data}, max_threads, exclusive, error);
}

gboolean g_thread_pool_push(GThreadPool *pool, gpointer data, GError **error)
{
    static const auto push = GLIB_OWN(g_thread_pool_push);
    if (pool->func == run_pooled)
        __tsan_release(pool->user_data);
    return push(pool, data, error);
}

} // extern "C"
