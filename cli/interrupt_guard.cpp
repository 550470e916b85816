// cli/interrupt_guard.cpp - notes SIGINT, SIGTERM and SIGHUP instead of dying of them.
// The handler only sets a flag and writes one byte to a pipe (both safe in a signal handler),
// so a signal that arrives before the main loop runs is still seen by it, and one that arrives
// while the output is moved in place waits for the move. Owns the saved handlers and the pipe;
// render and still make the guard first thing, the run loop watches the pipe.
#include "cli/interrupt_guard.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>

namespace vorbel::cli {

namespace {

constexpr int HELD_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t HELD_COUNT = sizeof HELD_SIGNALS / sizeof HELD_SIGNALS[0];

struct sigaction saved_handlers[HELD_COUNT]; // put back when the guard ends
int notice_pipe[2] = {-1, -1};               // read end, write end; -1 without a guard
volatile sig_atomic_t interrupted = 0;

void note_interrupt(int)
{
    interrupted = 1;
    const char byte = 1;
    // A full pipe already says it; nothing else can be done inside a handler.
    [[maybe_unused]] const ssize_t written = write(notice_pipe[1], &byte, 1);
}

} // namespace

InterruptGuard::InterruptGuard()
{
    interrupted = 0;
    // Close-on-exec: a helper the pipeline starts must not hold the pipe open.
    if (pipe2(notice_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        notice_pipe[0] = notice_pipe[1] = -1;
    struct sigaction note = {};
    note.sa_handler = note_interrupt;
    // Restarted calls: the threads of a pipeline never see EINTR for a held signal.
    note.sa_flags = SA_RESTART;
    sigemptyset(&note.sa_mask);
    for (size_t i = 0; i < HELD_COUNT; ++i)
        sigaction(HELD_SIGNALS[i], &note, &saved_handlers[i]);
}

InterruptGuard::~InterruptGuard()
{
    for (size_t i = 0; i < HELD_COUNT; ++i)
        sigaction(HELD_SIGNALS[i], &saved_handlers[i], nullptr);
    for (int &fd : notice_pipe) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

bool was_interrupted()
{
    return interrupted != 0;
}

int interrupt_notice_fd()
{
    return notice_pipe[0];
}

} // namespace vorbel::cli
