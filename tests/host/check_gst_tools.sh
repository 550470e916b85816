#!/usr/bin/env bash
# tests/host/check_gst_tools.sh - vorbelvis as GStreamer's own tools see it, one check per run:
#   inspect         gst-inspect-1.0 documents the element and every property
#   launch          gst-launch-1.0 draws 60 frames at 60/1 from one second of audio
#   launch-float    the same from float audio, which needs no audioconvert in front
#   playbin         playbin uses the element as its visualisation (flags=audio+vis)
#   missing-module  a module path without a file fails with a clear message
#   two-instances   two vorbelvis in one gst-launch keep their own profiles: a user's 0s stay
# The caller sets GST_PLUGIN_PATH to the build folder (and what a sanitized plugin needs), and
# VORBEL_VERSION to the release number the module stamps into every profile it saves.
set -euo pipefail

check=$1
version=${VORBEL_VERSION:?the release number the module stamps (ctest sets it)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"

fail() {
    echo "check_gst_tools $check: $*" >&2
    exit 1
}

# Counts the frames a verbose fakesink named $1 received in the log $2.
count_frames() {
    grep -c "$1: last-message = chain" "$2" || true
}

case "$check" in
inspect)
    gst-inspect-1.0 vorbelvis >"$work/out" 2>&1 || fail "gst-inspect-1.0 failed: $(cat "$work/out")"
    for text in "Long-name                vorbel visualisation" "Klass                    Visualization" \
        "format: { (string)S16LE, (string)F32LE }" "channels: [ 1, 2 ]" "format: { (string)BGRx, (string)I420 }" \
        "module              : Path of the vorbel module file" \
        "profile             : INI file the module reads its switches" \
        "trails              : 0 clears every frame to black" \
        "frames-rendered     : Frames drawn by the module" \
        "frames-dropped      : Frames drawn but not pushed" \
        "Range: 0 - 255 Default: 0" "vorbel.svp\"" "/vorbel/vorbel.ini\""; do
        grep -qF -- "$text" "$work/out" || fail "no \"$text\" in: $(cat "$work/out")"
    done
    # Into a file first: grep -q stopping early would end gst-inspect with SIGPIPE.
    gst-inspect-1.0 vorbel >"$work/plugin" 2>&1 || fail "gst-inspect-1.0 vorbel failed"
    grep -q "vorbelvis: vorbel visualisation" "$work/plugin" || fail "plugin vorbel lists no vorbelvis"
    ;;
launch)
    # 100 buffers of 441 samples: exactly one second at 44100 Hz.
    gst-launch-1.0 -v audiotestsrc num-buffers=100 samplesperbuffer=441 wave=ticks ! audioconvert \
        ! vorbelvis ! video/x-raw,width=64,height=48,framerate=60/1 \
        ! fakesink name=frames silent=false >"$work/out" 2>&1 || fail "pipeline failed: $(tail -5 "$work/out")"
    frames=$(count_frames frames "$work/out")
    [[ $frames -eq 60 ]] || fail "expected 60 frames, got $frames"
    ;;
launch-float)
    # Without a converter the caps filter's float audio has to be what the element takes.
    gst-launch-1.0 -v audiotestsrc num-buffers=100 samplesperbuffer=441 wave=ticks \
        ! audio/x-raw,format=F32LE,channels=2 ! vorbelvis name=vis \
        ! video/x-raw,width=64,height=48,framerate=60/1 \
        ! fakesink name=frames silent=false >"$work/out" 2>&1 || fail "pipeline failed: $(tail -5 "$work/out")"
    grep -q "vis.GstPad:sink: caps = audio/x-raw, format=(string)F32LE" "$work/out" ||
        fail "the element's sink did not take F32LE: $(grep 'caps = audio' "$work/out")"
    frames=$(count_frames frames "$work/out")
    [[ $frames -eq 60 ]] || fail "expected 60 frames, got $frames"
    ;;
playbin)
    gst-launch-1.0 -q audiotestsrc num-buffers=100 samplesperbuffer=441 ! audio/x-raw,channels=2 \
        ! wavenc ! filesink location="$work/tone.wav" || fail "could not write the test file"
    gst-launch-1.0 -v playbin uri="file://$work/tone.wav" flags=audio+vis vis-plugin=vorbelvis \
        video-sink="fakesink name=frames silent=false sync=false" audio-sink="fakesink sync=false" \
        >"$work/out" 2>&1 || fail "playbin failed: $(tail -5 "$work/out")"
    frames=$(count_frames frames "$work/out")
    [[ $frames -eq 60 ]] || fail "expected 60 frames from playbin, got $frames"
    ;;
missing-module)
    if gst-launch-1.0 audiotestsrc num-buffers=1 ! vorbelvis module="$work/none.svp" ! fakesink \
        >"$work/out" 2>&1; then
        fail "a missing module did not fail the pipeline"
    fi
    grep -qF "The vorbel module file \"$work/none.svp\" does not exist." "$work/out" ||
        fail "no clear message in: $(cat "$work/out")"
    ;;
two-instances)
    printf '[vorbel]\nBlocky=0\nSeasick=0\nDynamicSize=0\n' >"$work/user.ini"
    gst-launch-1.0 -q audiotestsrc num-buffers=10 ! vorbelvis profile="$work/new.ini" \
        ! video/x-raw,width=32,height=32 ! fakesink \
        audiotestsrc num-buffers=10 ! vorbelvis profile="$work/user.ini" \
        ! video/x-raw,width=32,height=32 ! fakesink >"$work/out" 2>&1 ||
        fail "pipeline failed: $(tail -5 "$work/out")"
    [[ "$(cat "$work/user.ini")" == $'[vorbel]\nBlocky=0\nSeasick=0\nDynamicSize=0\nVersion='$version ]] ||
        fail "the user's profile changed: $(cat "$work/user.ini")"
    [[ "$(cat "$work/new.ini")" == $'[vorbel]\nBlocky=1\nSeasick=1\nDynamicSize=1\nVersion='$version ]] ||
        fail "the new profile did not get every switch: $(cat "$work/new.ini")"
    ;;
*)
    fail "unknown check"
    ;;
esac
