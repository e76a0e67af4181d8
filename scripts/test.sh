#!/usr/bin/env bash
# Installs what is missing, builds and runs the test suite three times: a plain build (whose
# library's binary interface is compared with the baseline in abi/), one under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the threaded tests under ThreadSanitizer;
# fuzzes the reader for a minute; then builds for Windows and runs the tests there under Wine.
# Both deflate back ends are tested: the plain, ThreadSanitizer and fuzzing builds use ISA-L, the
# AddressSanitizer build zlib alone (-DOPCZIP_ISAL=OFF), as does the Windows build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-dependencies.sh" --tests
jobs="$(nproc)"
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT

build() {
  local folder="$1"
  shift
  cmake -S "$root" -B "$root/$folder" -DOPCZIP_BUILD_TESTS=ON "$@" > /dev/null
  cmake --build "$root/$folder" -j "$jobs"
}

# ctest (behind the launcher, if any) with its output kept, so that the counts can be summed.
launcher=()
run_ctest() {
  local name="$1"
  shift
  "${launcher[@]}" ctest --no-tests=error --output-on-failure -j "$jobs" "$@" | tee "$logs/$name"
}

echo "== plain build, ISA-L"
build build
# The build falls back to zlib where it finds no ISA-L: that would test zlib twice.
grep -q '^ISAL_FOUND:INTERNAL=1$' "$root/build/CMakeCache.txt" || { echo "ISA-L was not found" >&2; exit 1; }
run_ctest plain --test-dir "$root/build" -LE large
# The library's binary interface is the baseline's, or the change is deliberate and the
# baseline updated with it.
"$root/scripts/abi.sh" check "$root/build"

echo "== AddressSanitizer and UndefinedBehaviorSanitizer, zlib alone"
build build-asan -DOPCZIP_SANITIZE=address,undefined -DOPCZIP_ISAL=OFF
ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  run_ctest asan --test-dir "$root/build-asan" -LE large

echo "== ThreadSanitizer (threaded tests)"
build build-tsan -DOPCZIP_SANITIZE=thread
# Without address-space randomisation: ThreadSanitizer's fixed memory layout clashes with the
# high mmap randomisation of some kernels.
setarch "$(uname -m)" -R true 2> /dev/null && launcher=(setarch "$(uname -m)" -R)
TSAN_OPTIONS=halt_on_error=1 run_ctest tsan --test-dir "$root/build-tsan" -L threads

echo "== fuzzing the reader for 60 s"
"$root/scripts/fuzz.sh" 60

echo "== Windows: built with MinGW-w64, tested under Wine"
"$root/scripts/test-windows.sh" | tee "$logs/windows"

total="$(cat "$logs"/* | sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' | awk '{ sum += $1 } END { print sum }')"
echo "summary: $total passed, 0 failed"
