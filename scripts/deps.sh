#!/usr/bin/env bash
# Makes sure the Debian packages that Ravlin's build, tests, packaging and
# benchmarks need are installed. As root it installs what is missing;
# otherwise it prints the apt-get line to run and fails. The packaging tests
# build the .deb (dpkg-dev, file), check the manual page (groff-base) and the
# desktop files with their validators, and load the completions in bash, zsh
# and fish. The import tests read exports that ncdu writes; `ravlin mount`
# builds against libfuse3-dev and its tests mount through fuse3.
#
#   scripts/deps.sh          packages to build and test
#   scripts/deps.sh bench    also the peer tools the benchmark script times
set -euo pipefail

packages=(
  cmake ninja-build g++ clang clang-format libclang-rt-14-dev pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libre2-dev zlib1g-dev unicode-data
  ncdu
  qt6-base-dev libxkbcommon-dev libxcb1-dev
  fonts-dejavu-core fontconfig xvfb xauth
  dpkg-dev file groff-base desktop-file-utils appstream shared-mime-info zsh fish
  libfuse3-dev fuse3
)
if [[ "${1:-}" == bench ]]; then
  packages+=(hyperfine plocate fd-find time)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

install_line="apt-get install -y --no-install-recommends ${missing[*]}"
if [[ $(id -u) -ne 0 ]]; then
  echo "Ravlin needs these Debian packages; install them as root with:" >&2
  echo "  sudo apt-get update && sudo $install_line" >&2
  exit 1
fi
echo "Installing ${missing[*]} ..." >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
$install_line -qq
