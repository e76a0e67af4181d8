#!/usr/bin/env bash
# Installs what building needs, if missing (not what the tests need), builds the library and the
# tool, and runs the tool's demo.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-dependencies.sh"
cmake -S "$root" -B "$root/build" -DOPCZIP_BUILD_TESTS=OFF > /dev/null
cmake --build "$root/build" -j "$(nproc)" --target opczip_tool
"$root/build/tools/opczip/opczip" demo "$@"
