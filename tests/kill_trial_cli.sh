#!/usr/bin/env bash
# kill_trial_cli.sh VASTREL_CLI LIBRARY DESCRIBER [TRIALS] [MISSIONS] [JOBS]: the kill trial of
# vastrel-cli with JOBS missions at once (default 8): kill -9 at a random moment of a run over
# MISSIONS missions (default 200), TRIALS times (default 20); after each kill no process of the run
# may live on and every cellgroups file must be the old one or the whole new one. Each mission's
# describer leaves a pipeline in its group and a daemon that left its group and session (setsid),
# so each has processes of its own to leave behind. Long: not part of ctest.
set -euo pipefail
cli=$(realpath "$1") library=$(realpath "$2") describer=$(realpath "$3")
trials=${4:-20} missions=${5:-200} jobs=${6:-8}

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

run_once() {
  lay_old_files
  env "$mark" "$folder/vastrel-cli" --ignore --quiet --jobs "$jobs" "$folder" >/dev/null 2>&1 &
  app=$!
  start=$(date +%s%N)
}
run_once
wait "$app" || fail "a whole run failed"
whole_ms=$((($(date +%s%N) - start) / 1000000))
app=
sleep 0.5
[ "$(marked | wc -l)" -eq 0 ] || fail "a whole run left processes behind: $(marked | xargs)"
echo "kill-trial-cli: a whole run of $missions missions at --jobs $jobs takes $whole_ms ms"

live() { marked; }
kill_trials kill-trial-cli 1 "$trials" "$whole_ms"
