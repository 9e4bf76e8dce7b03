#!/usr/bin/env python3
"""The site's map drawn position by position against the same state drawn whole, in WebKitGTK's
MiniBrowser on the display it is given (tests/e2e/map-paint.js does the drawing and compares).

Starts tools/devsite.py on a free port with tests/e2e under /test/, opens the page and reads its
report. Fails when a drawing kept up step by step differs from the whole one by more than the
antialiasing of joined pieces, or when the whole-trail view repaints more than a small part of
the map per position once the trail is long. Exit 77 (skipped) without the MiniBrowser.

Usage: xvfb-run -a python3 tests/e2e/map_paint_test.py
"""
import glob
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
# Of all pixels, what may differ where pieces of a line join (the walks cross themselves often).
JOINS = 0.0005
# Of the map, what a position may repaint on average in the second half of a long walk.
REPAINTED = 0.15


def main():
    browsers = sorted(glob.glob("/usr/lib/*/webkit2gtk-4.1/MiniBrowser"))
    if not browsers:
        print("no MiniBrowser here")
        return 77
    site = subprocess.Popen([sys.executable, os.path.join(REPO, "tools", "devsite.py"), "--port", "0",
                             "--extra", HERE], stdout=subprocess.PIPE, text=True)
    browser = None
    # The browser's home (it writes caches there until it ends): removed once it has ended.
    home = tempfile.mkdtemp(prefix="map-paint-")
    try:
        line = site.stdout.readline()
        address = line.split("serving ", 1)[1].split(" ", 1)[0]
        env = dict(os.environ, HOME=home, XDG_CACHE_HOME=home, XDG_DATA_HOME=home)
        browser = subprocess.Popen([browsers[0], address + "test/map-paint.html?report=map-paint"],
                                   env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        report = None
        deadline = time.monotonic() + 120
        while report is None and time.monotonic() < deadline and browser.poll() is None:
            with urllib.request.urlopen(address + "report/map-paint", timeout=5) as reply:
                reports = json.load(reply)
            report = reports[-1] if reports else None
            if report is None:
                time.sleep(0.2)
        if report is None:
            print("FAIL: the page never reported")
            return 1
        failures = []
        for case in report["results"]:
            pixels = case["pixels"]
            tail = case["repainted"][len(case["repainted"]) // 2:]
            print("%s: %d checks, at most %d of %d pixels differ (step %d); repainted per position "
                  "in the second half: mean %.1f %%, median %.1f %%"
                  % (case["name"], case["checks"], case["worst"], pixels, case["worst_step"],
                     100 * statistics.mean(tail), 100 * statistics.median(tail)))
            if case["checks"] == 0 or case["worst"] > JOINS * pixels:
                failures.append("%s: drawn step by step, %d pixels differ from the whole drawing"
                                % (case["name"], case["worst"]))
            if case["view"] == "whole" and statistics.mean(tail) > REPAINTED:
                failures.append("%s: a position repaints %.0f %% of the map"
                                % (case["name"], 100 * statistics.mean(tail)))
        for failure in failures:
            print("FAIL: " + failure)
        return 1 if failures else 0
    finally:
        if browser:
            browser.terminate()
            browser.wait(10)
        site.terminate()
        site.wait(10)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
