# scripts/lib/desktop_test.sh - what the desktop players' tests (scripts/test-kodi,
# scripts/test-audacious) share; each sources it after scripts/lib/common.sh:
#   require_programs NAME...      fails, naming the package group, when one is not installed
#   wait_for DEADLINE_S WHAT CMD  runs CMD until it succeeds; fails with WHAT after DEADLINE_S
#   start_display DIR             an Xvfb of the test's own on a free display: sets DISPLAY
#   start_sound_server DIR        a PulseAudio with only a null sink, reached through DIR alone:
#                                 exports its PULSE_* variables and XDG_RUNTIME_DIR
#   write_tone_file FILE          a stereo WAV: LOUD_SECONDS of loud tones, then
#                                 QUIET_SECONDS of silence
#   take_screenshot FILE [WINDOW] the whole X screen, or one window, as PNG
#   take_part_shots DIR FROM_MS   loud-1.png, loud-2.png in the loud part from FROM_MS on,
#                                 quiet-1.png, quiet-2.png in the quiet part, each by take_shot
#                                 FILE (the test's) and checked against play_time (the test's:
#                                 prints the playing time in ms)
#   check_part_shots DIR          fails unless the loud shots are lit and differ, and the quiet
#                                 ones do not
#   stop_started                  ends the programs the test started (STARTED_PIDS), newest first
# Sourced, not run: it sets no shell options of its own.

# Where the tone file turns quiet, and how long it stays so. Quiet is silence: the module's
# sizes and turning follow the loudness relative to its recent maximum, so that even a tone at
# -46 dB keeps the tube turning.
LOUD_SECONDS=8
QUIET_SECONDS=9
# Two shots of the quiet part agree where less than this share of their lit masks differs.
QUIET_CHANGE=0.02
# A pixel counts as lit where its brightest channel is above this level: the measure of the
# spots' shape that ignores their hue, which keeps turning while the tube stands still.
LIT_LEVEL=12%

STARTED_PIDS=()

require_programs() {
    local group=$1 name
    shift
    for name in "$@"; do
        command -v "$name" >/dev/null ||
            die "$name is not installed: scripts/install-deps $group installs it"
    done
}

wait_for() {
    local deadline=$((SECONDS + $1)) what=$2
    shift 2
    until "$@"; do
        ((SECONDS < deadline)) || die "timed out waiting for $what"
        sleep 0.1
    done
}

start_display() {
    local dir=$1
    Xvfb -displayfd 5 -screen 0 640x360x24 -nolisten tcp 5>"$dir/display" 2>"$dir/xvfb.log" &
    STARTED_PIDS+=("$!")
    wait_for 20 "Xvfb to name its display" grep -q . "$dir/display"
    DISPLAY=:$(head -1 "$dir/display")
    export DISPLAY
}

start_sound_server() {
    local dir=$1
    export XDG_RUNTIME_DIR=$dir PULSE_RUNTIME_PATH=$dir/pulse-runtime
    export PULSE_STATE_PATH=$dir/pulse-state PULSE_SERVER=unix:$dir/pulse-socket
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --log-target=stderr \
        --load="module-null-sink sink_name=vorbel_test" \
        --load="module-native-protocol-unix auth-anonymous=1 socket=$dir/pulse-socket" \
        2>"$dir/pulseaudio.log" &
    STARTED_PIDS+=("$!")
    wait_for 20 "PulseAudio's socket" test -S "$dir/pulse-socket"
}

write_tone_file() {
    python3 - "$1" "$LOUD_SECONDS" "$QUIET_SECONDS" <<'PYTHON'
# Loud: two tones per channel whose loudness swells and ebbs; quiet: silence.
import math, struct, sys, wave
path, loud, quiet = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rate = 44100
frames = bytearray()
for i in range(rate * (loud + quiet)):
    t = i / rate
    if i < rate * loud:
        swell = 0.5 + 0.5 * math.sin(2 * math.pi * 1.5 * t)
        left = 0.7 * swell * math.sin(2 * math.pi * 220 * t) + 0.2 * math.sin(2 * math.pi * 555 * t)
        right = 0.7 * (1 - swell) * math.sin(2 * math.pi * 330 * t) + 0.2 * math.sin(2 * math.pi * 441 * t)
    else:
        left = right = 0.0
    frames += struct.pack('<hh', round(left * 32767), round(right * 32767))
with wave.open(path, 'wb') as out:
    out.setnchannels(2)
    out.setsampwidth(2)
    out.setframerate(rate)
    out.writeframes(bytes(frames))
PYTHON
}

take_screenshot() {
    import -display "$DISPLAY" -window "${2:-root}" "$1"
}

# The options that turn each picture into its lit mask (HSB's third channel is the brightest
# of R, G and B).
LIT_MASK=(-colorspace HSB -channel B -separate +channel -threshold "$LIT_LEVEL")

lit_share() {
    convert "$1" "${LIT_MASK[@]}" -format '%[fx:mean]' info:
}

mask_change() {
    convert "$1" "$2" "${LIT_MASK[@]}" -compose difference -composite -format '%[fx:mean]' info:
}

played_past() {
    local now
    now=$(play_time) && ((now >= $1))
}

# Takes a shot and fails unless the whole of it fell between from_ms and to_ms of playing time
# (the part of the tone it is meant to show).
shot_between() {
    local file=$1 from=$2 to=$3 before after
    wait_for 15 "$from ms of playing" played_past "$from"
    before=$(play_time)
    take_shot "$file"
    after=$(play_time)
    ((before >= from && after <= to)) ||
        die "$(basename "$file") was taken at $before..$after ms, outside $from..$to ms"
}

# The loud part up to a second before its end. In the quiet part the spots settle: the player's
# audio buffers still hold loud audio for a moment, and a turn the music paid for runs to its
# end (the module moves on by frames, so a machine that draws fewer frames takes longer). From
# 2 s into the silence, shots half a second apart until two in a row agree (quiet-1.png and
# quiet-2.png are the last two), or the quiet part ends.
take_part_shots() {
    local dir=$1 from=$2 loud_end=$((LOUD_SECONDS * 1000))
    local quiet_end=$(((LOUD_SECONDS + QUIET_SECONDS) * 1000 - 500))
    shot_between "$dir/loud-1.png" "$from" $((loud_end - 1000))
    shot_between "$dir/loud-2.png" $(($(play_time) + 300)) $((loud_end - 500))
    shot_between "$dir/quiet-1.png" $((loud_end + 2000)) "$quiet_end"
    shot_between "$dir/quiet-2.png" $(($(play_time) + 500)) "$quiet_end"
    while ! is_greater "$QUIET_CHANGE" "$(mask_change "$dir/quiet-1.png" "$dir/quiet-2.png")" &&
        (($(play_time) + 1500 < quiet_end)); do
        mv "$dir/quiet-2.png" "$dir/quiet-1.png"
        shot_between "$dir/quiet-2.png" $(($(play_time) + 500)) "$quiet_end"
    done
}

# Tells whether the number a is greater than b.
is_greater() {
    python3 -c "import sys; sys.exit(0 if float('$1') > float('$2') else 1)"
}

check_part_shots() {
    local dir=$1 loud_lit loud_change quiet_change
    loud_lit=$(lit_share "$dir/loud-1.png")
    loud_change=$(mask_change "$dir/loud-1.png" "$dir/loud-2.png")
    quiet_change=$(mask_change "$dir/quiet-1.png" "$dir/quiet-2.png")
    log "loud: lit $loud_lit, changed $loud_change; quiet: changed $quiet_change"
    is_greater "$loud_lit" 0.05 || die "the loud part's picture is dark (lit share $loud_lit)"
    is_greater "$loud_change" 0.1 ||
        die "the loud part's picture stands still (changed $loud_change)"
    is_greater "$QUIET_CHANGE" "$quiet_change" ||
        die "the quiet part's picture moves (changed $quiet_change)"
}

stop_started() {
    local index pid
    for ((index = ${#STARTED_PIDS[@]} - 1; index >= 0; index--)); do
        pid=${STARTED_PIDS[index]}
        kill "$pid" 2>/dev/null || continue
        wait "$pid" 2>/dev/null || true
    done
}
