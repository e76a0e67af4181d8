#!/usr/bin/env bash
# Runs a program of the Windows build under Wine, with the MinGW-w64 runtime libraries and
# zlib on its search path and without Wine's own diagnostics.
set -euo pipefail
windows_path() { local path="$1"; echo "Z:${path//\//\\}"; }
runtime="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")"
export WINEPATH="$(windows_path "$runtime");$(windows_path /usr/x86_64-w64-mingw32/lib)${WINEPATH:+;$WINEPATH}"
export WINEDEBUG="${WINEDEBUG:--all}"
# A Wine prefix of the build's own, beside the Windows build, unless one is given.
export WINEPREFIX="${WINEPREFIX:-$(cd "$(dirname "$0")/.." && pwd)/build-windows/wine}"
# No prompt to install Wine's browser or .NET runtime into a fresh prefix.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# Under load a fresh prefix now and then lets a run end with 1 and no word, before the program
# has started (seen on the build's listings of each test program's cases and on single cases).
# A listing is only read, and a test program prints its first line as soon as it starts, so a
# listing, or a case that failed with nothing on its output, is run again, up to three times.
case " $* " in
*" --gtest_list_tests "* | *" --gtest_filter="*)
  output="$(mktemp)"
  trap 'rm -f "$output"' EXIT
  for attempt in 1 2 3; do
    status=0
    wine "$@" > "$output" || status=$?
    if [ "$status" -eq 0 ] || [ -s "$output" ]; then
      cat "$output"
      exit "$status"
    fi
    sleep 1
  done
  exit 1
  ;;
esac
exec wine "$@"
