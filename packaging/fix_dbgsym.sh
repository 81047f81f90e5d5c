#!/bin/sh
# fix_dbgsym.sh DDEB PACKAGE: the debug package CPack made, as Debian ships
# one: its md5sums with paths in the package (CPack writes the paths of its
# staging folder) and its documentation a link to that of PACKAGE.
set -eu
ddeb=$1
package=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -R "$ddeb" "$tmp/root"
cd "$tmp/root"
find usr -type f | LC_ALL=C sort | xargs -r md5sum >DEBIAN/md5sums
mkdir -p usr/share/doc
ln -s "$package" "usr/share/doc/$package-dbgsym"
dpkg-deb --root-owner-group -b . "$tmp/fixed.ddeb" >/dev/null
mv "$tmp/fixed.ddeb" "$ddeb"
