#!/usr/bin/env python3
"""The Windows program's page path end to end under wine, against the stand-in WebView2 runtime.

FernwalkStandIn.exe is Fernwalk.exe's own code carrying the stand-in runtime as its WebView2
loader (tests/webview2_stand_in). Each web view it makes connects to this script, which plays
its page: the page says hello, sends commands, receives the live pushes, follows a foreign link,
goes offline and retries, loses its render process, and calls a thousand times in a row; the
mini-map loads and asks for its layout and shape. A second start while the web view is still
being made brings the window up at once. Over a stand-in game in front, the mini-map is made,
loads and shows without ever taking the focus from it. A mini-map web view whose creation fails
after its window was made takes the window with it and is made again at the next showing. Then
the start-up failures: no usable runtime (the box, exit 1) and a transient one that is retried.

The stand-in is played as the documentation describes the runtime: redirects raise
NavigationStarting again with the same id, a dead renderer is followed by the runtime's own
error page, permission answers are kept in the shared profile unless the program says not to,
and the page is drawn at the DPI times a text scale of 125 %.

Usage: webview2_wine_test.py WINDOWS_BUILD_FOLDER
"""
import json
import os
import queue
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from stdio_page_session import (ROOT, WINE, check, failures, fresh_data_folder,  # noqa: E402
                                unix_path, wine)

GAME_IMAGE = "TheIsleClient-Win64-Shipping.exe"
SETTLE = re.compile(
    r'^window\.__fernCalls&&window\.__fernCalls\.settle\("([0-9a-f]{32})",(\d+),(".*")\);$')
PUSH = re.compile(r"^window\.__fernHost&&window\.__fernHost\.receive\((\[.*\])\);$", re.S)


def unescape(field):
    return re.sub(r"\\(.)", lambda m: {"t": "\t", "n": "\n", "r": "\r"}.get(m.group(1), m.group(1)),
                  field)


def escape(field):
    return field.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


class View:
    """One web view of the program: what it reported, and the page's side of it."""

    def __init__(self, connection):
        self.connection = connection
        self.events = []
        self.changed = threading.Condition()
        self.number = None
        self.window_class = None
        self.priority = None
        self.background = None
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        pending = b""
        while True:
            try:
                data = self.connection.recv(65536)
            except OSError:
                data = b""
            if not data:
                return
            pending += data
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                fields = [unescape(f) for f in line.decode("utf-8", "replace").split("\t")]
                with self.changed:
                    if fields[0] == "view":
                        self.number, self.window_class = int(fields[1]), fields[2]
                        self.priority = int(fields[3])
                        self.background = fields[4]
                    self.events.append(fields)
                    self.changed.notify_all()

    def send(self, *fields):
        self.connection.sendall(("\t".join(escape(str(f)) for f in fields) + "\n").encode())

    def wait(self, predicate, seconds=20, start=0):
        """The first event from index `start` on that `predicate` accepts, or None."""
        deadline = time.monotonic() + seconds
        with self.changed:
            while True:
                for index in range(start, len(self.events)):
                    if predicate(self.events[index]):
                        return self.events[index]
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.changed.wait(left)

    def mark(self):
        with self.changed:
            return len(self.events)

    def replies(self, start=0):
        """{call id: reply} of the settle scripts run since `start`."""
        found = {}
        with self.changed:
            for event in self.events[start:]:
                match = event[0] == "exec" and SETTLE.match(event[1])
                if match:
                    found[int(match.group(2))] = json.loads(json.loads(match.group(3)))
        return found

    def pushes(self, start=0):
        found = []
        with self.changed:
            for event in self.events[start:]:
                match = event[0] == "exec" and PUSH.match(event[1])
                if match:
                    found.extend(json.loads(match.group(1)))
        return found

    def document(self, start=0, seconds=20):
        """The next document created from `start` on: (id, address, bound names)."""
        event = self.wait(lambda e: e[0] == "document", seconds, start)
        if event is None:
            return None
        return event[1], event[2], [name for name in event[3].split(",") if name]

    def call(self, ident, function, args, seconds=20):
        """The page calls window.FUNCTION(...args): its reply, or None."""
        start = self.mark()
        self.send("call", ident, function, json.dumps(args))
        found = self.wait(lambda e: (e[0] == "exec" and SETTLE.match(e[1]) and
                                     int(SETTLE.match(e[1]).group(2)) == ident) or
                          (e[0] == "undefined" and e[1] == str(ident)), seconds, start)
        if found is None or found[0] == "undefined":
            return None
        return json.loads(json.loads(SETTLE.match(found[1]).group(3)))


class StandInControl:
    """The loopback port the stand-in's web views connect to, and the views that did."""

    def __init__(self):
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(8)
        self.port = self.server.getsockname()[1]
        self.views = queue.Queue()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                connection, _ = self.server.accept()
            except OSError:
                return
            self.views.put(View(connection))

    def next_line(self, seconds=30):
        """The next connection from the stand-in, or None."""
        try:
            return self.views.get(timeout=seconds)
        except queue.Empty:
            return None

    def next_view(self, seconds=30):
        view = self.next_line(seconds)
        if view is not None:
            view.wait(lambda e: e[0] == "view")
        return view


def start_program(exe, control, environment=None):
    env = dict(os.environ, FERN_STAND_IN_CONTROL=str(control.port), FERN_STAND_IN_TEXT_SCALE="1.25",
               **(environment or {}))
    return subprocess.Popen([WINE, exe], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=env)


def end(process):
    if process.poll() is None:
        process.kill()
        process.wait()


def exit_code(process, seconds=30):
    """The process's exit code, or None when it is still running after `seconds`."""
    try:
        return process.wait(seconds)
    except subprocess.TimeoutExpired:
        return None


def member(value, *path):
    """value[path[0]][path[1]]... anywhere a JSON reply nests it, or None."""
    if isinstance(value, dict):
        found = value
        for key in path:
            found = found.get(key) if isinstance(found, dict) else None
        if found is not None:
            return found
        for inner in value.values():
            found = member(inner, *path)
            if found is not None:
                return found
    return None


def wait_for(condition, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return False


def page_session(exe, driver, work, local_app_data):
    control = StandInControl()
    # Wine hands web addresses to the programs its WineBrowser key lists: here, one that writes
    # them down.
    browser_calls = os.path.join(work, "browser-calls")
    browser = os.path.join(work, "browser.sh")
    with open(browser, "w", encoding="utf-8") as f:
        f.write('#!/bin/sh\necho "$@" >> "%s"\n' % browser_calls)
    os.chmod(browser, 0o755)
    wine("reg", "add", r"HKCU\Software\Wine\WineBrowser", "/v", "Browsers", "/t", "REG_SZ",
         "/d", browser, "/f")
    program = start_program(exe, control)
    game = None
    try:
        main = control.next_view()
        check(main is not None, "the main window's web view is made")
        if main is None:
            return
        # The runtime's processes inherit the priority class the program had when it asked for
        # the environment: the page must not stutter below normal while the game runs.
        check(main.priority == 0x20, "the browser is started at normal priority")
        first = main.document()
        check(first is not None and first[1].startswith("http://127.0.0.1:47800/app/"),
              "the first document is the app page")
        check(first is not None and {"fernHello", "fernCommand", "fernRetry"} <= set(first[2]),
              "the first document already has the bound functions")
        hello = main.call(1, "fernHello", [])
        check(hello is not None and hello.get("t") == "snapshot",
              "hello is answered with a snapshot")

        # The web view hears of its window's moves, for its pop-ups.
        at = main.mark()
        driver("post", 3, 0, (200 << 16) | 100)  # WM_MOVE
        check(main.wait(lambda e: e[0] == "parent-moved", start=at) is not None,
              "a move of the main window is told to its web view")

        reply = main.call(2, "fernCommand", ["setCloseToTray", {"on": True}])
        check(reply is not None and reply.get("ok") is True, "a command is answered")
        reply = main.call(3, "fernCommand", ["nonsense"])
        check(reply is not None and reply.get("ok") is False, "an unknown command is refused")

        # Live pushes: a game writes its log, the tracker tells the page.
        pushed_from = main.mark()
        main.call(4, "fernCommand", ["setBackgroundUpdates", {"on": True}])
        game = subprocess.Popen(
            [sys.executable, os.path.join(ROOT, "tools", "simulate-game.py"), "--app-data",
             local_app_data, "--speed", "20", "--seconds", "60", "--game-process", "never"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        check(wait_for(lambda: any(p.get("t") == "session" for p in main.pushes(pushed_from)), 30),
              "the game's session is pushed to the page")

        # A foreign link: refused in the view, and handed to the browser.
        at = main.mark()
        main.send("go", "https://example.org/forum")
        started = main.wait(lambda e: e[0] == "starting" and e[1] == "https://example.org/forum",
                            start=at)
        check(started is not None and started[2] == "cancelled", "a foreign address is refused")
        check(main.wait(lambda e: e[0] == "nested", 1, at) is None,
              "no message loop ran inside the web view's handlers")
        check(wait_for(lambda: os.path.exists(browser_calls) and
                       "https://example.org/forum" in open(browser_calls).read()),
              "and opened in the browser")
        at = main.mark()
        main.send("open", "https://example.org/new")
        handled = main.wait(lambda e: e[0] == "new-window", start=at)
        check(handled is not None and handled[2] == "handled", "a new window is never opened")
        check(wait_for(lambda: "https://example.org/new" in open(browser_calls).read()),
              "its address goes to the browser")

        # Offline: the built-in page, and its retry once the site is back.
        at = main.mark()
        main.send("offline", 1)
        main.send("fail", 1)  # the render process exits: the page is loaded again
        check(main.wait(lambda e: e[0] == "navigate" and "/app/" in e[1], start=at) is not None,
              "a render process failure loads the page again")
        offline = main.wait(lambda e: e[0] == "html", start=at)
        check(offline is not None and "fernRetry" in offline[1],
              "an unreachable site gets the offline page")
        main.wait(lambda e: e[0] == "document" and e[2] == "about:blank", start=at)
        main.send("offline", 0)
        retried = main.call(5, "fernRetry", [])
        check(retried is True, "the offline page's retry is taken")
        at_retry = main.mark()
        back = main.wait(lambda e: e[0] == "document" and "/app/" in e[2], start=at_retry)
        check(back is not None and "fernHello" in back[3], "and the app page is back")
        hello = main.call(1, "fernHello", [])
        check(hello is not None and hello.get("t") == "snapshot", "the new document says hello")

        # The renderer dies while the offline page is up, and the runtime shows its own error
        # page, before the program hears of it or after: either way the app page comes back,
        # says hello and gets what is pushed to it (a snapshot when the window comes into view).
        for order in ("first", "after"):
            at = main.mark()
            main.send("offline", 1)
            main.call(6, "fernRetry", [])
            main.wait(lambda e: e[0] == "document" and e[2] == "about:blank", start=at)
            main.send("offline", 0)
            at = main.mark()
            main.send("fail", 1, order)
            check(main.wait(lambda e: e[0] == "error-page", start=at) is not None,
                  "the runtime shows its error page (%s)" % order)
            back = main.wait(lambda e: e[0] == "document" and "/app/" in e[2], start=at)
            check(back is not None, "the app page is back after the renderer died (%s)" % order)
            hello = main.call(7, "fernHello", [])
            check(hello is not None and hello.get("t") == "snapshot",
                  "and says hello (%s)" % order)
            at = main.mark()
            driver("post", 0x10, 0, 0)  # WM_CLOSE: to the tray
            driver("post", 0x8000 + 11, 0, 0)  # WM_SHOW_MAIN
            check(wait_for(lambda: any(p.get("t") == "snapshot" for p in main.pushes(at))),
                  "and gets the pushes (%s)" % order)

        # Redirects: within the site followed; the program's own load sent away from it is one
        # failed load, said on the offline page, with no browser tab; a link the player follows
        # that is redirected away goes to the browser as any link does.
        at = main.mark()
        main.send("go", "http://127.0.0.1:47800/app/?from=old", "http://127.0.0.1:47800/app/")
        redirected = main.wait(lambda e: e[0] == "starting" and e[4:5] == ["redirected"], start=at)
        first = main.wait(lambda e: e[0] == "starting", start=at)
        check(redirected is not None and redirected[2] == "allowed" and first[3] == redirected[3],
              "a redirect within the site is followed, the same navigation")
        check(main.document(at) is not None and main.document(at)[1] == "http://127.0.0.1:47800/app/",
              "and its page loads")
        hello = main.call(9, "fernHello", [])
        check(hello is not None and hello.get("t") == "snapshot", "and says hello")
        at = main.mark()
        main.send("go", "http://127.0.0.1:47800/app/go/discord", "https://chat.example.org/invite")
        link = main.wait(lambda e: e[0] == "starting" and e[1] == "https://chat.example.org/invite",
                         start=at)
        check(link is not None and link[2] == "cancelled", "a link redirected away is refused")
        check(wait_for(lambda: "chat.example.org" in open(browser_calls).read()),
              "and goes to the browser")
        at = main.mark()
        main.send("redirect", "https://login.example.org/sso")
        main.call(10, "fernRetry", [])
        away = main.wait(lambda e: e[0] == "starting" and e[1] == "https://login.example.org/sso",
                         start=at)
        check(away is not None and away[2] == "cancelled", "a redirect away from the site is refused")
        offline = main.wait(lambda e: e[0] == "html", start=at)
        check(offline is not None and "login.example.org" in offline[1],
              "and the offline page says where it led")
        time.sleep(1)
        check("login.example.org" not in open(browser_calls).read(), "no browser tab opens for it")
        main.send("offline", 0)
        main.call(8, "fernRetry", [])
        main.wait(lambda e: e[0] == "document" and "/app/" in e[2], start=at)

        # A burst of calls, answered in order.
        at = main.mark()
        for ident in range(10, 1010):
            main.send("call", ident, "fernCommand", json.dumps(["setTopmost", {"on": False}]))
        check(wait_for(lambda: len(main.replies(at)) >= 1000, 60), "1,000 calls are all answered")
        order = [int(SETTLE.match(e[1]).group(2)) for e in main.events[at:]
                 if e[0] == "exec" and SETTLE.match(e[1])]
        check(order == list(range(10, 1010)), "in the order they were made")

        # The mini-map: a preview makes it, its page loads and asks for its layout and shape.
        main.call(2000, "fernCommand", ["setOverlay", {"on": True}])
        main.call(2001, "fernCommand", ["overlayPreview", {"seconds": 30}])
        mini = control.next_view()
        check(mini is not None, "the mini-map's web view is made")
        check(mini is not None and mini.background == "00000000" and main.background == "",
              "with a transparent first background, and only the mini-map's")
        if mini is not None:
            document = mini.document()
            check(document is not None and "/app/minimap.html" in document[1] and
                  {"fernHello", "fernOverlayLayout", "fernShape"} <= set(document[2]),
                  "the mini-map's first document has its functions")
            check(mini.wait(lambda e: e[0] == "parent-moved" and e[1:3] != ["0", "0"])
                  is not None, "the mini-map's web view is told where the mini-map was placed")
            # The runtime gives a web view the keyboard focus when its first page has loaded: the
            # player who asked for the preview in the main window keeps typing there.
            check(mini.wait(lambda e: e[0] == "completed") is not None and
                  wait_for(lambda: (main_window(driver) or {}).get("foreground")),
                  "the main window keeps the focus while the mini-map is made and loads")
            layout = mini.call(1, "fernOverlayLayout", [])
            check(layout is not None, "the mini-map's layout is answered")
            shape = mini.call(2, "fernShape", [[[0, 0, 100, 100]]])
            check(shape is not None and shape.get("ok") is True, "its shape is taken")
            check(mini.wait(lambda e: e[0] == "focus", 0) is None,
                  "the mini-map's web view never takes the focus")
            # It never asks the player anything, and a dead renderer is replaced.
            at = mini.mark()
            mini.send("permission", 1)  # the microphone
            answered = mini.wait(lambda e: e[0] == "permission", start=at)
            check(answered is not None and answered[2:] == ["2", "heard"],
                  "the mini-map's permission requests are denied")
            # Both web views share one profile: a refusal kept there would silence the main
            # page's microphone. The program answers every request itself, each time.
            for ask in range(2):
                at_main = main.mark()
                main.send("permission", 1)
                answered = main.wait(lambda e: e[0] == "permission", start=at_main)
                check(answered is not None and answered[2:] == ["1", "heard"],
                      "the main page's microphone is asked for and granted (%d)" % ask)
            # The mini-map's shapes are sized by the DPI: its page is drawn at the DPI alone,
            # whatever the player's text scale; the main page keeps the text scale.
            check(mini.wait(lambda e: e[0] == "detect-monitor-scale" and e[1] == "0", 0) is not None,
                  "the mini-map stops following the monitor's scale")
            scales = [e[1] for e in mini.events if e[0] == "scale"]
            check(scales and float(scales[-1]) == 1.0,
                  "and is drawn at the DPI without the text scale: %s" % scales)
            check([float(e[1]) for e in main.events if e[0] == "scale"][-1:] == [1.25],
                  "while the main page keeps the player's text scale")
            mini.send("fail", 1)
            main.call(2003, "fernCommand", ["overlayPreview", {"seconds": 30}])
            check(mini.wait(lambda e: e[0] == "navigate" and "/app/minimap.html" in e[1],
                            start=at) is not None,
                  "a mini-map whose render process failed loads its page again")
        main.call(2002, "fernCommand", ["exit"])
        check(exit_code(program) == 0, "the program exits 0")
    finally:
        end(program)
        if game is not None:
            game.terminate()
            game.wait()


def main_window(driver):
    """{"visible", "foreground"} of the main window, or None when there is none."""
    code, out = driver("window", 20)
    if code != 0:
        return None
    fields = [int(f) for f in out.split()]
    return {"visible": fields[1] == 1, "foreground": fields[8] == 1}


def show_during_creation(exe, driver):
    """A second start while the web view is still being made brings the window up at once."""
    control = StandInControl()
    program = start_program(exe, control, {"FERN_STAND_IN_CREATION": "held"})
    try:
        held = control.next_line()
        check(held is not None and held.wait(lambda e: e[0] == "creation-held") is not None,
              "the web view's creation is held")
        if held is None:
            return
        window = main_window(driver)
        check(window is not None and not window["visible"], "the window waits for its page")
        second = start_program(exe, control)
        check(exit_code(second) == 0, "a second start hands over to the running copy and ends")
        check(wait_for(lambda: (main_window(driver) or {}).get("foreground")),
              "the running copy's window comes to the front while its web view is being made")
        check(control.views.empty(), "before the web view exists")
        held.send("complete")
        main = control.next_view()
        check(main is not None and main.document() is not None,
              "once made, the web view loads the page")
        if main is not None:
            hello = main.call(1, "fernHello", [])
            check(hello is not None and hello.get("t") == "snapshot", "and the page says hello")
            main.call(2, "fernCommand", ["exit"])
        check(exit_code(program) == 0, "the program exits 0")
    finally:
        end(program)


def minimap_leaves_the_game_focused(exe, build, work):
    """The mini-map is made, loads its page and shows over the game that has the focus, which
    keeps it throughout: the mini-map never becomes the active window, not even for a moment."""
    overlay_driver = os.path.join(build, "tests", "overlay_driver.exe")
    game_exe = os.path.join(work, GAME_IMAGE)
    shutil.copy(overlay_driver, game_exe)
    game = subprocess.Popen([WINE, game_exe, "game", "120", "90", "1000", "640"],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    game_said = []

    def listen():
        for line in game.stdout:
            game_said.append(line.decode("utf-8", "replace").strip())

    threading.Thread(target=listen, daemon=True).start()

    def state():
        code, out = wine(overlay_driver, "state")
        return json.loads(out) if code == 0 else {}

    def foreground():
        return state().get("foreground")

    control = StandInControl()
    program = None
    try:
        check(wait_for(lambda: "running" in game_said), "the game's window is up")
        program = start_program(exe, control)
        main = control.next_view()
        check(main is not None and main.document() is not None, "the main page loads")
        if main is None:
            return
        # Fernwalk's own window takes the focus as it opens: the game tells when it loses it.
        check(wait_for(lambda: any(l.startswith("inactive") for l in game_said)),
              "the game says when it loses the focus")
        wine(overlay_driver, "front")
        check(wait_for(lambda: foreground() == "game" and game_said[-1] == "active"),
              "the game is in front with the focus")
        heard = len(game_said)
        main.call(1, "fernCommand", ["setOverlay", {"on": True}])
        main.call(2, "fernCommand", ["overlayPreview", {"seconds": 30}])
        mini = control.next_view()
        check(mini is not None and mini.document() is not None, "the mini-map's page loads")
        if mini is not None:
            mini.call(1, "fernOverlayLayout", [])
            mini.call(2, "fernShape", [[[0, 0, 100, 100]]])
        check(wait_for(lambda: (state().get("minimap") or {}).get("visible")),
              "the mini-map is shown over the game")
        check(foreground() == "game", "the game is still in front")
        check(game_said[heard:] == [], "and never lost the focus: %s" % game_said[heard:])
        check(mini is None or mini.wait(lambda e: e[0] == "focus", 0) is None,
              "the mini-map's web view was never given the focus")
        # The game goes first, so that the exit finds no game to leave a notice about.
        game.kill()
        game.wait()
        wine("taskkill", "/f", "/im", GAME_IMAGE)
        main.call(3, "fernCommand", ["exit"])
        check(exit_code(program) == 0, "the program exits 0")
    finally:
        if program is not None:
            end(program)
        if game.poll() is None:
            game.kill()
            game.wait()
            wine("taskkill", "/f", "/im", GAME_IMAGE)


def minimap_fails_late(exe, build, log):
    """The mini-map's web view fails after its window was made (WebView2 makes it later): the
    window goes, the page is told, and the next showing makes both again."""
    overlay_driver = os.path.join(build, "tests", "overlay_driver.exe")

    def minimap():
        code, out = wine(overlay_driver, "state")
        return json.loads(out).get("minimap") if code == 0 else {}

    control = StandInControl()
    # The main web view is made; the mini-map's creations find the runtime uninstalled, three
    # times, then it is back.
    program = start_program(exe, control,
                            {"FERN_STAND_IN_CREATION": "0,uninstalled,uninstalled,uninstalled"})
    try:
        main = control.next_view()
        check(main is not None and main.document() is not None, "the main page loads")
        if main is None:
            return
        main.call(1, "fernCommand", ["setOverlay", {"on": True}])
        main.call(2, "fernCommand", ["overlayPreview", {"seconds": 30}])
        check(wait_for(lambda: "Mini-map web view failed: " in log()),
              "the mini-map's late failure is logged")
        check(wait_for(lambda: minimap() is None), "and its window goes with it")
        hello = main.call(3, "fernHello", [])
        check(member(hello, "overlay", "problem") == 2, "the page is told (problem 2): %s" %
              member(hello, "overlay"))
        mini = control.next_view(60)
        check(mini is not None and mini.document() is not None,
              "the next showing makes the mini-map again, and its page loads")
        check(wait_for(lambda: (minimap() or {}).get("visible")), "and it is shown")
        main.call(5, "fernCommand", ["exit"])
        check(exit_code(program) == 0, "the program exits 0")
    finally:
        end(program)


def start_failures(exe, driver, log):
    """What the program does when the web view cannot be made at once, or at all."""
    control = StandInControl()
    # The environment's creation fails twice as a busy system would, then works.
    program = start_program(exe, control, {"FERN_STAND_IN_CREATION": "80004005,80070005"})
    try:
        main = control.next_view(60)
        check(main is not None and main.document() is not None,
              "passing creation failures are retried until the web view is made")
        check(log().count("WebView2 could not be made") == 2, "each retry is logged")
        if main is not None:
            main.call(1, "fernCommand", ["exit"])
        check(exit_code(program) == 0, "and the program runs and exits 0")
    finally:
        end(program)

    # A failure that persists is shown as it is: installing the runtime would not mend it.
    cases = [("80070005," * 5, "(error 0x80070005)", False),
             ("invalid-state", "in use by web views with other settings", False),
             ("80070002", "WebView2 Runtime", True),
             # A runtime that was uninstalled is a missing one: not tried again, the download
             # offered.
             ("uninstalled", "WebView2 Runtime", True)]
    for creation, shown, offers_download in cases:
        program = start_program(exe, control, {"FERN_STAND_IN_CREATION": creation.rstrip(",")})
        try:
            code, text = driver("message-box", 30, 7 if offers_download else 1)
            check(code == 0 and shown in text and
                  ("download page" in text) == offers_download,
                  "a creation failing with %s shows a box saying so (%s)" %
                  (creation.split(",")[0], "and offers the download" if offers_download
                   else "without offering the runtime"))
            check(exit_code(program) == 1, "and the program exits 1")
        finally:
            end(program)
    check("WebView2 failed: " in log(), "after logging why")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    build = os.path.abspath(sys.argv[1])
    exe = os.path.join(build, "tests", "FernwalkStandIn.exe")
    data, log = fresh_data_folder()
    local_app_data = os.path.dirname(data)
    work = tempfile.mkdtemp(prefix="fernwalk-webview2-")
    # The played game's folders go again afterwards: the tests that follow in the same prefix
    # expect no game there.
    game_folder = os.path.join(local_app_data, "TheIsle")
    game_folder_was_there = os.path.exists(game_folder)
    started = time.monotonic()
    def driver(*args):
        return wine(os.path.join(build, "tests", "shell_driver.exe"), *args, timeout=60)

    try:
        page_session(exe, driver, work, local_app_data)
        show_during_creation(exe, driver)
        minimap_leaves_the_game_focused(exe, build, work)
        minimap_fails_late(exe, build, log)
        start_failures(exe, driver, log)
    finally:
        if not game_folder_was_there:
            shutil.rmtree(game_folder, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)
    print("webview2_wine_test: %.0f s" % (time.monotonic() - started))
    if failures:
        print("webview2_wine_test: %d failure(s)" % len(failures), file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
