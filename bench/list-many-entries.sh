#!/usr/bin/env bash
# Listing a package of 100,000 tiny parts (and its content types), generated the same way every
# time: opczip list, opczip list -l and unzip -l of the same archive, taking turns run after
# run, timed by the shell's clock with no process started but the command. Prints each one's
# median seconds, its runs and the ratio to unzip -l.
# With BEFORE=path/to/another/opczip, that tool's list is measured beside this one.
#   bench/list-many-entries.sh [RUNS] [ENTRIES]      (default 15 and 100000)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-15}"
entries="${2:-100000}"
"$root/scripts/install-dependencies.sh" --tests

build="$root/build-bench"
cmake -S "$root" -B "$build" -DOPCZIP_BUILD_BENCHMARKS=ON -DOPCZIP_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" -j "$(nproc)" --target opczip_tool > /dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
tool="$build/tools/opczip/opczip"

# Every entry stored, dated 2026-01-01, in the order p0, p1, ... (not the order of the names).
/usr/bin/python3 - "$work/many.zip" "$entries" << 'EOF'
import sys, zipfile
def entry(name):
    return zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr(entry('[Content_Types].xml'),
               '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/'
               'package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/></Types>')
    for i in range(int(sys.argv[2])):
        z.writestr(entry('word/p%d.xml' % i), '<p>%d</p>' % i)
EOF

source "$root/bench/timing.sh"

declare -A seconds
names=(unzip-l list list-l)
commands=("unzip -l $work/many.zip" "$tool list $work/many.zip" "$tool list -l $work/many.zip")
if [ -n "${BEFORE:-}" ]; then
  names+=(list-before list-l-before)
  commands+=("$BEFORE list $work/many.zip" "$BEFORE list -l $work/many.zip")
fi
# One round first, unmeasured, so that the archive and the programs are in the page cache.
for command in "${commands[@]}"; do
  eval "$command" > /dev/null
done
for ((run = 1; run <= runs; run++)); do
  for k in "${!names[@]}"; do
    seconds[${names[$k]}]="${seconds[${names[$k]}]:-} $(timed "${commands[$k]}")"
  done
done

echo "load: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min), nproc $(nproc), $entries entries"
reference="$(echo "${seconds[unzip-l]}" | median)"
for name in "${names[@]}"; do
  value="$(echo "${seconds[$name]}" | median)"
  printf '%-14s median %6.4f s  x unzip -l %5.2f   runs:%s\n' "$name" "$value" \
    "$(awk -v a="$value" -v b="$reference" 'BEGIN { printf "%.2f", a / b }')" "${seconds[$name]}"
done
