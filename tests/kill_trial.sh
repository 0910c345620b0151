#!/usr/bin/env bash
# kill_trial.sh VASTREL LIBRARY DESCRIBER [TRIALS] [MISSIONS]: kills Vastrel (kill -9) at a random
# moment of a run over MISSIONS missions (default 200), TRIALS times (default 20), and checks after
# each kill that no process of the run lives on and that every cellgroups file is either the old
# one or the whole new one. The describer is a script that runs a pipeline before the real one,
# so each mission has processes of its own to leave behind. Long: not part of ctest.
set -euo pipefail
vastrel=$(realpath "$1") library=$(realpath "$2") describer=$(realpath "$3")
trials=${4:-20} missions=${5:-200}

. "$(dirname "$0")/x_session.sh"
[ -n "${E2E_INSIDE_XVFB:-}" ] || in_xvfb "$0" "$@"

work=$(mktemp -d)
trap 'kill -9 "${app:-}" "${wm:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
fail() {
  echo "kill-trial: $*" >&2
  exit 1
}
start_wm --config-file /dev/null || fail "openbox did not start"

# Every process of a run carries the trial's mark in its environment.
mark="VASTREL_KILL_TRIAL=$$"

folder=$work/maps
. "$(dirname "$0")/kill_trial_missions.sh"
lay_folder "$vastrel" vastrel "$library" "$describer"
lay_missions "$work/morvath.real"

# One run to know how long a whole run takes.
run_once() {
  lay_old_files
  (cd "$work" && exec env "$mark" QT_QPA_PLATFORM=xcb "$folder/vastrel") &
  app=$!
  form=$(wait_window Vastrel)
  sleep 0.3
  # From the list: START, EXIT, the options (Down: "Ignore ..."), the list, START.
  press "$form" Tab Tab Tab Down Tab Tab Return
  start=$(date +%s%N)
}
run_once
done_box=$(wait_window Vastrel "$form" "the end of the whole run")
whole_ms=$((($(date +%s%N) - start) / 1000000))
kill -9 "$app"
wait "$app" 2>/dev/null || true
echo "kill-trial: a whole run of $missions missions takes $whole_ms ms"

live() { marked; }
kill_trials kill-trial 1 "$trials" "$whole_ms"
