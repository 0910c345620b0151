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
marked() {
  { grep -l -a -x -z "$mark" /proc/[0-9]*/environ 2>/dev/null || true; } | cut -d/ -f3 |
    while read -r pid; do
      # A zombie waits for its parent and runs no more.
      [ "$(cut -d' ' -f3 "/proc/$pid/stat" 2>/dev/null)" = Z ] || echo "$pid"
    done
}

folder=$work/maps
mkdir -p "$folder" "$work/scenes"
cp "$vastrel" "$folder/vastrel"
cp "$library" "$folder/Kelt_Unzip32.dll"
cp "$describer" "$work/morvath.real"
printf '#!/bin/sh\nyes | sed s/y/n/ | head -c 100000000000 >/dev/null &\nexec "%s" "$@"\n' \
  "$work/morvath.real" >"$folder/morvath.exe"
chmod 755 "$folder/morvath.exe"
old=$(printf '{\r\nOld\t\t\tOld\r\n}\r\n')
for i in $(seq -w 1 "$missions"); do
  scene=$work/scenes/M$i.scn
  {
    for cell in $(seq 1 40); do
      printf 'entity cell_room\n  targetname = "Room %s-%s"\nend\n' "$i" "$cell"
    done
  } >"$scene"
  (cd "$work/scenes" && zip -q "$folder/M$i.zip" "M$i.scn")
  "$work/morvath.real" --describe all "$scene" |
    awk 'BEGIN { printf "{\r\n" } /targetname ->/ { sub(/^.*-> "/, ""); sub(/"\r$/, "");
      printf "%s\t\t\t%s\r\n", $0, $0 } END { printf "}\r\n" }' >"$work/scenes/M$i.expected"
done

# One run to know how long a whole run takes.
run_once() {
  for i in $(seq -w 1 "$missions"); do printf '%s' "$old" >"$folder/cellgroups_m$i.dat"; done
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

survivors=0 halves=0 olds=0 news=0
for trial in $(seq 1 "$trials"); do
  run_once
  sleep "$(awk -v r="$RANDOM" -v w="$whole_ms" 'BEGIN { printf "%.3f", r / 32768 * w / 1000 }')"
  kill -9 "$app"
  wait "$app" 2>/dev/null || true
  app=
  sleep 1
  left=$(marked | wc -l)
  if [ "$left" -gt 0 ]; then
    survivors=$((survivors + left))
    echo "kill-trial: trial $trial: $left processes of the run still live:" >&2
    marked | xargs -r ps -o pid,pgid,args -p >&2 || true
    marked | xargs -r kill -9 2>/dev/null || true
  fi
  for i in $(seq -w 1 "$missions"); do
    file=$folder/cellgroups_m$i.dat
    if [ "$(cat "$file")" = "$old" ]; then
      olds=$((olds + 1))
    elif cmp -s "$file" "$work/scenes/M$i.expected"; then
      news=$((news + 1))
    else
      halves=$((halves + 1))
      echo "kill-trial: trial $trial: cellgroups_m$i.dat is neither old nor whole" >&2
    fi
  done
done
echo "kill-trial: $trials kills: $survivors surviving processes, $halves broken files" \
  "($olds old, $news new)"
[ "$survivors" = 0 ] && [ "$halves" = 0 ]
