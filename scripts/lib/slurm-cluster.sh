# scripts/lib/slurm-cluster.sh - a Slurm cluster of one run's own on this machine, for
# scripts/test-slurm and scripts/bench: munged on a socket of its own, a slurmctld and two
# slurmd nodes n1 and n2, each pinned with taskset to half of the CPUs, with their own
# configuration, state folder and ports, in a scratch folder given by the caller. Sourced after
# common.sh; needs the group slurm-tests.
#   start_slurm_cluster SCRATCH  starts it and waits until both nodes are idle (dies if not);
#                                exports SLURM_CONF; SLURM_NODE_CPUS is each node's CPUs
#   stop_slurm_cluster           stops the daemons it started, and only those
#   wait_for WHAT COMMAND...     polls COMMAND until it succeeds, dies after WAIT_LIMIT s
#   wait_for_job JOB             waits until none of the job's tasks is pending or running
#   show_cluster_logs            the end of each daemon's log, on stderr

WAIT_LIMIT=${WAIT_LIMIT:-120}
slurm_daemons=()
slurm_scratch=

stop_slurm_cluster() {
    local pid
    for pid in "${slurm_daemons[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${slurm_daemons[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    slurm_daemons=()
}

show_cluster_logs() {
    local log
    for log in "$slurm_scratch"/*.log; do
        [[ -f "$log" ]] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
    done
}

wait_for() { # what command...
    local what=$1 deadline=$((SECONDS + WAIT_LIMIT))
    shift
    until "$@"; do
        ((SECONDS < deadline)) || { show_cluster_logs; die "timed out waiting for $what"; }
        sleep 0.2
    done
}

slurm_job_gone() {
    [[ -z $(squeue -h -j "$1" 2>/dev/null) ]]
}

wait_for_job() { # job
    wait_for "job $1" slurm_job_gone "$1"
}

slurm_nodes_idle() {
    [[ $(sinfo -h -N -o '%N %T' 2>/dev/null | grep -c ' idle$') -eq 2 ]]
}

start_slurm_cluster() { # scratch
    slurm_scratch=$1
    local program
    for program in munged slurmctld slurmd sbatch squeue sinfo taskset python3; do
        command -v "$program" >/dev/null || die "$program is not installed"
    done
    # Three free ports on the loopback, chosen by the kernel (closed again before the daemons
    # bind them).
    local ctld_port n1_port n2_port
    read -r ctld_port n1_port n2_port < <(python3 -c '
import socket
held = [socket.socket() for _ in range(3)]
for s in held: s.bind(("127.0.0.1", 0))
print(*[s.getsockname()[1] for s in held])')

    # munge: a key and a socket of the cluster's own.
    head -c 1024 /dev/urandom >"$slurm_scratch/munge.key"
    chmod 0600 "$slurm_scratch/munge.key"
    local munge_socket=$slurm_scratch/munge.socket
    munged -F --force --key-file="$slurm_scratch/munge.key" --socket="$munge_socket" \
        --pid-file="$slurm_scratch/munged.pid" --seed-file="$slurm_scratch/munge.seed" \
        --log-file="$slurm_scratch/munged.log" >"$slurm_scratch/munged.out" 2>&1 &
    slurm_daemons+=($!)
    wait_for "munged's socket" test -S "$munge_socket"

    local cpus host
    cpus=$(nproc)
    SLURM_NODE_CPUS=$((cpus / 2 > 0 ? cpus / 2 : 1))
    host=$(hostname -s)
    mkdir -p "$slurm_scratch/state" "$slurm_scratch/spool-n1" "$slurm_scratch/spool-n2"
    export SLURM_CONF=$slurm_scratch/slurm.conf
    cat >"$SLURM_CONF" <<CONF
ClusterName=vorbeltest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$munge_socket
CredType=cred/munge
StateSaveLocation=$slurm_scratch/state
SlurmdSpoolDir=$slurm_scratch/spool-%n
SlurmctldPidFile=$slurm_scratch/slurmctld.pid
SlurmdPidFile=$slurm_scratch/slurmd-%n.pid
SlurmctldLogFile=$slurm_scratch/slurmctld.log
SlurmdLogFile=$slurm_scratch/slurmd-%n.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
JobCompType=jobcomp/none
AccountingStorageType=accounting_storage/none
SlurmdParameters=config_overrides
ReturnToService=2
MpiDefault=none
NodeName=n1 NodeHostname=$host NodeAddr=127.0.0.1 Port=$n1_port CPUs=$SLURM_NODE_CPUS State=UNKNOWN
NodeName=n2 NodeHostname=$host NodeAddr=127.0.0.1 Port=$n2_port CPUs=$SLURM_NODE_CPUS State=UNKNOWN
PartitionName=test Nodes=n1,n2 Default=YES MaxTime=INFINITE State=UP LLN=YES
CONF

    local half=$SLURM_NODE_CPUS second=$((cpus > 1 ? SLURM_NODE_CPUS : 0))
    slurmctld -D -i -f "$SLURM_CONF" >"$slurm_scratch/slurmctld.out" 2>&1 &
    slurm_daemons+=($!)
    taskset -c "0-$((half - 1))" slurmd -D -f "$SLURM_CONF" -N n1 \
        >"$slurm_scratch/slurmd-n1.out" 2>&1 &
    slurm_daemons+=($!)
    taskset -c "$second-$((second + half - 1))" slurmd -D -f "$SLURM_CONF" -N n2 \
        >"$slurm_scratch/slurmd-n2.out" 2>&1 &
    slurm_daemons+=($!)
    wait_for "both nodes idle" slurm_nodes_idle
    log "cluster up: n1 and n2 with $SLURM_NODE_CPUS CPUs each"
}
