#!/usr/bin/env bash
# e2e_test.sh VASTREL LIBRARY DESCRIBER MAKE_DEMO: lays out a mission folder with the demo
# archives, starts Vastrel under a private Xvfb, drives it with the keyboard only, and checks the
# window's colours and the folder's files byte for byte.
set -euo pipefail
vastrel=$1 library=$2 describer=$3 make_demo=$4

if [ -z "${E2E_INSIDE_XVFB:-}" ]; then
  export E2E_INSIDE_XVFB=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" "$@"
fi

work=$(mktemp -d)
trap 'kill "${app:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
folder="$work/Mission Folder"  # a blank in the program's path must not matter
mkdir -p "$folder"
cp "$vastrel" "$folder/vastrel"
cp "$library" "$folder/Kelt_Unzip32.dll"
cp "$describer" "$folder/morvath.exe"
"$make_demo" "$folder" >/dev/null
echo "keep me" >"$folder/notes.txt"

fail() {
  echo "e2e: $*" >&2
  exit 1
}
# wait_window TITLE [EXCEPT]: the id of a visible window with exactly that title, other than EXCEPT.
wait_window() {
  local id
  for _ in $(seq 200); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | grep -vx "${2:-none}" | head -n 1)
    [ -n "$id" ] && echo "$id" && return
    sleep 0.1
  done
  fail "no window titled '$1' appeared"
}
# press WINDOW KEYS...: focuses the window and types keys into it.
press() {
  local id=$1
  shift
  xdotool windowfocus --sync "$id" 2>/dev/null || true
  sleep 0.3
  xdotool key --clearmodifiers "$@"
}
pixel() { convert "$work/shot.png" -format "%[pixel:p{$1,$2}]" info:; }

cd "$work"  # the program must not depend on the directory it was started from
QT_QPA_PLATFORM=xcb "$folder/vastrel" &
app=$!
form=$(wait_window Vastrel)
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$form")"
import -window root "$work/shot.png"
[ "$WIDTH" = 403 ] && [ "$HEIGHT" = 720 ] || fail "window is ${WIDTH}x$HEIGHT"
for probe in "5 5 srgb(63,82,105)" "30 30 srgb(50,51,71)" "150 300 srgb(169,191,222)"; do
  read -r dx dy want <<<"$probe"
  got=$(pixel $((X + dx)) $((Y + dy)))
  [ "$got" = "$want" ] || fail "pixel $dx,$dy of the window is $got, not $want"
done

# Focus starts on the list: Tab goes to START, Enter presses it.
press "$form" Tab Return
prompt=$(wait_window Vastrel "$form")  # the password prompt of the encrypted mission
press "$prompt" v a s t r e l Return
for _ in $(seq 50); do xdotool search --onlyvisible --name '^Vastrel$' | grep -qx "$prompt" || break; sleep 0.1; done
done_box=$(wait_window Vastrel "$form")
press "$done_box" Return
sleep 0.5
press "$form" Tab Return  # from START to EXIT
for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "EXIT did not end the program"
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
want="Citadel.zip DOCKS.ZIP Harbour.zip Kelt_Unzip32.dll Raid.zip Vault.zip cellgroups_citadel.dat cellgroups_docks.dat cellgroups_harbour.dat cellgroups_raid.dat cellgroups_vault.dat morvath.exe notes.txt vastrel "
[ "$left" = "$want" ] || fail "folder holds: $left"
[ "$(cat "$folder/notes.txt")" = "keep me" ] || fail "notes.txt changed"
[ -z "$(ls -A "$work" | grep -v -e '^Mission Folder$' -e '^shot.png$' -e '^want$')" ] ||
  fail "files appeared in the current directory"
echo "e2e: ok"
