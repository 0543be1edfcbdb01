#!/usr/bin/env bash
# The Debian packages as a user gets them: scripts/package makes them, lintian finds no error or
# warning, apt installs them with the dependencies dpkg-shlibdeps computed, the installed programs
# turn the sample into a hole pattern and open it in the window, the desktop entry and the MIME
# type are registered; a purge leaves none of the packages' files behind. Installs and removes
# packages on this machine, so it runs as root (CI) and only where the programs are not installed.
#   package_test.sh
set -uo pipefail
cd "$(dirname "$0")/../.."
checkout=$PWD
[ "$(id -u)" -eq 0 ] || { echo "SKIP: installs packages, run as root"; exit 77; }
packages=(tessarin tessarin-cli)
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    echo "SKIP: $p is installed here already, and this test would purge it"
    exit 77
  fi
done
for tool in lintian desktop-file-validate appstreamcli man xvfb-run xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing (scripts/install-deps --test)"; exit 77; }
done
work=$(mktemp -d)
purge() { DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq --purge "${packages[@]}" >>"$work/apt.log" 2>&1; }
trap 'purge; rm -rf "$work"' EXIT

passed=0 failed=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then passed=$((passed + 1)); else echo "FAIL: $what"; failed=$((failed + 1)); fi
}
fail_now() { echo "FAIL: $1"; echo "$passed passed, $((failed + 1)) failed"; exit 1; }

start=$(date +%s)
scripts/package >"$work/package.log" 2>&1 || { tail -40 "$work/package.log"; fail_now "scripts/package"; }
echo "scripts/package took $(($(date +%s) - start)) s"
debs=(build/tessarin_*.deb build/tessarin-cli_*.deb)
for deb in "${debs[@]}"; do dpkg-deb --info "$deb" | sed -n '/Package:/,$p'; done

check "lintian: no error, no warning" lintian --fail-on error,warning "${debs[@]}" build/tessarin*-dbgsym_*.deb

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${debs[@]/#/./}" >"$work/apt.log" 2>&1 ||
  { tail -20 "$work/apt.log"; fail_now "apt-get install of ${debs[*]}"; }
files=$(dpkg -L "${packages[@]}")

# The dependencies are those of the libraries the programs and modules link; the command line tool
# only recommends Qt, which its module for the rarer formats needs.
field() { dpkg-query -W -f="\${$2}" "$1"; }
for pair in "tessarin-cli:Depends:libfreeimage3 libpoppler-cpp0v5 libsane1 libtiff6 libjemalloc2" \
  "tessarin-cli:Recommends:libqt6gui6" "tessarin:Depends:tessarin-cli libqt6widgets6 libqt6printsupport6 libcups2"; do
  IFS=: read -r package name libraries <<<"$pair"
  for library in $libraries; do
    check "$package $name $library" grep -qE "(^|, )$library( |,|$)" <<<"$(field "$package" "$name")"
  done
done
check "tessarin-cli depends on no Qt library" bash -c '! grep -q libqt6 <<<"$1"' _ "$(field tessarin-cli Depends)"

version=$(field tessarin-cli Version)
check "tessarin-cli --version is the package's ($version)" test "$(/usr/bin/tessarin-cli --version)" = "tessarin-cli $version"
holes=$(/usr/bin/tessarin-cli generate samples/testchart.png -o "$work/testchart.dxf" --simulation "$work/sim.png" |
  sed -n 's/^holes: //p')
check "installed tessarin-cli generates the sample's hole pattern" test "${holes:-0}" -gt 0
check "the DXF has a circle for each of the $holes holes" test "$(grep -c '^CIRCLE' "$work/testchart.dxf")" = "$holes"
check "installed tessarin-cli reads its PNG simulation (FreeImage module)" \
  bash -c '/usr/bin/tessarin-cli info "$1" | grep -q "^size:"' _ "$work/sim.png"

desktop=/usr/share/applications/de.velquor.tessarin.desktop
check "desktop-file-validate" desktop-file-validate "$desktop"
check "appstreamcli validate" appstreamcli validate --no-net /usr/share/metainfo/de.velquor.tessarin.metainfo.xml >/dev/null
for page in tessarin tessarin-cli; do
  check "man page $page renders without warnings" \
    test -z "$(man --warnings "$page" 2>&1 >/dev/null)" -a -n "$(MANWIDTH=80 man "$page" 2>/dev/null)"
done
# dpkg's triggers registered the MIME type and the desktop entry for the types it opens.
check "MIME type image/x-dcx registered" grep -qx image/x-dcx /usr/share/mime/types
check "desktop entry registered for image/png" \
  grep -q '^image/png=.*de\.velquor\.tessarin\.desktop' /usr/share/applications/mimeinfo.cache

# The installed window opens the sample: its title names the picture once the picture is loaded.
# The program is ended by a signal then, so that it writes no bar layout into /usr/bin (root's
# program folder is writable).
window='
  /usr/bin/tessarin "$1" >"$2" 2>&1 &
  found=$(timeout 60 xdotool search --sync --name "^testchart\.png - ")
  kill -TERM $!
  wait $!
  [ $? -eq 143 ] && [ -n "$found" ]'
before=$failed
check "installed tessarin opens the sample in its window" xvfb-run -a -s "-screen 0 1280x800x24" \
  bash -c "$window" _ "$checkout/samples/testchart.png" "$work/window.log"
((failed == before)) || sed 's/^/  tessarin: /' "$work/window.log"

purge || fail_now "apt-get remove --purge"
# Left are only folders that other packages share.
while IFS= read -r path; do
  [ "$path" != /. ] && [ -e "$path" ] || continue
  if [ -d "$path" ] && dpkg -S "$path" >/dev/null 2>&1; then continue; fi
  check "$path removed with the packages" false
done <<<"$files"
check "MIME type image/x-dcx unregistered" bash -c '! grep -qx image/x-dcx /usr/share/mime/types'
check "desktop entry unregistered" bash -c '! grep -q de\.velquor\.tessarin /usr/share/applications/mimeinfo.cache'

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
