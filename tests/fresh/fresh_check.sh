#!/usr/bin/env bash
# fresh_check.sh REPO WORK [JOBS]: the README's steps on machines that have
# nothing but a minimal Debian of this machine's own release and mirror, with
# git, make, sudo and ca-certificates. Three roots, from one debootstrap:
#   root    root clones HEAD, runs make test, types a make run session on a
#           pseudo-terminal and makes the package;
#   user    the same as a user with sudo (NOPASSWD), who installs through it;
#   install apt installs that .deb, both commands run from PATH, their man
#           pages are read, and a purge leaves nothing of the package behind.
# The first two run side by side, each with half of JOBS. Everything runs in
# a mount and PID namespace of its own: no mount and no process outlives the
# check, whatever ends it, and the roots are removed only once nothing is
# mounted in them. apt's package cache and lists are shared with this machine
# (hard links in, new packages back), so a repeated run downloads nothing.
set -euo pipefail

say() { echo "fresh-check: $*"; }
skip() {
  say "SKIPPED: $*"
  exit 0
}
die() {
  say "FAILED: $*" >&2
  exit 1
}

[ "$(id -u)" = 0 ] || skip "debootstrap needs root (run it as root or through sudo)"
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$1" && pwd)
mkdir -p "$2"
work=$(cd "$2" && pwd)
jobs=${3:-$(nproc)}
roots=$work/roots
logs=$work/logs
cache=/var/cache/apt/archives
lists=/var/lib/apt/lists
clone=integral_method_pryamoug
user=imp
path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

# Nothing under the roots may be mounted when they are removed: a bind mount
# left there would take the host's files with it.
remove_roots() {
  [ -e "$roots" ] || return 0
  local left
  left=$(findmnt -rn -o TARGET | grep -F "$roots" || true)
  if [ -n "$left" ]; then
    echo "$left" | sort -r | while read -r target; do umount -l "$target" || true; done
    left=$(findmnt -rn -o TARGET | grep -F "$roots" || true)
    [ -z "$left" ] || die "still mounted, roots kept: $left"
  fi
  rm -rf --one-file-system "$roots"
}

# --- outside the namespace: can it run here, then run it and clean up ---------
if [ -z "${IMP_FRESH_INNER:-}" ]; then
  command -v debootstrap >/dev/null || die "no debootstrap (make fresh-check installs it)"
  probe=$(mktemp -d)
  if ! unshare --mount --pid --fork --kill-child sh -c \
    "mount -t tmpfs imp-fresh-probe '$probe' && umount '$probe' && chroot / true" 2>"$probe.err"; then
    reason=$(cat "$probe.err")
    rmdir "$probe"
    rm -f "$probe.err"
    skip "debootstrap cannot run here: no private mounts or chroot (${reason:-unshare failed})"
  fi
  rmdir "$probe"
  rm -f "$probe.err"
  git -C "$repo" diff --quiet HEAD 2>/dev/null ||
    say "note: the check clones HEAD; uncommitted changes are not in it"

  inner=""
  finish() {
    code=$?
    trap - EXIT INT TERM HUP
    if [ -n "$inner" ]; then
      kill -KILL "$inner" 2>/dev/null || true
      wait "$inner" 2>/dev/null || true
    fi
    remove_roots
    exit "$code"
  }
  trap finish EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM HUP
  remove_roots
  rm -rf "$logs"
  mkdir -p "$roots" "$logs"
  # --kill-child: when unshare dies, however, everything in the namespace dies.
  IMP_FRESH_INNER=1 unshare --mount --propagation private --pid --fork --kill-child --mount-proc \
    "$0" "$repo" "$work" "$jobs" &
  inner=$!
  wait "$inner"
  code=$?
  inner=""
  exit "$code"
fi

# --- inside the namespace -------------------------------------------------------
unmount_all() {
  findmnt -rn -o TARGET | grep -F "$roots" | sort -r | while read -r target; do
    umount -l "$target" || true
  done
}
trap unmount_all EXIT

. /etc/os-release
release=${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}
sha=$(git -C "$repo" rev-parse HEAD)
start=$(date +%s)

# The URI of the first Debian source on this machine that serves SUITE, from
# one-line lists and deb822 files alike.
source_uri() {
  local suite=$1
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    awk -v s="$suite" '$1 == "deb" { i = 2; if ($2 ~ /^\[/) while ($i !~ /\]$/) i++;
      if ($2 ~ /^\[/) i++; if ($(i + 1) == s) { print $i; exit } }' "$file"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk -v s="$suite" 'BEGIN { RS = ""; FS = "\n" } {
      uri = ""; ok = 0; deb = 1
      for (i = 1; i <= NF; i++) {
        if ($i ~ /^Types:/ && $i !~ /[ \t]deb([ \t]|$)/) deb = 0
        if ($i ~ /^URIs:/) { split($i, u, /[ \t]+/); uri = u[2] }
        if ($i ~ /^Suites:/) { n = split($i, w, /[ \t]+/); for (j = 2; j <= n; j++) if (w[j] == s) ok = 1 }
        if ($i ~ /^Enabled:[ \t]*no/) deb = 0
      }
      if (deb && ok && uri != "") { print uri; exit } }' "$file"
  done | head -n 1
}
mirror=$(source_uri "$release")
[ -n "$mirror" ] || die "no apt source on this machine serves $release"

# step NAME COMMAND...: one step, its output in its own log; a failure names
# the step and what the log says is missing.
step() {
  local name=$1 log=$logs/$1.log began
  shift
  began=$(date +%s)
  say "$name ..."
  if "$@" >"$log" 2>&1; then
    say "$name: ok ($(($(date +%s) - began)) s)"
    return 0
  fi
  say "FAILED at step '$name' (whole log: $log); its end:" >&2
  tail -n 40 "$log" | sed 's/^/  | /' >&2
  local missing
  missing=$(grep -aoE "Could NOT find [A-Za-z0-9_]+|Unable to locate package [^ ]+|[^ :]+: (command )?not found|No package '[^']+' found" \
    "$log" | sort -u | head -n 5 || true)
  [ -z "$missing" ] || say "missing in '$name': $(echo "$missing" | paste -sd ';' - | sed 's/;/; /g')" >&2
  return 1
}

# A command in ROOT as a fresh login would have it; none may take longer than 40 minutes.
in_root() {
  local root=$1
  shift
  timeout -k 10 2400 chroot "$root" /usr/bin/env -i HOME=/root PATH="$path" LANG=C.UTF-8 CI=true "$@"
}

mount_into() {
  local root=$1
  mount -t proc proc "$root/proc"
  mount -t sysfs -o ro sysfs "$root/sys"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts "$root/dev/pts"
  mount -t tmpfs -o mode=1777 shm "$root/dev/shm"
}

# This machine's packages and lists in, hard-linked where they can be.
seed_apt() {
  local root=$1
  find "$cache" -maxdepth 1 -name '*.deb' -print0 |
    xargs -0 -r cp -l -t "$root$cache/" 2>/dev/null ||
    find "$cache" -maxdepth 1 -name '*.deb' -print0 | xargs -0 -r cp -n -t "$root$cache/"
  find "$lists" -maxdepth 1 -type f ! -name lock -print0 | xargs -0 -r cp -t "$root$lists/"
}
harvest_apt() {
  local root=$1
  find "$root$cache" -maxdepth 1 -name '*.deb' -print0 |
    xargs -0 -r cp -n -l -t "$cache/" 2>/dev/null || true
}

make_base() {
  local base=$roots/base
  debootstrap --variant=minbase --include=git,make,sudo,ca-certificates --cache-dir="$cache" \
    "$release" "$base" "$mirror"
  # The same suites as this machine, so the packages in its cache are the ones apt wants.
  {
    echo "deb $mirror $release main"
    [ -z "$(source_uri "$release-updates")" ] || echo "deb $(source_uri "$release-updates") $release-updates main"
    [ -z "$(source_uri "$release-security")" ] || echo "deb $(source_uri "$release-security") $release-security main"
  } >"$base/etc/apt/sources.list"
  cat "$base/etc/apt/sources.list"
  cp /etc/resolv.conf "$base/etc/resolv.conf"
  # What an installed machine has, so that sudo finds its own host name.
  printf '127.0.0.1\tlocalhost\n127.0.1.1\t%s\n' "$(hostname)" >"$base/etc/hosts"
  hostname >"$base/etc/hostname"
  local copy
  for copy in root user install; do cp -a "$base" "$roots/$copy" & done
  wait
  rm -rf --one-file-system "$base"
}

# A clean clone of HEAD at DIR in ROOT.
clone_into() {
  local root=$1 dir=$2
  git clone -q --no-checkout "$repo" "$root$dir"
  git -C "$root$dir" fetch -q "$repo" HEAD
  git -C "$root$dir" checkout -q --detach FETCH_HEAD
  [ "$(git -C "$root$dir" rev-parse HEAD)" = "$sha" ] || {
    echo "the clone is not at HEAD $sha"
    return 1
  }
  git -C "$root$dir" log -1 --oneline
}

add_sudo_user() {
  local root=$1
  in_root "$root" useradd -m -s /bin/bash "$user"
  echo "$user ALL=(ALL:ALL) NOPASSWD: ALL" >"$root/etc/sudoers.d/$user"
  chmod 0440 "$root/etc/sudoers.d/$user"
}

as_user() {
  local root=$1
  shift
  in_root "$root" su -l "$user" -c "$*"
}

half=$(((jobs + 1) / 2))
half_jobs="JOBS=$half"

# The root's whole path: make test, a session, the package.
path_root() {
  local root=$roots/root dir=/root/$clone
  seed_apt "$root"
  mount_into "$root"
  step root-clone clone_into "$root" "$dir" || return 1
  step root-make-test in_root "$root" sh -c "cd $dir && make test $half_jobs" </dev/null || return 1
  step root-make-run-session "$here/session.sh" "$root" root "$dir" "$half" || return 1
  step root-make-package in_root "$root" sh -c "cd $dir && make package $half_jobs" </dev/null || return 1
  mkdir -p "$work/debs"
  rm -f "$work"/debs/*
  find "$root$dir/build/program" -maxdepth 1 \( -name '*.deb' -o -name '*.ddeb' \) -exec cp -t "$work/debs/" {} +
  ls "$work/debs"
  harvest_apt "$root"
}

# A user with sudo: the packages come in through it.
path_user() {
  local root=$roots/user dir=/home/$user/$clone
  seed_apt "$root"
  mount_into "$root"
  step user-add add_sudo_user "$root" || return 1
  step user-clone clone_into "$root" "$dir" || return 1
  in_root "$root" chown -R "$user:$user" "$dir"
  step user-make-test as_user "$root" "cd $dir && make test $half_jobs" </dev/null || return 1
  step user-make-run-session "$here/session.sh" "$root" "$user" "$dir" "$half" || return 1
  harvest_apt "$root"
}

step make-roots make_base

status=$logs/status
mkdir -p "$status"
(path_root && touch "$status/root") >"$logs/root-path.out" 2>&1 &
root_job=$!
(path_user && touch "$status/user") >"$logs/user-path.out" 2>&1 &
user_job=$!
# The third root meanwhile gets what a user reads man pages and reports with.
install_root=$roots/install
seed_apt "$install_root"
mount_into "$install_root"
step install-tools in_root "$install_root" sh -c \
  "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq man-db binutils" </dev/null &
tools_job=$!

wait "$root_job" || true
cat "$logs/root-path.out"
wait "$user_job" || true
cat "$logs/user-path.out"
wait "$tools_job" || die "step install-tools"
[ -e "$status/root" ] || die "as root (see above)"
[ -e "$status/user" ] || die "as the sudo user $user (see above)"

step install-deb "$here/installed_package.sh" "$install_root" "$work/debs"
cat "$logs/install-deb.log"

say "all steps passed for $(git -C "$repo" log -1 --format='%h %s' "$sha") in $(($(date +%s) - start)) s"
