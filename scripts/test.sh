#!/usr/bin/env bash
# Installs what is missing, builds and runs the test suite three times: a plain build, one under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the threaded tests under ThreadSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-dependencies.sh"
jobs="$(nproc)"

build() {
  local folder="$1"
  shift
  cmake -S "$root" -B "$root/$folder" -DOPCZIP_BUILD_TESTS=ON "$@" > /dev/null
  cmake --build "$root/$folder" -j "$jobs"
}

echo "== plain build"
build build
ctest --no-tests=error --test-dir "$root/build" --output-on-failure -j "$jobs" -LE large

echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
build build-asan -DOPCZIP_SANITIZE=address,undefined
ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --no-tests=error --test-dir "$root/build-asan" --output-on-failure -j "$jobs" -LE large

echo "== ThreadSanitizer (threaded tests)"
build build-tsan -DOPCZIP_SANITIZE=thread
TSAN_OPTIONS=halt_on_error=1 ctest --no-tests=error --test-dir "$root/build-tsan" --output-on-failure -j "$jobs" -L threads

echo "== fuzzing the reader for 60 s"
"$root/scripts/fuzz.sh" 60
