#!/usr/bin/env bash
# package_windows_test.sh: the Windows release zip (scripts/package-windows). Two builds of one
# commit give the same bytes: the programs linked afresh between them, a second apart. Its
# entries bear the commit's date; README.txt names the minimum Windows and says to extract
# first. Signed with a throw-away certificate made here, each program's signature verifies
# against it, and signing is as reproducible as the rest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "package-windows: $*" >&2
  exit 1
}
programs=(vastrel.exe vastrel-cli.exe Kelt_Unzip32.dll)
built=("$root/build/windows/app/win32/vastrel.exe" "$root/build/windows/app/cli/vastrel-cli.exe"
  "$root/build/windows/unzip/library/Kelt_Unzip32.dll")

"$root/scripts/package-windows" "$work/first.zip" >/dev/null
rm -f "${built[@]}"
sleep 1
"$root/scripts/package-windows" "$work/second.zip" >/dev/null
cmp "$work/first.zip" "$work/second.zip" || fail "two builds of one commit differ"

# A zip entry's time is in steps of two seconds; zip rounds an odd second up.
epoch=$(git -C "$root" log -1 --format=%ct)
want=$(TZ=UTC date -d "@$((epoch + epoch % 2))" +%Y%m%d.%H%M%S)
dates=$(TZ=UTC zipinfo -T "$work/first.zip" | awk '$1 ~ /^-/ {print $7}' | sort -u)
[ "$dates" = "$want" ] || fail "entry dates $dates, not the commit's $want"
readme=$(unzip -p "$work/first.zip" README.txt)
for text in "Windows 10 version 1703" "Extract first"; do
  grep -q "$text" <<<"$readme" || fail "README.txt does not say '$text'"
done

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
  -subj "/CN=Vastrel test signer" -addext extendedKeyUsage=codeSigning 2>/dev/null
"$root/scripts/package-windows" --sign "$work/cert.pem" "$work/key.pem" "$work/signed.zip" >/dev/null
"$root/scripts/package-windows" --sign "$work/cert.pem" "$work/key.pem" "$work/again.zip" >/dev/null
cmp "$work/signed.zip" "$work/again.zip" || fail "two signed builds differ"
mkdir "$work/signed"
unzip -q "$work/signed.zip" -d "$work/signed"
for program in "${programs[@]}"; do
  osslsigncode verify -CAfile "$work/cert.pem" -in "$work/signed/$program" >"$work/verify" 2>&1 ||
    fail "the signature of $program does not verify: $(tail -3 "$work/verify")"
  grep -q 'Vastrel test signer' "$work/verify" || fail "$program is not signed by the test's signer"
done
echo "package-windows: ok"
