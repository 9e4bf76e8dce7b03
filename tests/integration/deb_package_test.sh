#!/usr/bin/env bash
# The .deb a player installs: built with CPack from a release build folder, checked by lintian
# (errors and warnings fail), installed with dpkg, its desktop entry and AppStream metainfo validated, the
# program started from its desktop entry (its window must appear), then removed with apt-get:
# nothing of it may stay behind.
#
#   tests/integration/deb_package_test.sh BUILD_FOLDER
#
# Needs root (it installs the package into the system: run it where that is expected, as CI
# does), and xvfb-run, xdotool and gio for the start from the desktop entry.
set -euo pipefail

build=$(cd "${1:?usage: deb_package_test.sh BUILD_FOLDER}" && pwd)
app_id=io.github.fernwalk.Fernwalk
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "deb_package_test: $*" >&2; exit 1; }

[[ $(id -u) -eq 0 ]] || fail "must run as root: it installs the package"
if dpkg-query -W -f='${Status}' fernwalk 2>/dev/null | grep -q "install ok installed"; then
  fail "a fernwalk package is installed already; this test would remove it"
fi

(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/fernwalk_*.deb)
echo "deb_package_test: built $(basename "$deb") ($(du -k "$deb" | cut -f1) KiB)"

# lintian's errors and warnings fail the test; its notes are printed.
lintian --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 || true
if grep -q '^[EW]:' "$work/lintian.txt"; then
  cat "$work/lintian.txt"
  fail "lintian reports errors or warnings"
fi
grep '^[IP]:' "$work/lintian.txt" || true
# The long description as apt shows it: lines of text, none left over from joining a list.
description=$(dpkg-deb -f "$deb" Description)
[[ "$description" != *";"* ]] || fail "the description has a stray \";\": $description"

dpkg -i "$deb" >/dev/null
removed=0
remove() { [[ $removed == 1 ]] || { apt-get remove -y -qq fernwalk >/dev/null 2>&1; removed=1; }; }
trap 'remove; rm -rf "$work"' EXIT

[[ -x /usr/bin/fernwalk ]] || fail "no /usr/bin/fernwalk"
[[ "$(/usr/bin/fernwalk --version)" == "fernwalk "* ]] || fail "fernwalk --version: $(/usr/bin/fernwalk --version)"
env -u DISPLAY /usr/bin/fernwalk --help | grep -q -- '--replay FILE' || fail "fernwalk --help"
# The manual page is in the package (a system may leave /usr/share/man out when it installs).
dpkg-deb -c "$deb" | grep -q '/usr/share/man/man1/fernwalk\.1\.gz$' || fail "no manual page"
for size in 16 24 32 48 64 128 256; do
  [[ -f /usr/share/icons/hicolor/${size}x${size}/apps/fernwalk.png ]] || fail "no ${size}x${size} icon"
done
desktop-file-validate "/usr/share/applications/$app_id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "/usr/share/metainfo/$app_id.metainfo.xml" || fail "appstreamcli validate"

# Started as a desktop starts it: from its entry, with a home of its own, on a virtual screen.
cat >"$work/launch.sh" <<LAUNCH
#!/usr/bin/env bash
gio launch "/usr/share/applications/$app_id.desktop" &
for _ in \$(seq 600); do
  window=\$(xdotool search --onlyvisible --name '^Fernwalk\$' 2>/dev/null | head -n 1)
  [[ -n "\$window" ]] && break
  sleep 0.1
done
pid=\$(xdotool getwindowpid "\$window" 2>/dev/null || true)
if [[ -n "\$window" ]]; then
  echo "window \$window"
else
  echo "no window"
  # What was running and which windows existed, for the report.
  { ps -eo pid,etime,stat,args | grep -E '[f]ernwalk|[W]ebKit'; xwininfo -root -children; } >&2
fi
[[ -n "\$pid" ]] && kill -TERM "\$pid" 2>/dev/null
sleep 1
LAUNCH
chmod +x "$work/launch.sh"

# Starts the program from its entry in a fresh home; prints "window ID" or "no window", and on
# failure what the program, its launcher and its log said.
start_from_entry() {
  local home="$work/home$1"
  mkdir -p "$home/run"
  chmod 700 "$home/run"
  local shown
  shown=$(env -u DBUS_SESSION_BUS_ADDRESS HOME="$home" XDG_RUNTIME_DIR="$home/run" \
    XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
    timeout 120 xvfb-run -a "$work/launch.sh" 2>"$work/launch$1.err" || true)
  echo "$shown"
  [[ "$shown" == window* ]] && return 0
  cat "$work/launch$1.err" >&2
  find "$home" -name '*.log' -exec sh -c 'echo "--- $1"; tail -n 40 "$1"' _ {} \; >&2
  return 1
}
# A start that shows nothing once in a while is a fault players would meet, yet one start alone
# cannot tell it from a machine that stalled: a first failure is reported loudly with all it
# printed, and only a second one fails the test.
if ! shown=$(start_from_entry 1); then
  echo "deb_package_test: WARNING: the first start from the desktop entry showed no window" \
    "($shown); starting it once more" >&2
  shown=$(start_from_entry 2) ||
    fail "the program did not show its window when started from its desktop entry ($shown)"
fi

remove
for path in /usr/bin/fernwalk "/usr/share/applications/$app_id.desktop" \
  "/usr/share/metainfo/$app_id.metainfo.xml" /usr/share/icons/hicolor/256x256/apps/fernwalk.png; do
  [[ ! -e "$path" ]] || fail "$path stayed after apt-get remove"
done
dpkg-query -W -f='${Status}' fernwalk 2>/dev/null | grep -q "install ok installed" &&
  fail "the package is still installed"
echo "deb_package_test: installed, validated, started from its desktop entry and removed"
