#!/usr/bin/env bash
# tests/cli/command_leaks_test.sh - the sanitized vorbel loses no memory: its commands run with
# leak detection on, under the suppressions of lsan.supp, exit with their usual codes and print
# no leak report; and the same options still report a block lost by our own kind of code.
#   command_leaks_test.sh VORBEL SUPPRESSIONS LEAK_PROBE
set -euo pipefail
vorbel=$1 suppressions=$2 probe=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config GST_REGISTRY_FORK=no GST_REGISTRY_1_0=$work/registry.bin
export GST_DEBUG=

# The first run scans GStreamer's plugins in this process, and some of them lose memory while
# they load: the registry is made with leak detection off, so that the runs below are the
# command's own.
ASAN_OPTIONS=detect_leaks=0 "$vorbel" still --at 1 --size 16x16 -o "$work/scan.png" 2>/dev/null

export ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0
export LSAN_OPTIONS=suppressions=$suppressions:print_suppressions=0
failed=0

# Runs the command; its exit code must be the expected one and stderr must hold no leak report.
expect_run() {
    local expected=$1 code=0
    shift
    "$vorbel" "$@" >"$work/out" 2>"$work/err" || code=$?
    if [[ $code -ne $expected ]] || grep -q LeakSanitizer "$work/err"; then
        echo "FAIL: vorbel $* exited $code (expected $expected):" >&2
        cat "$work/err" >&2
        failed=1
    fi
}

expect_run 0 --help
expect_run 0 config
expect_run 0 config set Blocky on
expect_run 0 still --at 1 --size 64x64 -o "$work/s.png"
expect_run 0 render --duration 0.5 --size 64x64 -o "$work/a.webm"
expect_run 2 render "$work/missing.flac" -o "$work/b.webm"
# A WAV file of 20 samples at 1 Hz, whose buffers the file source splits and whose end it pads.
printf 'RIFF\x4c\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x01\0\0\0\x02\0\0\0\x02\0\x10\0data\x28\0\0\0' \
    >"$work/low.wav"
printf '\x10\x20%.0s' {1..20} >>"$work/low.wav"
expect_run 0 render "$work/low.wav" --size 16x16 --fps 2 -o "$work/low.webm"
# A background (decoded, scaled, dimmed), the cover's fallback and a title, and a background
# that is missing.
expect_run 0 still --at 1 --size 64x64 --background "$work/scan.png" --title auto -o "$work/c.png"
expect_run 0 render --duration 0.5 --size 64x64 --background cover --title "Leak check" \
    -o "$work/c.webm"
expect_run 2 still --at 1 --size 64x64 --background "$work/missing.png" -o "$work/d.png"

# The suppressions are narrow: a block from g_malloc lost by a program's own code is reported.
if "$probe" 2>"$work/err" || ! grep -q "16384 byte(s) leaked" "$work/err"; then
    echo "FAIL: the leak probe's lost block was not reported:" >&2
    cat "$work/err" >&2
    failed=1
fi
exit "$failed"
