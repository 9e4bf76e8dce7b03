#!/usr/bin/env bash
# Builds Fernwalk and shows it working:
#   1. the windowed fernwalk against the development site and a simulated game: in a window on
#      your display, or without one under Xvfb, printing what the page received and where a
#      screenshot of the window was saved;
#   2. what Fernwalk sees in a long generated game log (fernwalk --replay).
# The headless demo stays available by hand: python3 tools/headless-demo.py --program PROGRAM.
set -euo pipefail
cd "$(dirname "$0")"

scripts/deps.sh
# build/release is the player's build; FERNWALK_RUN_BUILD names another, already configured
# folder to build and run instead (./test.sh's checking build).
build=${FERNWALK_RUN_BUILD:-build/release}
if [[ -z "${FERNWALK_RUN_BUILD:-}" ]]; then cmake --preset release >/dev/null; fi
build_log="$build/run-build.log"
echo "== Building Fernwalk in $build (from clean about half a minute on two cores) =="
# The build's progress, a line per step done; the whole output goes to its log.
if ! cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target fernwalk 2>&1 |
  tee "$build_log" | awk '/^\[ *[0-9]+%\] (Building|Linking)/ { sub(/ CXX object .*\//, " "); print; fflush() }'; then
  tail -n 40 "$build_log"
  echo "run.sh: the build failed; its whole output is in $build_log" >&2
  exit 1
fi
program=$build/src/app/fernwalk

# 1. The whole program against a game that is being played.
echo "== 1. Fernwalk beside a running game: $program =="
if [[ -n "${DISPLAY:-}" ]]; then
  echo "Fernwalk opens its window on your display, beside the development site and a simulated"
  echo "game. Use the page; close the window or choose Exit in it to go on."
  home=$(mktemp -d)
  python3 tools/devsite.py >/dev/null 2>&1 & site=$!
  # The game's folders as the game leaves them, and the game started a few seconds after
  # Fernwalk, as a player starts it: Fernwalk adds its lines to Engine.ini only while the game
  # is closed.
  mkdir -p "$home/.local/share/TheIsle/Saved/Config/WindowsClient" "$home/.local/share/TheIsle/Saved/Logs"
  (sleep 5 && exec python3 tools/simulate-game.py --home "$home" --seconds 600) >/dev/null 2>&1 & game=$!
  HOME="$home" XDG_DATA_HOME="$home/.local/share" "$program" || true
  kill "$site" "$game" 2>/dev/null || true
  rm -rf "$home"
else
  echo "No display: Fernwalk runs in a virtual one (Xvfb). tools/simulate-game.py plays The Isle"
  echo "in a sandbox home folder; the app page reports what it received to tools/devsite.py."
  screenshot="$PWD/build/fernwalk-window.png"
  xvfb-run -a -s "-screen 0 1400x900x24" python3 tools/windowed-session.py --program "$program" \
    --seconds "${FERNWALK_DEMO_SECONDS:-40}" --screenshot "$screenshot" --game-process during-play
fi

# 2. A long log, read the way the tracker reads it.
sandbox=$(mktemp -d)
trap 'rm -rf "$sandbox"' EXIT
log="$sandbox/TheIsle.log"
python3 tools/gen-log.py --seed 1 --size 2000000 --out "$log"
echo
echo "== 2. What Fernwalk sees in a long game log: $program --replay FILE =="
echo "tools/gen-log.py wrote $(stat -c %s "$log") bytes, $(wc -l <"$log") lines, to stand in for TheIsle.log."
echo "Most lines are engine chatter; Fernwalk keeps only lines like these:"
for marker in "Rich presence:" "Welcomed by server" "ClientRestart_Implementation" "ClientMove Time"; do
  grep -a -m1 -F "$marker" "$log" | tr -d '\r' | cut -c1-150 | sed 's/^/  /; s/.\{150\}$/&.../'
done
"$program" --replay "$log" >"$sandbox/replay.txt"
python3 - "$sandbox/replay.txt" <<'PY'
import json, math, sys

session, pos, trail = (json.loads(line) for line in open(sys.argv[1], encoding="utf-8"))
print("Session (the \"session\" message):")
for key, value in session.items():
    if key != "t":
        shown = "-" if value is None else json.dumps(value) if isinstance(value, bool) else value
        print("  %-14s %s" % (key, shown))
p = pos["pos"]
if p is None:
    print("Position (the \"pos\" message): none yet")
else:
    print("Position (the \"pos\" message): x %.1f  y %.1f  z %.1f, speed %.0f units/s, heading %.1f, %s, %s"
          % (p["x"], p["y"], p["z"], math.hypot(p["vx"], p["vy"]), p["yaw"], p["mode"],
             "live" if p["live"] else "not live (the log's last movement is older than 5 s)"))
segments = trail["segments"]
points = sum(len(s) for s in segments)
print("Trail (the \"trail\" message): %d points in %d segment(s) on the current map" % (points, len(segments)))
if points:
    print("  from %s to %s" % (segments[0][0], segments[-1][-1]))
PY
echo
echo "By hand: $program --headless (JSON lines on stdin/stdout), $program --replay FILE,"
echo "tools/simulate-game.py --help, tools/headless-demo.py --help."
