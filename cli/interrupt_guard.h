// cli/interrupt_guard.h - holds SIGINT, SIGTERM and SIGHUP while render or still owns files.
#pragma once

namespace vorbel::cli {

// While one lives, SIGINT, SIGTERM and SIGHUP no longer end the command: they are noted, and
// the command stops at its next step, removes what it wrote and says "interrupted". Made
// before the command creates anything and kept until its output is moved in place or removed,
// so no moment is left in which a signal ends the command with a file of it on the disk.
// One at a time; the handlers in place before it come back when it ends.
struct InterruptGuard {
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard &) = delete;
    InterruptGuard &operator=(const InterruptGuard &) = delete;
};

// Tells whether a held signal has arrived since the guard was made.
bool was_interrupted();

// Returns a descriptor that becomes readable once a held signal has arrived (-1 without a
// guard), for a main loop to watch.
int interrupt_notice_fd();

} // namespace vorbel::cli
