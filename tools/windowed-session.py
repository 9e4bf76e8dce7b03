#!/usr/bin/env python3
"""Runs the real windowed fernwalk against the development site and a simulated game, on the
display it is given (DISPLAY), and reports what the app page received.

It starts tools/devsite.py (the program's build talks to it on its fixed port; the page reports
what it sees under the name "session"), tools/simulate-game.py in a sandbox home folder, a
window manager when none runs, and the program. It waits until the page has said hello and
received live positions, saves a screenshot of the screen, ends the program with SIGTERM (the
end of a session, which runs the orderly exit) and prints a summary. Exit 0 when all of that
happened; 1 with the reason otherwise.

With --offline-first the site is down when the program starts: the offline page must appear
(its log line; --offline-screenshot saves it) and the app page must come back once the site is
up. With --second-start a second copy is started once the page is live: it must show the first
copy and end with exit code 0 without starting up itself.

Usage: windowed-session.py --program PATH [--seconds N] [--screenshot FILE] [--keep-home DIR]
                           [--offline-first [--offline-screenshot FILE]] [--second-start]
"""
import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SITE = "http://127.0.0.1:47800/"


def fetch_report(name):
    try:
        with urllib.request.urlopen(SITE + "report/" + name, timeout=2) as answer:
            reports = json.load(answer)
    except (OSError, ValueError):
        return None
    return reports[-1] if reports else None


def wait_for(predicate, seconds):
    give_up = time.monotonic() + seconds
    while time.monotonic() < give_up:
        value = predicate()
        if value:
            return value
        time.sleep(0.25)
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--seconds", type=float, default=40, help="longest wait for the page")
    parser.add_argument("--screenshot", default=None, help="PNG of the screen (needs ImageMagick)")
    parser.add_argument("--keep-home", default=None, help="sandbox home folder to use and keep")
    parser.add_argument("--offline-first", action="store_true",
                        help="start with the site down; expect the offline page, then the page")
    parser.add_argument("--offline-screenshot", default=None, help="PNG of the offline page")
    parser.add_argument("--second-start", action="store_true",
                        help="start a second copy; expect it to end with exit code 0")
    options = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        print("windowed-session.py: no DISPLAY (run it under xvfb-run -a)", file=sys.stderr)
        return 2

    home = options.keep_home or tempfile.mkdtemp(prefix="fernwalk-session-")
    os.makedirs(home, exist_ok=True)
    runtime = os.path.join(home, "run")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, ".local", "share"),
               XDG_RUNTIME_DIR=runtime, ASAN_OPTIONS="detect_leaks=0")
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    children = []

    def start(args, **kwargs):
        child = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, **kwargs)
        children.append(child)
        return child

    try:
        start([sys.executable, os.path.join(REPO, "tools", "simulate-game.py"), "--home", home,
               "--seconds", str(options.seconds + 30), "--game-process", "never"],
              stderr=subprocess.DEVNULL)
        if shutil.which("openbox") and subprocess.run(
                ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True,
                text=True).stdout.find("window id") < 0:
            start(["openbox"], stderr=subprocess.DEVNULL)
        log_path = os.path.join(env["XDG_DATA_HOME"], "fernwalk", "helper.log")

        def log_text():
            try:
                with open(log_path, encoding="utf-8", errors="replace") as f:
                    return f.read()
            except OSError:
                return ""

        def start_site():
            site = start([sys.executable, os.path.join(REPO, "tools", "devsite.py"), "--report-as",
                          "session"], stderr=subprocess.PIPE)
            if not wait_for(lambda: fetch_report("none") is None and site.poll() is None and
                            _reachable(), 10):
                print("windowed-session.py: the development site did not start (port 47800 taken?)")
                return 1
            return 0

        if not options.offline_first:
            failed = start_site()
            if failed:
                return failed
        program = subprocess.Popen([options.program], env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        started = time.monotonic()
        started_wall = time.time()
        if options.offline_first:
            if not wait_for(lambda: "showing the offline page" in log_text(), options.seconds):
                program.kill()
                print("windowed-session.py: the offline page never appeared")
                return 1
            print("With the site down the offline page appeared %.1f s after start."
                  % (time.monotonic() - started))
            if options.offline_screenshot:
                time.sleep(5)  # the web process paints its first page a little later
                subprocess.run(["/usr/bin/import", "-window", "root", options.offline_screenshot],
                               check=False)
                print("Screenshot of the offline page: %s" % options.offline_screenshot)
            failed = start_site()
            if failed:
                program.kill()
                return failed
            site_up = time.monotonic()

        def live():
            report = fetch_report("session")
            if report and report.get("hello") and report["counts"].get("pos", 0) >= 3:
                return report
            return None

        report = wait_for(live, options.seconds)
        if report is not None and options.offline_first:
            print("The app page came back %.1f s after the site did (the retry runs every 20 s)."
                  % (time.monotonic() - site_up))
        if report is None:
            program.kill()
            print("windowed-session.py: the page never said hello and received positions")
            print(program.communicate()[1][-2000:])
            return 1
        hello_after = (report["hello"]["at"] or 0) / 1000.0
        # The page's clock: its report was made at "now" (ms since the page began) = "wall".
        hello_wall = (report["wall"] - (report["now"] - (report["hello"]["at"] or 0))) / 1000.0
        memory = proportional_memory_kib(program.pid)
        if options.screenshot:
            subprocess.run(["/usr/bin/import", "-window", "root", options.screenshot], check=False)
        if options.second_start:
            second = subprocess.run([options.program], env=env, capture_output=True, text=True,
                                    timeout=30)
            starts = log_text().count(" Start 0")
            if second.returncode != 0 or program.poll() is not None or starts != 1:
                print("windowed-session.py: the second start ended with %s, the first copy %s, "
                      "%d start lines in the log" % (second.returncode, "ended"
                      if program.poll() is not None else "runs", starts))
                program.kill()
                return 1
            print("A second start showed the first copy and ended with exit code 0.")
        program.send_signal(signal.SIGTERM)
        try:
            code = program.wait(15)
        except subprocess.TimeoutExpired:
            program.kill()
            code = "killed after 15 s"
        log = log_text()
        counts = ", ".join("%s %d" % item for item in sorted(report["counts"].items()))
        print("The app page said hello %.1f s after it started loading, %.2f s after the program"
              " started." % (hello_after, hello_wall - started_wall))
        if memory:
            print("Memory (PSS) of the program and its web processes: %.0f MiB." % (memory / 1024))
        print("It received: %s." % counts)
        last_pos = (report["last"].get("pos") or {}).get("pos")
        if last_pos:
            print("Last position: x %.0f y %.0f, heading %.0f." % (last_pos["x"], last_pos["y"],
                                                                    last_pos["yaw"]))
        if options.screenshot:
            print("Screenshot of the window: %s" % options.screenshot)
        ok = code == 0 and log.rstrip().endswith("Exit")
        print("SIGTERM: exit code %s, helper.log ends with %r." % (code, log.rstrip()[-30:]))
        return 0 if ok else 1
    finally:
        for child in reversed(children):
            if child.poll() is None:
                child.terminate()
                try:
                    child.wait(5)
                except subprocess.TimeoutExpired:
                    child.kill()
        if not options.keep_home:
            shutil.rmtree(home, ignore_errors=True)


def proportional_memory_kib(pid):
    """The proportional set size of `pid` and all its descendants, in KiB (0 when unknown)."""
    total = 0
    pending = [pid]
    while pending:
        current = pending.pop()
        try:
            with open("/proc/%d/smaps_rollup" % current) as f:
                total += sum(int(line.split()[1]) for line in f if line.startswith("Pss:"))
            with open("/proc/%d/task/%d/children" % (current, current)) as f:
                pending.extend(int(child) for child in f.read().split())
        except (OSError, ValueError):
            continue
    return total


def _reachable():
    try:
        urllib.request.urlopen(SITE + "app/", timeout=1).close()
        return True
    except OSError:
        return False


if __name__ == "__main__":
    sys.exit(main())
