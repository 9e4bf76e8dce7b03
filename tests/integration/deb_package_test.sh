#!/usr/bin/env bash
# The .deb a player installs: built with CPack from a release build folder, checked by lintian
# (errors fail), installed with dpkg, its desktop entry and AppStream metainfo validated, the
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

# lintian's errors fail the test; its warnings are printed.
lintian --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 || true
if grep -q '^E:' "$work/lintian.txt"; then cat "$work/lintian.txt"; fail "lintian reports errors"; fi
grep '^W:' "$work/lintian.txt" || true

dpkg -i "$deb" >/dev/null
removed=0
remove() { [[ $removed == 1 ]] || { apt-get remove -y -qq fernwalk >/dev/null 2>&1; removed=1; }; }
trap 'remove; rm -rf "$work"' EXIT

[[ -x /usr/bin/fernwalk ]] || fail "no /usr/bin/fernwalk"
[[ "$(/usr/bin/fernwalk --version)" == "fernwalk "* ]] || fail "fernwalk --version: $(/usr/bin/fernwalk --version)"
for size in 16 24 32 48 64 128 256; do
  [[ -f /usr/share/icons/hicolor/${size}x${size}/apps/fernwalk.png ]] || fail "no ${size}x${size} icon"
done
desktop-file-validate "/usr/share/applications/$app_id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "/usr/share/metainfo/$app_id.metainfo.xml" || fail "appstreamcli validate"

# Started as a desktop starts it: from its entry, with a home of its own, on a virtual screen.
home="$work/home"
mkdir -p "$home/run"
chmod 700 "$home/run"
cat >"$work/launch.sh" <<LAUNCH
#!/usr/bin/env bash
gio launch "/usr/share/applications/$app_id.desktop" &
for _ in \$(seq 600); do
  window=\$(xdotool search --onlyvisible --name '^Fernwalk\$' 2>/dev/null | head -n 1)
  [[ -n "\$window" ]] && break
  sleep 0.1
done
pid=\$(xdotool getwindowpid "\$window" 2>/dev/null || true)
[[ -n "\$window" ]] && echo "window \$window" || echo "no window"
[[ -n "\$pid" ]] && kill -TERM "\$pid" 2>/dev/null
sleep 1
LAUNCH
chmod +x "$work/launch.sh"
shown=$(env -u DBUS_SESSION_BUS_ADDRESS HOME="$home" XDG_RUNTIME_DIR="$home/run" \
  XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
  timeout 120 xvfb-run -a "$work/launch.sh" 2>/dev/null || true)
[[ "$shown" == window* ]] || fail "the program did not show its window when started from its desktop entry ($shown)"

remove
for path in /usr/bin/fernwalk "/usr/share/applications/$app_id.desktop" \
  "/usr/share/metainfo/$app_id.metainfo.xml" /usr/share/icons/hicolor/256x256/apps/fernwalk.png; do
  [[ ! -e "$path" ]] || fail "$path stayed after apt-get remove"
done
dpkg-query -W -f='${Status}' fernwalk 2>/dev/null | grep -q "install ok installed" &&
  fail "the package is still installed"
echo "deb_package_test: installed, validated, started from its desktop entry and removed"
