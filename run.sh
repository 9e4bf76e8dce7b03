#!/usr/bin/env bash
# Builds Fernwalk and shows it working. For now: generates a realistic game log and prints
# what Fernwalk sees in it (fernwalk --replay).
set -euo pipefail
cd "$(dirname "$0")"

scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc 2>/dev/null || echo 2)" --target fernwalk >/dev/null

sandbox=$(mktemp -d)
trap 'rm -rf "$sandbox"' EXIT
python3 tools/gen-log.py --seed 1 --size 2000000 --out "$sandbox/TheIsle.log"
echo "Generated a game log of $(stat -c %s "$sandbox/TheIsle.log") bytes; Fernwalk sees:"
build/release/src/app/fernwalk --replay "$sandbox/TheIsle.log"
