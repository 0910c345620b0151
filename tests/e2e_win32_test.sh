#!/usr/bin/env bash
# e2e_win32_test.sh PROGRAM_FOLDER MAKE_DEMO LOGS [APP_TEST]: vastrel.exe under Wine, driven with the
# keyboard through xdotool on the display and in the Wine prefix that scripts/test-windows set up
# (DISPLAY, WINEPREFIX, a running wineserver). Each scenario lays out a mission folder of its own,
# answers the boxes by their titles and checks the folder's files byte for byte.
set -euo pipefail
program=$(realpath "$1") make_demo=$(realpath "$2") logs=$(realpath "$3") app_test=${4:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/vastrel-e2e.XXXXXX")
app=
trap '[ -n "$app" ] && kill "$app" 2>/dev/null; rm -rf "$work"' EXIT
library=$program/Kelt_Unzip32.dll
have_library=0
[ -f "$library" ] && have_library=1

fail() {
  echo "e2e-win32: $scenario: $*" >&2
  [ -f "$work/shot.png" ] && cp "$work/shot.png" "$logs/e2e-win32-failed.png"
  exit 1
}
# folder NAME [FILES...]: a fresh mission folder holding vastrel.exe and the named program files.
folder() {
  scenario=$1
  shift
  dir="$work/$scenario folder"  # a blank in the program's path must not matter
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$program/vastrel.exe" "$dir/"
  for file in "$@"; do cp "$program/$file" "$dir/"; done
}
start() {
  (cd "$work" && exec wine "$dir/vastrel.exe" >>"$logs/e2e-win32-wine.log" 2>&1) &
  app=$!
}
# wait_window TITLE: the id of the visible window with exactly that title.
wait_window() {
  local id
  for _ in $(seq 150); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -n 1)
    [ -n "$id" ] && echo "$id" && return
    sleep 0.1
  done
  fail "no window titled '$1' appeared"
}
gone() {
  for _ in $(seq 50); do
    [ -z "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null)" ] && return
    sleep 0.1
  done
  fail "the window '$1' stayed open"
}
# answer TITLE KEYS...: waits for the box, types the keys into it and waits until it has gone.
answer() {
  local title=$1 id
  shift
  id=$(wait_window "$title")
  xdotool windowfocus --sync "$id" 2>/dev/null || true
  sleep 0.2
  xdotool key --clearmodifiers "$@"
  gone "$title"
}
keys() {
  local id
  id=$(wait_window Vastrel)
  xdotool windowfocus --sync "$id" 2>/dev/null || true
  sleep 0.2
  xdotool key --clearmodifiers "$@"
}
ended() {
  for _ in $(seq 50); do
    kill -0 "$app" 2>/dev/null || {
      app=
      return
    }
    sleep 0.1
  done
  fail "the program did not end"
}
cellgroups() {
  printf '{\r\n'
  for cell in "$@"; do printf '%s\t\t\t%s\r\n' "$cell" "$cell"; done
  printf '}\r\n'
}
expect() {
  local name=$1
  shift
  cellgroups "$@" >"$work/want"
  cmp -s "$work/want" "$dir/$name" || fail "$name is not the cellgroups of $*"
}
holds() {
  local left
  left=$(cd "$dir" && ls -A | LC_ALL=C sort | tr '\n' ' ')
  [ "$left" = "$1 " ] || fail "folder holds: $left"
}
pixel() { convert "$work/shot.png" -format "%[pixel:p{$1,$2}]" info:; }
# run_length X Y DX DY COLOUR: how many pixels from X,Y on, stepping DX,DY, bear COLOUR.
run_length() {
  local x=$1 y=$2 n=0
  local line
  if [ "$3" = 1 ]; then
    line=$(convert "$work/shot.png" -crop "800x1+$x+$y" -depth 8 txt:- | tail -n +2)
  else
    line=$(convert "$work/shot.png" -crop "1x800+$x+$y" -depth 8 txt:- | tail -n +2)
  fi
  while read -r colour; do
    [ "$colour" = "$5" ] || break
    n=$((n + 1))
  done < <(echo "$line" | sed -n 's/.*\(srgb([0-9,]*)\).*/\1/p')
  echo "$n"
}

# The window at 96 dpi: its client area, the colours of the background, the shape and the list.
# No missions: the warning comes first, then START finds both files and is done at once.
folder window morvath.exe
if [ "$have_library" = 1 ]; then cp "$library" "$dir/"; else : >"$dir/Kelt_Unzip32.dll"; fi
start
answer ".ZIP Files Missing" Return
form=$(wait_window Vastrel)
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$form")"
import -window root "$work/shot.png"
back="srgb(63,82,105)"
# Wine draws the frame itself: equal borders left, right and below, the caption above.
border=$(((WIDTH - 403) / 2))
cx=$((X + border)) cy=$((Y + HEIGHT - border - 720))
[ "$(run_length "$cx" $((cy + 5)) 1 0 "$back")" = 403 ] || fail "client area is not 403 wide"
[ "$(run_length $((cx + 4)) "$cy" 0 1 "$back")" = 720 ] || fail "client area is not 720 high"
for probe in "5 5 $back" "30 30 srgb(50,51,71)" "150 300 srgb(169,191,222)" "380 700 $back"; do
  read -r dx dy want <<<"$probe"
  got=$(pixel $((cx + dx)) $((cy + dy)))
  [ "$got" = "$want" ] || fail "pixel $dx,$dy of the client area is $got, not $want"
done
[ "$have_library" = 1 ] && {
  keys Tab Return
  answer Vastrel Return # "Done exporting all Cellgroups!"
  keys Tab Return       # from START to EXIT
  ended
}
[ -n "$app" ] && kill "$app" && app=

# At 144 dpi the window's own test finds the client area 604 x 1080 and every control at its
# place, in fonts of that size; Wine takes the display's DPI from the registry at each start.
if [ -n "$app_test" ]; then
  scenario=dpi-144
  desktop='HKCU\Control Panel\Desktop'
  wine reg add "$desktop" /v LogPixels /t REG_DWORD /d 144 /f >>"$logs/e2e-win32-wine.log" 2>&1
  status=0
  VASTREL_EXPECT_DPI=144 wine "$app_test" --gtest_filter='Form1Test.WindowAndControls*' \
    >"$logs/e2e-win32-dpi144.log" 2>&1 || status=$?
  wine reg delete "$desktop" /v LogPixels /f >>"$logs/e2e-win32-wine.log" 2>&1
  [ "$status" = 0 ] || fail "the window at 144 dpi: see $logs/e2e-win32-dpi144.log"
fi

# The two missing-file checks end the program after their box; the describer's comes first.
folder no-files
start
answer ".ZIP Files Missing" Return
keys Tab Return
answer "Morvath Executable missing" Return
ended
[ -n "$(xdotool search --onlyvisible --name '^Kelt_Unzip32.dll missing$' 2>/dev/null)" ] &&
  fail "the library's box came too"
folder no-library morvath.exe
"$make_demo" "$dir" >/dev/null
start
keys Tab Return
answer "Kelt_Unzip32.dll missing" Return
ended
holds "Citadel.zip DOCKS.ZIP Harbour.zip Raid.zip Vault.zip morvath.exe vastrel.exe"

if [ "$have_library" = 0 ]; then
  echo "e2e-win32: ok (no Kelt_Unzip32.dll for Windows: the runs through the library were left out)"
  exit 0
fi

# The demo folder with the default option: Citadel keeps the map maker's file under its lower-case
# name, the others are made; Vault asks for its password, first given wrong, then right.
folder demo Kelt_Unzip32.dll morvath.exe
"$make_demo" "$dir" >/dev/null
start
keys Tab Return
answer Vastrel w r o n g Return
answer Vastrel v a s t r e l Return
answer Vastrel Return
expect cellgroups_citadel.dat Gatehouse Keep Chapel
expect cellgroups_docks.dat "North Pier" "Net Shed"
expect cellgroups_harbour.dat "East Quay" "Customs House" Lighthouse
expect cellgroups_raid.dat "Depot Yard" Warehouse "Drain Tunnel"
expect cellgroups_vault.dat Lobby Strongroom
# Ask: Yes keeps Citadel's file, No has it made anew from its scene; Ignore makes every one anew.
# An empty password skips Vault and every later password for the rest of the program's life.
rm "$dir"/cellgroups_*.dat
keys Tab Tab Down Return # Option_ask, then Enter on it does nothing; Shift+Tab back to START
keys shift+Tab shift+Tab Return
answer "Cellgroups found!" y
answer Vastrel Return # the password prompt, left empty
answer Vastrel Return # Vault's scene could not be extracted
answer Vastrel Return # Vault: no dump
answer Vastrel Return # done
expect cellgroups_citadel.dat Gatehouse Keep Chapel
[ -f "$dir/cellgroups_vault.dat" ] && fail "Vault was made without its password"
keys Tab Return
ended

echo "e2e-win32: ok"
