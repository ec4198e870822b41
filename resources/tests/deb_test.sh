#!/usr/bin/env bash
# `cpack -G DEB` in the build directory makes the package, which holds the
# programs, the manual page, the completions, the licence and (with the
# window) the desktop entry, icons, MIME type and AppStream metadata, and
# depends on the libraries the programs link.
#   deb_test.sh BUILD_DIR gui|nogui
set -euo pipefail
build=$1
with_window=$2
export LC_ALL=C.UTF-8

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The package is made in a directory of its own, so that the test leaves the
# build directory's package (if any) alone.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    exit 1
}
packages=("$work"/ravlin_*.deb)
[[ -f ${packages[0]} ]] || {
    echo "FAIL: cpack made no ravlin_*.deb" >&2
    cat "$work/cpack.log" >&2
    exit 1
}
deb=${packages[0]}
contents=$(dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's|^\./|/|')

wanted=(
    /usr/bin/ravlin
    /usr/share/man/man1/ravlin.1.gz
    /usr/share/bash-completion/completions/ravlin
    /usr/share/zsh/vendor-completions/_ravlin
    /usr/share/fish/vendor_completions.d/ravlin.fish
    /usr/share/doc/ravlin/copyright
)
if [[ $with_window == gui ]]; then
    wanted+=(
        /usr/bin/ravlin-desktop
        /usr/share/applications/ravlin.desktop
        /usr/share/icons/hicolor/scalable/apps/ravlin.svg
        /usr/share/icons/hicolor/32x32/apps/ravlin.png
        /usr/share/icons/hicolor/128x128/apps/ravlin.png
        /usr/share/mime/packages/ravlin.xml
        /usr/share/metainfo/org.example.ravlin.metainfo.xml
    )
fi
failures=0
for file in "${wanted[@]}"; do
    grep -qxF -- "$file" <<<"$contents" || {
        echo "FAIL: the package does not hold $file" >&2
        failures=$((failures + 1))
    }
done
# Nothing of the build (tests, benchmarks, static libraries, headers).
if unexpected=$(grep -E '(_test|_bench|\.a|\.h)$' <<<"$contents"); then
    echo "FAIL: the package holds build files:"$'\n'"$unexpected" >&2
    failures=$((failures + 1))
fi

# The dependencies come from the linked libraries: libc and the C++ library
# always, Qt with the window.
depends=$(dpkg-deb -f "$deb" Depends)
wanted_depends=(libc6 libstdc++6)
[[ $with_window == gui ]] && wanted_depends+=(libqt6widgets6)
for package in "${wanted_depends[@]}"; do
    [[ ", $depends," == *", $package "* || ", $depends," == *", $package,"* ]] || {
        echo "FAIL: Depends lacks $package: $depends" >&2
        failures=$((failures + 1))
    }
done
# The programs are stripped.
mkdir "$work/root"
dpkg-deb -x "$deb" "$work/root"
if file "$work/root/usr/bin/ravlin" | grep -q 'not stripped'; then
    echo "FAIL: /usr/bin/ravlin is not stripped" >&2
    failures=$((failures + 1))
fi
# The installed page is the page of the sources.
gzip -dc "$work/root/usr/share/man/man1/ravlin.1.gz" | grep -q '^\.TH RAVLIN 1' || {
    echo "FAIL: the installed manual page is not ravlin(1)" >&2
    failures=$((failures + 1))
}

if ((failures > 0)); then
    echo "$failures failures" >&2
    exit 1
fi
echo "package: $(basename "$deb") holds $(wc -l <<<"$contents") entries; Depends: $depends"
