#!/usr/bin/env bash
# tests/cli/completion_test.sh COMPLETION VORBEL - the bash completion offers what the command
# takes: every command of vorbel --help, each command exactly the options --help gives it, the
# values of an option --help shows as "a|b|c", the keys and values of "config set" that the
# command accepts, and after -o the folders and the files of the kinds it writes.
set -uo pipefail
completion=$1
vorbel=$2
failures=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_CONFIG_HOME=$scratch/config

# shellcheck source=/dev/null
source "$completion"

# Prints, sorted, one a line, what the completion offers for the words given; the last word is
# the one being completed.
offered() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _vorbel
    ((${#COMPREPLY[@]} == 0)) || printf '%s\n' "${COMPREPLY[@]}" | sort
}

fail() {
    echo "completion_test: $*" >&2
    failures=$((failures + 1))
}

# Expects that the words of $2 are offered, each on its own, for the line in the rest.
expect_offers() {
    local wanted=$1 word
    shift
    local got
    got=$(offered "$@")
    for word in $wanted; do
        grep -qxF -- "$word" <<<"$got" || fail "'$*' does not offer $word (offers: ${got//$'\n'/ })"
    done
}

# Expects exactly the words of $1, in any order, for the line in the rest.
expect_exactly() {
    local wanted=$1
    shift
    local got
    got=$(offered "$@")
    [[ "$got" == "$(tr ' ' '\n' <<<"$wanted" | sed '/^$/d' | sort)" ]] ||
        fail "'$*' offers '${got//$'\n'/ }', expected '$wanted'"
}

help=$("$vorbel" --help) || fail "vorbel --help failed"
# The first word of each entry of a section of --help, and the option names in its terms.
entries() {
    awk -v section="$1:" '/^[^ ]/ { inside = ($0 == section) }
        inside && /^  [^ ]/ { sub(/^  /, ""); sub(/  .*/, ""); print }' <<<"$help"
}
commands=$(entries commands | cut -d' ' -f1 | sort -u)
options=$(entries options | grep -oE '(^|, )-[-a-z0-9]+' | sed 's/^, //' | sort -u)
[[ $(wc -w <<<"$commands") -ge 5 && $(wc -w <<<"$options") -ge 10 ]] ||
    fail "could not read the commands and options of vorbel --help"

# Each option entry of --help as one line: its names, a tab, the commands its text starts with
# ("play, render: ..." or "every command: ..."), read independently of the build's generator.
option_commands() {
    awk -v all="$(tr '\n' ' ' <<<"$commands")" '
        /^[^ ]/ { inside = ($0 == "options:") }
        !inside { next }
        /^  [^ ]/ {
            line = substr($0, 3)
            gap = index(line, "  ")
            term = gap ? substr(line, 1, gap - 1) : line
            text = gap ? substr(line, gap) : ""
            sub(/^ +/, "", text)
            names = ""
            count = split(term, parts, /, /)
            for (i = 1; i <= count; i++) {
                match(parts[i], /^-[-a-z0-9]+/)
                names = names " " substr(parts[i], 1, RLENGTH)
            }
            pending = text == ""
            if (!pending) print_entry(names, text)
            next
        }
        pending && /^   +[^ ]/ { text = $0; sub(/^ +/, "", text); print_entry(names, text); pending = 0 }
        function print_entry(names, text,    colon, prefix) {
            colon = index(text, ": ")
            prefix = colon ? substr(text, 1, colon - 1) : ""
            if (prefix == "every command") prefix = all
            gsub(/,/, "", prefix)
            print names "\t" prefix
        }' <<<"$help"
}
entries_by_command=$(option_commands)

expect_offers "$commands --help --version" vorbel ""
expect_exactly "render" vorbel "ren"
for command in $commands; do
    own=$(awk -F'\t' -v c="$command" 'index(" " $2 " ", " " c " ") { print $1 }' \
        <<<"$entries_by_command")
    [[ -n $own ]] || fail "--help gives vorbel $command no options"
    expect_exactly "$own --help" vorbel "$command" -
done
# An option of another command only is not offered.
expect_exactly "" vorbel play --qu
expect_exactly "--at" vorbel still --a

# Values shown as "a|b|c" are offered after their option, with the other words on the line.
while read -r term; do
    name=${term%% *}
    values=${term#* }
    read -ra takers <<<"$(awk -F'\t' -v n="$name" 'index($1 " ", " " n " ") { print $2 }' \
        <<<"$entries_by_command")"
    for command in "${takers[@]}"; do
        expect_exactly "${values//|/ }" vorbel "$command" "$name" ""
        expect_exactly "${values//|/ }" vorbel "$command" song.ogg --size 64x64 "$name" ""
    done
    found_values=1
done < <(entries options | grep -oE '^--[a-z-]+ [a-z0-9-]+(\|[a-z0-9-]+)+')
[[ -n ${found_values:-} ]] || fail "--help shows no option values as a|b|c"
expect_exactly "on off" vorbel render --blocky ""
expect_exactly "high" vorbel render --quality h

# A value is not completed as an option or a file.
expect_exactly "" vorbel render --background-dim ""
expect_exactly "" vorbel render --fps ""

# config: show or set, then the switches, then the ways of writing on and off; the command
# takes every one of them.
expect_exactly "show set" vorbel config ""
keys=$(offered vorbel config set "")
expect_exactly "Blocky Seasick DynamicSize" vorbel config set ""
expect_exactly "Blocky Seasick DynamicSize" vorbel config --profile p.ini set ""
values=$(offered vorbel config set Blocky "")
expect_exactly "on off 1 0 true false yes no" vorbel config set Blocky ""
for key in $keys; do
    for value in $values; do
        "$vorbel" config set "$key" "$value" >/dev/null 2>&1 ||
            fail "vorbel config set $key $value is refused"
    done
done

# Files after -o: folders and the kinds each command writes; any file as the input.
mkdir -p "$scratch/files/clips"
touch "$scratch/files/"{a.webm,b.mkv,c.mp4,d.png,e.txt,f.ogg,g.ini}
cd "$scratch/files" || exit 1
expect_exactly "a.webm b.mkv c.mp4 clips d.png" vorbel render -o ""
expect_exactly "a.webm b.mkv c.mp4 clips d.png" vorbel render song.ogg --output ""
expect_exactly "clips d.png" vorbel still -o ""
expect_exactly "clips g.ini" vorbel play --profile ""
expect_exactly "a.webm b.mkv c.mp4 clips d.png e.txt f.ogg g.ini" vorbel render ""
expect_exactly "f.ogg" vorbel play --fps 30 f
# A flag takes no value: the input still follows it.
expect_exactly "f.ogg" vorbel render -f f
expect_exactly "f.ogg" vorbel render --trails f

if ((failures > 0)); then
    echo "completion_test: $failures failures" >&2
    exit 1
fi
echo "completion_test: every command, each command's options, option values, keys and file kinds offered"
