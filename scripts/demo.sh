#!/usr/bin/env bash
# Installs what is missing, builds the library and the tool, and runs the tool's demo.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-dependencies.sh"
cmake -S "$root" -B "$root/build" -DOPCZIP_BUILD_TESTS=ON > /dev/null
cmake --build "$root/build" -j "$(nproc)" --target opczip_tool
"$root/build/tools/opczip/opczip" demo "$@"
