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
exec wine "$@"
