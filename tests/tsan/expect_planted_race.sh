#!/usr/bin/env bash
# Runs the planted race (planted_race.cpp) with the TSAN_OPTIONS the tests run with, and passes
# only when ThreadSanitizer reports that race and nothing else: the unguarded counter, written
# on a thread that GLib started, and not the one guarded by a GMutex. The suppressions must be in
# force, so that one too broad fails here.
#   expect_planted_race.sh PLANTED_RACE_PROGRAM
set -uo pipefail
[[ "${TSAN_OPTIONS:-}" == *suppressions=* ]] || {
    echo "planted race: TSAN_OPTIONS names no suppressions (${TSAN_OPTIONS:-unset})" >&2
    exit 1
}
output=$("$1" 2>&1)
status=$?
fail() {
    echo "planted race: $1 (exit status $status); its output:" >&2
    printf '%s\n' "$output" >&2
    exit 1
}
grep -q "WARNING: ThreadSanitizer: data race" <<<"$output" ||
    fail "ThreadSanitizer reported no race: is the build instrumented, or a suppression too broad?"
grep -q "Location is global '.*unguarded" <<<"$output" ||
    fail "the race reported is not the planted one"
grep -q "ThreadSanitizer: reported 1 warnings" <<<"$output" ||
    fail "ThreadSanitizer reported more than the planted race (the GMutex's counter too?)"
[[ $status -ne 0 ]] || fail "the program exited 0 after a report"
echo "planted race: reported, and nothing else"
