#!/usr/bin/env bash
# cmake --install into a temporary prefix gives the programs, the desktop entry, the AppStream
# metainfo, the application icon in the hicolor sizes and as SVG, the DCX MIME type and the man
# page of tessarin-cli; the desktop entry and the metainfo pass their validators.
#   install_test.sh BUILD_DIR
set -uo pipefail
build=$1
for tool in desktop-file-validate appstreamcli identify man; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing (scripts/install-deps)"; exit 77; }
done
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: cmake --install"; exit 1; }

passed=0 failed=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then passed=$((passed + 1)); else echo "FAIL: $what"; failed=$((failed + 1)); fi
}
share=$prefix/share
desktop=$share/applications/de.velquor.tessarin.desktop
metainfo=$share/metainfo/de.velquor.tessarin.metainfo.xml

for program in tessarin tessarin-cli; do check "bin/$program executable" test -x "$prefix/bin/$program"; done
check "installed tessarin-cli runs" "$prefix/bin/tessarin-cli" --help >/dev/null
check "libexec/tessarin/tessarin-qtreader executable" test -x "$prefix/libexec/tessarin/tessarin-qtreader"
# A format only Qt reads goes through the installed helper.
printf '/* XPM */\nstatic char *a[] = {"2 1 2 1", "a c #FF0000", "b c #0000FF", "ab"};\n' >"$prefix/a.xpm"
check "installed tessarin-cli reads XPM through its helper" \
  bash -c '"$1/bin/tessarin-cli" info "$1/a.xpm" | grep -q "2 x 1"' _ "$prefix"
# PDF pages are rendered by the installed poppler module, opened by the tool's own location.
printf 'P5\n3 2\n255\n\x00\x80\xff\x10\x20\x30' >"$prefix/a.pgm"
check "installed tessarin-cli renders PDF through its module" \
  bash -c 'cd "$1" && bin/tessarin-cli convert a.pgm a.pdf >/dev/null && bin/tessarin-cli info a.pdf | grep -q "class: TPdfGraphic"' _ "$prefix"
check "poppler module only under lib" test "$(find "$prefix" -name 'libtessarin-poppler.so' | wc -l)" = 1
for file in "$desktop" "$metainfo" "$share/icons/hicolor/scalable/apps/tessarin.svg" \
  "$share/mime/packages/de.velquor.tessarin.xml" "$share/man/man1/tessarin-cli.1"; do
  check "${file#"$prefix"/} installed" test -s "$file"
done
for size in 16 22 24 32 48 64 128 256; do
  png=$share/icons/hicolor/${size}x${size}/apps/tessarin.png
  check "${size} px icon" test "$(identify -format '%wx%h' "$png" 2>/dev/null)" = "${size}x${size}"
done

check "desktop-file-validate" desktop-file-validate "$desktop"
check "appstreamcli validate" appstreamcli validate --no-net "$metainfo"
check "desktop entry opens one file (%f)" grep -qx 'Exec=tessarin %f' "$desktop"
check "German comment" grep -q '^Comment=.*umwandeln' "$desktop"
check "man page renders without warnings" test -z "$(man --warnings -l "$share/man/man1/tessarin-cli.1" 2>&1 >/dev/null)"

# The man page keeps up with the tool: every command and option of its usage is described.
man_page=$share/man/man1/tessarin-cli.1
usage=$("$prefix/bin/tessarin-cli" --help 2>&1)
for command in $(grep -oE '^  tessarin-cli [a-z]+' <<<"$usage" | awk '{print $2}'); do
  check "man page describes $command" grep -q "^\.B tessarin-cli $command\b" "$man_page"
done
for option in $(grep -oE -- '(^|[ [])--?[a-z][a-z-]*' <<<"$usage" | tr -d ' [' | sort -u); do
  check "man page names $option" grep -qF -- "$(sed 's/-/\\-/g' <<<"$option")" "$man_page"
done

# Every MIME type the entry claims is known to shared-mime-info or defined by our package, and
# every extension the program reads has one of them.
types=$(sed -n 's/^MimeType=//p' "$desktop" | tr ';' '\n' | sed '/^$/d')
for type in $types; do
  check "MIME type $type known" bash -c "grep -qx '$type' /usr/share/mime/types || grep -q 'type=\"$type\"' '$share/mime/packages/de.velquor.tessarin.xml'"
done
for ext in bmp jpg jpeg png pbm pgm ppm tif tiff pcx dcx pdf; do
  type=$(/usr/bin/python3 - "$ext" "$share/mime/packages/de.velquor.tessarin.xml" <<'PY'
import sys, xml.etree.ElementTree as ET
ext, own = sys.argv[1], sys.argv[2]
ns = {"m": "http://www.freedesktop.org/standards/shared-mime-info"}
for f in ("/usr/share/mime/packages/freedesktop.org.xml", own):
    for t in ET.parse(f).getroot().findall("m:mime-type", ns):
        if any(g.get("pattern", "").lower() == "*." + ext for g in t.findall("m:glob", ns)):
            print(t.get("type"))
PY
)
  claimed=no
  for t in $type; do grep -qx "$t" <<<"$types" && claimed=yes; done
  check ".$ext claimed by the desktop entry ($type)" test "$claimed" = yes
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
