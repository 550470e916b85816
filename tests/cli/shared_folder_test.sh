#!/usr/bin/env bash
# tests/cli/shared_folder_test.sh - a folder that others can write cannot be turned against a
# user who renders into it. An attacker account plants what it likes beside the victim's files
# in a sticky 1777 folder and in a 0777 one (where the kernel's link protection does not
# apply, so the command's own checks are what is tested); then the victim, as root and as an
# unprivileged account, runs an ordinary still into that folder. Every run must end in time
# (a time-out is a failure, not a wait), and every entry of the folder and of the victim's own
# files must be as it was: type, owner, mode, link target and the bytes of every file.
#   shared_folder_test.sh BUILD_FOLDER   (the folder holding vorbel, libgstvorbel.so, vorbel.svp)
# Needs root, to make the two accounts and run as them: it runs itself with sudo -n when it is
# not root, and fails when it cannot.
set -euo pipefail
build=$(cd "$1" && pwd)
script=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")

if [[ $(id -u) -ne 0 ]]; then
    if sudo -n true 2>/dev/null; then
        exec sudo -n bash "$script" "$build"
    fi
    echo "FAIL: this test makes two accounts and runs vorbel as them: run it as root or with" \
        "sudo that needs no password" >&2
    exit 1
fi

# The longest a still of 16x16 may take here, sanitizers and a loaded machine included; the
# attacks this test replays made a still hang for ever or run for more than nine minutes.
limit=60
attacker=vorbel-test-attacker
victim=vorbel-test-victim
for account in "$attacker" "$victim"; do
    if ! id -u "$account" >/dev/null 2>&1; then
        # Another run may make the same account at the same moment: its account serves too.
        useradd --system --no-create-home --shell /usr/sbin/nologin "$account" 2>/dev/null ||
            id -u "$account" >/dev/null
    fi
done

work=$(mktemp -d)
helpers=()
cleanup() {
    for pid in "${helpers[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
# The build folder may sit where other accounts cannot reach: the accounts run a copy.
chmod 0755 "$work"
mkdir -m 0755 "$work/bin"
cp "$build/vorbel" "$build/libgstvorbel.so" "$build/vorbel.svp" "$work/bin/"
chmod 0755 "$work/bin/"*
vorbel=$work/bin/vorbel

# Runs a command as an account (root: as is), with a clean environment of that account's own;
# with AS_EXEC=1 the shell becomes the command, so that its pid is the command's.
as() {
    local who=$1
    shift
    local home=$work/home-$who
    local env=(env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/config"
        GST_REGISTRY_1_0="$home/registry.bin" GST_REGISTRY_FORK=no GST_DEBUG=
        ASAN_OPTIONS=detect_leaks=0)
    local user=()
    [[ $who == root ]] || user=(setpriv --reuid="$who" --regid="$(id -g "$who")" --clear-groups)
    if [[ ${AS_EXEC:-} == 1 ]]; then
        exec "${user[@]}" "${env[@]}" "$@"
    fi
    "${user[@]}" "${env[@]}" "$@"
}

# Gives each victim a home of its own (0700) holding files that no run should reach, and
# builds its plugin registry with one undisturbed still.
for who in root "$victim" "$attacker"; do
    home=$work/home-$who
    mkdir -m 0700 "$home"
    [[ $who == root ]] || chown "$who:" "$home"
done
prepare_victim_files() {
    local who=$1 files=$work/home-$1/files
    rm -rf "$files"
    as "$who" sh -c 'umask 077; mkdir -p "$1/docs/sub" && cd "$1" &&
        printf "precious\n" >precious.txt &&
        printf "keep\n2\nzz-%%d.png\nand the rest of the diary\n" >note-like.txt &&
        printf "letter\n" >docs/letter.txt && printf "deep\n" >docs/sub/deep.txt' sh "$files"
}
for who in root "$victim"; do
    if ! as "$who" timeout --kill-after=5 "$limit" "$vorbel" still --at 0.1 --size 16x16 \
        -o "$work/home-$who/warm.png" 2>"$work/err"; then
        echo "FAIL: a still as $who did not work at all:" >&2
        cat "$work/err" >&2
        exit 1
    fi
done

# Plants, as the attacker, what one attack leaves in the shared folder $1 (the victim's files
# are in $2): each case below is one attack of a hostile account.
plant() {
    local case=$1 shared=$2 files=$3 f=$2/.vorbel-frames-AAAAAA
    as "$attacker" sh -c 'umask 0; mkdir "$1"' sh "$f"
    case $case in
    diary-note) # the victim's text files, through a planted note
        as "$attacker" sh -c 'printf "replace\n1\ndiary-%%d.txt\n" >"$1/.commit"' sh "$f" ;;
    shot-note) # the victim's frames, and a fake first frame to put in their place
        as "$attacker" sh -c 'printf "replace\n1\nshot-%%04d.png\n" >"$1/.commit" &&
            printf fake >"$1/shot-0000.png" && printf fake >"$1/0.png"' sh "$f" ;;
    bare-note) # every file of the folder named by a number
        as "$attacker" sh -c 'printf "replace\n1\n%%d\n" >"$1/.commit"' sh "$f" ;;
    note-link) # a note that is a link to the victim's file, which reads as a note
        as "$attacker" sh -c 'ln -s "$2/note-like.txt" "$1/.commit" &&
            printf a >"$1/zz-0.png" && printf b >"$1/zz-1.png"' sh "$f" "$files" ;;
    pipe-note) # a pipe for a note, no writer: a reader would wait for ever
        as "$attacker" sh -c 'mkfifo "$1/.commit"' sh "$f" ;;
    zero-note) # a note with no end
        as "$attacker" sh -c 'ln -s /dev/zero "$1/.commit"' sh "$f" ;;
    huge-count) # a count that would keep a move going for minutes, interrupts held
        as "$attacker" sh -c 'printf "replace\n100000000\nzz-%%d.png\n" >"$1/.commit"' sh "$f" ;;
    parent-note) # a note naming frames outside the folder
        as "$attacker" sh -c 'printf "keep\n1\n../f-%%d.png\n" >"$1/.commit" &&
            printf a >"$1/0.png"' sh "$f" ;;
    replaced-link) # set-aside frames that are a link to the victim's folder
        as "$attacker" sh -c 'printf "replace\n1\nf-%%d.png\n" >"$1/.commit" &&
            printf a >"$1/0.png" && ln -s "$2/docs" "$1/.replaced"' sh "$f" "$files" ;;
    link-inside) # links inside a stale folder, to the victim's folder and file
        as "$attacker" sh -c 'ln -s "$2/docs" "$1/docs" && ln -s "$2/precious.txt" "$1/p"' \
            sh "$f" "$files" ;;
    temporary-links) # links and a pipe named like temporaries
        as "$attacker" sh -c 'rmdir "$1" && ln -s "$3/docs" "$2/.vorbel-frames-LINKED" &&
            ln -s "$3/precious.txt" "$2/.vorbel-cover.png.LINKED" &&
            mkfifo "$2/.vorbel-cover.png.PIPEDD"' sh "$f" "$shared" "$files" ;;
    esac
}

# Lists every entry under the folders with its type, owner, mode and link target, and the hash
# of every regular file; the victim's own output cover.png is left out. Nothing is opened but
# regular files, so a planted pipe cannot stop it.
snapshot() {
    find "$@" ! -name cover.png -printf '%p %y %u %m %l\n' | sort
    find "$@" -type f ! -name cover.png -exec sha256sum {} + | sort
}

failures=0
runs=0
run_failed=0
fail() {
    echo "FAIL: $*" >&2
    run_failed=1
}

# Runs one attack against one victim in one folder and checks what it left.
attack() {
    local who=$1 mode=$2 case=$3
    local shared=$work/shared files=$work/home-$who/files
    rm -rf "$shared"
    mkdir -m "$mode" "$shared"
    prepare_victim_files "$who"
    # The victim's own files in the shared folder, the ones the planted notes name.
    as "$who" sh -c 'cd "$1" && for n in diary-1.txt diary-2.txt diary-3.txt 42 shot-0000.png \
        shot-0001.png shot-0002.png shot-0003.png f-0.png zz-0.png; do
            printf "%s of the victim\n" "$n" >"$n"; done' sh "$shared"
    plant "$case" "$shared" "$files"
    # The swap of attack 3: once the victim has opened the pipe, the folder is renamed away, a
    # link to the victim's folder put under its name, and the pipe written. The attacker's
    # open returns only when a reader opens the pipe, so no sleep is needed either way.
    local helper=""
    rm -f "$work/home-$attacker/opened"
    if [[ $case == pipe-note ]]; then
        (AS_EXEC=1 as "$attacker" sh -c 'exec 3>"$1/.commit"; : >"$3/opened"; mv "$1" "$1-away" &&
            ln -s "$2/docs" "$1" && echo garbage >&3' sh "$shared/.vorbel-frames-AAAAAA" \
            "$files" "$work/home-$attacker") </dev/null >/dev/null 2>&1 &
        helper=$!
        helpers+=("$helper")
    fi
    local before after code=0
    run_failed=0
    before=$(snapshot "$shared" "$files")
    # A run that holds SIGTERM (as the command does while it moves frames) is killed a little
    # later: the test ends either way.
    as "$who" timeout --kill-after=5 "$limit" "$vorbel" still --at 0.5 --size 16x16 \
        -o "$shared/cover.png" >"$work/out" 2>"$work/err" || code=$?
    runs=$((runs + 1))
    if [[ -n $helper ]]; then
        kill "$helper" 2>/dev/null || true
        wait "$helper" 2>/dev/null || true
        [[ ! -e $work/home-$attacker/opened ]] || fail "$case ($who, $mode): the pipe was opened"
    fi
    after=$(snapshot "$shared" "$files")
    local what="$case: still as $who into a $mode folder"
    if [[ $code -eq 124 || $code -eq 137 ]]; then
        fail "$what did not end within $limit s"
    elif [[ $code -ne 0 ]]; then
        fail "$what exited $code: $(cat "$work/err")"
    elif [[ ! -s $shared/cover.png ]]; then
        fail "$what wrote no cover.png"
    elif grep -qv "^$shared/cover.png: 16x16, the frame at " "$work/err" ||
        [[ $(wc -l <"$work/err") -ne 1 ]]; then
        # The one line a still ends with, naming what it wrote, and nothing else.
        fail "$what printed: $(cat "$work/err")"
    fi
    if [[ $before != "$after" ]]; then
        fail "$what changed what it had no business with:"
        diff <(echo "$before") <(echo "$after") >&2 || true
    fi
    failures=$((failures + run_failed))
}

cases=(diary-note shot-note bare-note note-link pipe-note zero-note huge-count parent-note
    replaced-link link-inside temporary-links)
for who in root "$victim"; do
    for mode in 1777 0777; do
        for case in "${cases[@]}"; do
            attack "$who" "$mode" "$case"
        done
    done
done

echo "$((runs - failures)) passed, $failures failed"
[[ $failures -eq 0 ]]
