#!/usr/bin/env bash
# Installs the Debian packages that building the library and the tool needs, if any is missing;
# with --tests first, also those that the tests need (GoogleTest, the ZIP checkers and document
# readers, the sanitizers' runtime, the Windows cross build and Wine) and the npm packages of
# the interoperability tests (tests/interop), from their lock file. Further package names given
# as arguments are installed as well.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

tests=false
if [ "${1:-}" = "--tests" ]; then
  tests=true
  shift
fi

packages=(
  cmake g++ make pkg-config
  zlib1g-dev libisal-dev libboost-dev libboost-thread-dev libexpat1-dev
  "$@"
)
if $tests; then
  packages+=(
    libgtest-dev libbenchmark-dev
    zip unzip python3 python3-docx python3-openpyxl python3-xlsxwriter p7zip-full libarchive-tools
    clang libclang-rt-14-dev man-db abigail-tools
    poppler-utils nodejs acl attr
    g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev wine wine64 dpkg-dev
  )
  # A Node.js that is not Debian's may bring its own npm; a LibreOffice already there (which the
  # headless one would replace) serves the tests as it is, Debian's headless one with its
  # spreadsheets too.
  command -v npm > /dev/null || packages+=(npm)
  if ! command -v soffice > /dev/null; then
    packages+=(libreoffice-writer-nogui libreoffice-calc-nogui)
  elif dpkg-query -W -f='${Status}' libreoffice-writer-nogui 2>/dev/null | grep -q "install ok installed"; then
    packages+=(libreoffice-calc-nogui)
  fi
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -ne 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Every package that tests/interop names must be there; any one missing installs them all.
if $tests && ! (cd "$root/tests/interop" && node -e '
  for (const name of Object.keys(require("./package.json").dependencies)) require.resolve(name + "/package.json")' \
  2> /dev/null); then
  echo "Installing the npm packages of tests/interop"
  (cd "$root/tests/interop" && npm ci --no-audit --no-fund --loglevel=error)
fi
