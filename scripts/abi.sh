#!/usr/bin/env bash
# The binary interface of libopczip.so against the baseline abi/libopczip.abi.
#   scripts/abi.sh check [build-folder]    fails, showing the difference, when the library's
#                                          interface differs from the baseline in any way
#   scripts/abi.sh update [build-folder]   writes the baseline anew from the library
# The build folder (default: build) must hold a build with debugging information, such as the
# default RelWithDebInfo. Only the types of the installed headers are described
# (abi/public-types.suppr). After a deliberate change of the interface, or after merging
# branches that changed it, run update and commit the baseline; a change that breaks callers
# also raises the SOVERSION (the major version).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
action="${1:-}"
build="${2:-$root/build}"
baseline="$root/abi/libopczip.abi"
library="$(ls "$build"/src/libopczip.so.*.*.* 2> /dev/null | head -n 1 || true)"
if [ -z "$library" ]; then
  echo "no libopczip.so in $build/src: build it first" >&2
  exit 1
fi
if ! readelf -S "$library" | grep -q '\.debug_info'; then
  echo "$library has no debugging information: build it as RelWithDebInfo or Debug" >&2
  exit 1
fi

# The paths of the sources are written relative to the tree, so that the baseline does not
# depend on where the tree was built.
describe() {
  abidw --suppressions "$root/abi/public-types.suppr" --no-show-locs --no-corpus-path --no-comp-dir-path \
    --drop-undefined-syms "$library" |
    sed -e "s#path='$root/#path='#" -e "s#path='$(cd "$build" && pwd)/#path='build/#" > "$1"
}

case "$action" in
update)
  describe "$baseline"
  echo "wrote $baseline"
  ;;
check)
  current="$(mktemp)"
  trap 'rm -f "$current"' EXIT
  describe "$current"
  if ! abidiff "$baseline" "$current"; then
    echo "The binary interface of libopczip.so differs from abi/libopczip.abi (above). If the change is" >&2
    echo "meant, run scripts/abi.sh update and commit the baseline." >&2
    exit 1
  fi
  echo "ABI: libopczip.so matches abi/libopczip.abi"
  ;;
*)
  echo "usage: $0 check|update [build-folder]" >&2
  exit 2
  ;;
esac
