#!/usr/bin/env bash
# Installs the build into a fresh prefix and builds a program against it twice: through the CMake
# package and through pkg-config. Arguments: the build folder and a scratch folder.
set -euo pipefail
build="$1"
scratch="$2"
here="$(cd "$(dirname "$0")" && pwd)"
rm -rf "$scratch"
cmake --install "$build" --prefix "$scratch/prefix" > /dev/null
cmake -S "$here" -B "$scratch/cmake-build" -DCMAKE_PREFIX_PATH="$scratch/prefix" > /dev/null
cmake --build "$scratch/cmake-build" > /dev/null
LD_LIBRARY_PATH="$scratch/prefix/lib" "$scratch/cmake-build/consumer"
export PKG_CONFIG_PATH="$scratch/prefix/lib/pkgconfig"
g++ -std=c++17 "$here/consumer.cpp" -o "$scratch/pkg-config-consumer" $(pkg-config --cflags --libs opczip)
LD_LIBRARY_PATH="$scratch/prefix/lib" "$scratch/pkg-config-consumer"

# The installed tool finds the installed library by itself, and its manual page is installed.
env -u LD_LIBRARY_PATH "$scratch/prefix/bin/opczip" --version | grep -q '^opczip '
test -f "$scratch/prefix/share/man/man1/opczip.1"
