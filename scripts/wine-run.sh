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
# The build lists each test program's cases as it links it, many programs at once; under load a
# fresh prefix now and then lets such a run end with 1 and no word. A listing is only read, so
# it is asked for again, up to three times.
case " $* " in
*" --gtest_list_tests "*)
  listing="$(mktemp)"
  trap 'rm -f "$listing"' EXIT
  for attempt in 1 2 3; do
    if wine "$@" > "$listing"; then
      cat "$listing"
      exit 0
    fi
    sleep 1
  done
  cat "$listing"
  exit 1
  ;;
esac
exec wine "$@"
