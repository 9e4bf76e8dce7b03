#!/usr/bin/env bash
# Runs a Windows program under wine, quietly and without Mono/Gecko prompts.
# Usage: scripts/wine-run.sh PROGRAM.exe [args...]    (also: wineboot, reg, ...)
#        scripts/wine-run.sh --server [wineserver args...]
# The prefix comes from WINEPREFIX (test.sh makes a fresh one inside the build folder).
# CMake uses this script as the emulator of the Windows build, so ctest runs tests through it.
# By hand: export WINEPREFIX, start "--server -p", run "wineboot --init" once (so that wine's
# background services do not hold the first test's output open), then ctest; "--server -k" ends it.
set -euo pipefail

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# Debian's wine64 package has no wrapper on PATH when the "wine" package is absent.
find_program() {
  local name
  for name in "$@"; do
    if command -v "$name" >/dev/null 2>&1; then command -v "$name"; return 0; fi
    if [[ -x "/usr/lib/wine/$name" ]]; then echo "/usr/lib/wine/$name"; return 0; fi
  done
  echo "wine-run.sh: wine is not installed (scripts/deps.sh windows)" >&2
  return 127
}

if [[ "${1:-}" == "--server" ]]; then
  shift
  exec "$(find_program wineserver wineserver64)" "$@"
fi
exec "$(find_program wine64 wine)" "$@"
