#!/usr/bin/env bash
# kill_trial_cli.sh VASTREL_CLI LIBRARY DESCRIBER [TRIALS] [MISSIONS] [JOBS]: kills vastrel-cli
# (kill -9) at a random moment of a run with --json over MISSIONS missions (default 400), JOBS at
# once (default 8), TRIALS times (default 20). After each kill no process of the run lives on,
# every cellgroups file is the old one or the whole new one, and every mission that the JSON
# reported written has its whole new file: a mission is reported only once its file stands. Each
# describer leaves a pipeline in its group and a daemon that left its session (setsid) behind.
# Then the same kills of a run that keeps the archives' own files (--use) in a folder without
# them: each such file is the archive's whole file or absent, and each one reported kept is there.
# Long: not part of ctest.
set -euo pipefail
cli=$(realpath "$1") library=$(realpath "$2") describer=$(realpath "$3")
trials=${4:-20} missions=${5:-400} jobs=${6:-8}

work=$(mktemp -d)
trap 'kill -9 "${app:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
fail() {
  echo "kill-trial-cli: $*" >&2
  exit 1
}
mark="VASTREL_KILL_TRIAL=$$"
folder=$work/maps
. "$(dirname "$0")/kill_trial_missions.sh"
lay_folder "$cli" vastrel-cli "$library" "$describer" '( setsid sh -c "sleep 600" & )'
lay_missions "$work/morvath.real"

# start_cli OPTION: vastrel-cli OPTION over $folder in the background (app), its JSON in $work/json.
start_cli() {
  env "$mark" "$folder/vastrel-cli" "$1" --json -q -j "$jobs" "$folder" >"$work/json" 2>/dev/null &
  app=$!
}
# timed_run RUN: a whole run by RUN, waited for; prints its milliseconds.
timed_run() {
  local start
  start=$(date +%s%N)
  "$1"
  wait "$app" || fail "a whole run ($1) failed"
  app=
  echo $((($(date +%s%N) - start) / 1000000))
}
run_once() {
  lay_old_files
  start_cli --ignore
}
whole_ms=$(timed_run run_once)
sleep 0.5
[ "$(marked | wc -l)" -eq 0 ] || fail "a whole run left processes behind: $(marked | xargs)"
echo "kill-trial-cli: a whole run of $missions missions at --jobs $jobs takes $whole_ms ms"

# The missions the JSON reported written must have their new file, whole.
reported=0 misplaced=0
check_reported() {
  local mission
  for mission in $(grep -o '"mission":"M[0-9]*","result":"written"' "$work/json" |
    cut -d'"' -f4); do
    reported=$((reported + 1))
    if ! cmp -s "$folder/cellgroups_${mission,,}.dat" "$work/scenes/$mission.expected"; then
      misplaced=$((misplaced + 1))
      echo "kill-trial-cli: $mission was reported written, but its file is not the new one" >&2
    fi
  done
}

trial_checks() { check_reported; }
live() { marked; }
failed=0
kill_trials kill-trial-cli 1 "$trials" "$whole_ms" || failed=1
echo "kill-trial-cli: $reported reported written, $misplaced of them not in place"

# Then the archives' own cellgroups files, kept (--use) in a folder that holds none: after each
# kill every such file is the archive's whole file or is not there, and every mission that the
# JSON reported kept has it.
folder=$work/kept
lay_folder "$cli" vastrel-cli "$library" "$describer"
for i in $(seq -w 1 "$missions"); do
  printf '{\r\nKept %s\t\t\tKept %s\r\n}\r\n' "$i" "$i" >"$work/scenes/cellgroups_K$i.dat"
  (cd "$work/scenes" && zip -q "$folder/K$i.zip" "cellgroups_K$i.dat")
done
run_kept() {
  rm -f "$folder"/cellgroups_k*.dat
  start_cli --use
}
kept_ms=$(timed_run run_kept)
kept_reported=0 kept_misplaced=0 kept_broken=0
for trial in $(seq 1 "$trials"); do
  run_kept
  pause_randomly "$kept_ms"
  kill -9 "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  app=
  for i in $(seq -w 1 "$missions"); do
    file=$folder/cellgroups_k$i.dat
    if [ -e "$file" ] && ! cmp -s "$file" "$work/scenes/cellgroups_K$i.dat"; then
      kept_broken=$((kept_broken + 1))
      echo "kill-trial-cli: trial $trial: cellgroups_k$i.dat is not the archive's whole file" >&2
    fi
  done
  for mission in $(grep -o '"mission":"K[0-9]*","result":"kept"' "$work/json" | cut -d'"' -f4); do
    kept_reported=$((kept_reported + 1))
    if ! cmp -s "$folder/cellgroups_${mission,,}.dat" "$work/scenes/cellgroups_$mission.dat"; then
      kept_misplaced=$((kept_misplaced + 1))
      echo "kill-trial-cli: $mission was reported kept, but its file is not in place" >&2
    fi
  done
done
echo "kill-trial-cli: keeping ($kept_ms ms a whole run): $trials kills, $kept_reported reported" \
  "kept, $kept_misplaced of them not in place, $kept_broken broken files"
[ "$failed" = 0 ] && [ "$misplaced" = 0 ] && [ "$kept_misplaced" = 0 ] && [ "$kept_broken" = 0 ]
