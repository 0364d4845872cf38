#!/usr/bin/env bash
# Installs the program into a temporary prefix and checks what a desktop finds there: a valid desktop
# entry whose icon and window class are the program's, the icon in the hicolor theme, valid AppStream data.
#   desktop_entry_test.sh <build folder>
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

entry="$prefix/share/applications/zelvo-studio.desktop"
desktop-file-validate "$entry"
value() { sed -n "s/^$1=//p" "$entry"; }
[ "$(value Exec)" = zelvo-studio ] || { echo "Exec: $(value Exec)"; exit 1; }
[ "$(value Icon)" = zelvo-studio ] || { echo "Icon: $(value Icon)"; exit 1; }
[ "$(value StartupWMClass)" = zelvo-studio ] || { echo "StartupWMClass: $(value StartupWMClass)"; exit 1; }
[ -x "$prefix/bin/zelvo-studio" ]

icons="$prefix/share/icons/hicolor"
[ -s "$icons/scalable/apps/zelvo-studio.svg" ]
# A PNG's width and height are the big-endian words at bytes 16 and 20.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $3 * 256 + $4 "x" $7 * 256 + $8 }'; }
for size in 16 22 24 32 48 64 128 256 512; do
  got=$(png_size "$icons/${size}x${size}/apps/zelvo-studio.png")
  [ "$got" = "${size}x${size}" ] || { echo "icon ${size}: $got"; exit 1; }
done

appstreamcli validate --no-net "$prefix/share/metainfo/studio.zelvo.ZelvoStudio.metainfo.xml"
grep -q '<launchable type="desktop-id">zelvo-studio.desktop</launchable>' \
  "$prefix/share/metainfo/studio.zelvo.ZelvoStudio.metainfo.xml"
echo "desktop entry, icons and metainfo valid"
