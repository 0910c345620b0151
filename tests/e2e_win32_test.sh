#!/usr/bin/env bash
# e2e_win32_test.sh PROGRAM_FOLDER MAKE_DEMO LOGS [APP_TEST [HANGING]]: vastrel.exe under Wine,
# driven with the keyboard through xdotool on the display and in the Wine prefix that
# scripts/test-windows set up (DISPLAY, WINEPREFIX, a running wineserver). Each scenario lays out a
# mission folder of its own, answers the boxes in the order they must come, and checks the
# folder's files byte by byte. HANGING is a describer that never ends (tests/wine_child.cpp).
# E2E_KEEP=1 leaves the folders behind for a look.
set -euo pipefail
. "$(dirname "$0")/x_session.sh"
# Of several boxes of one title the newest; no main window in the count (see form).
x_wait_tries=300 x_pick=tail
program=$(realpath "$1") make_demo=$(realpath "$2") logs=$(realpath "$3") app_test=${4:-}
hanging=${5:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/vastrel-e2e.XXXXXX")
app=
form=none
trap '[ -n "$app" ] && kill "$app" 2>/dev/null; [ -n "${E2E_KEEP:-}" ] || rm -rf "$work"' EXIT
library=$program/Kelt_Unzip32.dll
have_library=0
[ -f "$library" ] && have_library=1
wine_log=$logs/e2e-win32-wine.log
: >"$wine_log"

fail() {
  echo "e2e-win32: $scenario: $*" >&2
  import -window root "$logs/e2e-win32-failed.png" 2>/dev/null || true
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
# Started from another directory: the program must not depend on its current directory.
start() {
  (cd "$work" && exec wine "$dir/vastrel.exe" >>"$wine_log" 2>&1) &
  app=$!
  form=none
}
type_into() {
  local id=$1
  shift
  xdotool windowfocus --sync "$id" 2>/dev/null || true
  sleep 0.2
  xdotool key --clearmodifiers "$@"
}
# answer TITLE KEYS...: waits for the box, types the keys into it and waits until it has gone.
answer() {
  local title=$1 id
  shift
  id=$(wait_window "$title" "$form")
  type_into "$id" "$@"
  for _ in $(seq 300); do
    visible "$title" "$form" | grep -qx "$id" || return 0
    sleep 0.1
  done
  fail "the box '$title' stayed open"
}
main_window() {
  form=none
  form=$(wait_window Vastrel "$form")
}
keys() { type_into "$form" "$@"; }
ended() {
  for _ in $(seq 300); do
    kill -0 "$app" 2>/dev/null || {
      app=
      return
    }
    sleep 0.1
  done
  fail "the program did not end"
}
no_box() {
  sleep 0.3
  [ -z "$(visible "$1" "$form")" ] || fail "a box '$1' came"
}
expect() {
  local name=$1
  shift
  cellgroups "$@" >"$work/want"
  cmp -s "$work/want" "$dir/$name" || fail "$name is not the cellgroups of: $*"
}
# holds 'NAME|NAME|...': the folder holds these entries and nothing else.
holds() {
  local left want
  left=$(cd "$dir" && ls -A | LC_ALL=C sort | tr '\n' '|')
  want=$(echo "$1" | tr '|' '\n' | LC_ALL=C sort | tr '\n' '|')
  [ "$left" = "$want" ] || fail "folder holds: $left, not $want"
}
# run_length X Y ACROSS COLOUR: how many pixels from X,Y on, across (1) or down (0), bear COLOUR.
run_length() {
  local crop=1x800+$1+$2 n=0 colour
  [ "$3" = 1 ] && crop=800x1+$1+$2
  while read -r colour; do
    [ "$colour" = "$4" ] || break
    n=$((n + 1))
  done < <(convert "$work/shot.png" -crop "$crop" -depth 8 txt:- | tail -n +2 |
    sed -n 's/.*\(srgb([0-9,]*)\).*/\1/p')
  echo "$n"
}

# shoot: a screenshot, and in cx, cy where the main window's client area starts on it. Wine draws
# the frame itself: equal borders left, right and below, the caption above.
shoot() {
  local WIDTH HEIGHT X Y border
  eval "$(xdotool getwindowgeometry --shell "$form")"
  import -window root "$work/shot.png"
  border=$(((WIDTH - 403) / 2))
  cx=$((X + border)) cy=$((Y + HEIGHT - border - 720))
}
back="srgb(63,82,105)" list_back="srgb(169,191,222)"

# The window at 96 dpi: its client area, the colours of the background, the shape and the list.
# No missions: the warning comes first, then START finds both files and is done at once.
folder window morvath.exe
if [ "$have_library" = 1 ]; then cp "$library" "$dir/"; else : >"$dir/Kelt_Unzip32.dll"; fi
start
answer ".ZIP Files Missing" Return
main_window
sleep 0.5
shoot
[ "$(run_length "$cx" $((cy + 5)) 1 "$back")" = 403 ] || fail "client area is not 403 wide"
[ "$(run_length $((cx + 4)) "$cy" 0 "$back")" = 720 ] || fail "client area is not 720 high"
# The shape behind the label and the list: 361 x 569 from 16,16.
shape="srgb(50,51,71)"
[ "$(pixel $((cx + 15)) $((cy + 32)))" = "$back" ] || fail "the shape starts left of 16"
[ "$(run_length $((cx + 16)) $((cy + 32)) 1 "$shape")" = 361 ] || fail "the shape is not 361 wide"
[ "$(pixel $((cx + 30)) $((cy + 15)))" = "$back" ] || fail "the shape starts above 16"
[ "$(run_length $((cx + 30)) $((cy + 16)) 0 "$shape")" = 569 ] || fail "the shape is not 569 high"
for probe in "5 5 $back" "30 30 $shape" "150 300 $list_back" "380 700 $back"; do
  read -r dx dy want <<<"$probe"
  got=$(pixel $((cx + dx)) $((cy + dy)))
  [ "$got" = "$want" ] || fail "pixel $dx,$dy of the client area is $got, not $want"
done
if [ "$have_library" = 1 ]; then
  keys Tab Return
  answer Vastrel Return # "Done exporting all Cellgroups!"
fi
keys alt+F4 # closing the window in any other way than EXIT ends the program too
ended

# At 96, 120, 144 and 192 dpi, on the 1920 x 1080 screen with a 72-pixel taskbar at its foot
# (the work area an X desktop announces, which Wine takes), the window's own tests find it fitted
# into the work area (scaled down where it would not fit), centred, every control at its place
# in fonts of that size; Wine takes the display's DPI from the registry at each start.
if [ -n "$app_test" ]; then
  desktop='HKCU\Control Panel\Desktop'
  # Wine reads the work area when its desktop starts: a new server for it, and again after.
  xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 0, 1920, 1008"
  wineserver -k 2>/dev/null || true
  wineserver -w
  for dpi in 96 120 144 192; do
    scenario=dpi-$dpi
    wine reg add "$desktop" /v LogPixels /t REG_DWORD /d "$dpi" /f >>"$wine_log" 2>&1
    status=0
    VASTREL_EXPECT_DPI=$dpi VASTREL_EXPECT_WORK_AREA=1920x1008 wine "$app_test" \
      --gtest_filter='Form1Test.WindowAndControls*:Form1Test.ShownWithin*' \
      >"$logs/e2e-win32-dpi$dpi.log" 2>&1 || status=$?
    [ "$status" = 0 ] || break
  done
  wine reg delete "$desktop" /v LogPixels /f >>"$wine_log" 2>&1
  xprop -root -remove _NET_WORKAREA
  wineserver -k 2>/dev/null || true
  wineserver -w
  [ "$status" = 0 ] || fail "the window at $dpi dpi: see $logs/e2e-win32-dpi$dpi.log"
fi

# /? answers in a box of its own, instead of the window: no scan, no missing archives.
folder help
(cd "$work" && exec wine "$dir/vastrel.exe" "/?" >>"$wine_log" 2>&1) &
app=$!
form=none
answer Vastrel Return
ended
no_box ".ZIP Files Missing"

# The two missing-file checks end the program after their box; the describer's comes first.
folder no-files
start
answer ".ZIP Files Missing" Return
main_window
keys Tab Return
answer "Morvath Executable missing" Return
ended
no_box "Kelt_Unzip32.dll missing"
folder no-library morvath.exe
"$make_demo" "$dir" >/dev/null
start
main_window
keys Tab Return
answer "Kelt_Unzip32.dll missing" Return
ended
holds "Citadel.zip|DOCKS.ZIP|Harbour.zip|Raid.zip|Vault.zip|morvath.exe|vastrel.exe"
# A library file that Windows cannot load: its box at the first mission, and the program ends.
folder unusable-library morvath.exe
"$make_demo" "$dir" >/dev/null
head -c 4096 /dev/zero >"$dir/Kelt_Unzip32.dll"
start
main_window
keys Tab Return
answer "Kelt_Unzip32.dll unusable" Return
ended
holds "Citadel.zip|DOCKS.ZIP|Harbour.zip|Kelt_Unzip32.dll|Raid.zip|Vault.zip|morvath.exe|vastrel.exe"

if [ "$have_library" = 0 ]; then
  echo "e2e-win32: ok (no Kelt_Unzip32.dll for Windows: the runs through the library were left out)"
  exit 0
fi

# Missions of our own, each scene with one cell, so that every file tells where it came from:
# Made carries the map maker's file, Plain's scene lies in a folder of its archive under another
# letter case, Locked is encrypted (AES, so that a wrong password never passes its check), and
# the last one's name holds blanks and the characters that a command interpreter would act on.
odd="Old Pier & Co; %PATH% ^x \$HOME'"
odd_dat="cellgroups_old pier & co; %path% ^x \$home'.dat"
scene() { printf 'entity cell_one\n  targetname = "%s"\n  multilevels = 1\nend\n' "$1"; }
missions() {
  local stage=$work/stage
  rm -rf "$stage"
  mkdir -p "$stage/maps"
  scene Alpha >"$stage/Made.scn"
  cellgroups Maker >"$stage/cellgroups_Made.dat"
  (cd "$stage" && zip -q -X "$dir/Made.zip" Made.scn cellgroups_Made.dat)
  scene Beta >"$stage/maps/plain.SCN"
  (cd "$stage" && zip -q -X "$dir/Plain.zip" maps/plain.SCN)
  scene Gamma >"$stage/Locked.scn"
  (cd "$stage" && 7z a -tzip -mem=AES256 -pvastrel "$dir/Locked.zip" Locked.scn >/dev/null)
  scene Delta >"$stage/$odd.scn"
  (cd "$stage" && zip -q -X "$dir/$odd.zip" "$odd.scn")
}
archives="Locked.zip|Made.zip|$odd.zip|Plain.zip"
programs="Kelt_Unzip32.dll|morvath.exe|vastrel.exe"
# all_four_made: each mission's cellgroups file is there, and nothing else is new.
all_four_made() {
  expect cellgroups_locked.dat Gamma
  expect cellgroups_made.dat Maker
  expect "$odd_dat" Delta
  expect cellgroups_plain.dat Beta
  holds "$archives|$programs|cellgroups_locked.dat|cellgroups_made.dat|$odd_dat|cellgroups_plain.dat"
}
folder runs Kelt_Unzip32.dll morvath.exe
missions
start
main_window

# Always use (the default): Made keeps the map maker's file under its lower-case name; the rest
# are made, Locked after a wrong password and then the right one.
keys Tab Return
# While Locked is at work its list entry (the first) is highlighted.
wait_window Vastrel "$form" >/dev/null
shoot
[ "$(pixel $((cx + 300)) $((cy + 73)))" != "$list_back" ] || fail "the mission at work is not shown"
[ "$(pixel $((cx + 300)) $((cy + 500)))" = "$list_back" ] || fail "the list is not its colour"
answer Vastrel w r o n g Return
answer Vastrel v a s t r e l Return
answer Vastrel Return # done
all_four_made

# Ask: No has Locked made anew, but its password is left empty now, so its scene stays in the
# archive, and its old file stays, as only a new one replaces it; Yes keeps the others; Plain,
# without a file, is not asked about.
rm "$dir/cellgroups_plain.dat"
keys Tab Tab Down shift+Tab shift+Tab Return # EXIT, the options at Use, Down to Ask, START
answer "Cellgroups found!" n
answer Vastrel Return # the password, empty: no more password prompts from now on
answer Vastrel Return # the scene could not be extracted
answer "Parsing Error" Return
# Made's member would overwrite the file of the first run: Yes, then keep it.
answer "VBUnZip32 - File Already Exists!" Return
answer "Cellgroups found!" y
answer "Cellgroups found!" y
answer Vastrel Return # done
all_four_made

# Ignore, with a scene of Plain's name and a file of the dump's name of the user's in the folder:
# neither is asked about, read or touched, and Plain's file comes from the archive's scene.
scene Local >"$dir/plain.SCN"
printf 'my notes\r\n' >"$dir/mission.txt"
cp "$dir/plain.SCN" "$work/own.scn"
cp "$dir/mission.txt" "$work/own.txt"
keys Tab Tab Down shift+Tab shift+Tab Return # from Ask, Down wraps round to Ignore
answer Vastrel Return # Locked: no prompt, the scene could not be extracted
answer "Parsing Error" Return
answer Vastrel Return # done
no_box "VBUnZip32 - File Already Exists!"
expect cellgroups_made.dat Alpha
expect "$odd_dat" Delta
expect cellgroups_plain.dat Beta
cmp -s "$work/own.scn" "$dir/plain.SCN" || fail "the user's plain.SCN changed"
cmp -s "$work/own.txt" "$dir/mission.txt" || fail "the user's mission.txt changed"
holds "$archives|$programs|cellgroups_locked.dat|cellgroups_made.dat|$odd_dat|cellgroups_plain.dat|mission.txt|plain.SCN"
keys Tab Return # from START to EXIT
ended

# The window closed while every mission's describer hangs, each with a second process: the
# missions stop at once and the program ends, leaving no process and no work folder.
if [ -n "$hanging" ]; then
  folder closing Kelt_Unzip32.dll
  cp "$hanging" "$dir/morvath.exe"
  "$make_demo" "$dir" >/dev/null
  start
  main_window
  keys Tab Return
  # Citadel keeps the map maker's file without its describer; every other mission's hangs.
  started() {
    [ -f "$dir/cellgroups_citadel.dat" ] &&
      compgen -G "$dir/.vastrel-work-*/.vastrel-work-*/wine_child.started" >/dev/null
  }
  for _ in $(seq 600); do started && break; sleep 0.1; done
  started || fail "Citadel's file did not come, or no hanging describer started its second process"
  keys alt+F4
  ended
  # Processes of this folder's describers, which Wine's server may take a moment to end (the
  # bracket keeps grep from finding itself).
  left_behind() { grep -lsE "[c]losing folder" /proc/[0-9]*/cmdline; }
  for _ in $(seq 300); do [ -z "$(left_behind)" ] && break; sleep 0.1; done
  [ -z "$(left_behind)" ] || fail "processes left after the close: $(left_behind)"
  holds "Citadel.zip|DOCKS.ZIP|Harbour.zip|Kelt_Unzip32.dll|Raid.zip|Vault.zip|cellgroups_citadel.dat|morvath.exe|vastrel.exe"
fi
[ -z "$(ls -A "$work" | grep -v -e ' folder$' -e '^stage$' -e '^want$' -e '^shot.png$' -e '^own\.')" ] ||
  fail "files appeared in the current directory"

echo "e2e-win32: ok"
