#!/usr/bin/env bash
# session.sh ROOT USER DIR JOBS: `make run` in DIR of ROOT as USER, on a
# pseudo-terminal (script(1) inside the root), typed as a user types: each
# value once its prompt is on the screen, then Enter once the table is. The
# run must end with exit code 0 and the screen must show the five rows.
set -u
root=$1
user=$2
dir=$3
jobs=$4
path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
tmp=$(mktemp -d)
screen=$tmp/screen
mkfifo "$tmp/keys"
runner=""
cleanup() {
  exec 3>&- 2>/dev/null
  [ -z "$runner" ] || kill -KILL "$runner" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

if [ "$user" = root ]; then
  command="cd $dir && make run JOBS=$jobs"
else
  command="su -l $user -c 'cd $dir && make run JOBS=$jobs'"
fi
chroot "$root" /usr/bin/env -i HOME=/root PATH="$path" TERM=xterm LANG=C.UTF-8 \
  script -qfec "$command" /dev/null <"$tmp/keys" >"$screen" 2>&1 &
runner=$!
exec 3>"$tmp/keys"

# wait_for TEXT SECONDS: TEXT on the screen after what was waited for before.
seen=0
wait_for() {
  local text=$1 limit=$(($2 * 10)) at
  while [ $limit -gt 0 ]; do
    at=$(tail -c +$((seen + 1)) "$screen" | grep -a -b -o -F -- "$text" | head -n 1 | cut -d: -f1)
    if [ -n "$at" ]; then
      seen=$((seen + at + ${#text}))
      return 0
    fi
    if ! kill -0 "$runner" 2>/dev/null; then
      break
    fi
    sleep 0.1
    limit=$((limit - 1))
  done
  echo "session: \"$text\" never came on the screen; the screen:"
  cat -v "$screen" | tail -n 40
  exit 1
}

# The build comes first.
wait_for "Xn=" 1200
printf '0\r' >&3
wait_for "Xk=" 30
printf '1\r' >&3
wait_for "N=" 30
printf '5\r' >&3
wait_for "a=" 30
printf '1\r' >&3
wait_for "Eps=" 30
printf '0.001\r' >&3
for y in 2.00000000000000E+000 2.57943462116980E+000 3.19491774926304E+000 \
  3.88009831463927E+000 4.67050186337443E+000; do
  wait_for "$y" 60
done
wait_for "ENTER" 30
printf '\r' >&3
exec 3>&-
limit=300
while kill -0 "$runner" 2>/dev/null && [ $limit -gt 0 ]; do
  sleep 0.1
  limit=$((limit - 1))
done
if kill -0 "$runner" 2>/dev/null; then
  echo "session: the program did not end after the final Enter"
  cat -v "$screen" | tail -n 20
  exit 1
fi
wait "$runner"
code=$?
runner=""
if [ $code -ne 0 ]; then
  echo "session: make run ended with exit code $code"
  cat -v "$screen" | tail -n 20
  exit 1
fi
echo "session as $user: five values typed, five rows shown, Enter ended it (exit code 0)"
