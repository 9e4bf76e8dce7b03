#!/usr/bin/env bash
# "Fernwalk.exe --replay" under wine must print exactly the bytes "fernwalk --replay" prints on
# Linux: same reader, same messages, and no CR LF or code-page translation on the way out.
# Usage: replay_win32_compare_test.sh LINUX_PROGRAM WINDOWS_PROGRAM.exe
# WINEPREFIX must name a ready wine prefix (test.sh makes one).
set -euo pipefail

[[ $# -eq 2 ]] || { echo "usage: $0 LINUX_PROGRAM WINDOWS_PROGRAM.exe" >&2; exit 2; }
linux_program=$1
windows_program=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "replay_win32_compare: FAIL: $*" >&2
  failures=$((failures + 1))
}

# Replays one log with both programs; the outputs and exit codes must be identical.
compare() {
  local label=$1 log=$2
  local linux_code=0 windows_code=0
  "$linux_program" --replay "$log" >"$work/linux.out" 2>"$work/linux.err" || linux_code=$?
  "$root/scripts/wine-run.sh" "$windows_program" --replay "$log" \
    >"$work/windows.out" 2>"$work/windows.err" || windows_code=$?
  if [[ $linux_code -ne $windows_code ]]; then
    fail "$label: exit code $linux_code on Linux, $windows_code on Windows"
    sed 's/^/  windows stderr: /' "$work/windows.err" >&2
    return
  fi
  if ! cmp -s "$work/linux.out" "$work/windows.out"; then
    fail "$label: outputs differ ($(wc -c <"$work/linux.out") bytes on Linux," \
      "$(wc -c <"$work/windows.out") on Windows)"
    cmp "$work/linux.out" "$work/windows.out" >&2 || true
    return
  fi
  echo "replay_win32_compare: $label: identical, $(wc -c <"$work/linux.out") bytes, exit $linux_code"
}

# Generated logs: a non-ASCII server name (seed 1 ends on one), a mid-sized log, and one that
# spans several of the reader's 4 MiB chunks.
for case in "1 400000" "2 1500000" "3 6000000"; do
  read -r seed size <<<"$case"
  python3 "$root/tools/gen-log.py" --seed "$seed" --size "$size" --out "$work/TheIsle.log"
  compare "seed $seed, $size bytes" "$work/TheIsle.log"
done

: >"$work/empty.log"
compare "empty log" "$work/empty.log"

# A log that cannot be read: exit 2 and a message on stderr from both (the system's sentence
# in it differs by platform), nothing on stdout.
compare "missing log" "$work/missing.log"
[[ -s "$work/windows.err" ]] || fail "missing log: no message on stderr from Windows"
[[ ! -s "$work/windows.out" ]] || fail "missing log: output on stdout from Windows"

if [[ $failures -gt 0 ]]; then
  echo "replay_win32_compare: $failures failure(s)" >&2
  exit 1
fi
echo "replay_win32_compare: all passed"
