#!/usr/bin/env bash
# Installs what building, running and testing Quorvane needs on Debian 12. Silent, and
# installing nothing, when everything is already present.
set -euo pipefail

packages=(
    # building
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-tools-dev qt6-l10n-tools libgl-dev zlib1g-dev libpugixml-dev googletest libgtest-dev
    libcli11-dev nlohmann-json3-dev libcsv-dev
    # running: Arial's substitute; Qt's translations of its dialogs' buttons
    fonts-liberation2 qt6-translations-l10n
    # packaging: the Debian package's library dependencies; the checks of the desktop entry
    # and the AppStream metainfo
    dpkg-dev appstream desktop-file-utils
    # testing: independent readers of the files the engine writes
    python3 python3-olefile libimage-exiftool-perl
    # measuring: exiftool's zip reader, without which it cannot see inside a package
    libarchive-zip-perl
    # testing and measuring saves: access lists, extended and file attributes, system calls,
    # and a FUSE file system that has no unnamed temporary files
    acl attr e2fsprogs strace bindfs
    # fuzzing: clang with libFuzzer and the sanitizer runtimes
    clang libclang-rt-14-dev
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || { echo "setup: run as root or install sudo to get: ${missing[*]}" >&2; exit 1; }
    sudo=(sudo)
fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
