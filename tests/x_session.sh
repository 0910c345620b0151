# x_session.sh: helpers shared by the end-to-end scripts that drive windows on an X display with
# xdotool. Sourced; the sourcing script defines fail MESSAGE and may set x_wait_tries (tenths of a
# second wait_window waits, 200 unless set) and x_pick (head or tail: which of several windows of
# one title wait_window takes, head unless set).

# in_xvfb SCRIPT ARGS...: runs the script again inside a private Xvfb, marked by E2E_INSIDE_XVFB.
in_xvfb() {
  export E2E_INSIDE_XVFB=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$@"
}
# start_wm [OPENBOX_ARGS...]: starts openbox (its id in wm) and waits until it manages the
# screen; one that ended before it did is started again, three starts in all (on a busy machine
# one was seen never to come up). Fails (returns 1) when none came up in time, with the last
# one's words and whether the display still answers on standard error.
start_wm() {
  local log starts=1
  log=$(mktemp)
  openbox --sm-disable "$@" >"$log" 2>&1 &
  wm=$!
  for _ in $(seq 600); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
      rm -f "$log"
      return 0
    fi
    if ! kill -0 "$wm" 2>/dev/null; then
      [ "$starts" -lt 3 ] || break
      starts=$((starts + 1))
      openbox --sm-disable "$@" >"$log" 2>&1 &
      wm=$!
    fi
    sleep 0.1
  done
  echo "openbox said: $(cat "$log")" >&2
  xprop -root >/dev/null 2>&1 || echo "the display $DISPLAY does not answer" >&2
  rm -f "$log"
  return 1
}
# visible TITLE [EXCEPT]: the ids of the visible windows with exactly that title, other than EXCEPT.
visible() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | grep -vx "${2:-none}" || true; }
# wait_window TITLE [EXCEPT [WHEN]]: the id of a visible window with exactly that title, other
# than EXCEPT; WHEN tells the failure message at which point it was awaited.
wait_window() {
  local id
  for _ in $(seq "${x_wait_tries:-600}"); do
    id=$(visible "$1" "${2:-none}" | "${x_pick:-head}" -n 1)
    [ -n "$id" ] && echo "$id" && return
    sleep 0.1
  done
  fail "no window titled '$1' appeared${3:+ ($3)}"
}
# press WINDOW KEYS...: activates (or at least focuses) the window and types keys into it.
press() {
  local id=$1
  shift
  xdotool windowactivate --sync "$id" 2>/dev/null || xdotool windowfocus --sync "$id" 2>/dev/null || true
  sleep 0.3
  xdotool key --clearmodifiers "$@"
}
# pixel X Y: the colour of that point of $work/shot.png.
pixel() { convert "$work/shot.png" -format "%[pixel:p{$1,$2}]" info:; }
# cellgroups CELL...: the cellgroups file the describer writes for a scene with these cells.
cellgroups() {
  printf '{\r\n'
  local cell
  for cell in "$@"; do printf '%s\t\t\t%s\r\n' "$cell" "$cell"; done
  printf '}\r\n'
}
# lay FOLDER DESCRIBER: a mission folder with the program ($vastrel), the library ($library)
# and DESCRIBER as morvath.exe.
lay() {
  mkdir -p "$1"
  cp "$vastrel" "$1/vastrel"
  cp "$library" "$1/Kelt_Unzip32.dll"
  cp "$2" "$1/morvath.exe"
}
