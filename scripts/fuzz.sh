#!/usr/bin/env bash
# Builds the package fuzzer with clang under AddressSanitizer and UndefinedBehaviorSanitizer and
# runs it for the given number of seconds (default 60) on a seed corpus of the small archives
# that the hostile-archive, archive-reader and reader-checks tests build. Crashes are written to
# build-fuzz/crashes/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
build="$root/build-fuzz"
cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DOPCZIP_SANITIZE=address,undefined -DOPCZIP_BUILD_FUZZERS=ON -DOPCZIP_BUILD_TESTS=ON > /dev/null
cmake --build "$build" -j "$(nproc)" --target PackageFuzzer HostileArchiveTest ArchiveReaderTest ReaderChecksTest
rm -rf "$build/seeds" "$build/corpus"
mkdir -p "$build/seeds" "$build/corpus" "$build/crashes"
OPCZIP_SEED_CORPUS="$build/seeds" "$build/tests/HostileArchiveTest" --gtest_filter='HostileArchive.*' > /dev/null
OPCZIP_SEED_CORPUS="$build/seeds" "$build/tests/ArchiveReaderTest" --gtest_filter='ArchiveReader.*Archives*:ArchiveReader.Broken*' > /dev/null
OPCZIP_SEED_CORPUS="$build/seeds" "$build/tests/ReaderChecksTest" --gtest_filter='DirectoryEnd.*:LocalHeader.*:SkippedEntries.*:-*Zip64BehindPrependedData*' > /dev/null
echo "fuzzing for $seconds s on $(ls "$build/seeds" | wc -l) seeds"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  "$build/tests/fuzz/PackageFuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 \
  -artifact_prefix="$build/crashes/" -print_final_stats=1 "$build/corpus" "$build/seeds" > "$build/fuzz.log" 2>&1 ||
  { tail -40 "$build/fuzz.log"; exit 1; }
grep -E '^#[0-9]+ *DONE|^Done|stat::' "$build/fuzz.log"
