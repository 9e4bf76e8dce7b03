#!/usr/bin/env bash
# Builds Fernwalk and runs every test. Non-zero exit on any failure.
set -euo pipefail
cd "$(dirname "$0")"

# fuzz: clang, for the fuzz preset and the thread-safety check below.
scripts/deps.sh mutter fuzz

# The house rules that need no build: includes point down the layers, and the code is formatted.
python3 scripts/check-layers.py
python3 scripts/check-layers.py --self-test
scripts/check-format.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$jobs"
# What state_lock guards and what needs it held, checked by clang on the dev build's sources.
scripts/check-thread-safety.sh --self-test build/dev
scripts/check-thread-safety.sh build/dev
windows=${FERNWALK_WINDOWS:-1}
[[ $windows == 0 ]] || scripts/deps.sh windows

# The tests mostly wait (for windows, web views, timers and the programs they start), so the
# other two builds run beside them at the lowest priority: they fill the idle cores without
# slowing the tests.
# 1. The optimised build, as a package makes it (where the compiler looks deeper and warns about
#    more), with warnings as errors, so that no new warning reaches a player's build unseen. It
#    has a folder of its own: build/release is the player's (./run.sh's and the README's), whose
#    settings it must not change. The demonstration and the .deb below use it, with the
#    development site that a package build only takes when asked.
# 2. Fernwalk.exe and its tests, cross-built with mingw-w64; they run under wine further down,
#    and its build goes on while ./run.sh's demonstration runs.
check_release=build/check-release
cmake --preset package -B "$check_release" -DFERNWALK_WARNINGS_AS_ERRORS=ON \
  -DFERNWALK_ALLOW_LOOPBACK_SITE=ON >/dev/null
release_log=build/check-release-build.log
nice -n 19 cmake --build "$check_release" -j "$jobs" --target fernwalk >"$release_log" 2>&1 &
release_build=$!
if [[ $windows != 0 ]]; then
  cmake --preset windows >/dev/null
  windows_log=build/windows-build.log
  nice -n 19 cmake --build --preset windows -j "$jobs" >"$windows_log" 2>&1 &
  windows_build=$!
fi

# Waits for a background build; on failure prints its errors and fails the run.
finish_build() {
  local pid=$1 log=$2
  wait "$pid" && return 0
  grep -E -A12 'error|warning:' "$log" | head -n 80 || tail -n 60 "$log"
  echo "test.sh: a build failed; its whole output is in $log" >&2
  return 1
}

tests_status=0
ctest --preset dev || tests_status=$?
release_status=0
finish_build "$release_build" "$release_log" || release_status=$?
[[ $tests_status == 0 && $release_status == 0 ]] || exit 1

# ./run.sh as a newcomer's machine runs it, without a display: it must end by itself with status 0
# having shown the page live positions.
demo_log=build/run-demo.log
demo_started=$SECONDS
if ! env -u DISPLAY FERNWALK_DEMO_SECONDS=30 FERNWALK_RUN_BUILD="$check_release" ./run.sh \
  >"$demo_log" 2>&1 ||
  ! grep -q '^Last position:' "$demo_log"; then
  cat "$demo_log"
  echo "test.sh: ./run.sh's demonstration failed or showed no live position" >&2
  exit 1
fi
echo "test.sh: ./run.sh's demonstration showed live positions in $((SECONDS - demo_started)) s"

# The .deb of that checking build: installed, checked, started from its menu entry and removed.
# It installs into the system, so only where the run is root (CI is).
if [[ $(id -u) -eq 0 ]]; then
  deb_started=$SECONDS
  tests/integration/deb_package_test.sh "$check_release"
  echo "test.sh: the .deb test took $((SECONDS - deb_started)) s"
fi

# The Windows build's tests run under wine in a fresh prefix inside the build folder.
# FERNWALK_WINDOWS=0 skips them and their build (for a quick Linux-only round).
if [[ $windows != 0 ]]; then
  finish_build "$windows_build" "$windows_log" || exit 1
  windows_started=$SECONDS

  export WINEPREFIX="$PWD/build/windows/wineprefix"
  # A server left behind by an interrupted run would keep serving the old prefix.
  if [[ -d "$WINEPREFIX" ]]; then scripts/wine-run.sh --server -k >/dev/null 2>&1 || true; fi
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  # Wine's desktop process starts with the first program and keeps that program's display, and
  # the windowed program's test needs windows: the whole half runs on a virtual screen of its own.
  display=90
  while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X$display ]] && break; sleep 0.1; done
  export DISPLAY=":$display"
  # One persistent wineserver for the whole run, ended however the run ends. Wine's background
  # services start with the first program and keep that program's output open; started here
  # by wineboot, they never hold a test's output pipe (ctest would wait for it until its
  # time-out).
  scripts/wine-run.sh --server -p >/dev/null 2>&1
  trap 'scripts/wine-run.sh --server -k >/dev/null 2>&1 || true; kill "$xvfb_pid" 2>/dev/null || true' EXIT
  scripts/wine-run.sh wineboot --init >/dev/null 2>&1
  # Without a window manager wine waits about 2 s on every window it destroys.
  scripts/wine-run.sh reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
    >/dev/null 2>&1

  # The preset also shortens the log reader's model test (FERNWALK_MODEL_SEQUENCES): every file
  # operation goes through wineserver, so its full length belongs to the Linux run.
  ctest --preset windows
  tests/integration/replay_win32_compare_test.sh build/dev/src/app/fernwalk \
    build/windows/src/app/Fernwalk.exe
  tests/integration/headless_wine_test.sh build/dev/tests/integration_headless_posix_test \
    build/dev/tests/integration_update_headless_posix_test build/windows
  # The windowed program's window, tray and single instance, its page on stdio.
  python3 tests/integration/windowed_wine_test.py build/windows build/dev/src/app/fernwalk
  # The mini-map, the in-game view over a stand-in game and push-to-talk, keys pressed from outside.
  python3 tests/integration/overlay_wine_test.py build/windows

  scripts/wine-run.sh --server -k >/dev/null 2>&1 || true
  kill "$xvfb_pid" 2>/dev/null || true
  trap - EXIT
  echo "test.sh: the Windows tests took $((SECONDS - windows_started)) s"
fi
