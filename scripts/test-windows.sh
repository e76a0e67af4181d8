#!/usr/bin/env bash
# The Windows check: builds GoogleTest, the library, the tool and the tests for 64-bit Windows
# with MinGW-w64 into build-windows/, starts the installed tool under Wine, runs the tests under
# Wine, and runs the tool's Windows tests from here against opczip.exe under Wine. Ends with "windows: N passed, M failed" and
# fails when any test did.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-dependencies.sh" --tests
jobs="$(nproc)"
build="$root/build-windows"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
export WINEPREFIX="$build/wine"
logs="$(mktemp -d)"

# A fresh prefix is set up once, to its end: a program run while Wine still sets it up may not
# end until then.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  "$root/scripts/wine-run.sh" wineboot --init
  wineserver -w
fi
# One Wine server for all the runs, ended with the check. The first program started under it
# starts Wine's services, which keep its output open while they run: here that is nothing,
# where it would be the pipe from which the build reads a test program's list of cases.
trap 'wineserver -k 2> /dev/null || true; rm -rf "$logs"' EXIT
wineserver -p
"$root/scripts/wine-run.sh" hostname > /dev/null 2>&1 < /dev/null

googletest="$build/googletest"
if [ ! -f "$googletest/install/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$googletest/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$googletest/install" > /dev/null
  cmake --build "$googletest/build" -j "$jobs" > /dev/null
  cmake --install "$googletest/build" > /dev/null
fi

# The tool reads XML with expat, which Debian has for MinGW only as source: the source package of
# the release this machine runs (with Debian's fixes) is fetched into a folder of the build, from
# deb-src entries made of this machine's own package sources, and cross-built as a static library.
# The lists of those entries, and apt's cache of them, go to folders of their own: apt's own stay
# as they are.
expat="$build/expat"
if [ ! -f "$expat/install/lib/libexpat.a" ]; then
  rm -rf "$expat"
  mkdir -p "$expat/apt/sources" "$expat/apt/lists/partial" "$expat/apt/cache/archives/partial" "$expat/source"
  for sources in /etc/apt/sources.list.d/*.sources; do
    [ -e "$sources" ] && sed 's/^Types: deb$/Types: deb-src/' "$sources" > "$expat/apt/sources/$(basename "$sources")"
  done
  [ -f /etc/apt/sources.list ] && sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > "$expat/apt/sources/list.list"
  apt_private=(-o Dir::Etc::SourceParts="$expat/apt/sources" -o Dir::Etc::SourceList=/dev/null
               -o Dir::State::Lists="$expat/apt/lists" -o Dir::Cache="$expat/apt/cache")
  apt-get "${apt_private[@]}" update -qq
  (cd "$expat/source" && apt-get "${apt_private[@]}" source --download-only expat > /dev/null 2>&1)
  dpkg-source -x "$expat"/source/expat_*.dsc "$expat/source/expat" > /dev/null 2>&1
  cmake -S "$expat/source/expat/expat" -B "$expat/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
    -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF \
    -DCMAKE_INSTALL_PREFIX="$expat/install" > /dev/null
  # Debian's fixes test "#if XML_DTD == 1", as its own build defines it; expat's CMake build
  # defines it empty.
  sed -i 's/^#define XML_DTD$/#define XML_DTD 1/' "$expat/build/expat_config.h"
  cmake --build "$expat/build" -j "$jobs" > /dev/null
  cmake --install "$expat/build" > /dev/null
fi

cmake -S "$root" -B "$build/opczip" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DOPCZIP_BUILD_TESTS=ON \
  -DGTest_DIR="$googletest/install/lib/cmake/GTest" -Dexpat_DIR="$(echo "$expat"/install/lib/cmake/expat-*)" > /dev/null
cmake --build "$build/opczip" -j "$jobs"

# The tool's Windows tests are programs of this machine that run opczip.exe.
cmake -S "$root" -B "$build/host" -DOPCZIP_BUILD_TESTS=ON \
  -DOPCZIP_WINDOWS_TOOL="$build/opczip/bin/opczip.exe" > /dev/null
cmake --build "$build/host" -j "$jobs" --target WindowsToolTest

status=0
# The installed prefix starts by itself, without the build's search path: the tool finds every
# DLL it loads in the prefix's bin folder.
installed="$build/installed"
rm -rf "$installed"
cmake --install "$build/opczip" --prefix "$installed" > /dev/null
if WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wine "$installed/bin/opczip.exe" --version < /dev/null 2>&1 |
  tee "$logs/installed-run" | grep -q '^opczip '; then
  echo "installed tool: starts"
else
  echo "installed tool: does not start from $installed/bin:" >&2
  cat "$logs/installed-run" >&2
  status=1
fi
# A program of a MinGW consumer builds against the installed package alone, as the README says,
# and runs from the prefix's bin folder.
consumer="$build/consumer"
rm -rf "$consumer"
if cmake -S "$root/tests/consumer" -B "$consumer" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -Dopczip_DIR="$installed/lib/cmake/opczip" > "$logs/consumer-build" 2>&1 &&
  cmake --build "$consumer" >> "$logs/consumer-build" 2>&1 &&
  cp "$consumer/consumer.exe" "$installed/bin/" &&
  WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wine "$installed/bin/consumer.exe" < /dev/null \
    >> "$logs/consumer-build" 2>&1; then
  echo "installed package: a consumer builds and runs"
else
  echo "installed package: the consumer does not build or run:" >&2
  cat "$logs/consumer-build" >&2
  status=1
fi
ctest --test-dir "$build/opczip" --no-tests=error --output-on-failure -j "$jobs" --timeout 300 \
  | tee "$logs/library" || status=1
ctest --test-dir "$build/host" --no-tests=error --output-on-failure -j "$jobs" -L windows \
  | tee "$logs/tool" || status=1

# ctest's "P% tests passed, F tests failed out of T" of both runs.
cat "$logs"/* | sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\).*/\1 \2/p' \
  | awk '{ failed += $1; total += $2 } END { printf "windows: %d passed, %d failed\n", total - failed, failed }'
exit "$status"
