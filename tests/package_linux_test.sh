#!/usr/bin/env bash
# package_linux_test.sh DEB MAKE_DEMO DESCRIBER: checks the Debian package as a user gets it: its
# files against the table below; its man pages render without a warning; its bash completion
# offers every flag that each program's --help lists, and its zsh completion names them all. Then,
# from the tree that dpkg-deb -x unpacks (not installed: the programs find their library from
# their own place), vastrel-cli and the window each make the files of a demo folder that holds
# only the archives and a describer: vastrel-cli and the window given the folder, and the window
# started in it without one. The portable tarball beside the package holds a mission folder's
# files, and its vastrel-cli works where it lies.
set -euo pipefail
deb=$(realpath "$1") make_demo=$(realpath "$2") describer=$(realpath "$3")

fail() {
  echo "package: $*" >&2
  exit 1
}
. "$(dirname "$0")/x_session.sh"
[ -n "${E2E_INSIDE_XVFB:-}" ] || in_xvfb "$0" "$@"
work=$(mktemp -d)
trap 'kill "${app:-}" "${wm:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
sed "s|@TRIPLET@|$triplet|" >"$work/want" <<'TABLE'
-rwxr-xr-x ./usr/bin/vastrel
-rwxr-xr-x ./usr/bin/vastrel-cli
-rw-r--r-- ./usr/lib/@TRIPLET@/vastrel/Kelt_Unzip32.dll
-rw-r--r-- ./usr/share/applications/vastrel.desktop
-rw-r--r-- ./usr/share/bash-completion/completions/vastrel
-rw-r--r-- ./usr/share/bash-completion/completions/vastrel-cli
-rw-r--r-- ./usr/share/doc/vastrel/changelog.Debian.gz
-rw-r--r-- ./usr/share/doc/vastrel/copyright
-rw-r--r-- ./usr/share/icons/hicolor/16x16/apps/vastrel.png
-rw-r--r-- ./usr/share/icons/hicolor/256x256/apps/vastrel.png
-rw-r--r-- ./usr/share/icons/hicolor/32x32/apps/vastrel.png
-rw-r--r-- ./usr/share/icons/hicolor/48x48/apps/vastrel.png
-rw-r--r-- ./usr/share/lintian/overrides/vastrel
-rw-r--r-- ./usr/share/man/man1/vastrel-cli.1.gz
-rw-r--r-- ./usr/share/man/man1/vastrel.1.gz
-rw-r--r-- ./usr/share/zsh/vendor-completions/_vastrel
-rw-r--r-- ./usr/share/zsh/vendor-completions/_vastrel-cli
TABLE
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $1, $6}' | LC_ALL=C sort -k2 >"$work/got"
LC_ALL=C sort -k2 -o "$work/want" "$work/want"
diff -u "$work/want" "$work/got" || fail "the package's files differ from the table"
dpkg-deb -c "$deb" | awk '$2 != "root/root" {exit 1}' || fail "a file not owned by root"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || fail "no dependency on Debian's Qt 6"

root=$work/root
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/vastrel.desktop" || fail "the desktop entry"
for page in vastrel vastrel-cli; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" \
    2>&1 >"$work/$page.txt")
  [ -z "$warnings" ] || fail "man $page warns: $warnings"
  grep -q '^EXIT STATUS' "$work/$page.txt" || fail "man $page has no EXIT STATUS"
done

# The flags of a --help: every "-x" and "--name" that starts an option line or follows one there.
help_flags() {
  "$1" --help | grep -E '^ {1,8}-' | grep -oE '(^|[ ,])--?[A-Za-z0-9][-A-Za-z0-9]*' |
    tr -d ' ,' | sort -u
}
# What bash completes after "PROGRAM -", through the completion as bash-completion loads it.
bash_offers() {
  bash -c '. /usr/share/bash-completion/bash_completion; . "$1"
    COMP_WORDS=("$2" -); COMP_CWORD=1; COMP_LINE="$2 -"; COMP_POINT=${#COMP_LINE}
    "$(complete -p "$2" | sed "s/.*-F \([^ ]*\) .*/\1/")" "$2" - "$2"
    printf "%s\n" "${COMPREPLY[@]}"' _ "$root/usr/share/bash-completion/completions/$1" "$1" |
    sort -u
}
for program in vastrel vastrel-cli; do
  help_flags "$root/usr/bin/$program" >"$work/flags"
  [ -s "$work/flags" ] || fail "$program --help lists no flags"
  bash_offers "$program" >"$work/offered"
  diff -u "$work/flags" "$work/offered" || fail "bash completes other flags of $program than --help"
  while read -r flag; do
    grep -q "'$flag\[" "$root/usr/share/zsh/vendor-completions/_$program" ||
      fail "zsh completion of $program lacks $flag"
  done <"$work/flags"
done
"$root/usr/bin/vastrel" -V | grep -qx 'vastrel [0-9.]*' || fail "vastrel -V"
"$root/usr/bin/vastrel-cli" -V | grep -qx 'vastrel-cli [0-9.]*' || fail "vastrel-cli -V"

# mission_folder NAME: the demo archives and the describer, nothing else.
mission_folder() {
  mkdir -p "$work/$1"
  "$make_demo" "$work/$1" >/dev/null
  cp "$describer" "$work/$1/morvath.exe"
  echo "$work/$1"
}
# made FOLDER: fails unless FOLDER holds the five cellgroups files of the demo.
made() {
  local file
  for file in citadel docks harbour raid vault; do
    [ -s "$1/cellgroups_$file.dat" ] || fail "no cellgroups_$file.dat in $1"
  done
}
cli=$(mission_folder cli)
printf 'vastrel\n' >"$work/password"
(cd / && "$root/usr/bin/vastrel-cli" --json --password-file "$work/password" "$cli" \
  >"$work/json" 2>"$work/reports")
for count in '"written":4' '"kept":1' '"failed":0'; do
  tail -n 1 "$work/json" | grep -q "$count" || fail "vastrel-cli: $(tail -n 1 "$work/json")"
done
made "$cli"

# The portable tarball beside the package: a mission folder's files, which work where they lie.
tarball=$(ls "$(dirname "$deb")"/vastrel-*-linux-x86_64.tar.gz)
mkdir "$work/portable"
tar -xzf "$tarball" -C "$work/portable"
portable=$(echo "$work"/portable/vastrel-*)
[ "$(cd "$portable" && ls | tr '\n' ' ')" = "Kelt_Unzip32.dll README.txt vastrel vastrel-cli " ] ||
  fail "the tarball holds $(cd "$portable" && ls | tr '\n' ' ')"
"$make_demo" "$portable" >/dev/null
cp "$describer" "$portable/morvath.exe"
(cd "$portable" && ./vastrel-cli --password-file "$work/password" >/dev/null 2>"$work/reports") ||
  fail "the tarball's vastrel-cli: $(cat "$work/reports")"
made "$portable"

start_wm --config-file /dev/null || fail "openbox did not start"
# window DIRECTORY [FOLDER]: the installed window started in DIRECTORY, START pressed with the
# default option; the password asked for Vault typed.
window() {
  (cd "$1" && QT_QPA_PLATFORM=xcb exec "$root/usr/bin/vastrel" ${2:+"$2"}) &
  app=$!
  local form prompt done_box
  form=$(wait_window Vastrel)
  sleep 0.5
  press "$form" Tab Return
  prompt=$(wait_window Vastrel "$form" "the password prompt")
  press "$prompt" v a s t r e l Return
  for _ in $(seq 50); do visible Vastrel | grep -qx "$prompt" || break; sleep 0.1; done
  done_box=$(wait_window Vastrel "$form" "the final box")
  press "$done_box" Return
  sleep 0.3
  press "$form" Tab Return
  for _ in $(seq 600); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  ! kill -0 "$app" 2>/dev/null || fail "EXIT did not end the window"
  app=
}
here=$(mission_folder here)
window "$here"
made "$here"
given=$(mission_folder given)
window / "$given"
made "$given"
echo "package: ok"
