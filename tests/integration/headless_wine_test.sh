#!/usr/bin/env bash
# The headless integration tests against the Windows build under wine: each Linux test program
# (integration_headless_posix_test, integration_update_headless_posix_test) drives
# "Fernwalk.exe --headless" through scripts/wine-run.sh instead of the Linux program. The game's
# folder and Fernwalk's data folder are those under the wine prefix's LocalAppData; the game
# simulator runs the game's process as a Windows program in the same prefix (game_stand_in.exe
# under the game's image name), the only processes that Fernwalk.exe can see there; the
# self-update is served on the Windows build's own site address.
# Usage: headless_wine_test.sh LINUX_TEST_PROGRAM... WINDOWS_BUILD_FOLDER
#   e.g. headless_wine_test.sh build/dev/tests/integration_headless_posix_test \
#          build/dev/tests/integration_update_headless_posix_test build/windows
# WINEPREFIX must name a ready wine prefix whose server is running (test.sh makes one). Each test
# starts without the prefix's LocalAppData\TheIsle and LocalAppData\Fernwalk, as a first run.
# Every program runs, one after the other; the exit status is non-zero when any of them failed.
set -euo pipefail

fail() {
  echo "headless_wine_test: $*" >&2
  exit 2
}

[[ $# -ge 2 ]] || fail "usage: $0 LINUX_TEST_PROGRAM... WINDOWS_BUILD_FOLDER"
root=$(cd "$(dirname "$0")/../.." && pwd)
test_programs=("${@:1:$#-1}")
windows_folder_argument=${!#}
[[ -d $windows_folder_argument ]] || fail "no Windows build folder $windows_folder_argument"
windows_build=$(cd "$windows_folder_argument" && pwd)
exe=$windows_build/src/app/Fernwalk.exe
game=$windows_build/tests/game_stand_in.exe
for file in "${test_programs[@]}" "$exe" "$game"; do
  [[ -f $file ]] || fail "$file is missing (build it first)"
done
[[ -n ${WINEPREFIX:-} && -d $WINEPREFIX ]] || fail "WINEPREFIX must name a ready wine prefix"

# The prefix's LocalAppData, as wine itself places it (drive_c/users/NAME/AppData/Local).
windows_folder=$("$root/scripts/wine-run.sh" cmd /c echo %LOCALAPPDATA% | tr -d '\r')
app_data=$(realpath "$("$root/scripts/wine-run.sh" winepath -u "$windows_folder" | tr -d '\r')")
[[ -d $app_data ]] || fail "wine's LocalAppData ($windows_folder) is not a folder"

# The site the Windows build was configured with, which need not be the Linux build's.
site_url=$(sed -n 's/^FERNWALK_SITE_URL:[A-Z]*=//p' "$windows_build/CMakeCache.txt" \
  2>/dev/null || true)

export FERNWALK_HEADLESS_EXE=$exe FERNWALK_HEADLESS_APP_DATA=$app_data
export FERNWALK_HEADLESS_GAME_EXE=$game FERNWALK_HEADLESS_SITE_URL=$site_url
status=0
for program in "${test_programs[@]}"; do
  "$program" || status=1
done
exit "$status"
