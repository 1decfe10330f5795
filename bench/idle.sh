#!/usr/bin/env bash
# The CPU seconds a door spends in a key wait with nothing typed, the caller's line on
# a pty and the sysop's console in a tmux pane, and how soon a key typed then is
# answered. Usage: bench/idle.sh [idle seconds, default 10]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
build=${BUILD_DIR:-build}
cmake --build "$build" --target idle_wait >/dev/null
helper="$PWD/$build/bench/idle_wait"

work=$(mktemp -d)
server="hestra-idle-$$"
trap 'tmux -L "$server" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
env -u TMUX tmux -L "$server" -f /dev/null new-session -d -x 80 -y 25 \
  "env TERM=screen-256color HESTRA_CONSOLE=tty '$helper' '$work/result' $seconds; sleep 5"

limit=$(( (${seconds%.*} + 30) * 10 ))
for _ in $(seq "$limit"); do
  [ -s "$work/result" ] && break
  sleep 0.1
done
if [ ! -s "$work/result" ]; then
  echo "idle_wait gave no result" >&2
  exit 1
fi
cat "$work/result"
