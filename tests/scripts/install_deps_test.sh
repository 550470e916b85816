#!/usr/bin/env bash
# tests/scripts/install_deps_test.sh - scripts/install-deps as a user without root meets it:
# it names the groups and every package it will install before sudo first asks for a password,
# and installs only the packages of the groups asked for. apt-get, dpkg, dpkg-query, id and sudo
# are stand-ins on PATH that write what they were asked into the same log as install-deps's
# stderr, so the log's order is the order of events.
#   bash tests/scripts/install_deps_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
log=$work/log
mkdir "$work/bin"

stub() { # name body
    printf '#!/usr/bin/env bash\n%s\n' "$2" >"$work/bin/$1"
    chmod +x "$work/bin/$1"
}
stub id 'echo 1000'
stub dpkg-query 'exit 1'                                   # nothing is installed
stub dpkg 'echo "dpkg $*" >>"$LOG"'                        # --print-foreign-architectures: none
stub apt-get 'echo "apt-get $*" >>"$LOG"'
stub sudo 'echo "sudo $1" >>"$LOG"; exec "$@"'

fail() {
    echo "install_deps_test: $*" >&2
    echo "--- the log:" >&2
    cat "$log" >&2
    exit 1
}

expected=$(grep -hv '^#' "$source_dir/scripts/deps/module.txt" "$source_dir/scripts/deps/core.txt" |
    awk 'NF { print $1 }' | sort -u | paste -sd' ')
PATH="$work/bin:$PATH" LOG=$log "$source_dir/scripts/install-deps" module core 2>>"$log" ||
    fail "install-deps failed"

said=$(grep -n '^install-deps: ' "$log" | head -1)
first_sudo=$(grep -n '^sudo ' "$log" | head -1 | cut -d: -f1)
[[ -n "$said" && -n "$first_sudo" ]] || fail "no announcement or no sudo at all"
((${said%%:*} < first_sudo)) || fail "sudo was called before install-deps said what it installs"
[[ "$said" == *"module core: installing "*" packages with sudo: "* ]] ||
    fail "the announcement names neither the groups nor sudo: $said"
announced=$(sed 's/.*with sudo: //' <<<"$said" | tr ' ' '\n' | sort -u | paste -sd' ')
[[ "$announced" == "$expected" ]] || fail "announced '$announced', the groups list '$expected'"
installed=$(sed -n 's/^apt-get .* install -y -qq --no-install-recommends //p' "$log" |
    tr ' ' '\n' | sort -u | paste -sd' ')
[[ "$installed" == "$expected" ]] || fail "installed '$installed', the groups list '$expected'"
echo "install_deps_test: announced and installed exactly: $expected"
