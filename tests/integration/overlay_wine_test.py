#!/usr/bin/env python3
"""The Windows program's mini-map, in-game view and push-to-talk, end to end under wine.

Runs Fernwalk.exe with its page on standard input and output (--stdio-page) beside a stand-in
for the game's window, owned by a process named like the game's client, in the wine prefix of
WINEPREFIX on the X display of DISPLAY. From outside (tests/integration/overlay_driver_win32.cpp)
it holds the in-game key in another program, brings the game to the front, presses the in-game
key and Esc, holds the push-to-talk button and reads back the windows: the key held elsewhere
is reported as used by another program until it is free; the in-game view covers the game's
drawing area and closes back to the game on Esc; the page hears push-to-talk as one true and one false; the mini-map's
window sits at the chosen corner with its rounded region.

Usage: overlay_wine_test.py WINDOWS_BUILD_FOLDER
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from stdio_page_session import WINE, StdioCopy, check, failures, fresh_data_folder, wine

GAME_IMAGE = "TheIsleClient-Win64-Shipping.exe"
VK_XBUTTON1, VK_ESCAPE, VK_F9 = 5, 27, 120


def eventually(condition, seconds=15):
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(0.2)


class Program(StdioCopy):
    """Fernwalk.exe --stdio-page, with what it said of push-to-talk."""

    def __init__(self, exe):
        self.ptt = []
        self.next_id = 1
        super().__init__(exe, on_line=self._note_ptt)

    def _note_ptt(self, line):
        if line.startswith('{"ptt":'):
            self.ptt.append(json.loads(line)["ptt"])

    def command(self, name, params, seconds=30):
        """The reply of one fernCommand, or None."""
        ident = self.next_id
        self.next_id += 1
        return self.call(ident, "fernCommand", [name, params], seconds)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    build = os.path.abspath(sys.argv[1])
    exe = os.path.join(build, "src", "app", "Fernwalk.exe")
    driver_exe = os.path.join(build, "tests", "overlay_driver.exe")

    def driver(*args, timeout=30):
        return wine(driver_exe, *args, timeout=timeout)

    def state():
        code, out = driver("state")
        return json.loads(out) if code == 0 else None

    _, log = fresh_data_folder()

    work = tempfile.mkdtemp(prefix="fernwalk-overlay-")
    game = os.path.join(work, GAME_IMAGE)
    shutil.copy(driver_exe, game)
    game_process = subprocess.Popen([WINE, game, "game", "120", "90", "1000", "640"],
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL)
    program = None
    try:
        started = time.monotonic()
        check(game_process.stdout.readline().strip() == b"running", "the game's window is up")
        program = Program(exe)
        check(eventually(lambda: (state() or {}).get("main") and state()["main"]["visible"]),
              "Fernwalk's window is on screen")
        # Another program holds the in-game key: with the game in front Fernwalk cannot have it.
        holder = subprocess.Popen([WINE, driver_exe, "hold", str(VK_F9)],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
        check(holder.stdout.readline().strip() == b"holding", "another program holds F9")
        driver("front")
        check(eventually(lambda: "The in-game key is used by another program, error 1409" in
                         log()), "the key held elsewhere is reported with the system's code")
        holder.kill()
        holder.wait()
        # Free again, it becomes a hot key of Fernwalk's at the next look (the tracker's first
        # pass has seen the game's process by now).
        check(eventually(lambda: driver("held", VK_F9)[0] == 0),
              "the in-game key is taken while the game is in front")
        check(log().count("The in-game key is used by another program") == 1,
              "the problem was said once")

        # The in-game key opens the view over the game's drawing area.
        driver("key", VK_F9, "down")
        driver("key", VK_F9, "up")
        opened = eventually(lambda: "In-game view opened" in log())
        check(opened, "the in-game key opens the in-game view")
        now = state()
        client = now["game"]["client"]
        covering = [client[0], client[1], client[0] + client[2], client[1] + client[3]]
        check(now["main"]["rect"] == covering and now["main"]["popup"] and
              not now["main"]["caption"] and now["main"]["topmost"],
              "it covers the game's client area, frameless and topmost: %s over %s"
              % (now["main"], covering))
        check("In-game view opened, %dx%d over the game" % (client[2], client[3]) in log(),
              "and says so")
        check(now["foreground"] == "main", "it has the focus")

        # The stdio page has not said hello, so it cannot take Esc itself: Esc is a hot key.
        check(eventually(lambda: driver("held", VK_ESCAPE)[0] == 0), "Esc is taken while open")
        driver("key", VK_ESCAPE, "down")
        driver("key", VK_ESCAPE, "up")
        check(eventually(lambda: "In-game view closed" in log()), "Esc closes the view")
        after = eventually(lambda: (lambda s: s if s["foreground"] == "game" else None)(state()))
        check(after is not None, "and the game has the focus again")
        now = state()
        check(now["main"]["caption"] and not now["main"]["popup"] and
              not now["main"]["topmost"] and now["main"]["rect"] != covering,
              "Fernwalk's window has its frame and place back: %s" % now["main"])
        check(driver("held", VK_ESCAPE)[0] == 1, "Esc is given back")

        # Push-to-talk on the first extra mouse button: one true, one false.
        check(program.command("setPushToTalk", {"vk": VK_XBUTTON1, "on": True}) is not None,
              "push-to-talk is switched on")
        driver("key", VK_XBUTTON1, "down")
        check(eventually(lambda: program.ptt == [True], 5), "holding the button says true once")
        time.sleep(0.5)
        driver("key", VK_XBUTTON1, "up")
        check(eventually(lambda: program.ptt == [True, False], 5),
              "releasing it says false once: %s" % program.ptt)

        # The mini-map, shown by a preview on the game's monitor, at two corners.
        program.command("setOverlay", {"enabled": True, "corner": 0, "size": 260})
        program.command("overlayPreview", {"seconds": 20})
        shown = eventually(lambda: (lambda s: s if (s.get("minimap") or {}).get("visible")
                                    else None)(state()))
        if check(shown is not None, "the preview shows the mini-map"):
            width, height = shown["screen"]
            corners = [(0, [16, 16, 476, 316], [0, 0, 260, 260]),
                       (3, [width - 476, height - 316, width - 16, height - 16],
                        [200, 40, 460, 300])]
            for corner, rect, region in corners:
                if corner != 0:
                    program.command("setOverlay", {"enabled": True, "corner": corner,
                                                   "size": 260})
                got = eventually(lambda: (lambda s: s if s["minimap"]["rect"] == rect
                                          else None)(state()), 10) or state()
                mini = got["minimap"]
                check(mini["rect"] == rect and mini.get("region") == region and
                      mini["corner_cut"] and mini["last_column_in"] and mini["beyond_out"],
                      "corner %d: window %s, rounded region %s: %s" % (corner, rect, region, mini))
        # The orderly exit also ends the push-to-talk watcher.
        program.command("exit", {}, seconds=5)
        try:
            code = program.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            code = None
        check(code == 0, "the exit command ends the program with 0")
        print("overlay_wine_test: the scenario took %.0f s" % (time.monotonic() - started))
    finally:
        if program is not None:
            program.end()
        game_process.kill()
        game_process.wait()
        wine("taskkill", "/f", "/im", GAME_IMAGE)
        shutil.rmtree(work, ignore_errors=True)

    if failures:
        print("overlay_wine_test: %d failure(s)" % len(failures), file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
