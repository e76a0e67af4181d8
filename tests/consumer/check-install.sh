#!/usr/bin/env bash
# Installs the build into a fresh prefix and builds a program against it twice: through the CMake
# package and through pkg-config, each asking for C++14 in its own flags, so that C++17 and every
# other setting come from the package; both start without LD_LIBRARY_PATH, as the README says.
# Then every installed header alone, the symbols the library exports, when an install refreshes
# the loader's cache, and the tool built as a project of its own against the installed package.
# Arguments: the build folder and a scratch folder.
set -euo pipefail
build="$1"
scratch="$2"
here="$(cd "$(dirname "$0")" && pwd)"
ldconfig_script="$here/../../cmake/opczipLdconfig.cmake"
rm -rf "$scratch"

# Stand-ins first on PATH: ldconfig notes each run in a log and exits with LDCONFIG_STATUS, and
# `id -u` prints FAKE_UID, so that no test touches the machine's cache and root can be played.
mkdir -p "$scratch/bin"
printf '#!/bin/sh\necho run >> "%s/ldconfig.log"\nexit "${LDCONFIG_STATUS:-0}"\n' "$scratch" > "$scratch/bin/ldconfig"
printf '#!/bin/sh\necho "${FAKE_UID:-0}"\n' > "$scratch/bin/id"
chmod +x "$scratch/bin/ldconfig" "$scratch/bin/id"
with_stand_ins() { PATH="$scratch/bin:$PATH" "$@"; }
ldconfig_ran() { test -f "$scratch/ldconfig.log"; }

# A prefix of one's own and a staged install into /usr leave the cache alone.
with_stand_ins cmake --install "$build" --prefix "$scratch/prefix" > /dev/null
DESTDIR="$scratch/stage" with_stand_ins cmake --install "$build" --prefix /usr > /dev/null
ls "$scratch"/stage/usr/lib*/libopczip.so > /dev/null
if ldconfig_ran; then
  echo "ldconfig ran for a prefix of one's own or a staged install" >&2
  exit 1
fi

# The rule of the install step, case by case: prefix, DESTDIR ("-": unset), user id, status of
# ldconfig, and what is expected of ldconfig and of the install.
while read -r prefix destdir uid status expected; do
  rm -f "$scratch/ldconfig.log"
  outcome=ok
  (
    if [ "$destdir" != - ]; then export DESTDIR="$destdir"; fi
    FAKE_UID="$uid" LDCONFIG_STATUS="$status" with_stand_ins \
      cmake -DCMAKE_INSTALL_PREFIX="$prefix" -P "$ldconfig_script"
  ) > /dev/null 2>&1 || outcome=failed
  ran=skipped
  if ldconfig_ran; then ran=ran; fi
  if [ "$ran/$outcome" != "$expected" ]; then
    echo "install into $prefix, DESTDIR $destdir, user $uid, ldconfig $status: $ran/$outcome, expected $expected" >&2
    exit 1
  fi
done <<'CASES'
/usr                 -       0     0  ran/ok
/usr/local           -       0     0  ran/ok
/usr/local/          -       0     0  ran/ok
/usr                 /stage  0     0  skipped/ok
/usr/local           -       1000  0  skipped/ok
/opt/opczip          -       0     0  skipped/ok
/usr/local/opczip    -       0     0  skipped/ok
/usr                 -       0     1  ran/failed
CASES

cmake -S "$here" -B "$scratch/cmake-build" -DCMAKE_PREFIX_PATH="$scratch/prefix" > /dev/null
cmake --build "$scratch/cmake-build" > /dev/null
env -u LD_LIBRARY_PATH "$scratch/cmake-build/consumer"

export PKG_CONFIG_PATH="$scratch/prefix/lib/pkgconfig"
g++ -std=c++14 "$here/consumer.cpp" -o "$scratch/pkg-config-consumer" $(pkg-config --cflags --libs opczip) \
  -Wl,-rpath,"$(pkg-config --variable=libdir opczip)"
env -u LD_LIBRARY_PATH "$scratch/pkg-config-consumer"

# Each installed header compiles alone, with the package's flags only, and without warnings.
(
  cd "$scratch/prefix/include"
  find opc -name '*.h' | sort | while read -r header; do
    echo "#include <$header>" |
      g++ -std=c++14 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -x c++ - $(pkg-config --cflags opczip) ||
      { echo "$header does not compile alone" >&2; exit 1; }
  done
)

# The library exports the public classes and nothing else: no engine or platform class, no
# internal function, no instance of a std or Boost template, and of the package only its
# constructors, destructor, setCommitOptions and the operations of its interface. Listed, then
# checked one by one.
symbols="$scratch/symbols"
nm -D --defined-only -C "$scratch"/prefix/lib/libopczip.so | cut -d ' ' -f 3- | sort -u > "$symbols"
cat "$symbols"
public='opc::(Exception|FileSystemOps|FileSystemOpsSelector|InputStream|OutputStream|interfaces::IPhysical(Package|Part|PartInfo|InputStream|OutputStream)|zippackage::(ArchiveException|CommitOptions|ZipPartInfo|ZipPartInfoImpl|ZipPhysicalPackage))'
package='opc::zippackage::ZipPhysicalPackage::(ZipPhysicalPackage|~ZipPhysicalPackage|setCommitOptions|hasContentTypeStream|getContentTypeInputStream|getContentTypeOutputStream|getParts|open|close|createPart|deletePart)\('
stray="$(grep -Ev "^((typeinfo|typeinfo name|vtable) for )?$public(::|\$)" "$symbols" || true)"
stray+="$(grep -E '^opc::zippackage::ZipPhysicalPackage::' "$symbols" | grep -Ev "^$package" || true)"
if [ -n "$stray" ]; then
  echo "libopczip.so exports what is not its interface:" >&2
  echo "$stray" >&2
  exit 1
fi

# The installed tool finds the installed library by itself, and its manual page is installed.
env -u LD_LIBRARY_PATH "$scratch/prefix/bin/opczip" --version | grep -q '^opczip '
test -f "$scratch/prefix/share/man/man1/opczip.1"

# The tool needs nothing but the installed interface: built from its own folder against the
# prefix, it starts without LD_LIBRARY_PATH and writes and reads a package, a part name beyond
# ASCII included (stored percent-encoded, listed decoded).
cmake -S "$here/../../tools/opczip" -B "$scratch/tool-build" -DCMAKE_PREFIX_PATH="$scratch/prefix" > /dev/null
cmake --build "$scratch/tool-build" -j 6 > /dev/null
tool="$scratch/tool-build/opczip"
run_tool() { env -u LD_LIBRARY_PATH "$tool" "$@"; }
test "$(run_tool --version)" = "$(env -u LD_LIBRARY_PATH "$scratch/prefix/bin/opczip" --version)"
part=$'/word/r\xC3\xA9sum\xC3\xA9.xml'
printf '<doc>caf\303\251</doc>' > "$scratch/part.xml"
run_tool new "$scratch/round-trip.docx" > /dev/null
run_tool put "$scratch/round-trip.docx" "$part" "$scratch/part.xml" > /dev/null
run_tool cat "$scratch/round-trip.docx" "$part" | cmp "$scratch/part.xml" -
run_tool list --decoded "$scratch/round-trip.docx" | grep -qxF "$part"
