#!/usr/bin/env bash
# GMP and MPFR for the Windows build of the table command, as DLLs beside the
# .exe (so that a user can put builds of their own in their place), cross-built
# with mingw-w64 from Debian's own source packages of the versions this machine
# runs on Linux. Nothing comes from anywhere but Debian's archive, through apt.
#
#   tools/windows/big_number_libraries.sh        prints the prefix (the only
#                                                line on standard output)
#
# The prefix holds bin/*.dll, lib/*.dll.a, include/, lib/pkgconfig/*.pc (which
# find their own folder), big_number_libraries.cmake (imported targets and the
# files a zip needs), share/licenses/, share/doc/GMP-and-MPFR.txt and the
# source packages themselves in share/sources/.
#
# Builds are kept under ${XDG_CACHE_HOME:-$HOME/.cache}/integral_method_pryamoug
# (IMP_BIG_NUMBER_CACHE overrides it), one folder for each set of source
# versions, toolchain and this script's own text, so a clean clone finds what
# an earlier build left. A folder becomes visible under its name only when it
# is complete (built aside, renamed into place), and it is checked against its
# own checksums whenever it is used: a run that was killed, or a file changed
# since, is never taken for a good build.
#
# Environment: IMP_MINGW_CC (default x86_64-w64-mingw32-gcc-posix), JOBS.
set -euo pipefail

host=x86_64-w64-mingw32
cc=${IMP_MINGW_CC:-$host-gcc-posix}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
cache_root=${IMP_BIG_NUMBER_CACHE:-${XDG_CACHE_HOME:-${HOME:?}/.cache}/integral_method_pryamoug/windows-libraries}
script=$(readlink -f "${BASH_SOURCE[0]}")

say() { printf '%s\n' "big number libraries: $*" >&2; }
die() { say "$*"; exit 1; }

# --- what is to be built ---------------------------------------------------------

# "source version" of the source package a binary package comes from: the
# installed one (the Linux build links it), else apt's candidate.
source_of() {
  local status
  status=$(dpkg-query -W -f='${db:Status-Abbrev}|${source:Package} ${source:Version}' "$1" 2>/dev/null || true)
  if [[ $status == ii* ]]; then
    printf '%s\n' "${status#*|}"
    return
  fi
  apt-cache show --no-all-versions "$1" 2>/dev/null | awk '
    /^Package:/ { source = $2 }
    /^Source:/  { source = $2; if ($3 != "") { version = $3; gsub(/[()]/, "", version) } }
    /^Version:/ { if (version == "") version = $2 }
    END { if (source != "" && version != "") print source, version }'
}

# The Debian package (and its version) that owns a file, or the file's checksum
# for a toolchain that no package installed.
owner_of() {
  local file package
  file=$(readlink -f "$1")
  package=$(dpkg-query -S "$file" 2>/dev/null | head -n 1 | cut -d: -f1) || true
  if [[ -n $package ]]; then
    printf '%s %s\n' "$package" "$(dpkg-query -W -f='${Version}' "$package")"
  else
    sha256sum "$file"
  fi
}

command -v "$cc" >/dev/null || die "no $cc (the Makefile's windows-libraries target installs it)"
read -r gmp_source gmp_version < <(source_of libgmp-dev) || true
read -r mpfr_source mpfr_version < <(source_of libmpfr-dev) || true
[[ -n ${gmp_version:-} && -n ${mpfr_version:-} ]] ||
  die "cannot tell which versions of GMP and MPFR this system has (is libmpfr-dev installed, or apt's lists there?)"

# Everything the build's bytes depend on, but the source packages' versions,
# which may still change below.
toolchain=$(
  echo "compiler $cc $("$cc" -dumpmachine) $("$cc" -dumpversion)"
  echo "compiler package $(owner_of "$(command -v "$cc")")"
  echo "linker package $(owner_of "$("$cc" -print-prog-name=ld)")"
  echo "runtime package $(owner_of "$("$cc" -print-file-name=libmsvcrt.a)")"
  echo "recipe $(sha256sum <"$script" | cut -d' ' -f1)"
)

# The folder of a build: readable names and a hash of the rest.
entry_name() {
  local digest
  digest=$(printf '%s\n' "$gmp_source $gmp_version" "$mpfr_source $mpfr_version" "$toolchain" |
    sha256sum | cut -c1-12)
  printf '%s\n' "$gmp_source-${gmp_version#*:}_$mpfr_source-${mpfr_version#*:}_$digest"
}

# A finished build is one whose every file still has the checksum it was made with.
usable() {
  [[ -f $1/SHA256SUMS ]] && (cd "$1" && sha256sum --quiet --strict -c SHA256SUMS >/dev/null 2>&1)
}

mkdir -p "$cache_root"
entry=$cache_root/$(entry_name)
if usable "$entry"; then
  printf '%s\n' "$entry"
  exit 0
fi

# One build at a time in this cache; whoever waited may find theirs made.
exec {lock}>"$cache_root/.lock"
if ! flock -n "$lock"; then
  say "waiting for another build in $cache_root"
  flock "$lock"
fi
if usable "$entry"; then
  printf '%s\n' "$entry"
  exit 0
fi

[[ -e $entry ]] && say "$entry no longer matches its checksums: building it again"
# What a killed run left is removed; the lock says nobody is using it.
rm -rf "$cache_root"/.build.*
work=$(mktemp -d "$cache_root/.build.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

in_dir() { (cd "$1" && shift && "$@"); }

# Runs a step with its output in a log; on failure shows the log's end and
# keeps the whole of it beside the cache.
step() {
  local name=$1
  shift
  if ! "$@" >"$work/$name.log" 2>&1; then
    tail -n 40 "$work/$name.log" >&2
    cp "$work/$name.log" "$cache_root/failed-$name.log"
    die "$name failed: the whole log is $cache_root/failed-$name.log"
  fi
}

# --- the source packages, through an apt of the build's own --------------------
# The Debian mirrors the system's sources name, as deb-src lines in a list of
# our own, with lists and a cache of our own: the system's apt configuration
# and state are not changed.

codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
signed_by=""
[[ -r $keyring ]] && signed_by="[signed-by=$keyring] "
apt_dir=$work/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT) $(ORIGIN)' 'Identifier: Packages' 2>/dev/null |
  awk -v codename="$codename" -v signed="$signed_by" '
    $3 == "main" && ($4 == "" || $4 == "Debian" || $4 == "$(ORIGIN)") &&
    (codename == "" || $2 == codename || index($2, codename "-") == 1) &&
    !seen[$1 " " $2]++ { print "deb-src " signed $1 " " $2 " main" }' >"$apt_dir/sources.list"
if [[ ! -s $apt_dir/sources.list ]]; then
  [[ -n $codename ]] || die "no Debian release named in /etc/os-release and no Debian sources configured"
  echo "deb-src ${signed_by}http://deb.debian.org/debian $codename main" >"$apt_dir/sources.list"
fi
apt_options=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/parts"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  # The files land in our own folder, which apt's unprivileged download user
  # cannot enter: download as whoever runs this.
  -o "APT::Sandbox::User=$(id -un)"
)
say "fetching the source index of $(awk '{ printf "%s%s", sep, $(NF - 1); sep = ", " }' "$apt_dir/sources.list")"
step apt-update apt-get "${apt_options[@]}" update

# The versions the Linux build links; where the archive no longer has one,
# its current version of that source package.
available() {
  apt-cache "${apt_options[@]}" showsrc --only-source "$1" 2>/dev/null | awk '/^Version:/ { print $2 }'
}
pick_version() {
  local source=$1 wanted=$2 versions newest
  versions=$(available "$source")
  if grep -qxF -- "$wanted" <<<"$versions"; then
    printf '%s\n' "$wanted"
    return
  fi
  newest=$(sort -V <<<"$versions" | tail -n 1)
  [[ -n $newest ]] || die "the archive has no source package $source"
  say "the archive has no $source $wanted: building $newest"
  printf '%s\n' "$newest"
}
gmp_version=$(pick_version "$gmp_source" "$gmp_version")
mpfr_version=$(pick_version "$mpfr_source" "$mpfr_version")
entry=$cache_root/$(entry_name)
if usable "$entry"; then
  printf '%s\n' "$entry"
  exit 0
fi

mkdir "$work/src"
step apt-source in_dir "$work/src" apt-get "${apt_options[@]}" source --only-source \
  "$gmp_source=$gmp_version" "$mpfr_source=$mpfr_version"
gmp_tree=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name "$gmp_source-*")
mpfr_tree=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name "$mpfr_source-*")
[[ -d $gmp_tree && -d $mpfr_tree ]] || die "apt-get source left no source trees in $work/src"

# --- the build -------------------------------------------------------------------
# As Debian's rules build them (autoreconf first, -O3 with the stack protector
# and fortified functions, GMP without the fat binary on amd64), for Windows: DLLs only (GMP cannot be both at once there),
# MPFR thread-safe (configure cannot test that when cross-compiling, and the
# table command computes on several threads), no C++ interface (nothing uses
# it), and MPFR without the decimal formats (nothing uses them, and libgcc's
# conversions would add 2 MB of tables). libgcc and winpthread, which MPFR's
# _Float128 functions and its thread-local variables need, are linked into the
# DLLs, and libssp, the stack protector's: -Wl,-Bstatic in LIBS comes after the
# libraries configure finds and before the compiler's own, and --exclude-libs
# keeps their names out of GMP's exports (it exports every global name).

prefix=$work/prefix
# shellcheck disable=SC2054 # the commas are the linker's
cross=(--build="$(gcc -dumpmachine)" --host="$host" --prefix=/ --enable-shared --disable-static
  CC="$cc" CFLAGS="-O3 -fstack-protector-strong -D_FORTIFY_SOURCE=2"
  LDFLAGS="-static-libgcc -Wl,--exclude-libs,ALL" LIBS=-Wl,-Bstatic)

say "building $gmp_source $gmp_version and $mpfr_source $mpfr_version with $cc, $jobs jobs (a minute or two)"
started=$SECONDS
step gmp-autoreconf in_dir "$gmp_tree" autoreconf -fi
mkdir "$work/gmp"
step gmp-configure in_dir "$work/gmp" "$gmp_tree/configure" "${cross[@]}" \
  --disable-fat --disable-cxx CC_FOR_BUILD=gcc
step gmp-make make -C "$work/gmp" -j "$jobs"
step gmp-install make -C "$work/gmp" install-strip DESTDIR="$prefix"

step mpfr-autoreconf in_dir "$mpfr_tree" autoreconf -fi
mkdir "$work/mpfr"
step mpfr-configure in_dir "$work/mpfr" "$mpfr_tree/configure" "${cross[@]}" \
  --enable-thread-safe --disable-decimal-float --with-gmp="$prefix"
# The library alone: the manual and the tests are not part of the prefix.
step mpfr-make make -C "$work/mpfr/src" -j "$jobs"
step mpfr-install make -C "$work/mpfr/src" install-strip DESTDIR="$prefix"
step mpfr-install-pc make -C "$work/mpfr" install-pkgconfigDATA DESTDIR="$prefix"
build_seconds=$((SECONDS - started))

# --- the prefix ------------------------------------------------------------------

rm -f "$prefix"/lib/*.la
# The .pc files find the prefix from their own folder, wherever it is.
sed -i 's|^prefix=.*|prefix=${pcfiledir}/../..|' "$prefix"/lib/pkgconfig/*.pc

gmp_dll=$(cd "$prefix/bin" && ls libgmp-*.dll)
mpfr_dll=$(cd "$prefix/bin" && ls libmpfr-*.dll)
[[ -f $prefix/lib/libgmp.dll.a && -f $prefix/lib/libmpfr.dll.a && -f $prefix/include/gmp.h &&
  -f $prefix/include/mpfr.h ]] || die "the install left no import libraries or headers"

# Beside the .exe these must be the only DLLs that are not Windows' own: each
# imports the system's C runtime, kernel and (for the stack protector's random
# guard) advapi32, and MPFR imports GMP.
imports() { "$host-objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'; }
exports() { "$host-objdump" -p "$1" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/{s/^[[:space:]]\+\[ *[0-9]\+\] //p}'; }
for dll in "$gmp_dll" "$mpfr_dll"; do
  while read -r name; do
    case ${name,,} in
      kernel32.dll | msvcrt.dll | advapi32.dll | "${gmp_dll,,}") ;;
      *) die "$dll imports $name, which Windows does not have" ;;
    esac
  done < <(imports "$prefix/bin/$dll")
done
# The static libraries inside stay inside: the DLLs export their own names only.
own_exports_only() {
  local names foreign
  names=$(exports "$prefix/bin/$1")
  grep -qx "$3" <<<"$names" || die "cannot read the exports of $1 (no $3)"
  foreign=$(grep -v "$2" <<<"$names" || true)
  [[ -z $foreign ]] || die "$1 exports names that are not its own: $(head -n 3 <<<"$foreign" | paste -sd' ')"
}
own_exports_only "$gmp_dll" '^__gmp\|^__mp' __gmpz_init
own_exports_only "$mpfr_dll" '^mpfr_\|^__gmpfr' mpfr_init2

# The licences as the source packages carry them, with Debian's copyright files.
mkdir -p "$prefix/share/licenses/gmp" "$prefix/share/licenses/mpfr" "$prefix/share/sources" "$prefix/share/doc"
cp "$gmp_tree"/COPYING* "$prefix/share/licenses/gmp/"
cp "$gmp_tree/debian/copyright" "$prefix/share/licenses/gmp/debian-copyright"
cp "$mpfr_tree"/COPYING* "$prefix/share/licenses/mpfr/"
cp "$mpfr_tree/debian/copyright" "$prefix/share/licenses/mpfr/debian-copyright"
# The corresponding source, exactly as built: the source packages' files.
find "$work/src" -maxdepth 1 -type f -exec cp {} "$prefix/share/sources/" \;
gmp_dsc=$(cd "$prefix/share/sources" && ls "${gmp_source}"_*.dsc)
mpfr_dsc=$(cd "$prefix/share/sources" && ls "${mpfr_source}"_*.dsc)
gmp_upstream=$(sed -n 's/^#define __GNU_MP_VERSION\(_MINOR\|_PATCHLEVEL\)\? \+\([0-9]\+\)$/\2/p' \
  "$prefix/include/gmp.h" | paste -sd.)
mpfr_upstream=$(sed -n 's/^#define MPFR_VERSION_STRING "\(.*\)"/\1/p' "$prefix/include/mpfr.h")
compiler_line=$(sed -n 's/^compiler package //p' <<<"$toolchain")
url_escaped() { sed 's/%/%25/g; s/:/%3A/g; s/+/%2B/g; s/~/%7E/g' <<<"$1"; }

# What a user of the zip needs to know, in a text the zip carries.
cat >"$prefix/share/doc/GMP-and-MPFR.txt" <<EOF
GMP and MPFR
============

The table command, integral_method_pryamoug-table.exe, computes its exact
columns with two free libraries, which lie beside it as DLLs:

  $gmp_dll   GNU MP (GMP) $gmp_upstream, from Debian's source package
                  $gmp_source $gmp_version ($gmp_dsc)
  $mpfr_dll   GNU MPFR $mpfr_upstream, from Debian's source package
                  $mpfr_source $mpfr_version ($mpfr_dsc)

They were built for 64-bit Windows with Debian's mingw-w64 compiler,
$compiler_line.
They are the only DLLs of this folder that are not Windows' own.

Licences
--------
GMP may be used under the GNU Lesser General Public License, version 3 or
later (licenses/gmp/COPYING.LESSERv3, which adds to the GNU General Public
License version 3, licenses/gmp/COPYINGv3), or under the GNU General Public
License, version 2 or later (licenses/gmp/COPYINGv2). MPFR is under the GNU
Lesser General Public License, version 3 or later
(licenses/mpfr/COPYING.LESSER, with the GNU General Public License version 3,
licenses/mpfr/COPYING).
Debian's copyright files say who holds the copyrights:
licenses/gmp/debian-copyright and licenses/mpfr/debian-copyright.
The table command's own code is under the MIT (Expat) licence, in LICENSE;
using these two libraries as DLLs leaves it under that licence.

The source
----------
The source of both DLLs is the source packages named above, with Debian's
patches, and nothing else. Their files are in sources/ beside this text (each
.dsc names the others with their checksums); they are also in the Debian
archive, and at any time at
  https://snapshot.debian.org/package/$gmp_source/$(url_escaped "$gmp_version")/
  https://snapshot.debian.org/package/$mpfr_source/$(url_escaped "$mpfr_version")/
or, on a Debian system with deb-src lines:
  apt-get source $gmp_source=$gmp_version $mpfr_source=$mpfr_version
They were built by tools/windows/big_number_libraries.sh in the source of
integral_method_pryamoug: autoreconf -fi, then configure with
  --host=$host --enable-shared --disable-static
  CFLAGS="-O3 -fstack-protector-strong -D_FORTIFY_SOURCE=2"
  LDFLAGS="-static-libgcc -Wl,--exclude-libs,ALL" LIBS=-Wl,-Bstatic
and --disable-fat --disable-cxx for GMP, --enable-thread-safe
--disable-decimal-float for MPFR.

Replacing the DLLs
------------------
You may replace either DLL with a build of your own, changed or not: put a
file of the same name in its place, beside the .exe. The table command works
with any build of GMP $gmp_upstream or later (as $gmp_dll) and of
MPFR $mpfr_upstream or later (as $mpfr_dll) of the same major version, for
64-bit Windows (x86_64), that uses the C runtime msvcrt.dll as mingw-w64
builds do by default. MPFR must be built thread-safe (--enable-thread-safe),
as the table command computes on several threads at once, and must find GMP
as $gmp_dll.
EOF

# A CMake file for the Windows build: the imported targets and the files a zip carries.
cat >"$prefix/big_number_libraries.cmake" <<EOF
# GMP $gmp_upstream ($gmp_source $gmp_version) and MPFR $mpfr_upstream ($mpfr_source $mpfr_version)
# for $host, as DLLs. Made by tools/windows/big_number_libraries.sh.
set(BIG_NUMBER_LIBRARIES_PREFIX "\${CMAKE_CURRENT_LIST_DIR}")
set(BIG_NUMBER_LIBRARIES_DLLS
  "\${CMAKE_CURRENT_LIST_DIR}/bin/$gmp_dll" "\${CMAKE_CURRENT_LIST_DIR}/bin/$mpfr_dll")
set(BIG_NUMBER_LIBRARIES_NOTICE "\${CMAKE_CURRENT_LIST_DIR}/share/doc/GMP-and-MPFR.txt")
set(BIG_NUMBER_LIBRARIES_LICENSES "\${CMAKE_CURRENT_LIST_DIR}/share/licenses")
set(BIG_NUMBER_LIBRARIES_SOURCES "\${CMAKE_CURRENT_LIST_DIR}/share/sources")
set(BIG_NUMBER_LIBRARIES_PKG_CONFIG_DIR "\${CMAKE_CURRENT_LIST_DIR}/lib/pkgconfig")
set(BIG_NUMBER_LIBRARIES_VERSIONS "$gmp_source $gmp_version" "$mpfr_source $mpfr_version")
if(NOT TARGET BigNumber::gmp)
  add_library(BigNumber::gmp SHARED IMPORTED)
  set_target_properties(BigNumber::gmp PROPERTIES
    IMPORTED_LOCATION "\${CMAKE_CURRENT_LIST_DIR}/bin/$gmp_dll"
    IMPORTED_IMPLIB "\${CMAKE_CURRENT_LIST_DIR}/lib/libgmp.dll.a"
    INTERFACE_INCLUDE_DIRECTORIES "\${CMAKE_CURRENT_LIST_DIR}/include")
  add_library(BigNumber::mpfr SHARED IMPORTED)
  set_target_properties(BigNumber::mpfr PROPERTIES
    IMPORTED_LOCATION "\${CMAKE_CURRENT_LIST_DIR}/bin/$mpfr_dll"
    IMPORTED_IMPLIB "\${CMAKE_CURRENT_LIST_DIR}/lib/libmpfr.dll.a"
    INTERFACE_INCLUDE_DIRECTORIES "\${CMAKE_CURRENT_LIST_DIR}/include"
    INTERFACE_LINK_LIBRARIES BigNumber::gmp)
endif()
EOF

{
  printf '%s\n' "$gmp_source $gmp_version" "$mpfr_source $mpfr_version" "$toolchain"
  echo "built in $build_seconds s with $jobs jobs on $(date -u +%Y-%m-%dT%H:%M:%SZ)"
} >"$prefix/BUILD"
(cd "$prefix" && find . -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort |
  xargs -d '\n' sha256sum >SHA256SUMS)

# Into place in one rename; a folder of that name is a broken one (usable said no).
if [[ -e $entry ]]; then
  mv "$entry" "$work/broken"
fi
mv "$prefix" "$entry"
rm -f "$cache_root"/failed-*.log
say "built in $build_seconds s: $entry"
printf '%s\n' "$entry"
