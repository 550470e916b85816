// tests/tsan/obs_handoffs.cpp - tells ThreadSanitizer how libobs hands a source's new settings to
// the thread that applies them, and a source to the thread that destroys it, in the
// ThreadSanitizer build's OBS test program only. libobs is not built with ThreadSanitizer and
// passes both on atomics, which order nothing for it. Here, as in glib_locks.cpp, the program's
// own definitions come first.
//
// Settings: obs_source_update copies the new settings into the source's own (obs_data_apply) and
// counts an update on an atomic; the graphics thread sees the count and calls the source's update
// with those settings, whose reads by the plugin would look as if they raced with the copy. What
// obs_data_apply wrote is released on the settings object, and each getter the plugin reads its
// settings with acquires it first.
//
// Destruction: each obs_source_release drops a reference on an atomic, and the last one queues
// the source on libobs's destruction thread (os_task_queue_queue_task), which frees it: what any
// holder did with the source (the audio follower adds its capture callback to the followed source
// on the frame thread) would look as if it raced with the free. Each release releases on the
// source, and the queueing of a task acquires on its parameter, the source, before the queue hands
// it on.
#include <obs.h>
#include <util/task.h>

#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

#include <cstdio>
#include <cstdlib>

namespace {

template <typename Function> Function next_definition(const char *name)
{
    void *found = dlsym(RTLD_NEXT, name);
    if (found == nullptr) {
        std::fprintf(stderr, "obs_settings: libobs has no %s\n", name);
        std::abort();
    }
    return reinterpret_cast<Function>(found);
}

#define LIBOBS_OWN(name) next_definition<decltype(&name)>(#name)

} // namespace

extern "C" {

void obs_data_apply(obs_data_t *target, obs_data_t *apply_data)
{
    static const auto apply = LIBOBS_OWN(obs_data_apply);
    apply(target, apply_data);
    __tsan_release(target);
}

const char *obs_data_get_string(obs_data_t *data, const char *name)
{
    static const auto get = LIBOBS_OWN(obs_data_get_string);
    __tsan_acquire(data);
    return get(data, name);
}

long long obs_data_get_int(obs_data_t *data, const char *name)
{
    static const auto get = LIBOBS_OWN(obs_data_get_int);
    __tsan_acquire(data);
    return get(data, name);
}

bool obs_data_get_bool(obs_data_t *data, const char *name)
{
    static const auto get = LIBOBS_OWN(obs_data_get_bool);
    __tsan_acquire(data);
    return get(data, name);
}

void obs_source_release(obs_source_t *source)
{
    static const auto release = LIBOBS_OWN(obs_source_release);
    if (source != nullptr)
        __tsan_release(source);
    release(source);
}

bool os_task_queue_queue_task(os_task_queue_t *queue, os_task_t task, void *param)
{
    static const auto queue_task = LIBOBS_OWN(os_task_queue_queue_task);
    if (param != nullptr)
        __tsan_acquire(param);
    return queue_task(queue, task, param);
}

} // extern "C"
