#!/usr/bin/env sh
# Packs the Windows SDK into a zip that depends only on its contents: fixed
# modification times (SOURCE_DATE_EPOCH), fixed permissions, files in sorted
# order, no extra attributes.
#
# Usage: sdk_zip.sh ZIP STAGE_DIR EPOCH DLL IMPORT_LIB_DIR HEADER LINKING_TEXT
set -eu
zip=$1 stage=$2 epoch=$3 dll=$4 libdir=$5 header=$6 text=$7
rm -rf "$stage" "$zip"
mkdir -p "$stage/bin" "$stage/lib" "$stage/include"
cp "$dll" "$stage/bin/"
cp "$libdir/TarvelColorMatch.lib" "$libdir/libTarvelColorMatch.dll.a" \
  "$libdir/TarvelColorMatch.def" "$stage/lib/"
cp "$header" "$stage/include/"
# A Windows text file: CRLF line ends.
sed 's/$/\r/' "$text" > "$stage/LINKING.txt"
find "$stage" -type d -exec chmod 755 {} +
find "$stage" -type f -exec chmod 644 {} +
chmod 755 "$stage/bin/TarvelColorMatch.dll"
find "$stage" -exec touch -h -d "@$epoch" {} +
(cd "$stage" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | TZ=UTC zip -X -q "$zip" -@)
