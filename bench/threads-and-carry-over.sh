#!/usr/bin/env bash
# Side by side in one run, on the generated 200 MB package (about 2000 parts):
# - opczip check with 1 and with 8 threads (-j), median seconds and the speed-up;
# - one part replaced, unsynced, in a package that Info-ZIP zip wrote (so with its extra fields
#   and its entry order): opczip put --no-sync against zip updating the same part, median
#   seconds and the ratio, and the system calls of one such put (strace -c).
# With BEFORE=path/to/another/opczip, that tool's put is measured and traced beside this one.
#   bench/threads-and-carry-over.sh [RUNS]      (default 5)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-5}"
"$root/scripts/install-dependencies.sh" --tests strace

build="$root/build-bench"
cmake -S "$root" -B "$build" -DOPCZIP_BUILD_BENCHMARKS=ON -DOPCZIP_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" -j "$(nproc)" --target opczip_peer opczip_tool > /dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
peer="$build/bench/opczip_peer"
tool="$build/tools/opczip/opczip"
part="word/part1000.xml"

"$peer" generate "$work/data"
"$peer" write "$work/data" "$work/base.zip"
(cd "$work/data" && zip -q -r "$work/infozip.zip" .)
mkdir -p "$work/replacement/word"
head -c 60000 "$work/data/word/part1001.xml" > "$work/replacement/$part"

source "$root/bench/timing.sh"

declare -A seconds
names=(check-j1 check-j8 put infozip)
commands=("$tool check -j 1 $work/base.zip" "$tool check -j 8 $work/base.zip"
          "$tool put --no-sync $work/target.zip /$part $work/replacement/$part"
          "(cd $work/replacement && exec zip -q $work/target.zip $part)")
if [ -n "${BEFORE:-}" ]; then
  names+=(put-before)
  commands+=("$BEFORE put --no-sync $work/target.zip /$part $work/replacement/$part")
fi
for ((run = 1; run <= runs; run++)); do
  for k in "${!names[@]}"; do
    cp "$work/infozip.zip" "$work/target.zip"
    sync
    seconds[${names[$k]}]="${seconds[${names[$k]}]:-} $(timed "${commands[$k]}")"
  done
done

echo "load: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min), nproc $(nproc)"
for name in "${names[@]}"; do
  printf '%-10s median %6.3f s   runs:%s\n' "$name" "$(echo "${seconds[$name]}" | median)" "${seconds[$name]}"
done
one="$(echo "${seconds[check-j1]}" | median)"
eight="$(echo "${seconds[check-j8]}" | median)"
put="$(echo "${seconds[put]}" | median)"
infozip="$(echo "${seconds[infozip]}" | median)"
awk -v a="$one" -v b="$eight" 'BEGIN { printf "check: 8 threads %.2f x faster than 1\n", a / b }'
awk -v a="$put" -v b="$infozip" 'BEGIN { printf "put --no-sync: %.2f x Info-ZIP zip\n", a / b }'

trace() {
  cp "$work/infozip.zip" "$work/target.zip"
  strace -f -c -o "$work/strace" $1 put --no-sync "$work/target.zip" "/$part" "$work/replacement/$part"
  printf '%s: %s system calls;' "$2" "$(awk '$NF == "total" { print $4 }' "$work/strace")"
  for call in pread64 read pwrite64 write copy_file_range; do
    printf ' %s %s' "$call" "$(awk -v c="$call" '$NF == c { print $4 }' "$work/strace" | head -1)"
  done
  echo
}
echo "entries in the Info-ZIP package: $(unzip -Z1 "$work/infozip.zip" | wc -l)"
[ -n "${BEFORE:-}" ] && trace "$BEFORE" "put before"
trace "$tool" "put"
