#!/usr/bin/env python3
"""End to end: the mini-map over a game window, the in-game view, push-to-talk and the mini-map key.

    xvfb-run -a -s "-screen 0 1400x900x24" tools/overlay-session.py --program build/dev/fernwalk
        [--screenshot-minimap PNG] [--screenshot-view PNG] [--measure-cpu SECONDS] [--keep-home DIR]

On a display of its own (an EWMH window manager, openbox, is started when none runs) it starts the
development site, a stand-in game window whose process is named as Proton shows the game
(tools/game-window.py), the simulated game's log (tools/simulate-game.py) and the real program with
the mini-map switched on, then checks, in order:

 1. the mini-map stays away while the game sits in its menu, and appears at the top right corner of
    the game's monitor once the player is on a server, without taking the focus from the game;
 2. a click beside the mini-map's shapes reaches the game; a click on the map does not; both hold
    again once the game is fullscreen (window managers put a focused fullscreen window above
    "keep above" ones);
 3. it hides while the game's menu is open and when the player leaves the server, and comes back
    in front of the fullscreen game;
 4. the in-game key (F9, sent through XTest) opens the main window over the game's client area,
    the mini-map hidden; Esc closes it and gives the focus back to the game; the key opens and
    closes it again;
 5. the push-to-talk key (the first extra mouse button, held over the game) sends one true and
    one false to the page;
 6. the mini-map key (F7) hides and shows the mini-map;
 7. the mini-map page asked for its layout and set its shapes;
 8. when the pages' web process is killed, both pages load again and say hello; SIGTERM ends the
    program with 0.

With --compositor mutter|weston|kwin the same steps run on that Wayland compositor's XWayland
display (the compositor started headless, as a player's Wayland desktop runs the game through
XWayland) instead of the display given and openbox; no DISPLAY is needed then, except for
weston, whose headless backend has neither keyboard nor pointer: it runs inside the display
given (xvfb-run -a), and its clicks are given there. Under mutter the clicks and the
push-to-talk button go through its remote-desktop pointer (tools/compositor-pointer.py). weston
draws a fullscreen window above every override-redirect one, the mini-map included, so there the
clicks over the fullscreen game are not tried; it places the in-game view itself, so there the
page must have been told that the view is not over the game, and it activates no window another
program asks for, so the game is clicked to have the focus back.

One line per step on standard output; exit status 0 when every step held. --measure-cpu also
reports the CPU time the program used over that many seconds with the mini-map shown, the
memory (PSS, and as if nothing else ran) of the program and its web processes, and the CPU time
over as many seconds with the mini-map hidden by its key.
"""

import argparse
import importlib.util
import json
import os
import signal
import subprocess
import sys
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
GAME_ARGV0 = ("C:\\Program Files (x86)\\Steam\\steamapps\\common\\The Isle\\TheIsle\\Binaries"
              "\\Win64\\TheIsleClient-Win64-Shipping.exe")
GAME_IMAGE = "TheIsleClient-Win64-Shipping.exe"
MINIMAP_TITLE = "^Fernwalk mini-map$"
MAIN_TITLE = "^Fernwalk$"
# Settings the test starts with: the mini-map on at the top right, F7 toggles it, F9 the view.
SETTINGS = {"OverlayEnabled": True, "OverlayCorner": 1, "OverlaySize": 260, "OverlayKey": 0x76,
            "OverlayHideInMenus": True, "GameViewKey": 0x78}
# Run by the main page after its hello (report.js): push-to-talk on the first extra mouse button.
PAGE_COMMANDS = [["setPushToTalk", {"vk": 5, "on": True}]]


class Failed(Exception):
    pass


def load_tool(file_name):
    """Another tool of this folder as a module (their file names are not module names), loaded
    once, so that its exception classes are the same wherever it is used."""
    name = file_name[:-3].replace("-", "_")
    if name not in sys.modules:
        found = importlib.util.spec_from_file_location(name, os.path.join(HERE, file_name))
        module = importlib.util.module_from_spec(found)
        found.loader.exec_module(module)
        sys.modules[name] = module
    return sys.modules[name]


def x(*args):
    """The standard output of an X tool, stripped; empty when it failed."""
    done = subprocess.run(list(args), capture_output=True, text=True, timeout=10)
    return done.stdout.strip() if done.returncode == 0 else ""


def wait_for(predicate, seconds, step=0.05):
    deadline = time.monotonic() + seconds
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)


def check(condition, text):
    if not condition:
        raise Failed(text)


def visible_windows(title):
    return [int(w) for w in x("xdotool", "search", "--onlyvisible", "--name", title).split()]


def geometry(window):
    """Client area (x, y, width, height) in root coordinates (xwininfo's absolute corner: xdotool
    counts a window manager's frame twice)."""
    fields = {}
    for line in x("xwininfo", "-id", str(window)).splitlines():
        name, _, value = line.strip().partition(":")
        fields[name] = value.strip()
    try:
        return tuple(int(fields[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y",
                                                "Width", "Height"))
    except (KeyError, ValueError):
        return (-1, -1, -1, -1)


def active_window():
    text = x("xdotool", "getactivewindow")
    return int(text) if text.isdigit() else 0


class Lines:
    """A child's standard output, line by line, with the time each line came."""

    def __init__(self, stream):
        self.lines = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            with self.lock:
                self.lines.append((time.monotonic(), line.rstrip("\n")))

    def since(self, index=0):
        with self.lock:
            return [text for _, text in self.lines[index:]]

    def count(self):
        with self.lock:
            return len(self.lines)

    def find(self, text, start=0):
        """Index of the first line at or after `start` that contains `text`, or -1."""
        with self.lock:
            for i in range(start, len(self.lines)):
                if text in self.lines[i][1]:
                    return i
        return -1


def game_processes():
    """Every process whose argv[0] ends in the game's image name (another test's game is
    Fernwalk's game too)."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                argv0 = f.read().split(b"\0")[0].decode("utf-8", "replace")
        except OSError:
            continue
        if argv0.replace("\\", "/").rsplit("/", 1)[-1].lower() == GAME_IMAGE.lower():
            found.append(int(entry))
    return found


def process_name(pid):
    try:
        with open("/proc/%s/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return "?"


def cpu_seconds(pid):
    """User and system time of /proc/PID (or PID/task/TID) in seconds."""
    try:
        with open("/proc/%s/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except OSError:
        return 0.0


def descendants(pid):
    children = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        if parent == pid:
            children.append(int(entry))
            children.extend(descendants(int(entry)))
    return children


def run(options, box, say):
    start = box.start

    sessions = load_tool("windowed-session.py")
    if options.compositor:
        took = sessions.start_compositor(box, options.compositor)
        say("%s runs headless with XWayland on %s (%.1f s to start)."
            % (options.compositor, os.environ["DISPLAY"], took))
    else:
        sessions.start_window_manager(box)

    # A click where a player's would land. Under XWayland an XTest click goes to whichever X
    # window the compositor's own pointer is over, so the click is the compositor's: through
    # mutter's remote desktop, or on the display weston runs in.
    pointer = None
    if options.compositor == "mutter":
        pointer = start(["/usr/bin/python3", os.path.join(HERE, "compositor-pointer.py"),
                         box.compositor_bus], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                        text=True)
        check(pointer.stdout.readline().strip() == "ready",
              "mutter's remote-desktop pointer could not be had")

    def on_drawn_display(command):
        """`command` run on the display the player looks at: the one weston runs in (its X11
        backend draws there and takes its input from there), else the session's own."""
        if options.compositor and box.compositor_input_display:
            return ["env", "DISPLAY=" + box.compositor_input_display] + command
        return command

    def screenshot(path):
        # mutter's and KWin's XWayland root holds no picture of their windows.
        if options.compositor and not box.compositor_input_display:
            say("No screenshot: %s draws on no X display here." % options.compositor)
            return
        subprocess.run(on_drawn_display(["/usr/bin/import", "-window", "root", path]), check=False)

    def click_at(left, top):
        if pointer is None:
            x(*on_drawn_display(["xdotool", "mousemove", str(left), str(top), "click", "1"]))
            return
        for command in ("move %d %d" % (left, top), "click 1"):
            tell_pointer(command)

    def tell_pointer(command):
        pointer.stdin.write(command + "\n")
        pointer.stdin.flush()
        answer = pointer.stdout.readline().strip()
        check(answer == "ok", "the compositor's pointer: %s: %s" % (command, answer))

    def hold_button(button, at, down):
        """Presses (down) or lets go of a mouse button with the pointer at `at`, as a player's
        mouse does: under mutter through the compositor's own pointer, whose buttons XWayland
        hears as a player's (an XTest button lives inside XWayland only, beside a compositor
        pointer that knows nothing of it), elsewhere through XTest. Either way it is checked
        that the button was given: a release that was never sent would look like a lost one."""
        if pointer is not None:
            if down:
                tell_pointer("move %d %d" % at)
            tell_pointer("%s %d" % ("press" if down else "release", button))
            return
        done = subprocess.run(["xdotool", "mousedown" if down else "mouseup", str(button)],
                              capture_output=True, text=True, timeout=10)
        check(done.returncode == 0, "xdotool could not %s button %d: %s"
              % ("press" if down else "release", button, done.stderr.strip()))

    # The development site, in this process, with the main page's commands in a cookie.
    devsite = load_tool("devsite.py")
    cookie = "ferncmd=%s; Path=/; SameSite=Lax" % urllib.parse.quote(json.dumps(PAGE_COMMANDS))

    class Handler(devsite.SiteHandler):
        def end_headers(self):
            self.send_header("Set-Cookie", cookie)
            super().end_headers()

    reports = devsite.ReportStore()
    try:
        server = devsite.make_server("127.0.0.1", devsite.DEFAULT_PORT,
                                     os.path.join(REPO, "site"), handler=Handler,
                                     reports=reports, report_as="overlay")
    except OSError as error:
        raise Failed("the development site cannot listen: %s" % error)
    threading.Thread(target=server.serve_forever, daemon=True).start()

    def last_report(page):
        for report in reversed(reports.get("overlay") or []):
            if report.get("page") == page:
                return report
        return None

    screen = [int(v) for v in x("xdotool", "getdisplaygeometry").split()]
    check(len(screen) == 2, "no display geometry")
    # The game's image name is argv[0]'s base name, as Proton shows a Windows program. Its window
    # reaches under the mini-map's corner wherever the window manager places it (1200x800 on
    # Xvfb's 1400x900 screen; mutter centres new windows).
    game_size = (screen[0] * 6 // 7, screen[1] * 8 // 9)
    game_process = start([GAME_ARGV0, os.path.join(HERE, "game-window.py"),
                          "--geometry", "%dx%d+0+0" % game_size],
                         executable="/usr/bin/python3", stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, text=True)
    game = Lines(game_process.stdout)

    def tell_game(command):
        game_process.stdin.write(command + "\n")
        game_process.stdin.flush()
    check(wait_for(lambda: game.find("ready") >= 0, 15), "the stand-in game window did not show")
    game_id = int(game.since()[game.find("ready")].split()[1])

    def activate_game(failure):
        # As a task bar asks; weston does not do what others ask, so then as a player does, with
        # a click on the game.
        x("xdotool", "windowactivate", str(game_id))
        if not wait_for(lambda: active_window() == game_id, 3):
            # On a part of the game no window of the program covers, frame and shadow included
            # (weston draws both some 32 pixels around a window), one corner after another.
            left, top, width, height = geometry(game_id)
            margin = 48
            covers = [(l - margin, t - margin, w + 2 * margin, h + 2 * margin)
                      for l, t, w, h in (geometry(w) for w in visible_windows(MAIN_TITLE) +
                                         visible_windows(MINIMAP_TITLE))]
            for point in ((left + 40, top + 40), (left + width - 40, top + height - 40),
                          (left + 40, top + height - 40), (left + width - 40, top + 40)):
                if not any(l <= point[0] < l + w and t <= point[1] < t + h for l, t, w, h in covers):
                    click_at(*point)
                    if wait_for(lambda: active_window() == game_id, 1):
                        break
        check(wait_for(lambda: active_window() == game_id, 5), failure)

    os.makedirs(box.data, exist_ok=True)
    with open(os.path.join(box.data, "settings.json"), "w", encoding="utf-8") as f:
        json.dump(SETTINGS, f)
    def log_count(text):
        return box.log_text().count(text)

    program = start([options.program], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                    text=True)
    check(wait_for(lambda: (last_report("app") or {}).get("hello"), 40),
          "the app page never said hello")
    say("The program started and its page said hello.")

    activate_game("the game window could not be activated")

    sim_process = start([sys.executable, os.path.join(HERE, "simulate-game.py"),
                         "--home", box.home, "--seconds", "120", "--walk", "6",
                         "--game-process", "never"],
                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    sim = Lines(sim_process.stdout)

    # 1. Not before the player is on a server; then at the top right corner, the game in front.
    while sim.find("joined") < 0:
        check(not visible_windows(MINIMAP_TITLE), "the mini-map showed before the game joined a server")
        check(sim_process.poll() is None, "the simulated game ended early")
        time.sleep(0.1)
    shown = wait_for(lambda: visible_windows(MINIMAP_TITLE), 10)
    check(shown, "the mini-map did not show once the player was on a server")
    minimap = shown[0]
    left, top, width, height = geometry(minimap)
    expected = (screen[0] - 460 - 16, 16, 460, 300)
    check((left, top, width, height) == expected,
          "the mini-map is at %s, not %s" % ((left, top, width, height), expected))
    check(active_window() == game_id, "the mini-map took the focus from the game")
    # The game's menu may open while the steps below run: its hiding is counted from here.
    hidden = log_count("Mini-map hidden")
    say("The mini-map appeared once the player was on a server, at %d,%d (%dx%d), the game "
        "still in front." % (left, top, width, height))

    # 2. Clicks: beside the shapes to the game, on the map not; the mini-map in front of the game
    # whether it is a window or fills the screen.
    def shapes_set():
        """The page has set its shapes since it took its layout (before, they are where its
        default layout puts them)."""
        report = last_report("minimap") or {}
        shapes = report.get("shapes") or []
        layout = report.get("layout") or {}
        return (bool(shapes) and layout.get("reply") is not None and
                shapes[-1].get("at", 0) >= layout.get("at", 0) and
                (shapes[-1].get("reply") or {}).get("ok") is True)

    def last_shapes():
        """The mini-map's shapes, [left, top, width, height, kind] in its window."""
        shapes = (last_report("minimap") or {}).get("shapes") or []
        return shapes[-1].get("shapes") or [] if shapes else []

    def map_point_over_game():
        """A point in the middle of the mini-map's largest shape and, where they overlap, over
        the game's window, in root coordinates."""
        game_left, game_top, game_width, game_height = geometry(game_id)
        margin = 12
        for shape_left, shape_top, shape_width, shape_height, _ in sorted(
                last_shapes(), key=lambda shape: -shape[2] * shape[3]):
            spans = []
            for start, length, game_start, game_length, corner in (
                    (shape_left, shape_width, game_left, game_width, left),
                    (shape_top, shape_height, game_top, game_height, top)):
                low = max(corner + start + margin, game_start + margin)
                high = min(corner + start + length - margin, game_start + game_length - margin)
                spans.append((low, high))
            if all(low <= high for low, high in spans):
                return tuple((low + high) // 2 for low, high in spans)
        return None

    def check_in_front(when):
        shown = wait_for(lambda: visible_windows(MINIMAP_TITLE), 10)
        check(shown and geometry(shown[0]) == (left, top, width, height),
              "%s: the mini-map is not shown at %s" % (when, (left, top, width, height)))
        clicks = game.count()

        def click_beside_reached_game():
            # Tried again: a window manager that is still settling a change of state (openbox
            # going fullscreen) may swallow one click.
            click_at(left + 100, top + 100)
            return wait_for(
                lambda: game.find("click 1 %d %d" % (left + 100, top + 100), clicks) >= 0, 1)

        check(wait_for(click_beside_reached_game, 5, step=0),
              "%s: a click beside the mini-map's shapes did not reach the game (it saw %s; under "
              "the pointer: %s; game %d, mini-map %s)"
              % (when, game.since(clicks), x("xdotool", "getmouselocation"), game_id,
                 visible_windows(MINIMAP_TITLE)))
        # Until its page has set its shapes the mini-map lets every click through, rightly; and a
        # Wayland compositor shows an XWayland window a moment after X says it is mapped (weston
        # seconds later, painting in software here), and until then a click there reaches
        # whatever the player sees below. So the click lands on the map where the game is below
        # it, never Fernwalk's own main window beside the game (which would take the focus, as
        # any window a player clicks does), and is tried again while it reaches the game.
        check(wait_for(shapes_set, 20), "%s: the mini-map page never set its shapes" % when)
        target = None

        def click_on_map_held():
            nonlocal target
            target = map_point_over_game()
            check(target, "%s: no shape of the mini-map (%s) is over the game %s"
                  % (when, last_shapes(), geometry(game_id)))
            clicks = game.count()
            click_at(*target)
            time.sleep(0.5)
            return game.find("click", clicks) < 0

        held = wait_for(click_on_map_held, 10 if options.compositor else 0, step=0)
        check(held, "%s: a click on the map at %s went through to the game (its shapes %s)"
              % (when, target, last_shapes()))
        check(wait_for(lambda: active_window() == game_id, 1),
              "%s: a click on the mini-map at %s took the focus from the game (the active window "
              "is %s, %r, the game %d at %s, the mini-map %s, its shapes %s)"
              % (when, target, active_window(), x("xdotool", "getwindowname", str(active_window())),
                 game_id, geometry(game_id), visible_windows(MINIMAP_TITLE), last_shapes()))

    check_in_front("over the game's window")
    say("A click beside its shapes reached the game; a click on the map did not and left the "
        "focus with the game.")
    # weston (10) keeps every override-redirect XWayland window in a layer of its own just above
    # ordinary windows and below its fullscreen layer: whatever the X stacking says, a fullscreen
    # window covers the mini-map there, which is neither drawn nor clicked.
    fullscreen_covers_minimap = options.compositor == "weston"

    def check_in_front_of_fullscreen(when):
        if not fullscreen_covers_minimap:
            check_in_front(when)
            return
        check(wait_for(lambda: visible_windows(MINIMAP_TITLE), 10),
              "%s: the mini-map is not shown" % when)
        say("%s: clicks not tried, weston puts a fullscreen window above every override-redirect "
            "one." % (when[0].upper() + when[1:]))
    tell_game("fullscreen")
    check(wait_for(lambda: geometry(game_id) == (0, 0, screen[0], screen[1]), 10),
          "the stand-in game did not go fullscreen: %s" % (geometry(game_id),))
    check(wait_for(lambda: active_window() == game_id, 5), "the fullscreen game lost the focus")
    time.sleep(0.5)  # a window manager restacks as the game changes state
    check_in_front_of_fullscreen("over the fullscreen game")
    if not fullscreen_covers_minimap:
        say("With the game fullscreen, the mini-map stayed in front: the same clicks held.")

    if options.screenshot_minimap:
        time.sleep(3)  # the page paints its first positions a moment after the window shows
        screenshot(options.screenshot_minimap)
        say("Screenshot of the mini-map over the game: %s" % options.screenshot_minimap)

    # 3. The game's menu, then back to its main menu.
    check(wait_for(lambda: sim.find("menu opened") >= 0, 30), "the game's menu never opened")
    check(wait_for(lambda: log_count("Mini-map hidden") > hidden, 5),
          "the mini-map stayed while the game's menu was open")
    check(wait_for(lambda: visible_windows(MINIMAP_TITLE), 5),
          "the mini-map did not come back after the menu")
    check_in_front_of_fullscreen("back after the menu, over the fullscreen game")
    check(wait_for(lambda: sim.find("back in the main menu") >= 0, 30), "the game never left")
    check(wait_for(lambda: not visible_windows(MINIMAP_TITLE), 5),
          "the mini-map stayed after the player left the server")
    say("It hid while the game's menu was open and when the player left the server, and came "
        "back %s." % ("in front of the fullscreen game" if not fullscreen_covers_minimap
                      else "(under the fullscreen game)"))
    check(wait_for(lambda: sim.find("playing as", sim.find("the game restarts")) >= 0, 30),
          "the game did not restart and join again")
    check(wait_for(lambda: visible_windows(MINIMAP_TITLE), 10), "the mini-map did not come back")

    # 4. The in-game view, over the game's window.
    tell_game("windowed")
    check(wait_for(lambda: geometry(game_id)[2:] == game_size, 10),
          "the stand-in game did not leave fullscreen: %s" % (geometry(game_id),))
    activate_game("the game could not be activated")
    client = geometry(game_id)

    # weston's window manager places a toplevel XWayland window itself and keeps it there: the
    # view opens where weston likes, and the page is told so ("gameView"."problem" 3).
    placed_by_compositor = options.compositor == "weston"

    def page_game_view():
        host = ((last_report("app") or {}).get("last") or {}).get("host") or {}
        return host.get("gameView") or {}

    def view_open():
        mains = visible_windows(MAIN_TITLE)
        if not mains or active_window() != mains[0]:
            return False
        if placed_by_compositor:
            return page_game_view().get("problem") == 3
        return geometry(mains[0]) == client

    def closed_to_game():
        return active_window() == game_id and not (visible_windows(MAIN_TITLE) and
                                                   geometry(visible_windows(MAIN_TITLE)[0]) == client)

    # A compositor shows a window once it has drawn at its new size, and a page hears of things
    # once it has painted: with a web view painting in software on a busy machine, that took up
    # to about 10 s under mutter here.
    view_seconds = 5 if not options.compositor else 30
    # The program gives a window manager 5 s to carry out the move before it tells the page.
    first_view_seconds = view_seconds + (6 if placed_by_compositor else 0)
    time.sleep(0.3)
    x("xdotool", "key", "F9")
    opened_at = time.monotonic()
    check(wait_for(view_open, first_view_seconds), "F9 did not open the in-game view over the game's client area "
          "%s: the main window is at %s, the active window is %s (game %s, main %s)"
          % (client, [geometry(w) for w in visible_windows(MAIN_TITLE)], active_window(), game_id,
             visible_windows(MAIN_TITLE)) + ("" if len(game_processes()) == 1 else
                                             "; other processes are named like the game: %s"
                                             % game_processes()))
    check(wait_for(lambda: not visible_windows(MINIMAP_TITLE), 3),
          "the mini-map stayed while the in-game view was open")
    if placed_by_compositor:
        say("F9 opened the in-game view in front, the mini-map hidden, at %s where %s placed it, "
            "not over the game's client area %s; the page was told (\"gameView\".\"problem\" 3)."
            % ([geometry(w) for w in visible_windows(MAIN_TITLE)][:1], options.compositor, client))
    else:
        say("F9 opened the in-game view over the game's client area %s, in front, the mini-map "
            "hidden." % (client,))
    if options.screenshot_view:
        time.sleep(2)
        screenshot(options.screenshot_view)
        say("Screenshot of the in-game view: %s" % options.screenshot_view)
    # Esc is the page's to take: it closes the view once the page has heard that the view is
    # open, as a player presses it once the view is drawn.
    check(wait_for(lambda: page_game_view().get("open") is True, view_seconds),
          "the page never heard that the view opened")
    if not placed_by_compositor:
        # Kept open past the time the program gives a window manager to place it: a view over
        # the game must not be reported as elsewhere.
        time.sleep(max(0.0, opened_at + 6 - time.monotonic()))
        check(page_game_view().get("problem") != 3 and
              log_count("The in-game view is not over the game") == 0,
              "the page was told that the view is not over the game, but it is: %s"
              % box.log_text().strip().splitlines()[-3:])

    def close_with(key, failure):
        closes = log_count("In-game view closed")
        x("xdotool", "key", key)
        if not placed_by_compositor:
            check(wait_for(closed_to_game, view_seconds), failure)
            return
        # weston carries out no activation request, the program's for the game included: the
        # game has the focus back once the player clicks it.
        check(wait_for(lambda: log_count("In-game view closed") > closes, view_seconds), failure)
        activate_game(failure + ": the game did not take the focus when clicked")

    close_with("Escape", "Esc did not close the view and give the game the focus")
    check(wait_for(lambda: visible_windows(MINIMAP_TITLE), 5), "the mini-map did not come back")
    time.sleep(0.4)
    x("xdotool", "key", "F9")
    check(wait_for(view_open, view_seconds), "F9 did not open the view a second time")
    time.sleep(0.4)
    close_with("F9", "F9 did not close the view and give the game the focus")
    say("Esc closed it and gave the game the focus back%s; F9 opened and closed it again."
        % (" (once the game was clicked: weston does not activate it)" if placed_by_compositor
           else ""))

    # 5. Push-to-talk on the first extra mouse button.
    check(wait_for(lambda: any(c.get("name") == "setPushToTalk" and c.get("reply") is not None
                               for c in (last_report("app") or {}).get("commands", [])), 5),
          "the page did not switch push-to-talk on")
    # Over the middle of the game's window, where a player's pointer is while playing.
    middle = (client[0] + client[2] // 2, client[1] + client[3] // 2)
    hold_button(8, middle, True)
    time.sleep(0.5)
    hold_button(8, middle, False)
    check(wait_for(lambda: len((last_report("app") or {}).get("ptt", [])) >= 2, view_seconds),
          "the page did not hear the push-to-talk key: %s, commands %s"
          % ((last_report("app") or {}).get("ptt"),
             [(c.get("name"), c.get("params"), c.get("reply"), c.get("error"))
              for c in (last_report("app") or {}).get("commands", [])]))
    time.sleep(0.5)
    sent = [p.get("down") for p in last_report("app").get("ptt", [])]
    check(sent == [True, False], "the page heard %s, not one true and one false" % sent)
    say("Holding the extra mouse button sent one true and one false to the page.")

    # 6. The mini-map key.
    for want_visible in (False, True):
        x("xdotool", "keydown", "F7")
        time.sleep(0.15)
        x("xdotool", "keyup", "F7")
        check(wait_for(lambda: bool(visible_windows(MINIMAP_TITLE)) == want_visible, view_seconds),
              "the mini-map key did not %s the mini-map" % ("hide" if not want_visible else "show"))
        time.sleep(0.2)
    say("F7 hid the mini-map and showed it again.")

    if options.measure_cpu:
        # Per thread of the program (the push-to-talk watcher is one of them) and per web process
        # (the main page's first, the mini-map's second).
        pids = [program.pid] + descendants(program.pid)
        tasks = ["%d/task/%s" % (program.pid, t) for t in os.listdir("/proc/%d/task" % program.pid)]
        before = {p: cpu_seconds(p) for p in pids}
        before_tasks = {t: cpu_seconds(t) for t in tasks}
        time.sleep(options.measure_cpu)
        share = lambda used: 100.0 * used / options.measure_cpu
        used = {p: cpu_seconds(p) - before[p] for p in pids}
        say("CPU over %.0f s with the mini-map shown and the game walking: the program %.2f %% of "
            "one core; its child processes %s." % (
                options.measure_cpu, share(used[program.pid]),
                ", ".join("%s %.2f %%" % (process_name(p), share(used[p])) for p in pids[1:])))
        threads = sorted(((cpu_seconds(t) - b, t) for t, b in before_tasks.items()), reverse=True)
        say("Its busiest threads: %s." % ", ".join(
            "%s (%s) %.2f %%" % (t.rsplit("/", 1)[1], process_name(t), share(u))
            for u, t in threads[:6]))
        say("Memory with the mini-map shown: %s." % sessions.memory_text(program.pid))
        say("Its largest parts: %s." % sessions.memory_by_part_text(program.pid))

    # 7. The mini-map page's own view, and the exit.
    page = last_report("minimap") or {}
    layout = (page.get("layout") or {}).get("reply") or {}
    shapes = page.get("shapes") or []
    check(layout.get("t") == "layout" and layout.get("corner") == 1,
          "the mini-map page got no layout for the top right corner: %s" % layout)
    check(shapes and (shapes[-1].get("reply") or {}).get("ok") is True,
          "the mini-map page did not set its shapes: %s" % shapes[-1:])
    # Shapes set before the layout came would have shown the map in another corner for a moment.
    layout_at = (page.get("layout") or {}).get("at", 0)
    early = [s for s in shapes if s.get("at", 0) < layout_at]
    check(not early, "the mini-map page set shapes before its layout came: %s" % early[:1])
    say("The mini-map page asked for its layout (corner %d, size %d), set %d shape(s) and "
        "received %s." % (layout.get("corner"), layout.get("size"), len(shapes[-1]["shapes"]),
                          ", ".join("%s %d" % item for item in sorted(page["counts"].items()))))
    lags = sorted(page.get("lags") or [])
    if lags:
        say("Delay from a movement line's time stamp to the mini-map page's receive over %d live "
            "positions: median %d ms, p99 %d ms, longest %d ms."
            % (len(lags), lags[len(lags) // 2], lags[min(len(lags) - 1, int(len(lags) * 0.99))],
               lags[-1]))

    if options.measure_cpu:
        # The same span with the mini-map hidden by its key: what the mini-map itself costs, even
        # where its page shares the app page's web process. After the checks above: while it is
        # hidden its page reports nothing, and the app page's reports push its last ones out.
        x("xdotool", "keydown", "F7")
        time.sleep(0.15)
        x("xdotool", "keyup", "F7")
        check(wait_for(lambda: not visible_windows(MINIMAP_TITLE), view_seconds),
              "the mini-map key did not hide the mini-map")
        time.sleep(1)
        before = {p: cpu_seconds(p) for p in pids}
        time.sleep(options.measure_cpu)
        used = {p: cpu_seconds(p) - before[p] for p in pids}
        say("CPU over %.0f s with the mini-map hidden by its key: the program %.2f %%; its child "
            "processes %s." % (
                options.measure_cpu, share(used[program.pid]),
                ", ".join("%s %.2f %%" % (process_name(p), share(used[p])) for p in pids[1:])))
        x("xdotool", "keydown", "F7")
        time.sleep(0.15)
        x("xdotool", "keyup", "F7")
        check(wait_for(lambda: bool(visible_windows(MINIMAP_TITLE)), view_seconds),
              "the mini-map key did not show the mini-map again")

    # 8. The pages' web process crashes: both pages load again (the main page's policy reloads
    # it, the mini-map's page is loaded again at its next showing).
    crashed_at = time.time() * 1000
    web_processes = [p for p in descendants(program.pid) if process_name(p) == "WebKitWebProces"]
    check(web_processes, "the program has no web process")
    for each in web_processes:
        os.kill(each, signal.SIGKILL)

    def loaded_again(page):
        report = last_report(page)
        return report and report.get("hello") and \
            report["wall"] - (report["now"] - report["script"]) > crashed_at

    check(wait_for(lambda: loaded_again("app"), view_seconds * 2),
          "the app page did not load again after its web process was killed")
    check(wait_for(lambda: loaded_again("minimap"), view_seconds * 2),
          "the mini-map page did not load again after its web process was killed")
    check(wait_for(lambda: bool(visible_windows(MINIMAP_TITLE)), view_seconds),
          "the mini-map did not stay shown after its web process was killed")
    say("Killed with SIGKILL, the %s of the pages (%d in all), both pages loaded again and said "
        "hello." % ("web process" if len(web_processes) == 1 else "web processes",
                    len(web_processes)))

    program.send_signal(signal.SIGTERM)
    try:
        code = program.wait(15)
    except subprocess.TimeoutExpired:
        code = "still running after 15 s"
    check(code == 0, "SIGTERM: exit code %s" % code)
    say("SIGTERM ended the program with exit code 0.")
    server.shutdown()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--screenshot-minimap", default=None, help="PNG of the mini-map over the game")
    parser.add_argument("--screenshot-view", default=None, help="PNG of the in-game view")
    parser.add_argument("--measure-cpu", type=float, default=0, metavar="SECONDS")
    parser.add_argument("--keep-home", default=None, help="sandbox home folder to use and keep")
    parser.add_argument("--compositor", choices=("mutter", "weston", "kwin"), default=None,
                        help="run on this Wayland compositor's XWayland display, started headless, "
                        "instead of the display given (DISPLAY) with openbox")
    options = parser.parse_args()
    if not options.compositor and not os.environ.get("DISPLAY"):
        print("overlay-session.py: no DISPLAY (run it under xvfb-run -a, or give --compositor)",
              file=sys.stderr)
        return 2
    sessions = load_tool("windowed-session.py")
    box = sessions.Sandbox(keep_home=options.keep_home)
    started = time.monotonic()

    def say(text):
        print("[%5.1f s] %s" % (time.monotonic() - started, text), flush=True)

    try:
        run(options, box, say)
        return 0
    except (Failed, sessions.Failed) as failure:
        say("FAILED: %s" % failure)
        log = box.log_text()
        if log:
            print("helper.log ends:\n" + "\n".join(log.splitlines()[-25:]))
        return 1
    finally:
        box.close()


if __name__ == "__main__":
    sys.exit(main())
