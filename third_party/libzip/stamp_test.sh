#!/usr/bin/env bash
# stamp_test.sh OUT [TOOLCHAIN_FILE]: the recipe, called again with the inputs that OUT was built
# from, does nothing: no fetch, no build, the installed files untouched.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
installed() { find "$1/install" -type f -printf '%p %s %T@\n' | sort; }
before=$(installed "$1")
output=$("$here/build" "$@" 2>&1)
[ -z "$output" ] || { echo "stamp_test: the recipe ran again: $output" >&2; exit 1; }
[ "$before" = "$(installed "$1")" ] || { echo "stamp_test: installed files changed" >&2; exit 1; }
echo "stamp_test: ok"
