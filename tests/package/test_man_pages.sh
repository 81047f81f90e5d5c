#!/bin/sh
# test_man_pages.sh MAN_DIR: the built man pages as a reader gets them, in the
# POSIX locale of a minimal Debian (where man formats for ASCII) and in UTF-8.
# Fails on any warning of man or groff on any of their text devices; checks
# that the Cyrillic is Cyrillic in UTF-8 and Latin letters in ASCII, that
# whatis gets the same NAME line in either locale, and that the header and
# the footer keep their parts apart at 80 columns.
set -u
dir=$1
failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}
for tool in man groff lexgrog; do
  command -v $tool >/dev/null || {
    echo "FAILED: no $tool (man-db and groff-base are among the test packages)"
    exit 1
  }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for page in "$dir"/*.1; do
  name=$(basename "$page")
  for locale in C C.UTF-8; do
    LC_ALL=$locale MANWIDTH=80 man -l --warnings "$page" >"$tmp/$locale.txt" 2>"$tmp/warnings" ||
      fail "$name: man in $locale"
    [ -s "$tmp/warnings" ] && fail "$name: man in $locale warns: $(head -n 3 "$tmp/warnings")"
  done
  for device in ascii latin1 utf8; do
    groff -man -T$device -ww "$page" >/dev/null 2>"$tmp/warnings" || fail "$name: groff -T$device"
    [ -s "$tmp/warnings" ] && fail "$name: groff -T$device warns: $(head -n 3 "$tmp/warnings")"
  done

  grep -q 'Точка' "$tmp/C.UTF-8.txt" || fail "$name: no Cyrillic in UTF-8"
  grep -q 'Tochka' "$tmp/C.txt" || fail "$name: no Latin letters in ASCII"
  LC_ALL=C grep -q '[^ -~]' "$tmp/C.txt" && fail "$name: more than ASCII in the POSIX locale"

  ascii=$(LC_ALL=C lexgrog "$page")
  utf8=$(LC_ALL=C.UTF-8 lexgrog "$page")
  echo "$ascii"
  [ "$ascii" = "$utf8" ] || fail "$name: whatis differs between the locales: $utf8"

  # The header is the title twice with the volume between them, the footer
  # the source, the date and the title: at least two blanks between parts.
  eval "set -- $(sed -n 's/^\.TH //p' "$page")"
  title="$1($2)"
  header=$(sed -n '1p' "$tmp/C.txt")
  footer=$(sed -n '$p' "$tmp/C.txt")
  echo "$header"
  echo "$footer"
  expected="$title"
  [ -n "${5:-}" ] && expected="$expected  *$5"
  echo "$header" | grep -qx "$expected  *$title" || fail "$name: header parts run together"
  echo "$footer" | grep -qx "$4  *$3  *$title" || fail "$name: footer parts run together"
  for line in "$header" "$footer"; do
    [ ${#line} -le 80 ] || fail "$name: wider than 80 columns: $line"
  done
done

[ $failed -eq 0 ] && echo "man pages: no warning, in either locale"
exit $failed
