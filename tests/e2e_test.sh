#!/usr/bin/env bash
# e2e_test.sh VASTREL LIBRARY DESCRIBER MAKE_DEMO: lays out a mission folder with the demo
# archives, starts Vastrel under a private Xvfb with a real window manager (openbox), drives it
# with the keyboard only (tab stops, the option group, START, the boxes), and checks the window's
# place and colours and the folder's files byte for byte. Then closes the window through its
# close box during a run.
set -euo pipefail
vastrel=$1 library=$2 describer=$3 make_demo=$4

. "$(dirname "$0")/x_session.sh"
[ -n "${E2E_INSIDE_XVFB:-}" ] || in_xvfb "$0" "$@"

work=$(mktemp -d)
trap 'kill "${app:-}" "${wm:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

fail() {
  echo "e2e: $*" >&2
  exit 1
}

start_wm --config-file /dev/null || fail "openbox did not start"

# geometry WINDOW: sets X Y WIDTH HEIGHT of its client area on the screen and LEFT RIGHT TOP
# BOTTOM, the frame's extents around it.
geometry() {
  eval "$(xwininfo -id "$1" | awk '/Absolute upper-left X/ {print "X=" $NF}
    /Absolute upper-left Y/ {print "Y=" $NF} /Width:/ {print "WIDTH=" $NF}
    /Height:/ {print "HEIGHT=" $NF}')"
  read -r LEFT RIGHT TOP BOTTOM < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
}
wait_end() {
  for _ in $(seq 600); do kill -0 "$app" 2>/dev/null || return 0; sleep 0.1; done
  return 1
}

folder="$work/Mission Folder"  # a blank in the program's path must not matter
lay "$folder" "$describer"
"$make_demo" "$folder" >/dev/null
echo "keep me" >"$folder/notes.txt"
# The user's own scene of Raid and a file of the dump's name lie beside the archives: the run
# never asks about them, reads them or touches them.
printf 'entity cell_mine\n  targetname = "Mine"\nend\n' >"$folder/Raid.scn"
printf 'my notes\r\n' >"$folder/mission.txt"
cp -p "$folder/Raid.scn" "$work/own.scn"
cp -p "$folder/mission.txt" "$work/own.txt"

cd "$work"  # the program must not depend on the directory it was started from
QT_QPA_PLATFORM=xcb "$folder/vastrel" &
app=$!
form=$(wait_window Vastrel)
sleep 0.5
geometry "$form"
import -window root "$work/shot.png"
[ "$WIDTH" = 403 ] && [ "$HEIGHT" = 720 ] || fail "window is ${WIDTH}x$HEIGHT"
[ "$TOP" -gt 0 ] || fail "the window has no frame: is the window manager running?"
# The whole frame, title bar included, stands in the centre of the 1280x1024 screen.
centre_x=$(((X - LEFT) * 2 + LEFT + WIDTH + RIGHT))
centre_y=$(((Y - TOP) * 2 + TOP + HEIGHT + BOTTOM))
((centre_x >= 1279 && centre_x <= 1281 && centre_y >= 1023 && centre_y <= 1025)) ||
  fail "frame is not centred: twice its centre is $centre_x,$centre_y"
for probe in "5 5 srgb(63,82,105)" "30 30 srgb(50,51,71)" "150 300 srgb(169,191,222)" \
  "270 550 srgb(224,224,224)" "310 700 srgb(224,224,224)"; do
  read -r dx dy want <<<"$probe"
  got=$(pixel $((X + dx)) $((Y + dy)))
  [ "$got" = "$want" ] || fail "pixel $dx,$dy of the window is $got, not $want"
done

# Focus starts on the list. Tab stops: START, EXIT, the option group (at the selected option,
# where the arrow keys select), the list again. Down Down selects "Ask what to do...", and START
# runs with it: Citadel's own cellgroups file brings the keep question, answered Yes.
press "$form" Tab Tab Tab Down Down Tab Tab Return
keep=$(wait_window "Cellgroups found!")
press "$keep" Return
prompt=$(wait_window Vastrel "$form")  # the password prompt of the encrypted mission
press "$prompt" v a s t r e l Return
for _ in $(seq 50); do xdotool search --onlyvisible --name '^Vastrel$' | grep -qx "$prompt" || break; sleep 0.1; done
done_box=$(wait_window Vastrel "$form")
press "$done_box" Return
sleep 0.5
press "$form" Tab Return  # from START to EXIT
wait_end || fail "EXIT did not end the program"
app=

expect() {
  local name=$1
  shift
  printf '{\r\n' >"$work/want"
  for cell in "$@"; do printf '%s\t\t\t%s\r\n' "$cell" "$cell" >>"$work/want"; done
  printf '}\r\n' >>"$work/want"
  cmp "$work/want" "$folder/$name" || fail "$name differs from what the scene holds"
}
expect cellgroups_citadel.dat Gatehouse Keep Chapel
expect cellgroups_docks.dat "North Pier" "Net Shed"
expect cellgroups_harbour.dat "East Quay" "Customs House" Lighthouse
expect cellgroups_raid.dat "Depot Yard" Warehouse "Drain Tunnel"
expect cellgroups_vault.dat Lobby Strongroom

left=$(cd "$folder" && ls -A | LC_ALL=C sort | tr '\n' ' ')
want="Citadel.zip DOCKS.ZIP Harbour.zip Kelt_Unzip32.dll Raid.scn Raid.zip Vault.zip cellgroups_citadel.dat cellgroups_docks.dat cellgroups_harbour.dat cellgroups_raid.dat cellgroups_vault.dat mission.txt morvath.exe notes.txt vastrel "
[ "$left" = "$want" ] || fail "folder holds: $left"
[ "$(cat "$folder/notes.txt")" = "keep me" ] || fail "notes.txt changed"
cmp "$work/own.scn" "$folder/Raid.scn" || fail "the user's Raid.scn changed"
cmp "$work/own.txt" "$folder/mission.txt" || fail "the user's mission.txt changed"
[ -z "$(ls -A "$work" | grep -v -e '^Mission Folder$' -e '^shot.png$' -e '^want$' -e '^own\.')" ] ||
  fail "files appeared in the current directory"

# The close box during a run: the window manager's close request stops the describer, the
# mission's files are cleaned up, and the program ends without its final box.
hang="$work/hang"
lay "$hang" "$describer"
cp "$folder/Raid.zip" "$hang/"
printf '#!/bin/sh\n: >"%s/started"\nprintf partial\nexec sleep 60\n' "$work" >"$hang/morvath.exe"
chmod 755 "$hang/morvath.exe"
QT_QPA_PLATFORM=xcb "$hang/vastrel" &
app=$!
form=$(wait_window Vastrel)
sleep 0.5
press "$form" Tab Return
for _ in $(seq 600); do [ -e "$work/started" ] && break; sleep 0.1; done
[ -e "$work/started" ] || fail "the describer did not start"
geometry "$form"
xdotool mousemove $((X + WIDTH + RIGHT - 12)) $((Y - TOP / 2)) click 1
wait_end || fail "the close box did not end the program during a run"
app=
left=$(cd "$hang" && ls -A | LC_ALL=C sort | tr '\n' ' ')
[ "$left" = "Kelt_Unzip32.dll Raid.zip morvath.exe vastrel " ] || fail "after the close: $left"
echo "e2e: ok"
