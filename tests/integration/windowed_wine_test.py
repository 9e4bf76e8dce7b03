#!/usr/bin/env python3
"""The Windows program's window, tray and single instance, end to end under wine.

Runs Fernwalk.exe with its page on standard input and output (--stdio-page) in the wine prefix
of WINEPREFIX, on the X display of DISPLAY (one is started with Xvfb when there is none), and
acts on it from outside with the shell driver (tests/integration/shell_driver_win32.cpp): an
older copy steps aside for this one, close to the tray and its one-time hint, a second start
that shows the running copy, a click on the tray icon, the icon back after Explorer restarts, a
hung copy that is ended, the tray menu's Exit, the exit watchdog behind the Engine.ini notice, and the message box when the web
view cannot be made. Then one scripted page session is compared with the Linux program's
(fernwalk --headless): the same lines must come out.

Usage: windowed_wine_test.py WINDOWS_BUILD_FOLDER LINUX_PROGRAM
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from stdio_page_session import (WINE, StdioCopy as Copy, check, failures, fresh_data_folder,
                                unix_path, wine)


class Driver:
    def __init__(self, exe):
        self.exe = exe

    def __call__(self, *args, timeout=60):
        return wine(self.exe, *[str(a) for a in args], timeout=timeout)

    def window(self, seconds=20):
        """(pid, visible, minimised, rect, tray icon there) of the main window, or None."""
        code, out = self("window", seconds)
        if code != 0:
            return None
        fields = [int(f) for f in out.split()]
        return {"pid": fields[0], "visible": fields[1] == 1, "iconic": fields[2] == 1,
                "rect": tuple(fields[3:7]), "tray": fields[7] == 1}

    def wait_visible(self, visible, seconds=10):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            state = self.window(1)
            if state is not None and state["visible"] == visible:
                return True
            time.sleep(0.1)
        return False


def windows_path(path):
    return wine("winepath", "-w", path)[1]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[-1])
    build, linux_program = (os.path.abspath(p) for p in sys.argv[1:])
    exe = os.path.join(build, "src", "app", "Fernwalk.exe")
    driver = Driver(os.path.join(build, "tests", "shell_driver.exe"))
    game_stand_in = os.path.join(build, "tests", "game_stand_in.exe")
    data, log = fresh_data_folder()
    work = tempfile.mkdtemp(prefix="fernwalk-windowed-")
    copies = []

    def start(path=exe, extra=("--stdio-page",)):
        copy = Copy(path, extra)
        copies.append(copy)
        return copy

    # Browser profiles that earlier versions left in the roaming folder: only those with the
    # browser's own folder in them are removed.
    roaming = os.path.realpath(unix_path(wine("cmd", "/c", "echo", "%APPDATA%")[1]))
    old_profile = os.path.join(roaming, "Fernwalk-0.2.exe")
    not_a_profile = os.path.join(roaming, "Fernwalk-notes.exe")
    os.makedirs(os.path.join(old_profile, "EBWebView", "Default"), exist_ok=True)
    os.makedirs(not_a_profile, exist_ok=True)

    try:
        started = time.monotonic()
        # An older copy (its version resource says 0.3.16) runs; this build makes it step aside.
        older = os.path.join(work, "FernwalkOlder.exe")
        check(driver("version-copy", exe, older, 0, 3, 16)[0] == 0, "older copy made")
        old = start(older)
        old_window = driver.window()
        check(old_window is not None and old.call(1, "fernHello", []) is not None,
              "the older copy shows its window and answers the page")
        check(not os.path.exists(old_profile) and os.path.isdir(not_a_profile) and
              "Removed the old browser profile Fernwalk-0.2.exe" in log(),
              "an old browser profile is removed, and only that")
        current = start()
        check(old.wait(20) == 0, "the older copy steps aside and exits 0")
        hello = current.call(1, "fernHello", [])
        check(hello is not None and hello.get("t") == "snapshot", "the newer copy takes over")
        check("An older copy is running; asking it to close" in log(), "the take-over is logged")

        state = driver.window()
        check(state is not None and state["pid"] != old_window["pid"] and state["visible"],
              "the new copy's window is on screen")
        check(state is not None and state["tray"], "its tray icon exists")
        # First run: the default size centred in the work area (Xvfb's screen, no task bar).
        check(state is not None and state["rect"][2:] == (1180, 760), "default size at 96 DPI")

        # Close to the tray: hidden, the hint once, and a second start shows the window again.
        current.call(2, "fernCommand", ["setCloseToTray", {"on": True}])
        driver("post", 16, 0, 0)  # WM_CLOSE
        hidden = driver.wait_visible(False)
        check(hidden, "closing hides the window to the tray")
        if not hidden:
            print("".join(log().splitlines(keepends=True)[-12:]), end="")
        code, _ = wine(exe, timeout=30)
        check(code == 0, "a second start of the same version exits 0")
        check(driver.wait_visible(True), "and the running copy shows its window")
        # The headless program takes part in the same single instance, and refuses beside it.
        starts = log().count(" Start ")
        code, _ = wine(exe, "--headless", timeout=30)
        check(code == 3, "a headless start beside the window refuses with its own code")
        check(log().count(" Start ") == starts, "and starts nothing")
        driver("post", 16, 0, 0)
        check(driver.wait_visible(False), "closing again hides it again")
        driver("post", 0x8000 + 10, 1, 0x0202)  # WM_TRAY, left button up
        check(driver.wait_visible(True), "a click on the tray icon shows it")
        check(log().count("Tray hint shown") == 1, "the tray hint is shown once")
        with open(os.path.join(data, "settings.json"), encoding="utf-8") as f:
            check(json.load(f).get("TrayHintShown") is True, "and remembered")

        # Explorer restarts: its new task bar knows none of the icons, until each program that
        # hears "TaskbarCreated" adds its own again. A window closed to the tray must come back.
        code, out = driver("taskbar-restart")
        check(code == 0 and out == "gone", "the tray icon goes with the old task bar")
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and not (driver.window(1) or {}).get("tray"):
            time.sleep(0.1)
        check((driver.window(1) or {}).get("tray"), "and is back once the new one says it started")
        check("the tray icon is back" in log(), "which the log says")
        driver("post", 16, 0, 0)
        check(driver.wait_visible(False), "closing hides the window to the tray again")
        driver("post", 0x8000 + 10, 1, 0x0202)
        check(driver.wait_visible(True), "and the icon brings it back")

        # A hung copy is ended; the newcomer owns the abandoned lock.
        check(driver("hang")[0] == 0, "the running copy's window thread is stopped")
        replacing = start()
        check(current.wait(20) is not None, "the hung copy is ended")
        check(replacing.call(1, "fernHello", []) is not None, "the newcomer runs")
        current = replacing

        # The tray menu's Exit: the orderly exit, and the icon goes with the program.
        check(driver("tray-exit")[0] == 0, "the tray menu opens")
        check(current.wait(20) == 0, "its Exit ends the program with 0")
        check(log().rstrip().endswith("Exit"), "the orderly way")
        check(driver.window(1) is None, "no window is left")

        # The exit watchdog: with the game running, Engine.ini's lines stay and the notice box
        # blocks the exit; after 6 s the watchdog ends the program. This copy also opens where
        # the settings say the window was.
        with open(os.path.join(data, "settings.json"), "w", encoding="utf-8") as f:
            json.dump({"LoggingMode": "OnlyWhileAppRuns", "Ini": {"Added": [
                {"Section": "Core.Log", "Key": "LogNet", "Value": "Verbose"}]},
                "WindowLeft": 50, "WindowTop": 60, "WindowWidth": 700, "WindowHeight": 500}, f)
        game = os.path.join(work, "TheIsleClient-Win64-Shipping.exe")
        shutil.copy(game_stand_in, game)
        game_process = subprocess.Popen([WINE, game], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        game_process.stdout.readline()  # "running"
        try:
            noticing = start()
            check(noticing.call(1, "fernHello", []) is not None, "a copy runs beside the game")
            state = driver.window()
            check(state is not None and state["rect"] == (50, 60, 700, 500),
                  "the saved placement is used")
            noticing.send(json.dumps({"id": 2, "fn": "fernCommand", "args": ["exit"]}))
            code, text = driver("message-box", 15, 0)
            check(code == 0 and "stays in Engine.ini for now" in text, "the notice box is shown")
            check(noticing.wait(20) == 0, "the watchdog ends the program with 0")
            check("Exit took too long; ending now" in log(), "and says why")
        finally:
            game_process.kill()
            game_process.wait()
            wine("taskkill", "/f", "/im", "TheIsleClient-Win64-Shipping.exe")

        # Without the stdio page the web view is needed, and this build has none.
        failing = start(exe, ())
        code, text = driver("message-box", 20, 7)  # No
        check(code == 0 and "WebView2 Runtime" in text, "the WebView2 box asks to download it")
        check(failing.wait(20) == 1, "and the program exits 1")
        check("WebView2 failed: " in log(), "after logging why")
        print("windowed_wine_test: the scenarios took %.0f s" % (time.monotonic() - started))

        compare_with_linux(exe, linux_program, data, work)
    finally:
        for copy in copies:
            copy.end()
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(not_a_profile, ignore_errors=True)

    if failures:
        print("windowed_wine_test: %d failure(s)" % len(failures), file=sys.stderr)
        sys.exit(1)


# One page session, as the page would speak it: the same replies and pushes from both programs.
# (fernRetry is left out: it belongs to the offline page, which only a program with a web view
# has, so the headless program answers it differently.) The pause lets the tracker's first pass
# (slower under wine) look at the game's folders in both programs before the page says hello.
SESSION = [
    5,
    {"id": 1, "fn": "fernHello", "args": []},
    {"id": 2, "fn": "fernCommand", "args": ["setCloseToTray", {"on": True}]},
    {"id": 3, "fn": "fernCommand", "args": ["setTopmost", {"on": False}]},
    {"id": 4, "fn": "fernCommand", "args": ["nonsense"]},
    {"id": 5, "fn": "fernHello", "args": []},
    {"id": 6, "fn": "fernCommand", "args": ["exit"]},
]


def run_session(command, env):
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, env=env)
    for step in SESSION:
        if isinstance(step, int):
            time.sleep(step)
            continue
        process.stdin.write((json.dumps(step) + "\n").encode())
        process.stdin.flush()
    process.stdin.close()
    out = process.stdout.read()
    return process.wait(timeout=60), out.decode("utf-8", "replace").splitlines()


def compare_with_linux(exe, linux_program, data, work):
    shutil.rmtree(data, ignore_errors=True)
    windows_code, windows_lines = run_session([WINE, exe, "--stdio-page"], os.environ)
    home = os.path.join(work, "linux-home")
    os.makedirs(home)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_RUNTIME_DIR=os.path.join(home, "run"), XDG_CONFIG_HOME=os.path.join(home, "c"))
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    linux_code, linux_lines = run_session([linux_program, "--headless"], env)
    check(windows_code == linux_code == 0, "both programs end the session with 0")
    if not check(windows_lines == linux_lines, "the same page lines as the Linux program"):
        for a, b in zip(windows_lines, linux_lines):
            if a != b:
                print("  windows: %s\n  linux:   %s" % (a, b))


if __name__ == "__main__":
    main()
