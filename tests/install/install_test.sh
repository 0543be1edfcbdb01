#!/usr/bin/env bash
# cmake --install into a temporary prefix gives the programs, the desktop entry, the AppStream
# metainfo, the application icon in the hicolor sizes and as SVG, the DCX MIME type and the man
# page of tessarin-cli; the desktop entry and the metainfo pass their validators.
#   install_test.sh BUILD_DIR
set -uo pipefail
build=$1
for tool in desktop-file-validate appstreamcli identify man; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing (scripts/install-deps --test)"; exit 77; }
done
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: cmake --install"; exit 1; }

passed=0 failed=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then passed=$((passed + 1)); else echo "FAIL: $what"; failed=$((failed + 1)); fi
}
# The installed tool reads a PDF, a PNG and an XPM through its modules, which it finds wherever the
# install variables put them, also when started by the dynamic loader itself.
reads_through_modules() {  # reads_through_modules PREFIX
  local p=$1 cli=$1/bin/tessarin-cli
  printf '/* XPM */\nstatic char *a[] = {"2 1 2 1", "a c #FF0000", "b c #0000FF", "ab"};\n' >"$p/a.xpm"
  printf 'P5\n3 2\n255\n\x00\x80\xff\x10\x20\x30' >"$p/a.pgm"
  check "$p: installed tessarin-cli writes a PDF" "$cli" convert "$p/a.pgm" "$p/a.pdf"
  check "$p: installed tessarin-cli writes a PNG through its FreeImage module" "$cli" convert "$p/a.pgm" "$p/a.png"
  for start in "" /lib64/ld-linux-x86-64.so.2; do
    check "$p: $start tessarin-cli reads XPM through its Qt module" \
      bash -c '$1 "$2" info "$3/a.xpm" | grep -q "2 x 1"' _ "$start" "$cli" "$p"
    check "$p: $start tessarin-cli reads PDF through its poppler module" \
      bash -c '$1 "$2" info "$3/a.pdf" | grep -q "class: TPdfGraphic"' _ "$start" "$cli" "$p"
    check "$p: $start tessarin-cli reads PNG through its FreeImage module" \
      bash -c '$1 "$2" info "$3/a.png" | grep -q "3 x 2"' _ "$start" "$cli" "$p"
  done
}

share=$prefix/share
desktop=$share/applications/de.velquor.tessarin.desktop
metainfo=$share/metainfo/de.velquor.tessarin.metainfo.xml

for program in tessarin tessarin-cli; do check "bin/$program executable" test -x "$prefix/bin/$program"; done
check "installed tessarin-cli runs" "$prefix/bin/tessarin-cli" --help >/dev/null
reads_through_modules "$prefix"
# The libraries a user needs are the dynamic linker's to see, on the programs, the core or the
# modules; each module links the library it wraps, and the core where it uses it.
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' '; }
for pair in "bin/tessarin-cli:libjemalloc libtessarin-core" "bin/tessarin:libtessarin-core" \
  "lib/tessarin/libtessarin-freeimage.so:libfreeimage" \
  "lib/tessarin/libtessarin-sane.so:libsane" "lib/tessarin/libtessarin-tiff.so:libtiff libtessarin-core" \
  "lib/tessarin/libtessarin-poppler.so:libpoppler-cpp libtessarin-core" \
  "lib/tessarin/libtessarin-qtreader.so:libQt6Gui libtessarin-core"; do
  for library in ${pair#*:}; do
    check "${pair%%:*} needs $library" grep -q "\b$library\.so" <<<"$(needed "$prefix/${pair%%:*}")"
  done
done
check "core and modules only under lib/tessarin" \
  test "$(find "$prefix" -name 'libtessarin-*.so' | sed "s|^$prefix/||; s|/[^/]*$||" | sort -u)" = "lib/tessarin"
for file in "$desktop" "$metainfo" "$share/icons/hicolor/scalable/apps/tessarin.svg" \
  "$share/mime/packages/de.velquor.tessarin.xml" "$share/man/man1/tessarin-cli.1" "$share/man/man1/tessarin.1" \
  "$share/locale/de/LC_MESSAGES/tessarin.mo"; do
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
version=$("$prefix/bin/tessarin-cli" --version)
for page in tessarin tessarin-cli; do
  check "man page $page renders without warnings" test -z "$(man --warnings -l "$share/man/man1/$page.1" 2>&1 >/dev/null)"
  check "man page $page is of version ${version#tessarin-cli }" grep -qF "\"Tessarin ${version#tessarin-cli }\"" "$share/man/man1/$page.1"
done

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

# Installed with other folders for libraries and helpers, the tool still finds its modules; a
# module that is missing is named, with the package its library comes from. Only the tool and its
# modules are built, in a tree of their own beside the build folder, configured as a user would
# who builds a checkout to debug it: a plain cmake, the Debug build type.
odd=${build%/}-install-layout
checkout=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$odd"
log=$odd/install-test.log
if cmake -S "$checkout" -B "$odd" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESSARIN_BUILD_UI=OFF \
     -DTESSARIN_BUILD_BENCH=OFF -DCMAKE_INSTALL_LIBDIR=lib64/odd -DCMAKE_INSTALL_LIBEXECDIR=lib >"$log" 2>&1 &&
   cmake --build "$odd" --target tessarin-cli tessarin-freeimage tessarin-poppler tessarin-qtreader >>"$log" 2>&1 &&
   cmake --install "$odd" --prefix "$prefix/odd" >>"$log" 2>&1; then
  check "odd layout: modules under lib64/odd/tessarin" test -f "$prefix/odd/lib64/odd/tessarin/libtessarin-qtreader.so"
  reads_through_modules "$prefix/odd"
  for case in "qtreader a.xpm libqt6gui6" "freeimage a.png libfreeimage3"; do
    read -r module picture package <<<"$case"
    rm "$prefix/odd/lib64/odd/tessarin/libtessarin-$module.so"
    # Converting needs the pixels: info reads a PNG's header without FreeImage.
    message=$("$prefix/odd/bin/tessarin-cli" convert "$prefix/odd/$picture" "$prefix/odd/out-$module.bmp" 2>&1 >/dev/null)
    check "missing module named with its package: $message" \
      grep -q "Cannot load libtessarin-$module.so: .*(it comes with tessarin and needs the package $package)$" <<<"$message"
  done
else
  check "odd layout builds and installs (see $log)" false
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
