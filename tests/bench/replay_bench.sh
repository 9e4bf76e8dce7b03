#!/usr/bin/env bash
# The replay benchmark: how fast does Fernwalk read a large game log, compared with grep
# looking for the same markers, and how much memory does it need?
#
#   tests/bench/replay_bench.sh [SIZE_BYTES]        (default 268435456, i.e. 256 MiB)
#
# Builds the release program (preset "release", or the folder named by BUILD_DIR), writes a
# generated log of SIZE bytes and one of a quarter of that, and runs on each, best of RUNS
# (default 3) with the file already in the page cache:
#   - fernwalk --replay LOG: wall and processor time, throughput and peak resident memory;
#   - grep -c -F with every marker of the pre-selection: wall and processor time, throughput.
# Prints the ratio of the two times (below 1: Fernwalk is faster than grep) and whether the peak
# memory grew with the file (it must not). Run by hand; not part of ctest.
set -euo pipefail
cd "$(dirname "$0")/../.."

size=${1:-268435456}
runs=${RUNS:-3}
build=${BUILD_DIR:-build/release}

if [[ "$build" == build/release ]]; then
  cmake --preset release >/dev/null
else
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j2 --target fernwalk >/dev/null
program="$build/src/app/fernwalk"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
small=$((size / 4))
echo "Generating logs of $size and $small bytes (seed 1)..."
python3 tools/gen-log.py --seed 1 --size "$size" --out "$work/big.log"
python3 tools/gen-log.py --seed 1 --size "$small" --out "$work/small.log"
cat "$work/big.log" "$work/small.log" >/dev/null  # into the page cache: every run reads memory

python3 - "$program" "$work/big.log" "$work/small.log" "$runs" <<'PY'
import os, subprocess, sys, tempfile, time

program, big, small, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
markers = ["Log file open,", "ClientMove Time", "ClientRestart_Implementation", "Welcomed by server",
           "Rich presence:", "queue join response", "LogNet: Browse: ", "LogNetVersion:",
           "MouseCaptureMode Changed", "verbosity has been raised", "LogInit: Engine Version: "]

# GNU time reports the program's own peak memory. Without it the peak is the one wait4 gives,
# which also counts this script's memory at the moment of the spawn (a floor of some MiB).
gnu_time = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None

def measure(argv):
    """Best wall time and best processor time (user + system) of `runs` runs, and the largest
    peak resident memory seen (KiB). On a busy machine the processor time is the steadier one."""
    best, best_cpu, peak = None, None, 0
    with tempfile.TemporaryDirectory() as scratch:
        out_path, rss_path = os.path.join(scratch, "out"), os.path.join(scratch, "rss")
        for _ in range(runs):
            command = ([gnu_time, "-f", "%M", "-o", rss_path] if gnu_time else []) + argv
            # A real file, not /dev/null: grep stops at the first match when it sees /dev/null.
            with open(out_path, "wb") as out:
                start = time.perf_counter()
                child = subprocess.Popen(command, stdout=out)
                _, status, usage = os.wait4(child.pid, 0)
                elapsed = time.perf_counter() - start
            if os.waitstatus_to_exitcode(status) not in (0, 1):  # grep -c exits 1 on no match
                sys.exit("%s failed with status %d" % (argv[0], status))
            cpu = usage.ru_utime + usage.ru_stime
            rss = int(open(rss_path).read().split()[-1]) if gnu_time else usage.ru_maxrss
            best = elapsed if best is None else min(best, elapsed)
            best_cpu = cpu if best_cpu is None else min(best_cpu, cpu)
            peak = max(peak, rss)
    return best, best_cpu, peak

def grep_argv(path):
    argv = ["grep", "-c", "-F"]
    for marker in markers:
        argv += ["-e", marker]
    return argv + [path]

size = os.path.getsize(big)
mb = size / 1e6
fern_time, fern_cpu, fern_peak = measure([program, "--replay", big])
grep_time, grep_cpu, _ = measure(grep_argv(big))
_, _, small_peak = measure([program, "--replay", small])

print()
print("log: %.1f MB (%d bytes), best of %d runs" % (mb, size, runs))
print("                   wall time   wall MB/s   processor time   processor MB/s")
print("fernwalk --replay  %7.3f s  %9.1f      %7.3f s      %9.1f      peak memory %.1f MiB"
      % (fern_time, mb / fern_time, fern_cpu, mb / fern_cpu, fern_peak / 1024))
print("grep -c -F         %7.3f s  %9.1f      %7.3f s      %9.1f"
      % (grep_time, mb / grep_time, grep_cpu, mb / grep_cpu))
print("ratio fernwalk/grep: %.2f by wall time, %.2f by processor time (below 1: faster than grep)"
      % (fern_time / grep_time, fern_cpu / grep_cpu))
print("peak memory on a log a quarter that size: %.1f MiB (%s)" % (
    small_peak / 1024, "does not grow with the file" if fern_peak <= small_peak * 1.1 + 1024 else "GROWS with the file"))
PY
