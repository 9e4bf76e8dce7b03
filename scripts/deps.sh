#!/usr/bin/env bash
# Installs the Debian packages Fernwalk's build and tests need, only when some are missing.
# Usage: scripts/deps.sh [group...]   groups: base (always), fuzz, windows
# Idempotent and silent when everything is already there.
set -euo pipefail

declare -A groups=(
  [base]="cmake make g++ pkg-config python3 locales clang-format libgtest-dev libgmock-dev libcurl4-openssl-dev libssl-dev libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libx11-dev xvfb xauth openbox xdotool x11-utils imagemagick"
  [fuzz]="clang libclang-rt-14-dev"
  [windows]="g++-mingw-w64-x86-64 mingw-w64-tools wine64"
)

wanted="${groups[base]}"
for group in "$@"; do
  [[ -n "${groups[$group]+x}" ]] || { echo "deps.sh: unknown group '$group'" >&2; exit 2; }
  wanted="$wanted ${groups[$group]}"
done

# Tests check that number formatting ignores the process locale; they need a locale whose
# decimal separator is a comma.
ensure_test_locale() {
  locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && return 0
  command -v localedef >/dev/null || return 0
  echo "deps.sh: generating the de_DE.UTF-8 locale" >&2
  ${sudo} localedef -i de_DE -f UTF-8 de_DE.UTF-8 >&2 || true
}

sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"

missing=()
for package in $wanted; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
if [[ ${#missing[@]} -eq 0 ]]; then
  ensure_test_locale
  exit 0
fi

echo "deps.sh: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq >&2
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
ensure_test_locale
