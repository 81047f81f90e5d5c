#!/bin/sh
# debian_changelog.sh CHANGELOG.md PACKAGE MAINTAINER OUT.gz VERSION: the
# changelog in the form Debian keeps with a native package, compressed, one
# entry for each "## VERSION — DATE" section, newest first, its headings,
# paragraphs and items as the entry's lines (Markdown's backquotes and stars
# left out). The newest entry must be VERSION, the package's: a package whose
# changelog ends at an older release would ship changes under a number that
# does not describe them.
set -eu
changelog=$1
package=$2
maintainer=$3
out=$4
version=$5
awk -v package="$package" -v maintainer="$maintainer" '
  # One paragraph, item or heading, wrapped within 78 columns.
  function flush(   n, words, line, i) {
    if (text == "") return
    if (pending) print ""
    pending = 0
    gsub(/`|\*\*/, "", text)
    n = split(text, words, " ")
    line = first
    for (i = 1; i <= n; i++) {
      if (line != first && length(line) + 1 + length(words[i]) > 78) {
        print line
        line = rest words[i]
      } else {
        line = (line == first || line == rest) ? line words[i] : line " " words[i]
      }
    }
    print line
    text = ""
  }
  function start(a, b, t) { flush(); first = a; rest = b; text = t }
  function finish(   cmd, stamp) {
    flush()
    if (version == "") return
    cmd = "date -u -R -d " date
    stamp = ""
    cmd | getline stamp
    close(cmd)
    if (stamp == "") { print "no date for " version > "/dev/stderr"; exit 1 }
    version = ""
    printf "\n -- %s  %s\n", maintainer, stamp
  }
  # A section not yet released ("## Unreleased") has no version to be an entry.
  /^## / && $2 !~ /^[0-9]/ { finish(); next }
  /^## / {
    finish()
    if (printed) print ""
    printed = 1
    version = $2
    date = $NF
    printf "%s (%s) unstable; urgency=medium\n", package, version
    pending = 1
    next
  }
  version == "" { next }
  /^$/ { flush(); pending = 1; next }
  /^### / { sub(/^### /, ""); start("  [ ", "    ", $0 " ]"); next }
  /^- / { sub(/^- /, ""); start("  * ", "    ", $0); next }
  /^  - / { sub(/^  - /, ""); start("    - ", "      ", $0); next }
  /^ / { sub(/^ +/, ""); text = text " " $0; next }
  { if (text == "") start("  ", "  ", $0); else text = text " " $0 }
  END { finish() }
' "$changelog" >"$out.tmp"
newest=$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$out.tmp")
if [ "$newest" != "$version" ]; then
  rm -f "$out.tmp"
  echo "CHANGELOG.md's newest release is ${newest:-none}, the version is $version:" \
    "give the Unreleased section that number and date" >&2
  exit 1
fi
gzip -9nc "$out.tmp" >"$out"
rm -f "$out.tmp"
