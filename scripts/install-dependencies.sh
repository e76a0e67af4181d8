#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need, and any further ones
# named as arguments, if any is missing.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  zlib1g-dev libisal-dev libboost-dev libboost-thread-dev libgtest-dev libbenchmark-dev
  zip unzip python3 python3-docx python3-openpyxl p7zip-full libarchive-tools
  clang libclang-rt-14-dev man-db
  g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev wine wine64
  "$@"
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
