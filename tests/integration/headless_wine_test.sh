#!/usr/bin/env bash
# The headless integration test against the Windows build under wine, Engine.ini and all: the
# Linux test program (integration_headless_posix_test) drives "Fernwalk.exe --headless" through
# scripts/wine-run.sh; the game's folder and Fernwalk's data folder are those under the wine
# prefix's LocalAppData, and the game simulator runs the game's process as a Windows program in
# the same prefix (game_stand_in.exe under the game's image name), the only processes that
# Fernwalk.exe can see there.
# Usage: headless_wine_test.sh LINUX_TEST_PROGRAM WINDOWS_BUILD_FOLDER
#   e.g. headless_wine_test.sh build/dev/tests/integration_headless_posix_test build/windows
# WINEPREFIX must name a ready wine prefix whose server is running (test.sh makes one). Each test
# starts without the prefix's LocalAppData\TheIsle and LocalAppData\Fernwalk, as a first run.
set -euo pipefail

fail() {
  echo "headless_wine_test: $*" >&2
  exit 2
}

[[ $# -eq 2 ]] || fail "usage: $0 LINUX_TEST_PROGRAM WINDOWS_BUILD_FOLDER"
root=$(cd "$(dirname "$0")/../.." && pwd)
test_program=$1
[[ -d $2 ]] || fail "no Windows build folder $2"
windows_build=$(cd "$2" && pwd)
exe=$windows_build/src/app/Fernwalk.exe
game=$windows_build/tests/game_stand_in.exe
for file in "$test_program" "$exe" "$game"; do
  [[ -f $file ]] || fail "$file is missing (build it first)"
done
[[ -n ${WINEPREFIX:-} && -d $WINEPREFIX ]] || fail "WINEPREFIX must name a ready wine prefix"

# The prefix's LocalAppData, as wine itself places it (drive_c/users/NAME/AppData/Local).
windows_folder=$("$root/scripts/wine-run.sh" cmd /c echo %LOCALAPPDATA% | tr -d '\r')
app_data=$(realpath "$("$root/scripts/wine-run.sh" winepath -u "$windows_folder" | tr -d '\r')")
[[ -d $app_data ]] || fail "wine's LocalAppData ($windows_folder) is not a folder"

FERNWALK_HEADLESS_EXE=$exe FERNWALK_HEADLESS_APP_DATA=$app_data \
  FERNWALK_HEADLESS_GAME_EXE=$game exec "$test_program"
