#!/usr/bin/env bash
# kill_trial_wine.sh PROGRAM_FOLDER RELAY LINUX_DESCRIBER [TRIALS] [MISSIONS]: the kill trial of
# kill_trial.sh for the Windows program under Wine. PROGRAM_FOLDER holds vastrel.exe,
# Kelt_Unzip32.dll and the Windows describer morvath.exe (scripts/build-windows lays it out);
# RELAY is a describer that runs that one as its own child, so each mission has two Windows
# processes to leave behind; LINUX_DESCRIBER (the same describer built for Linux) gives what each
# cellgroups file must hold. vastrel.exe is killed (kill -9) at a random moment of a run over
# MISSIONS missions (default 200), TRIALS times (default 20); after each kill no process of the run
# may live on, and every cellgroups file must be the old one or the whole new one. WINEPREFIX names
# an initialised prefix (default: build/wine). Long: not part of ctest or scripts/test-windows.
set -euo pipefail
program=$(realpath "$1") relay=$(realpath "$2") describer=$(realpath "$3")
trials=${4:-20} missions=${5:-200}
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/build/wine} WINEDEBUG=-all WINEARCH=win64
export WINEDLLOVERRIDES="winedbg.exe=d;winemenubuilder.exe=d;mscoree,mshtml="

. "$(dirname "$0")/x_session.sh"
# The first start of Wine on a new display takes a while.
x_wait_tries=600
[ -n "${E2E_INSIDE_XVFB:-}" ] || in_xvfb "$0" "$@"

work=$(mktemp -d)
app=
trap '[ -n "$app" ] && kill -9 "$app" 2>/dev/null; wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
fail() {
  echo "kill-trial-wine: $*" >&2
  [ -n "${KILL_TRIAL_SHOT:-}" ] && import -window root "$KILL_TRIAL_SHOT" 2>/dev/null
  exit 1
}
wineserver -p
# Wine's own services start with the first program and stay with the server: started here, they
# do not carry the mark.
wine cmd /c exit >/dev/null 2>&1 || true

# Every process of a run carries the trial's mark in its environment; Wine hands the Windows
# environment on to each process it starts.
mark="VASTREL_KILL_TRIAL=$$"
# The describers of the prefix, marked or not: a describer that Wine started without the mark
# counts too.
describers() {
  local pid
  # A Windows command line: the folder's path with backslashes.
  for pid in $(pgrep -f '\\morvath(-stand-in)?\.exe' || true); do
    grep -q -a -x -z "WINEPREFIX=$WINEPREFIX" "/proc/$pid/environ" 2>/dev/null && echo "$pid"
  done
  return 0
}

folder=$work/maps
mkdir -p "$folder"
cp "$program/vastrel.exe" "$program/Kelt_Unzip32.dll" "$folder/"
cp "$program/morvath.exe" "$folder/morvath-stand-in.exe"
cp "$relay" "$folder/morvath.exe"
. "$(dirname "$0")/kill_trial_missions.sh"
lay_missions "$describer"

# One run of START with "Ignore" chosen; app is vastrel.exe's process.
run_once() {
  lay_old_files
  (cd "$work" && exec env "$mark" wine "$folder/vastrel.exe" >>"$work/wine.log" 2>&1) &
  app=$!
  form=$(wait_window Vastrel none "at the start")
  # Input at once after the window shows is lost.
  sleep 3
  # "Ignore ..." and START, clicked where they lie in the window (Wine draws its frame itself).
  local X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$form")"
  xdotool mousemove $((X + 25)) $((Y + 657)) click 1
  sleep 0.3
  xdotool mousemove $((X + 299)) $((Y + 577)) click 1
  start=$(date +%s%N)
}
run_once
wait_window Vastrel "$form" "the end of the whole run" >/dev/null
whole_ms=$((($(date +%s%N) - start) / 1000000))
made=0
for i in $(seq -w 1 "$missions"); do
  cmp -s "$folder/cellgroups_m$i.dat" "$work/scenes/M$i.expected" && made=$((made + 1))
done
[ "$made" = "$missions" ] || fail "the whole run made $made of $missions files"
kill -9 "$app"
wait "$app" 2>/dev/null || true
app=
sleep 1
echo "kill-trial-wine: a whole run of $missions missions takes $whole_ms ms"

live() { (marked; describers) | sort -u; }
# Wine's server notices the death and closes the job's last handle, and a console host goes once
# its last client has: a few seconds more.
kill_trials kill-trial-wine 5 "$trials" "$whole_ms"
