#!/usr/bin/env bash
# wine_e2e_test.sh VASTREL LIBRARY WINDOWS_DESCRIBER HANGING_DESCRIBER: the game's describer is a
# Windows program. With the Windows stand-in as morvath.exe, Vastrel runs it through Wine for a
# folder of three missions under a private Xvfb, and the cellgroups files are checked byte for
# byte; with a Windows describer that never ends (and starts a second process), closing the
# window ends the program and every Wine process of the prefix. WINEPREFIX names the prefix
# (the build folder's, reused between runs); exits 77 when Wine is not installed.
set -euo pipefail
vastrel=$1 library=$2 describer=$3 hanging=$4
. "$(dirname "$0")/x_session.sh"
# The first start of a new prefix takes a while.
x_wait_tries=600

if [ -z "${E2E_INSIDE_XVFB:-}" ]; then
  command -v wine >/dev/null || command -v wine64 >/dev/null || {
    echo "e2e: no wine on PATH, skipped"
    exit 77
  }
  # Only Vastrel is given the prefix, so that a process naming it is one of Wine's.
  export E2E_PREFIX=${WINEPREFIX:?names the test prefix}
  unset WINEPREFIX
  in_xvfb "$0" "$@"
fi

work=$(mktemp -d)
cleanup() {
  kill ${app:-} ${wm:-} 2>/dev/null || true
  WINEPREFIX=$E2E_PREFIX wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "e2e: $*" >&2
  [ -s "$work/vastrel.err" ] && sed 's/^/vastrel: /' "$work/vastrel.err" >&2
  exit 1
}
# The window manager closes the window on Alt+F4, as a user would; it must be up before the
# first window appears.
start_wm || true

wait_exit() {
  for _ in $(seq 600); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app" 2>/dev/null && fail "$1"
  app=
}
# The live processes (zombies do not count) whose environment names the prefix.
prefix_processes() {
  local dir state
  for dir in /proc/[0-9]*; do
    tr '\0' '\n' 2>/dev/null <"$dir/environ" | grep -qxF "WINEPREFIX=$E2E_PREFIX" || continue
    state=$(sed 's/.*) //' 2>/dev/null <"$dir/stat" | cut -c1)
    [ -n "$state" ] && [ "$state" != Z ] && echo "${dir#/proc/} $(tr '\0' ' ' <"$dir/cmdline")"
  done
  return 0
}
# mission FOLDER NAME TARGET...: an archive holding a scene with one cell per TARGET, and a light.
mission() {
  local stage="$work/stage" target
  rm -rf "$stage" && mkdir -p "$stage/maps"
  {
    echo "entity worldspawn"
    echo "  message = \"$2\""
    echo "end"
    for target in "${@:3}"; do
      printf 'entity cell_room\n  targetname = "%s"\n  multilevels = 1\nend\n' "$target"
    done
    printf 'entity light\n  targetname = "lamp"\nend\n'
  } >"$stage/maps/$2.scn"
  (cd "$stage" && zip -q -X "$1/$2.zip" "maps/$2.scn")
}
start() {
  cd "$work"  # the program must not depend on the directory it was started from
  WINEPREFIX=$E2E_PREFIX QT_QPA_PLATFORM=xcb "$1/vastrel" 2>>"$work/vastrel.err" &
  app=$!
  form=$(wait_window Vastrel none "at the start in $1")
  sleep 0.5
}

folder="$work/Mission Folder"
lay "$folder" "$describer"
mission "$folder" Alpha Gate Hall
mission "$folder" "Harbour Watch" "North Pier" "Net Shed" Lighthouse
mission "$folder" "Rock & Roll" Stage
start "$folder"
press "$form" Tab Return
done_box=$(wait_window Vastrel "$form" "the final box")
press "$done_box" Return
sleep 0.5
press "$form" Tab Return # from START to EXIT
wait_exit "EXIT did not end the program"

expect() {
  local name=$1
  shift
  cellgroups "$@" >"$work/want"
  cmp "$work/want" "$folder/$name" || fail "$name differs from what the scene holds"
}
expect cellgroups_alpha.dat Gate Hall
expect "cellgroups_harbour watch.dat" "North Pier" "Net Shed" Lighthouse
expect "cellgroups_rock & roll.dat" Stage
left=$(cd "$folder" && ls -A | LC_ALL=C sort | tr '\n' '|')
want="Alpha.zip|Harbour Watch.zip|Kelt_Unzip32.dll|Rock & Roll.zip|cellgroups_alpha.dat|cellgroups_harbour watch.dat|cellgroups_rock & roll.dat|morvath.exe|vastrel|"
[ "$left" = "$want" ] || fail "folder holds: $left"
[ -z "$(prefix_processes)" ] || fail "Wine processes left after EXIT: $(prefix_processes)"

# The window closed while the describer runs: the program ends, and Wine with it; the work folder
# goes with everything the describer left in it.
folder="$work/Hanging"
lay "$folder" "$hanging"
mission "$folder" Raid Depot
start "$folder"
press "$form" Tab Return
# The describer works in the mission's hidden work folder, inside the run's: its mark lands there.
started() { compgen -G "$folder/.vastrel-work-*/.vastrel-work-*/wine_child.started" >/dev/null; }
for _ in $(seq 600); do started && break; sleep 0.1; done
started || fail "the hanging describer never started its second process in a work folder"
[ -n "$(prefix_processes)" ] || fail "no process names the prefix: the check would see nothing"
press "$form" alt+F4
wait_exit "closing the window during a Wine run did not end the program"
[ -z "$(prefix_processes)" ] || fail "Wine processes left after closing: $(prefix_processes)"
left=$(cd "$folder" && ls -A | LC_ALL=C sort | tr '\n' '|')
[ "$left" = "Kelt_Unzip32.dll|Raid.zip|morvath.exe|vastrel|" ] ||
  fail "folder holds: $left"
echo "e2e wine: ok"
