#!/usr/bin/env bash
# build_script_test.sh BUILD_SCRIPT: scripts/build must configure again whenever the build type,
# the options or the compiler differ from the last configure, from a fresh cache, and only then.
# A stand-in cmake on PATH records every call.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/cmake" <<'STUB'
#!/usr/bin/env bash
echo "$*" >>"$CMAKE_LOG"
while [ $# -gt 0 ]; do
  [ "$1" = -B ] && mkdir -p "$2" && touch "$2/build.ninja"
  shift
done
STUB
chmod +x "$work/bin/cmake"
export PATH="$work/bin:$PATH" CMAKE_LOG="$work/log"
dir="$work/tree"

fail() {
  echo "build_script_test: $*" >&2
  exit 1
}
# step WANT_CONFIGURE ARGS...: runs scripts/build DIR ARGS and checks whether it configured.
step() {
  local want=$1
  shift
  : >"$CMAKE_LOG"
  "$build" "$dir" "$@"
  local configured=no
  if grep -q -- ' -B ' "$CMAKE_LOG"; then configured=yes; fi
  [ "$configured" = "$want" ] || fail "scripts/build $* configured: $configured; calls: $(cat "$CMAKE_LOG")"
  grep -qx -- "--build $dir" "$CMAKE_LOG" || fail "scripts/build $* did not build"
  if [ "$want" = yes ]; then
    # A fresh cache: an option left out must not live on in the old one.
    grep -q -- '^--fresh ' "$CMAKE_LOG" || fail "scripts/build $* kept the old cache"
    grep -q -- "-DCMAKE_BUILD_TYPE=$1\( \|$\)" "$CMAKE_LOG" || fail "type $1 not passed"
    for option in "${@:2}"; do
      grep -q -- " $option\( \|$\)" "$CMAKE_LOG" || fail "option $option not passed"
    done
  fi
}
step yes RelWithDebInfo -DVASTREL_WERROR=ON
step no RelWithDebInfo -DVASTREL_WERROR=ON
step yes Debug -DVASTREL_WERROR=ON -DVASTREL_SANITIZE=ON
step no Debug -DVASTREL_WERROR=ON -DVASTREL_SANITIZE=ON
step yes Debug -DVASTREL_WERROR=ON  # an option left out is gone, not kept in the cache
CC=clang CXX=clang++ step yes Debug -DVASTREL_WERROR=ON
CC=clang CXX=clang++ step no Debug -DVASTREL_WERROR=ON
rm "$dir/build.ninja"
CC=clang CXX=clang++ step yes Debug -DVASTREL_WERROR=ON
echo "build_script_test: ok"
