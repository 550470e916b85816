# scripts/lib/common.sh - what the scripts of scripts/ share; each sources it after its cd to the
# project root:
#   log MESSAGE...       one line "NAME: MESSAGE" on stderr, NAME the script's file name
#   die MESSAGE...       log, then exit 1
#   step TITLE...        a heading "=== TITLE (at M min S s)" on stderr, the time the script
#                        has run so far, so that a step that grows shows
#   run_build NAME ARG.. configures build/NAME with the CMake arguments, builds it on every core
#                        and runs its ctest there; CTEST_OPTIONS (an array) adds ctest options
# Sourced, not run: it sets no shell options of its own.

LOG_NAME=$(basename "$0")
CTEST_OPTIONS=()

log() {
    echo "$LOG_NAME: $*" >&2
}

die() {
    log "$*"
    exit 1
}

step() {
    echo "=== $* (at $((SECONDS / 60)) min $((SECONDS % 60)) s)" >&2
}

# ctest reads no terminal: a test that waits on stdin fails instead of stopping the run.
run_build() {
    local name=$1 jobs
    shift
    jobs=$(nproc)
    step "build/$name"
    cmake -S . -B "build/$name" "$@" >/dev/null
    cmake --build "build/$name" -j "$jobs"
    (cd "build/$name" && ctest --output-on-failure -j "$jobs" "${CTEST_OPTIONS[@]}" </dev/null)
}
