#!/usr/bin/env bash
# tests/slurm_trial.sh VASTREL_CLI LIBRARY DESCRIBER [MISSIONS]: vastrel-cli as a Slurm array job.
#
# Starts a one-node Slurm of its own (Debian's slurm-wlm and munge, configured in a scratch folder,
# on free ports, stopped again however the script ends), lays out a read-only folder of MISSIONS
# (default 2,000) missions and runs an array job of 8 tasks over it, each
#   vastrel-cli --shard $SLURM_ARRAY_TASK_ID/8 --output OUT --incremental --json-file ...
# One task is requeued (killed and started again) while it works: it must finish without redoing
# the missions it had done. The union of the tasks' files must be byte for byte that of one run.
# Exit 77 (skipped) without root or without Slurm and munge. With VASTREL_SLURM_BENCH=1 it is the
# benchmark instead: DESCRIBER runs as it is (bench/export's busy describer, which becomes the
# stand-in that VASTREL_SLURM_STAND_IN names), nothing is requeued, and the array's time is set
# against one run of vastrel-cli --jobs C over the same missions ("export shards ratio").
set -euo pipefail
cli=$(realpath "$1") library=$(realpath "$2") describer=$(realpath "$3")
missions=${4:-2000}
tasks=8
[ "$(id -u)" -eq 0 ] || { echo "slurm trial: needs root (Slurm's daemons)"; exit 77; }
for tool in slurmctld slurmd munged sbatch squeue scontrol sinfo; do
  command -v "$tool" >/dev/null || { echo "slurm trial: no $tool (slurm-wlm, munge)"; exit 77; }
done

scratch=$(mktemp -d /tmp/vastrel-slurm-XXXXXX)
chmod 755 "$scratch"
pids=()
stop() {
  scancel --quiet --full vastrel-trial 2>/dev/null || true
  for file in "$scratch"/slurmd.pid "$scratch"/slurmctld.pid "$scratch"/munged.pid; do
    [ -f "$file" ] && kill "$(cat "$file")" 2>/dev/null || true
  done
  # The daemons get a moment to go; then nothing of theirs may be left.
  for _ in $(seq 50); do
    alive=0
    for file in "$scratch"/slurmd.pid "$scratch"/slurmctld.pid "$scratch"/munged.pid; do
      [ -f "$file" ] && kill -0 "$(cat "$file")" 2>/dev/null && alive=1
    done
    [ $alive -eq 0 ] && break
    sleep 0.1
  done
  rm -rf "$scratch"
}
trap stop EXIT

fail() {
  echo "slurm trial: $*" >&2
  for log in "$scratch"/*.log; do echo "== $log" >&2; tail -n 20 "$log" >&2; done
  exit 1
}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# munge: a key of our own, a socket in the scratch folder.
mkdir -p "$scratch/munge"
chmod 700 "$scratch/munge"
dd if=/dev/urandom of="$scratch/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$scratch/munge/munge.key"
munged --force --key-file="$scratch/munge/munge.key" --socket="$scratch/munge/socket" \
  --pid-file="$scratch/munged.pid" --log-file="$scratch/munged.log" \
  --seed-file="$scratch/munge/seed" || fail "munged did not start"

host=$(hostname -s)
cpus=$(nproc)
mkdir -p "$scratch/state" "$scratch/spool"
export SLURM_CONF=$scratch/slurm.conf
cat >"$SLURM_CONF" <<CONF
ClusterName=vastrel-trial
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$scratch/munge/socket
CredType=cred/munge
StateSaveLocation=$scratch/state
SlurmdSpoolDir=$scratch/spool
SlurmctldPidFile=$scratch/slurmctld.pid
SlurmdPidFile=$scratch/slurmd.pid
SlurmctldLogFile=$scratch/slurmctld.log
SlurmdLogFile=$scratch/slurmd.log
ProctrackType=proctrack/pgid
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/backfill
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
ReturnToService=2
JobRequeue=1
SlurmdTimeout=60
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=trial Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
slurmctld -i || fail "slurmctld did not start"
slurmd || fail "slurmd did not start"
for _ in $(seq 300); do
  sinfo -h -N -o %t 2>/dev/null | grep -qE '^(idle|mix|alloc)' && break
  sleep 0.1
done
sinfo -h -N -o %t | grep -qE '^(idle|mix|alloc)' || fail "the node did not come up: $(sinfo -N 2>&1)"

# The program beside its library and describer; the describer a little slower than the stand-in,
# so that a task is seen at work.
program=$scratch/program
mkdir -p "$program"
cp "$cli" "$program/vastrel-cli"
cp "$library" "$program/Kelt_Unzip32.dll"
bench=${VASTREL_SLURM_BENCH:-0}
if [ "$bench" = 1 ]; then
  # The benchmark's busy describer, and the stand-in that it becomes.
  cp "$describer" "$program/morvath.exe"
  cp "$VASTREL_SLURM_STAND_IN" "$program/morvath-stand-in"
else
  cat >"$program/morvath.exe" <<SH
#!/bin/sh
sleep 0.02
exec "$describer" "\$@"
SH
  chmod 755 "$program/morvath.exe"
fi

folder=$scratch/missions
python3 - "$folder" "$missions" <<'PY'
import os, sys, zipfile
folder, count = sys.argv[1], int(sys.argv[2])
os.makedirs(folder)
for i in range(count):
    name = f"Mission{i:05}"
    scene = "".join(f'entity cell_room\n  targetname = "Room {i} {n}"\n  multilevels = 1\nend\n'
                    for n in range(3))
    with zipfile.ZipFile(os.path.join(folder, name + ".zip"), "w") as z:
        z.writestr(name + ".scn", scene)
        if i % 10 == 0:
            z.writestr(f"maps/cellgroups_{name}.dat", f"{{\r\nOwn {i}\t\t\tOwn {i}\r\n}}\r\n")
PY
chmod -R a-w "$folder"
out=$scratch/out
mkdir -p "$out"
jobs=$(( cpus / tasks > 0 ? cpus / tasks : 1 ))

cat >"$scratch/task.sh" <<SH
#!/bin/sh
exec "$program/vastrel-cli" -q -j $jobs --shard "\$SLURM_ARRAY_TASK_ID/$tasks" --output "$out" \
  --incremental --json-file "$out/task-\$SLURM_ARRAY_TASK_ID.json" "$folder"
SH
chmod 755 "$scratch/task.sh"
start=$(date +%s%N)
job=$(sbatch --parsable --job-name=vastrel-trial --array=0-$((tasks - 1)) --cpus-per-task=$jobs \
  --requeue --output="$scratch/task-%a.log" --chdir="$scratch" "$scratch/task.sh") ||
  fail "sbatch failed"

# Task 3 is requeued once it has committed some of its missions: killed, then run again.
victim=3
[ "$bench" = 1 ] && victim=-1
# The victim's own rows: the shards share one state file, and on few CPUs the other tasks may
# have committed many while the victim has only just started.
rows() {
  python3 - "$out/vastrel-state.sqlite3" "$victim" "$tasks" <<'PY'
import sqlite3, sys
path, victim, tasks = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])

def shard(mission):  # as vastrel-cli --shard places a mission
    h = 14695981039346656037
    for b in ("cellgroups_" + mission + ".dat").lower().encode():
        h = ((h ^ b) * 1099511628211) % 2**64
    return h % tasks

try:
    names = sqlite3.connect(path, timeout=30).execute("SELECT mission FROM missions").fetchall()
    print(sum(1 for (m,) in names
              if shard(m.decode() if isinstance(m, bytes) else m) == victim))
except sqlite3.Error:
    print(0)
PY
}
for _ in $(seq 600); do
  [ "$bench" = 1 ] && break
  state=$(squeue -h -j "${job}_$victim" -o %T 2>/dev/null || true)
  [ "$state" = RUNNING ] && [ "$(rows)" -ge $((missions / tasks / 4)) ] && break
  sleep 0.05
done
requeued_at=0
if [ "$bench" != 1 ]; then
  [ "$state" = RUNNING ] || fail "task $victim was not seen at work (state '$state')"
  scontrol requeue "${job}_$victim" || fail "the requeue failed"
  requeued_at=$(rows)
  # A requeued job becomes eligible only a while later (slurmctld's wait for its old step to be
  # gone); once it is pending again it may start at once.
  for _ in $(seq 300); do
    [ "$(squeue -h -j "${job}_$victim" -o %T 2>/dev/null)" = PENDING ] && break
    sleep 0.05
  done
  # slurmd refuses a start whose credential bears the second its old run was cancelled in (Job
  # credential revoked), and the task would then never run again: that second passes first.
  sleep 2
  scontrol update JobId="${job}_$victim" StartTime=now || true
fi

for _ in $(seq 1200); do
  [ -z "$(squeue -h -j "$job" -o %i 2>/dev/null)" ] && break
  sleep 0.1
done
[ -z "$(squeue -h -j "$job" -o %i)" ] || fail "the array job did not end: $(squeue -j "$job")"
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))

# Every task's JSON is whole; the requeued one found missions of its own current.
python3 - "$out" "$tasks" "$missions" "$victim" <<'PY' || fail "the tasks' JSON is wrong"
import json, os, sys
out, tasks, missions, victim = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
total = 0
for k in range(tasks):
    with open(os.path.join(out, f"task-{k}.json")) as f:
        records = [json.loads(line) for line in f]
    header, summary = records[0], records[-1]
    assert header["shard"] == {"index": k, "count": tasks}, header
    assert summary["exit_code"] == 0 and summary["failed"] == 0, summary
    total += summary["missions"]
    print(f"slurm trial: task {k}: {summary['missions']} missions in {summary['seconds']} s")
    if k == victim:
        assert summary["current"] > 0, f"the requeued task redid everything: {summary}"
        print(f"slurm trial: task {k} after its requeue: {summary['current']} current, "
              f"{summary['written'] + summary['kept']} done anew")
assert total == missions, total
PY

# One run of the same folder, for the union to match.
whole=$scratch/whole
mkdir -p "$whole"
whole_start=$(date +%s%N)
"$program/vastrel-cli" -q -j "$cpus" --output "$whole" "$folder" || fail "the whole run failed"
whole_elapsed=$(( ($(date +%s%N) - whole_start) / 1000000 ))
diff -r -q -x 'task-*.json' -x vastrel-state.sqlite3 -x 'vastrel-state.sqlite3-*' "$out" "$whole" >/dev/null ||
  fail "the shards' files differ from one run: $(diff -r -q -x 'task-*.json' -x 'vastrel-state.sqlite3*' "$out" "$whole" | head)"
if [ "$bench" = 1 ]; then
  echo "slurm array of $tasks tasks x $jobs jobs: $elapsed ms; one vastrel-cli --jobs $cpus: $whole_elapsed ms"
  awk -v a="$elapsed" -v b="$whole_elapsed" -v c="$cpus" \
    'BEGIN { printf "export shards ratio %.2f (%d CPUs)\n", a / b, c }'
else
  echo "slurm trial: $tasks tasks over $missions missions in ${elapsed} ms (task $victim requeued" \
    "after about $requeued_at rows), the same files as one run"
fi
