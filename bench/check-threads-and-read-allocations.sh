#!/usr/bin/env bash
# Side by side in one run:
# - opczip check of the generated 200 MB package (about 2000 parts, given a content-types part
#   that types them all, so that the check passes) with 1 and with 8 threads (-j), the jobs
#   taking turns run after run: median milliseconds and the speed-up; beside them, as the floor
#   of what runs on one thread, the process alone (--version) and the open with its catalogue
#   (list), and as the machine's own limit eight checks with one thread each run as eight
#   processes at once (sharing nothing but the page cache);
# - the heap allocations of reading every part of the small document once (valgrind's count of
#   allocation calls and bytes), by opczip_peer and by libzip (bench/libzip_peer.c), and their
#   ratio. The counts do not vary from run to run.
#   bench/check-threads-and-read-allocations.sh [RUNS]      (default 21)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-21}"
"$root/scripts/install-dependencies.sh" --tests libzip-dev gcc valgrind

build="$root/build-bench"
cmake -S "$root" -B "$build" -DOPCZIP_BUILD_BENCHMARKS=ON -DOPCZIP_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" -j 4 --target opczip_peer opczip_tool > /dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
gcc -O2 "$root/bench/libzip_peer.c" -o "$work/libzip_peer" $(pkg-config --cflags --libs libzip)
peer="$build/bench/opczip_peer"
tool="$build/tools/opczip/opczip"

"$peer" generate "$work/data"
cat > "$work/data/[Content_Types].xml" << 'EOF'
<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/></Types>
EOF
"$peer" write "$work/data" "$work/large.zip"
"$peer" small "$work/small"
"$peer" write "$work/small" "$work/small.zip"
"$tool" check "$work/large.zip" > /dev/null

source "$root/bench/timing.sh"

eightAtOnce() {
  for k in 1 2 3 4 5 6 7 8; do "$tool" check -j 1 "$work/large.zip" > /dev/null & done
  wait
}
declare -A ms
names=(check-j1 check-j8 version list 8x-j1)
commands=("$tool check -j 1 $work/large.zip" "$tool check -j 8 $work/large.zip" "$tool --version"
          "$tool list $work/large.zip" eightAtOnce)
for ((run = 1; run <= runs; run++)); do
  for k in "${!names[@]}"; do
    ms[${names[$k]}]="${ms[${names[$k]}]:-} $(timedMs "${commands[$k]}")"
  done
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min), nproc $(nproc), $runs runs"
for name in "${names[@]}"; do
  printf '%-9s median %7.2f ms\n' "$name" "$(echo "${ms[$name]}" | median)"
done
awk -v a="$(echo "${ms[check-j1]}" | median)" -v b="$(echo "${ms[check-j8]}" | median)" \
  -v c="$(echo "${ms[8x-j1]}" | median)" \
  'BEGIN { printf "check: 8 threads %.2f x faster than 1; eight processes at once each %.2f x slower than one\n", a / b, c / a }'

# "total heap usage: N allocs, N frees, B bytes allocated"
heap() { valgrind "$@" 2>&1 > /dev/null | sed -n 's/.*total heap usage: \([0-9,]*\) allocs, [0-9,]* frees, \([0-9,]*\) bytes.*/\1 \2/p' | tr -d ,; }
read -r ours ourBytes <<< "$(heap "$peer" read "$work/small.zip")"
read -r theirs theirBytes <<< "$(heap "$work/libzip_peer" read "$work/small.zip")"
echo "small document ($(unzip -Z1 "$work/small.zip" | wc -l) entries), every part read once:"
printf '  opczip %5d allocations, %8d bytes\n  libzip %5d allocations, %8d bytes\n' "$ours" "$ourBytes" "$theirs" "$theirBytes"
awk -v a="$ours" -v b="$theirs" -v c="$ourBytes" -v d="$theirBytes" \
  'BEGIN { printf "  opczip / libzip: %.2f x the allocations, %.2f x the bytes\n", a / b, c / d }'
