# kill_trial_missions.sh: what the two kill trials share. Sourced; the sourcing script sets work,
# folder, missions and mark, and defines fail MESSAGE.
old=$(printf '{\r\nOld\t\t\tOld\r\n}\r\n')
olds=0 news=0 halves=0

# The live processes whose environment holds $mark. A zombie waits for its parent and runs no
# more; its state follows the last ')' of its stat line, since a name (Wine's among them) may hold
# blanks and parentheses.
marked() {
  { grep -l -a -x -z "$mark" /proc/[0-9]*/environ 2>/dev/null || true; } | cut -d/ -f3 |
    while read -r pid; do
      [ "$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -c1)" = Z ] || echo "$pid"
    done
}

# lay_folder PROGRAM NAME LIBRARY DESCRIBER [EXTRA]: PROGRAM as NAME and LIBRARY in $folder, and
# there a morvath.exe that runs a pipeline (and the shell line EXTRA) before DESCRIBER, copied to
# $work/morvath.real, so that each mission has processes of its own to leave behind.
lay_folder() {
  mkdir -p "$folder"
  cp "$1" "$folder/$2"
  cp "$3" "$folder/Kelt_Unzip32.dll"
  cp "$4" "$work/morvath.real"
  printf '#!/bin/sh\nyes | sed s/y/n/ | head -c 100000000000 >/dev/null &\n%s\nexec "%s" "$@"\n' \
    "${5:-}" "$work/morvath.real" >"$folder/morvath.exe"
  chmod 755 "$folder/morvath.exe"
}

# lay_missions DESCRIBER: an archive a mission in $folder, each with a scene of 40 cells, and in
# $work/scenes the cellgroups file that DESCRIBER's dump of it gives.
lay_missions() {
  local i scene cell
  mkdir -p "$work/scenes"
  for i in $(seq -w 1 "$missions"); do
    scene=$work/scenes/M$i.scn
    {
      for cell in $(seq 1 40); do
        printf 'entity cell_room\n  targetname = "Room %s-%s"\nend\n' "$i" "$cell"
      done
    } >"$scene"
    (cd "$work/scenes" && zip -q "$folder/M$i.zip" "M$i.scn")
    "$1" --describe all "$scene" |
      awk 'BEGIN { printf "{\r\n" } /targetname ->/ { sub(/^.*-> "/, ""); sub(/"\r$/, "");
        printf "%s\t\t\t%s\r\n", $0, $0 } END { printf "}\r\n" }' >"$work/scenes/M$i.expected"
  done
}
# lay_old_files: every mission's cellgroups file as the run finds it.
lay_old_files() {
  local i
  for i in $(seq -w 1 "$missions"); do printf '%s' "$old" >"$folder/cellgroups_m$i.dat"; done
}
# pause_randomly WHOLE_MS: sleeps for a random part of a whole run.
pause_randomly() {
  sleep "$(awk -v r="$RANDOM" -v w="$1" 'BEGIN { printf "%.3f", r / 32768 * w / 1000 }')"
}
# check_files TRIAL: counts each cellgroups file as old, new or broken (neither).
check_files() {
  local i file
  for i in $(seq -w 1 "$missions"); do
    file=$folder/cellgroups_m$i.dat
    if [ "$(cat "$file")" = "$old" ]; then
      olds=$((olds + 1))
    elif cmp -s "$file" "$work/scenes/M$i.expected"; then
      news=$((news + 1))
    else
      halves=$((halves + 1))
      echo "kill-trial: trial $1: cellgroups_m$i.dat is neither old nor whole" >&2
    fi
  done
}
# kill_trials TAG SETTLE TRIALS WHOLE_MS: TRIALS times a run (run_once, which sets app), Vastrel
# killed at a random moment of it; SETTLE seconds later no process that `live` names may run, and
# every cellgroups file must be the old one or the whole new one, and trial_checks TRIAL, when the
# sourcing script defines it, runs. Prints the figures; fails when either check failed.
kill_trials() {
  local tag=$1 settle=$2 trial left survivors=0
  for trial in $(seq 1 "$3"); do
    run_once
    pause_randomly "$4"
    kill -9 "$app" 2>/dev/null || true  # a run may end first
    wait "$app" 2>/dev/null || true
    app=
    sleep "$settle"
    left=$(live | wc -l)
    if [ "$left" -gt 0 ]; then
      survivors=$((survivors + left))
      echo "$tag: trial $trial: $left processes of the run still live:" >&2
      live | xargs -r ps -o pid,pgid,args -p >&2 || true
      live | xargs -r kill -9 2>/dev/null || true
    fi
    check_files "$trial"
    # What the sourcing script checks besides, when it has more to check.
    if declare -F trial_checks >/dev/null; then trial_checks "$trial"; fi
  done
  echo "$tag: $3 kills: $survivors surviving processes, $halves broken files ($olds old, $news new)"
  [ "$survivors" = 0 ] && [ "$halves" = 0 ]
}
