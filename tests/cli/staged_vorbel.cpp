// tests/cli/staged_vorbel.cpp - the stage hook of vorbel_staged, the vorbel program the tests
// stop at exact moments. Linked with cli/main.cpp into a program of its own, so the vorbel
// program users run has no hook. When VORBEL_STAGE_FD names a socket, every stage the command
// reaches is written to it as one line, and the command waits there until the test sends one
// byte (or closes its end): the test signals or kills it at that stage, without sleeping.
#include "cli/stage_hook.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int stage_fd = -1;

void announce_and_wait(const char *stage)
{
    const std::string line = std::string(stage) + "\n";
    if (write(stage_fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        return;
    char go = 0;
    // A held signal restarts the read; only the test's byte or its closed end go on.
    while (read(stage_fd, &go, 1) < 0 && errno == EINTR) {
    }
}

bool install_stage_hook()
{
    const char *fd = std::getenv("VORBEL_STAGE_FD");
    if (!fd || !*fd)
        return false;
    stage_fd = std::atoi(fd);
    vorbel::cli::set_stage_hook(announce_and_wait);
    return true;
}

// Installed before main runs, so the first stage of any command is seen.
const bool hook_installed = install_stage_hook();

} // namespace
