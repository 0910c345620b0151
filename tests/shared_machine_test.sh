#!/usr/bin/env bash
# shared_machine_test.sh VASTREL_CLI LIBRARY DESCRIBER: vastrel-cli on a machine that it shares.
# 1. Two Vastrels in two PID namespaces on one folder: the START of the one outside must not take
#    the live work folder of the one inside (whose ids mean nothing outside) for a killed run's.
# 2. A folder on FUSE (bindfs), changed through the folder behind it, where no change notice
#    comes: a cellgroups file put there during the run is found by its mission, not written over.
# A part that this machine cannot have (no unshare, no FUSE) is skipped with a message.
set -euo pipefail
cli=$(realpath "$1") library=$(realpath "$2") describer=$(realpath "$3")
work=$(mktemp -d)
mounted=""
# A helper of the run that has not quite ended yet may still hold the view for a moment: unmount
# again until it goes (then detach it), so that no mount outlives the test.
unmount() {
  for _ in $(seq 100); do
    fusermount3 -u "$1" 2>/dev/null && return
    mountpoint -q "$1" || return
    sleep 0.1
  done
  fusermount3 -uz "$1" 2>/dev/null || umount -l "$1" 2>/dev/null || true
}
cleanup() {
  [ -z "$mounted" ] || unmount "$mounted"
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "shared machine: $*" >&2
  exit 1
}
old=$(printf '{\r\nOld\t\t\tOld\r\n}\r\n')

# FOLDER MISSIONS...: the program files and an archive a mission, each with one cell.
lay() {
  local folder=$1 name
  shift
  mkdir -p "$folder" "$work/scenes"
  cp "$cli" "$folder/vastrel-cli"
  cp "$library" "$folder/Kelt_Unzip32.dll"
  for name in "$@"; do
    printf 'entity cell_room\n  targetname = "Room %s"\nend\n' "$name" >"$work/scenes/$name.scn"
    (cd "$work/scenes" && zip -q "$folder/$name.zip" "$name.scn")
  done
}
# describer SCRIPT FOLDER: morvath.exe in FOLDER runs SCRIPT first, then the real describer.
describer() {
  printf '#!/bin/sh\n%s\nexec "%s" "$@"\n' "$1" "$describer" >"$2/morvath.exe"
  chmod 755 "$2/morvath.exe"
}

namespaces() {
  local folder=$work/ns inner code
  if ! unshare -p -f --mount-proc true 2>/dev/null; then
    echo "shared machine: skipped: no PID namespace can be made here (unshare -p)"
    return
  fi
  lay "$folder" M1 M2 M3
  # The inside run's first describer waits until the outside run is over.
  describer "if [ -n \"\${INSIDE:-}\" ] && [ \"\$3\" = M1.scn ]; then touch '$work/started'
  for i in \$(seq 300); do [ -e '$work/go' ] && break; sleep 0.1; done; fi" "$folder"
  INSIDE=1 unshare -p -f --mount-proc "$folder/vastrel-cli" --ignore -j 1 --quiet "$folder" \
    >"$work/inside.out" 2>&1 &
  inner=$!
  for _ in $(seq 300); do [ -e "$work/started" ] && break; sleep 0.1; done
  [ -e "$work/started" ] || fail "the run inside the namespace did not start"
  "$folder/vastrel-cli" --ignore -j 1 --quiet "$folder" >"$work/outside.out" 2>&1 ||
    fail "the run outside failed: $(cat "$work/outside.out")"
  touch "$work/go"
  code=0
  wait "$inner" || code=$?
  [ "$code" -eq 0 ] || fail "the run inside ended with $code: $(cat "$work/inside.out")"
  for name in m1 m2 m3; do
    [ -f "$folder/cellgroups_$name.dat" ] || fail "cellgroups_$name.dat missing"
  done
  ! ls -a "$folder" | grep -q '^\.vastrel-' || fail "left behind: $(ls -a "$folder")"
  echo "shared machine: two runs in two PID namespaces: ok"
}

fuse() {
  local backing=$work/backing view=$work/view
  if ! command -v bindfs >/dev/null || [ ! -e /dev/fuse ]; then
    echo "shared machine: skipped: no bindfs or no /dev/fuse here"
    return
  fi
  lay "$backing" M1 M2 M3
  mkdir -p "$view"
  if ! bindfs --no-allow-other "$backing" "$view" 2>"$work/bindfs.err"; then
    echo "shared machine: skipped: bindfs cannot mount here: $(cat "$work/bindfs.err")"
    return
  fi
  mounted=$view
  # During M1 the user's own file for M2 comes, written in the folder behind the view.
  describer "[ \"\$3\" = M1.scn ] && printf '%s' '$old' >'$backing/CELLGROUPS_M2.DAT'" "$backing"
  "$view/vastrel-cli" --use -j 1 --quiet "$view" >"$work/fuse.out" 2>&1 ||
    fail "the run on FUSE failed: $(cat "$work/fuse.out")"
  [ "$(cat "$backing/cellgroups_m2.dat")" = "$old" ] || fail "M2's own file was not kept"
  [ ! -e "$backing/CELLGROUPS_M2.DAT" ] || fail "a second case variant of M2's file: $(ls "$backing")"
  [ -f "$backing/cellgroups_m3.dat" ] || fail "cellgroups_m3.dat missing"
  echo "shared machine: a FUSE folder changed from behind: ok"
}

namespaces
fuse
