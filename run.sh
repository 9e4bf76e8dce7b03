#!/usr/bin/env bash
# Builds Fernwalk and shows it working, no display needed:
#   1. fernwalk --headless beside a simulated game for about 20 s (FERNWALK_DEMO_SECONDS);
#      Ctrl-C ends it early, the orderly way;
#   2. what Fernwalk sees in a long generated game log (fernwalk --replay).
set -euo pipefail
cd "$(dirname "$0")"

scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc 2>/dev/null || echo 2)" --target fernwalk >/dev/null
program=build/release/src/app/fernwalk

# 1. The whole program against a game that is being played.
echo "== 1. Fernwalk beside a running game: $program --headless =="
cat <<'TEXT'
Without a window, the companion page's side of Fernwalk is its standard input and output, one
JSON text per line: "->" is what this demo sends as the page would (fernHello, fernCommand),
"<-" what Fernwalk answers or pushes. tools/simulate-game.py plays The Isle in a sandbox home
folder: the game's process, its folders and a live TheIsle.log. Position lines are shown at
most once a second.

TEXT
python3 tools/headless-demo.py --program "$program" --seconds "${FERNWALK_DEMO_SECONDS:-20}"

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
