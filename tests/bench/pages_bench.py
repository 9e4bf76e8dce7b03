#!/usr/bin/env python3
"""What the pages cost beside a running game: memory and processor time of the windowed program
and its web processes, for one or more builds side by side, each case in turn, every round.

    xvfb-run -a -s "-screen 0 1400x900x24" tests/bench/pages_bench.py \\
        --program before=PATH --program after=PATH [--program NAME=PATH:VAR=VALUE,...] \\
        [--rounds 2] [--seconds 30] [--cases app,minimap]

Cases:
- app: the app page shown while tools/simulate-game.py walks (ten positions a second, no game
  process, so the mini-map stays away); after 10 s of walking, the share of one core of each
  process over --seconds and their memory;
- minimap: tools/overlay-session.py --measure-cpu SECONDS: the stand-in game window, the player
  on a server, the mini-map shown over the game and the app page behind, the same figures.

Memory is PSS from /proc/PID/smaps (shared pages divided among every process on the machine that
maps them, so it moves with what else runs) and "alone" (each page in memory divided only among
the program's own processes, by its physical frame, which root may read: what a machine running
nothing else would show), with the largest parts of it. The load average is printed with each
run. Run it as root in a loopback of its own (`unshare -n`): the development site's port is
fixed.
"""

import argparse
import importlib.util
import os
import re
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))


def load_tool(file_name):
    spec = importlib.util.spec_from_file_location(file_name.replace("-", "_")[:-3],
                                                  os.path.join(REPO, "tools", file_name))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


sessions = load_tool("windowed-session.py")


def by_process(shares):
    """{"process/thread": share} as {"process": share}."""
    found = {}
    for key, share in shares.items():
        process = key.split("/", 1)[0]
        found[process] = found.get(process, 0) + share
    return found


def app_case(program, env, seconds):
    box = sessions.Sandbox()
    try:
        box.env.update(env)
        sessions.start_window_manager(box)
        sessions.start_site(box)
        started = time.time()
        running = subprocess.Popen([program], env=box.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            report = sessions.wait_for(sessions.hello_report, 30)
            sessions.check(report, "the page never said hello")
            hello = (report["wall"] - (report["now"] - report["hello"]["at"])) / 1000.0 - started
            box.start([sys.executable, os.path.join(REPO, "tools", "simulate-game.py"), "--home",
                       box.home, "--seconds", str(seconds + 40), "--game-process", "never"],
                      stderr=subprocess.DEVNULL)
            sessions.wait_for(lambda: (sessions.fetch_report("session") or {}).get("counts", {})
                              .get("pos", 0) >= 50, 40)
            time.sleep(10)
            where = {}
            sessions.idle_share(running.pid, seconds, where)
            cpu = by_process(where)
            memory = sessions.memory_text(running.pid)
            return "hello %.2f s; CPU %s; %s | largest parts: %s" % (
                hello, ", ".join("%s %.2f %%" % item for item in
                                 sorted(cpu.items(), key=lambda item: -item[1])), memory,
                sessions.memory_by_part_text(running.pid))
        finally:
            running.send_signal(signal.SIGTERM)
            sessions.wait_exit(running)
    finally:
        box.close()


def minimap_case(program, env, seconds):
    done = subprocess.run(
        [sys.executable, os.path.join(REPO, "tools", "overlay-session.py"), "--program", program,
         "--measure-cpu", str(seconds)], env=dict(os.environ, **env), capture_output=True,
        text=True, timeout=seconds + 240)
    lines = [line for line in done.stdout.splitlines()
             if "CPU over" in line or "Memory with" in line or "largest parts" in line
             or "FAILED" in line]
    if done.returncode != 0:
        lines.append("overlay session failed (%d): %s" % (done.returncode, done.stdout[-2000:]))
    return " | ".join(re.sub(r"^\[\s*[0-9.]+ s\] ", "", line) for line in lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", action="append", required=True,
                        help="NAME=PATH, optionally followed by :VAR=VALUE,VAR=VALUE")
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--cases", default="app,minimap")
    options = parser.parse_args()
    programs = []
    for given in options.program:
        name, rest = given.split("=", 1)
        path, _, variables = rest.partition(":")
        env = dict(item.split("=", 1) for item in variables.split(",") if item)
        programs.append((name, path, env))
    cases = {"app": app_case, "minimap": minimap_case}
    for round_number in range(1, options.rounds + 1):
        for case in options.cases.split(","):
            # Each round takes the builds in the other order, so neither always goes first.
            ordered = programs if round_number % 2 else list(reversed(programs))
            for name, path, env in ordered:
                try:
                    figures = cases[case](path, env, options.seconds)
                except sessions.Failed as failure:
                    figures = "FAILED: %s" % failure
                print("round %d, %s, %s: %s; load %s" % (
                    round_number, case, name, figures,
                    " ".join(open("/proc/loadavg").read().split()[:3])), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
