#!/usr/bin/env bash
# Runs the same jobs on the same generated data (about 2000 parts, 200 MB) with opczip, Python's
# zipfile, libzip and Info-ZIP zip/unzip, the tools taking turns run after run, and prints
# job x tool -> median seconds, the ratio to opczip, and the peak memory of the runs. opczip
# syncs its commits to the disk; opczip-nosync is the same without (CommitOptions::syncToDisk).
# cp copies the package, cp-sync copies it and writes the copy through to the disk: the floor of
# a commit that rewrites the package, without and with syncing. put-fast and put-normal put one
# 64 MiB XML-like file into an empty package with the tool at the Fast and the Normal level,
# against zip -1 and zip -6 of the same file. small-normal and small-fast write a small document
# (ten parts, 62 KB) 200 times over in one process, at level 6 and level 1 (libzip's levels),
# opczip without syncing, as libzip does not sync. small-modify rewrites one part of that
# document (19 KB as an archive) and commits, 200 times over in one process: opczip synced and
# not, libzip as it is and libzip-sync, which then syncs the package and its folder. The floors
# of a commit that replaces the package: cp-rename copies it and renames the copy over it,
# cp-rename-sync syncs the copy before the rename and the folder after it.
#   bench/compare-peers.sh [RUNS [JOB...]]      (default 3 runs, every job)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-3}"
shift $(($# > 0 ? 1 : 0))
"$root/scripts/install-dependencies.sh" --tests libzip-dev time gcc

build="$root/build-bench"
cmake -S "$root" -B "$build" -DOPCZIP_BUILD_BENCHMARKS=ON -DOPCZIP_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" -j "$(nproc)" --target opczip_peer opczip_tool > /dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
gcc -O2 "$root/bench/libzip_peer.c" -o "$work/libzip_peer" $(pkg-config --cflags --libs libzip)

opczip="$build/bench/opczip_peer"
opczip_tool="$build/tools/opczip/opczip"
python="/usr/bin/python3 $root/bench/python_peer.py"
libzip="$work/libzip_peer"
part="word/part1000.xml"

"$opczip" generate "$work/data"
(cd "$work/data" && find . -type f | sed 's|^\./||' | sort) | while IFS= read -r name; do
  printf '%s\t%s\n' "$name" "$work/data/$name"
done > "$work/list"
mkdir -p "$work/replacement/word"
head -c 60000 "$work/data/word/part1001.xml" > "$work/replacement/$part"
"$opczip" write "$work/data" "$work/base.zip"
"$opczip" small "$work/small"
"$opczip" write "$work/small" "$work/small.zip"
head -c 20000 "$work/small/word/document.xml" > "$work/small-replacement.xml"
(cd "$work/small" && find . -type f | sed 's|^\./||' | sort) | while IFS= read -r name; do
  printf '%s\t%s\n' "$name" "$work/small/$name"
done > "$work/small-list"
# One 64 MiB XML-like file put at the Fast level into an empty package, and zipped by zip -1.
"$opczip" xml "$work/big.xml" 64
"$opczip_tool" new "$work/empty.zip"

# One job of one tool: the command line for it.
command_for() {
  local tool="$1" job="$2"
  case "$tool/$job" in
    opczip/write) echo "$opczip write $work/data $work/out.zip" ;;
    opczip/read) echo "$opczip read $work/base.zip" ;;
    opczip/modify) echo "$opczip modify $work/target.zip /$part $work/replacement/$part" ;;
    opczip/delete) echo "$opczip delete $work/target.zip /$part" ;;
    opczip-nosync/modify) echo "env OPCZIP_NO_SYNC=1 $opczip modify $work/target.zip /$part $work/replacement/$part" ;;
    opczip-nosync/delete) echo "env OPCZIP_NO_SYNC=1 $opczip delete $work/target.zip /$part" ;;
    python/write) echo "$python write $work/data $work/out.zip" ;;
    python/read) echo "$python read $work/base.zip" ;;
    python/modify) echo "$python modify $work/target.zip $part $work/replacement/$part" ;;
    python/delete) echo "$python delete $work/target.zip $part" ;;
    libzip/write) echo "$libzip write $work/list $work/out.zip" ;;
    libzip/read) echo "$libzip read $work/base.zip" ;;
    libzip/modify) echo "$libzip modify $work/target.zip $part $work/replacement/$part" ;;
    libzip/delete) echo "$libzip delete $work/target.zip $part" ;;
    infozip/write) echo "sh -c 'cd $work/data && zip -q -r $work/out.zip .'" ;;
    infozip/read) echo "unzip -p $work/base.zip" ;;
    infozip/modify) echo "sh -c 'cd $work/replacement && zip -q $work/target.zip $part'" ;;
    infozip/delete) echo "zip -q -d $work/target.zip $part" ;;
    opczip/put-fast) echo "sh -c 'cp $work/empty.zip $work/fast.zip && $opczip_tool put $work/fast.zip /big.xml $work/big.xml --compression fast --no-sync'" ;;
    infozip/put-fast) echo "sh -c 'cd $work && zip -q -1 $work/fast.zip big.xml'" ;;
    opczip/put-normal) echo "sh -c 'cp $work/empty.zip $work/fast.zip && $opczip_tool put $work/fast.zip /big.xml $work/big.xml --compression normal --no-sync'" ;;
    infozip/put-normal) echo "sh -c 'cd $work && zip -q -6 $work/fast.zip big.xml'" ;;
    opczip/small-normal) echo "env OPCZIP_NO_SYNC=1 $opczip write $work/small $work/out.zip 200" ;;
    opczip/small-fast) echo "env OPCZIP_NO_SYNC=1 $opczip write $work/small $work/out.zip 200 fast" ;;
    libzip/small-normal) echo "$libzip write $work/small-list $work/out.zip 200 6" ;;
    libzip/small-fast) echo "$libzip write $work/small-list $work/out.zip 200 1" ;;
    opczip/small-modify) echo "$opczip modify $work/small-target.zip /word/document.xml $work/small-replacement.xml 200" ;;
    opczip-nosync/small-modify) echo "env OPCZIP_NO_SYNC=1 $opczip modify $work/small-target.zip /word/document.xml $work/small-replacement.xml 200" ;;
    libzip/small-modify) echo "$libzip modify $work/small-target.zip word/document.xml $work/small-replacement.xml 200" ;;
    libzip-sync/small-modify) echo "$libzip modify $work/small-target.zip word/document.xml $work/small-replacement.xml 200 sync" ;;
    cp-rename/modify | cp-rename/delete) echo "sh -c 'cp $work/target.zip $work/copy.zip && mv $work/copy.zip $work/target.zip'" ;;
    cp-rename-sync/modify | cp-rename-sync/delete) echo "sh -c 'cp $work/target.zip $work/copy.zip && sync $work/copy.zip && mv $work/copy.zip $work/target.zip && sync $work'" ;;
    cp/modify | cp/delete) echo "cp $work/target.zip $work/copy.zip" ;;
    cp-sync/modify | cp-sync/delete) echo "sh -c 'cp $work/target.zip $work/copy.zip && sync $work/copy.zip'" ;;
    *) echo "" ;;
  esac
}

jobs=(write read modify delete put-fast put-normal small-normal small-fast small-modify)
every_job=$(($# == 0))
[ $# -gt 0 ] && jobs=("$@")
tools=(opczip opczip-nosync python libzip libzip-sync infozip cp cp-sync cp-rename cp-rename-sync)
declare -A seconds memory sizes
for ((run = 1; run <= runs; run++)); do
  for job in "${jobs[@]}"; do
    for tool in "${tools[@]}"; do
      line="$(command_for "$tool" "$job")"
      [ -z "$line" ] && continue
      rm -f "$work/out.zip" "$work/copy.zip" "$work/fast.zip"
      cp "$work/base.zip" "$work/target.zip"
      cp "$work/small.zip" "$work/small-target.zip"
      sync
      /usr/bin/time -f "%e %M" -o "$work/time" sh -c "$line > /dev/null"
      read -r took peak < "$work/time"
      seconds[$job,$tool]="${seconds[$job,$tool]:-} $took"
      previous="${memory[$job,$tool]:-0}"
      memory[$job,$tool]=$((peak > previous ? peak : previous))
      case "$job" in put-*) sizes[$job,$tool]="$(stat -c %s "$work/fast.zip")" ;; esac
    done
  done
done

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

printf '%s runs each, %s, nproc %s\n' "$runs" "$(date -u +%Y-%m-%d)" "$(nproc)"
printf '| job | tool | median s | ratio to opczip | peak MiB |\n|---|---|---|---|---|\n'
for job in "${jobs[@]}"; do
  base="$(echo "${seconds[$job,opczip]}" | median)"
  for tool in "${tools[@]}"; do
    [ -z "${seconds[$job,$tool]:-}" ] && continue
    value="$(echo "${seconds[$job,$tool]}" | median)"
    ratio="$(awk -v a="$value" -v b="$base" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')"
    printf '| %s | %s | %s | %s | %d |\n' "$job" "$tool" "$value" "$ratio" $((memory[$job,$tool] / 1024))
  done
done

# The jobs asked for, without the rest.
[ "$every_job" = 1 ] || exit 0

for job in put-fast put-normal; do
  printf '\n%s archive of the 64 MiB file: opczip %s bytes, infozip %s bytes\n' "$job" "${sizes[$job,opczip]}" \
    "${sizes[$job,infozip]}"
done

/usr/bin/time -f "%e %M" -o "$work/time" "$opczip" bigpart "$work/big.zip" 1
read -r took peak < "$work/time"
printf '\nwriting one 1 GiB part through a plain output stream: %s s, peak %d MiB\n' "$took" $((peak / 1024))
/usr/bin/time -f "%e %M" -o "$work/time" "$opczip" bigpart - 1 | cat > /dev/null
read -r took peak < "$work/time"
printf 'the same part written to a pipe: %s s, peak %d MiB\n' "$took" $((peak / 1024))
