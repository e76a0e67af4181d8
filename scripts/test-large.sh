#!/usr/bin/env bash
# Runs the tests of entries of 4 GiB and more and archives over 4 GiB (minutes, about 10 GiB of
# free disk in the temporary folder), one after another.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-dependencies.sh" --tests
cmake -S "$root" -B "$root/build" -DOPCZIP_BUILD_TESTS=ON > /dev/null
cmake --build "$root/build" -j "$(nproc)"
ctest --no-tests=error --test-dir "$root/build" --output-on-failure -j 1 -L large
