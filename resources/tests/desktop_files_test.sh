#!/usr/bin/env bash
# The desktop entry, the AppStream metadata and the MIME type pass the
# validators of their formats, and a catalog file is known by its name and
# by its mark.
#   desktop_files_test.sh RESOURCES_DIR
set -euo pipefail
resources=$(cd "$1" && pwd)
export LC_ALL=C.UTF-8

desktop-file-validate "$resources/ravlin.desktop"
appstreamcli validate --no-net "$resources/org.example.ravlin.metainfo.xml"
grep -qx 'Exec=ravlin %f' "$resources/ravlin.desktop"
grep -qx 'MimeType=application/x-ravlin-catalog;' "$resources/ravlin.desktop"

# update-mime-database checks the XML; its output holds the glob and both
# marks, each at offset 0.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/mime/packages"
cp "$resources/ravlin-mime.xml" "$work/mime/packages/ravlin.xml"
messages=$(XDG_DATA_DIRS="$work" update-mime-database "$work/mime" 2>&1)
if [[ -n $messages ]]; then
    echo "FAIL: update-mime-database: $messages" >&2
    exit 1
fi
grep -q '^50:application/x-ravlin-catalog:\*\.rvc$' "$work/mime/globs2" || {
    echo "FAIL: no *.rvc glob in globs2:" >&2
    cat "$work/mime/globs2" >&2
    exit 1
}
# The magic file: "[50:application/x-ravlin-catalog]" then one rule per
# mark: ">0=" a two-byte big-endian length, the bytes.
for mark in 'JL' 'LJ'; do
    if ! LC_ALL=C grep -aqP ">0=\\x00\\x03${mark}\\x1a" "$work/mime/magic"; then
        echo "FAIL: the magic file has no rule for \"${mark}\\x1a\" at offset 0" >&2
        od -c "$work/mime/magic" >&2
        exit 1
    fi
done
echo "desktop files: entry, metainfo and MIME type valid"
