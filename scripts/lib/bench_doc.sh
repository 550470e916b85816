# Shared by scripts/bench and scripts/bench-web: the machine a run measured on, and the writing
# of its tables into docs/benchmarks.md (scripts/lib/bench_doc.py).

# Prints the machine the figures were measured on: processor, cores, memory and system.
describe_machine() {
    local model memory system
    model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
    memory=$(awk '$1 == "MemTotal:" { printf "%.0f GB", $2 / 1048576 }' /proc/meminfo)
    system=$(. /etc/os-release && echo "$PRETTY_NAME")
    echo "${model:-an unknown processor}, $(nproc) cores, $memory of memory, $system"
}

# Writes the tables of TABLE_FILE of the parts named into docs/benchmarks.md, as measured from
# STARTED until now, with NOTE after the machine; prints the parts written.
write_benchmarks_doc() {
    local table_file=$1 parts=$2 started=$3 note=${4:-}
    python3 scripts/lib/bench_doc.py docs/benchmarks.md "$table_file" "$parts" \
        "$started to $(date -u '+%H:%M UTC') on $(describe_machine)$note"
}
