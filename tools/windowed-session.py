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

With --cases, once the page is live:
- `fernwalk --headless` beside the window must refuse to start (one line on stderr, exit code
  not 0) and leave the running copy alone;
- the window is sent to the test pages of tests/e2e (devsite --steer): commands from a page of
  the site change settings.json and Engine.ini and the window's topmost state; framed pages of
  another origin (another port, a data: document) get "not allowed" from the page functions; a
  link to another site and window.open open nothing in the window and reach the desktop's
  browser (a stand-in, through a sandboxed XDG configuration) instead; a burst of 1,000 calls
  while the game is followed is answered in full, call by call, and a burst cut short by a
  navigation leaves the next page's calls alone; then the window returns to the app page;
- closing the window with CloseToTray on hides it (and a second start shows it again), with a
  StatusNotifier host on the private session bus (tools/tray-host.py stands in for a tray);
- the program ends through the tray menu's Exit, chosen over the session bus as a tray host
  chooses it (a private bus; SIGTERM when there is no dbus-daemon), with exit code 0, the
  orderly exit's log line, its settings saved and Engine.ini back to the player's own bytes;
- a second run, with CloseToTray off, ends when its window is closed, the same orderly way;
- a third run, with CloseToTray on but no tray (no StatusNotifier watcher, no system tray),
  minimises its window when it is closed, gives no hint about an icon, and says why in the log
  once.

--bench N runs N sessions without a game for the figures of tests/bench/README.md: start to
the page's first fernHello, memory (PSS) of the program and its web processes, processor time
while idle with the window shown and hidden, then with a game the time from a movement line
being written to the page receiving it (the page's own clock). Each run also starts WebKitGTK's
own MiniBrowser (Debian ships it with the library) on the same page first, as the anchor: start
to the page's first script, in both, and the ratio of the medians.

Usage: windowed-session.py --program PATH [--seconds N] [--screenshot FILE] [--keep-home DIR]
                           [--offline-first [--offline-screenshot FILE]] [--second-start]
                           [--cases] [--bench N [--idle-seconds S]] [--compositor NAME]

--compositor mutter|weston|kwin starts that Wayland compositor headless with XWayland and runs on
its XWayland display instead of DISPLAY and openbox, as on a player's Wayland desktop.
"""
import argparse
import array
import ctypes
import ctypes.util
import glob
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SITE = "http://127.0.0.1:47800/"
# What the player had in Engine.ini before Fernwalk: the orderly exit must leave exactly this.
USER_INI = b"[/Script/Engine.RendererSettings]\r\nr.MotionBlurQuality=0\r\n"
MOVEMENT_LINE = b"LogNetPlayerMovement=VeryVerbose"


class Failed(Exception):
    """A check of the session did not hold; the text says which."""


def check(condition, reason):
    if not condition:
        raise Failed(reason)


def fetch_reports(name):
    try:
        with urllib.request.urlopen(SITE + "report/" + name, timeout=2) as answer:
            return json.load(answer)
    except (OSError, ValueError):
        return []


def fetch_report(name):
    reports = fetch_reports(name)
    return reports[-1] if reports else None


def send_json(path, value=None, method="POST"):
    body = None if value is None else json.dumps(value).encode("utf-8")
    request = urllib.request.Request(SITE + path, data=body, method=method,
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=5) as answer:
        return json.load(answer)


def wait_for(predicate, seconds):
    give_up = time.monotonic() + seconds
    while time.monotonic() < give_up:
        value = predicate()
        if value:
            return value
        time.sleep(0.25)
    return None


class Sandbox:
    """A home folder of its own with everything the program and its helpers are started with,
    and the processes started in it (ended, last first, by close)."""

    def __init__(self, keep_home=None, private_bus=False):
        self.keep = keep_home is not None
        self.home = keep_home or tempfile.mkdtemp(prefix="fernwalk-session-")
        os.makedirs(self.home, exist_ok=True)
        runtime = os.path.join(self.home, "run")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        data_home = os.path.join(self.home, ".local", "share")
        self.env = dict(os.environ, HOME=self.home, XDG_DATA_HOME=data_home,
                        XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                        XDG_RUNTIME_DIR=runtime, ASAN_OPTIONS="detect_leaks=0")
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.children = []
        self.groups = []  # children started as a process group of their own, ended as one
        # Where a compositor started by start_compositor takes its input: its session bus
        # (mutter's remote desktop), or the X display it runs in (weston).
        self.compositor_bus = ""
        self.compositor_input_display = None
        self.data = os.path.join(data_home, "fernwalk")
        self.log_path = os.path.join(self.data, "helper.log")
        self.engine_ini = os.path.join(data_home, "TheIsle", "Saved", "Config", "WindowsClient",
                                       "Engine.ini")
        self.game_log = os.path.join(data_home, "TheIsle", "Saved", "Logs", "TheIsle.log")
        self.game = None  # the simulated game, once started
        self.browser_record = os.path.join(self.home, "browser.txt")
        self.bus = private_bus and shutil.which("dbus-daemon") is not None
        self.tray = None
        if self.bus:
            address = "unix:path=" + os.path.join(runtime, "bus")
            self.start(["dbus-daemon", "--session", "--nofork", "--address=" + address],
                       stderr=subprocess.DEVNULL)
            self.env["DBUS_SESSION_BUS_ADDRESS"] = address
            self.bus = wait_for(lambda: os.path.exists(os.path.join(runtime, "bus")), 10)

    def start_tray(self):
        """A StatusNotifier watcher with a host on the private bus: a desktop with a tray."""
        self.tray = self.start(["/usr/bin/python3", os.path.join(REPO, "tools", "tray-host.py")],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
        if self.tray.stdout.readline().strip() != "ready":
            raise Failed("the stand-in tray did not start: %s" % self.tray.stderr.read())

    def stop_tray(self):
        self.tray.stdin.close()
        self.tray.wait(10)
        self.tray = None

    def start(self, args, stdout=subprocess.DEVNULL, **kwargs):
        kwargs.setdefault("env", self.env)
        child = subprocess.Popen(args, stdout=stdout, **kwargs)
        self.children.append(child)
        return child

    def log_text(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def settings(self):
        try:
            with open(os.path.join(self.data, "settings.json"), encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def ini_bytes(self):
        try:
            with open(self.engine_ini, "rb") as f:
                return f.read()
        except OSError:
            return b""

    def put_player_ini(self):
        os.makedirs(os.path.dirname(self.engine_ini), exist_ok=True)
        with open(self.engine_ini, "wb") as f:
            f.write(USER_INI)

    def install_browser(self):
        """The desktop's default web browser, as GIO finds it: a stand-in that writes down each
        address it is given."""
        script = os.path.join(self.home, "browser.sh")
        with open(script, "w") as f:
            f.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n" % self.browser_record)
        os.chmod(script, 0o755)
        applications = os.path.join(self.env["XDG_DATA_HOME"], "applications")
        os.makedirs(applications, exist_ok=True)
        with open(os.path.join(applications, "fernwalk-test-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Test browser\nExec=%s %%u\n"
                    "MimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n"
                    % script)
        os.makedirs(self.env["XDG_CONFIG_HOME"], exist_ok=True)
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n"
                    "x-scheme-handler/http=fernwalk-test-browser.desktop\n"
                    "x-scheme-handler/https=fernwalk-test-browser.desktop\n")

    def browser_addresses(self):
        try:
            with open(self.browser_record) as f:
                return f.read().split()
        except OSError:
            return []

    def close(self):
        for child in reversed(self.children):
            if child.poll() is None:
                if child in self.groups:
                    # dbus-run-session leaves its bus and its command behind when it ends.
                    os.killpg(child.pid, signal.SIGTERM)
                child.terminate()
                try:
                    child.wait(5)
                except subprocess.TimeoutExpired:
                    child.kill()
        if not self.keep:
            shutil.rmtree(self.home, ignore_errors=True)


def start_site(box, extra=False):
    """The development site on its fixed port; with `extra` also the test pages, steering and
    another origin, whose address it returns."""
    args = [sys.executable, os.path.join(REPO, "tools", "devsite.py"), "--report-as", "session"]
    if extra:
        args += ["--steer", "--extra", os.path.join(REPO, "tests", "e2e"), "--foreign-port", "0"]
    site = box.start(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    foreign = None
    if extra:
        for _ in range(2):
            line = site.stdout.readline()
            found = re.search(r"also serving (http://[0-9.:]+)/", line)
            foreign = foreign or (found and found.group(1))
    check(wait_for(lambda: site.poll() is None and _reachable(), 10),
          "the development site did not start (port 47800 taken?)")
    return foreign or ""


def live_report(after_wall=0):
    report = fetch_report("session")
    if report and report.get("hello") and report["counts"].get("pos", 0) >= 3 and \
            report.get("wall", 0) >= after_wall:
        return report
    return None


def hello_report(after_wall=0):
    report = fetch_report("session")
    if report and report.get("hello") and report.get("wall", 0) >= after_wall:
        return report
    return None


def program_windows(pid, visible_only=False):
    """The X windows titled Fernwalk of process `pid`."""
    args = ["xdotool", "search", "--all", "--pid", str(pid), "--name", "^Fernwalk$"]
    if visible_only:
        args.insert(2, "--onlyvisible")
    found = subprocess.run(args, capture_output=True, text=True).stdout.split()
    return [int(window) for window in found]


def ask_window_to_close(window):
    """What a window manager sends when the user closes a window: WM_DELETE_WINDOW."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("message", ClientMessage), ("pad", ctypes.c_long * 24)]

    display = x11.XOpenDisplay(None)
    check(display, "cannot open the display to close the window")
    event = Event()
    event.message.type = 33  # ClientMessage
    event.message.window = window
    event.message.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.message.format = 32
    event.message.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def close_main_window(program):
    windows = program_windows(program.pid, visible_only=True)
    check(len(windows) == 1, "expected one visible window, found %d" % len(windows))
    ask_window_to_close(windows[0])


def choose_tray_exit(pid, env):
    """Chooses Exit in the tray menu as a tray host does: the "clicked" event of the dbusmenu
    item labelled Exit that the program exports on the session bus. False when the menu cannot
    be found."""
    def gdbus(*args):
        try:
            return subprocess.run(["gdbus", *args], env=env, capture_output=True, text=True,
                                  timeout=5).stdout
        except subprocess.TimeoutExpired:
            return ""

    bus = ["--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus"]
    names = re.findall(r"'(:[0-9.]+)'", gdbus("call", *bus, "--method",
                                              "org.freedesktop.DBus.ListNames"))
    for name in names:
        owner = gdbus("call", *bus, "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                      name)
        if owner.strip() != "(uint32 %d,)" % pid:
            continue
        # The program has more than one connection; only the indicator's answers for its menu
        # (and only introspection is asked of the others).
        path = None
        for line in gdbus("introspect", "--session", "--dest", name, "--object-path", "/",
                          "--recurse").splitlines():
            node = re.match(r"\s*node (/\S*)", line)
            if node:
                path = node.group(1)
            elif "interface com.canonical.dbusmenu " in line and path:
                call = ["call", "--session", "--dest", name, "--object-path", path, "--method"]
                layout = gdbus(*call, "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]")
                item = re.search(r"\((\d+), \{[^{}]*'label': <'Exit'>", layout)
                if not item:
                    return False
                gdbus(*call, "com.canonical.dbusmenu.Event", "--", item.group(1), "clicked",
                      "<int32 0>", "0")
                return True
    return False


def start_program(box, options):
    program = subprocess.Popen([options.program], env=box.env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    program.started, program.started_wall = time.monotonic(), time.time()
    return program


def wait_exit(program, seconds=15):
    try:
        return program.wait(seconds)
    except subprocess.TimeoutExpired:
        program.kill()
        return "killed after %d s" % seconds


def check_orderly_exit(box, code, how):
    log = box.log_text().rstrip()
    check(code == 0 and log.endswith("Exit"), "%s: exit code %s, helper.log ends with %r"
          % (how, code, log[-60:]))
    check(box.ini_bytes() == USER_INI, "%s: Engine.ini is not the player's own again: %r"
          % (how, box.ini_bytes()))
    settings = box.settings()
    check(settings.get("Ini", {}).get("Added") == [],
          "%s: the settings saved at the exit still list added lines: %r" % (how, settings))
    print("%s: exit code 0, helper.log ends with \"Exit\", Engine.ini is the player's own again."
          % how)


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
    parser.add_argument("--cases", action="store_true",
                        help="the page's commands, policy, burst, close and tray exit cases")
    parser.add_argument("--bench", type=int, default=0, metavar="N",
                        help="measure N sessions instead (see tests/bench/README.md)")
    parser.add_argument("--idle-seconds", type=float, default=60,
                        help="how long --bench measures the idle window, shown and hidden")
    parser.add_argument("--compositor", choices=sorted(COMPOSITORS), default=None,
                        help="run on this Wayland compositor's XWayland display, started headless, "
                        "instead of the display given (DISPLAY) with openbox")
    parser.add_argument("--game-process", choices=["never", "during-play", "always"],
                        default="never",
                        help="when the simulated game's process runs (never: the tests, which "
                        "must not see it, since other checkouts' tests may run beside them; "
                        "during-play: the demonstration, whose page then shows the game running)")
    parser.add_argument("--game-minutes", type=int, default=0, metavar="M",
                        help="measure instead the processor time of the program and of its web "
                        "processes, minute by minute, while a simulated game is played for M "
                        "minutes with the app page shown")
    options = parser.parse_args()
    if not options.compositor and not os.environ.get("DISPLAY"):
        print("windowed-session.py: no DISPLAY (run it under xvfb-run -a, or give --compositor)",
              file=sys.stderr)
        return 2
    try:
        if options.bench:
            return bench(options)
        if options.game_minutes:
            return game_minutes(options)
        box = Sandbox(options.keep_home, private_bus=options.cases)
        try:
            return session(box, options)
        finally:
            box.close()
    except Failed as failure:
        print("windowed-session.py: %s" % failure)
        return 1


def has_window_manager(env):
    return "window id" in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                                         capture_output=True, text=True).stdout


def start_window_manager(box):
    """openbox on the box's display, unless a window manager already runs there. Tried again when
    it ends at once (seen now and then in CI, within 0.3 s of its start on a fresh display); what
    it said each time goes into the failure."""
    if has_window_manager(box.env):
        return
    check(shutil.which("openbox"), "no window manager runs and openbox is not installed")
    ended = []
    for attempt in range(3):
        said = os.path.join(box.home, "openbox-%d.txt" % attempt)
        with open(said, "w") as output:
            manager = box.start(["openbox", "--sm-disable"], stderr=output)
        # Windows placed before the window manager runs keep no frame: wait until it manages the
        # screen (or has ended), however long a loaded machine takes.
        wait_for(lambda: manager.poll() is not None or has_window_manager(box.env), 300)
        if has_window_manager(box.env):
            return
        with open(said, encoding="utf-8", errors="replace") as output:
            ended.append("exit %s: %s" % (manager.returncode, output.read().strip()[-300:]))
    raise Failed("openbox did not start (%s)" % "; ".join(ended))


# The Wayland compositors a player's desktop runs on, started headless with XWayland: what each
# is started with, and what the desktop's session says about itself.
COMPOSITORS = {
    "mutter": {"desktop": "GNOME"},
    "weston": {"desktop": "weston"},
    "kwin": {"desktop": "KDE"},
}


def start_compositor(box, name, size=(1400, 900)):
    """A headless Wayland compositor with XWayland, in place of Xvfb and openbox: the box's
    environment (and this process's, for the X tools the sessions call) then names its XWayland
    display, as a player's Wayland session does (weston runs inside the display given, when there
    is one: see below). Returns the seconds it took until its window manager ran on that
    display."""
    check(name in COMPOSITORS, "unknown compositor %r (one of %s)" % (name, ", ".join(COMPOSITORS)))
    started = time.monotonic()
    socket = "fernwalk-%s-%d" % (name, os.getpid())
    told = os.path.join(box.home, "%s-display.txt" % name)
    output = open(os.path.join(box.home, "%s.txt" % name), "w")
    env = dict(box.env)
    for variable in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"):
        env.pop(variable, None)
    # A command the compositor starts in its session writes down the display it was given.
    reporter = ["/bin/sh", "-c", 'printf "%s\\n%s\\n%s\\n" "$DISPLAY" "$XAUTHORITY" '
                '"$DBUS_SESSION_BUS_ADDRESS" > "$0.part" && '
                'mv "$0.part" "$0" && exec sleep 100000', told]
    width, height = size
    # Painting is all in software here (llvmpipe), and mutter reads no X requests while it
    # paints: at 60 frames a second with two web views on a busy 2-core machine it fell seconds
    # behind. A slower virtual monitor leaves it the time a desktop with a GPU has.
    refresh = 15
    if name == "mutter":
        compositor = box.start(["dbus-run-session", "--", "mutter", "--headless", "--wayland",
                                "--virtual-monitor", "%dx%d@%d" % (width, height, refresh),
                                "--wayland-display", socket,
                                "--"] + reporter, env=env, stdout=output, stderr=output,
                                start_new_session=True)
    elif name == "kwin":
        # Debian's kwin_wayland carries a file capability (cap_sys_resource) that a container
        # without it in its bounding set refuses to exec ("Operation not permitted"); the dynamic
        # loader runs it without one. KWin's own Qt platform plugin then declines, since the
        # program's path no longer ends in kwin_wayland, unless KWIN_FORCE_OWN_QPA is set.
        env["KWIN_FORCE_OWN_QPA"] = "1"
        loader = sorted(glob.glob("/lib64/ld-linux-*.so.*") + glob.glob("/lib/ld-linux*.so.*"))
        compositor = box.start(["dbus-run-session", "--"] + loader[:1] + [
                                shutil.which("kwin_wayland") or "kwin_wayland", "--virtual",
                                "--xwayland", "--socket", socket, "--width", str(width),
                                "--height", str(height), "--exit-with-session",
                                " ".join("'%s'" % word for word in reporter)],
                               env=env, stdout=output, stderr=output, start_new_session=True)
    else:
        # weston's headless backend has no seat: no keyboard, no pointer, so no window is ever
        # given the focus. On a display of its own (Xvfb) its X11 backend has both, in a window
        # at the display's top left corner, and input given to that display is weston's.
        outer = box.env.get("DISPLAY")
        box.compositor_input_display = outer
        if outer:
            env["DISPLAY"] = outer
            if box.env.get("XAUTHORITY"):
                env["XAUTHORITY"] = box.env["XAUTHORITY"]
        compositor = box.start(["weston", "--backend=%s-backend.so" % ("x11" if outer else "headless"),
                                "--xwayland", "--width=%d" % width, "--height=%d" % height,
                                "--socket=" + socket, "--idle-time=0", "--no-config"], env=env,
                               stdout=output, stderr=output, start_new_session=True)
    box.groups.append(compositor)

    def display_given():
        if name != "weston":
            try:
                with open(told) as f:
                    display, authority, bus = (f.read().split("\n") + ["", "", ""])[:3]
            except OSError:
                return None
            return display and (display, authority, bus)
        # weston takes no command to start; its XWayland display is the one whose lock file
        # holds weston's own process id (it starts the X server when the first client comes).
        for lock in glob.glob("/tmp/.X*-lock"):
            try:
                with open(lock) as f:
                    if int(f.read().strip()) == compositor.pid:
                        return (":" + lock[len("/tmp/.X"):-len("-lock")], "", "")
            except (OSError, ValueError):
                continue
        return None

    given = wait_for(lambda: compositor.poll() is None and display_given(), 60)
    if not given:
        output.flush()
        with open(output.name, encoding="utf-8", errors="replace") as f:
            raise Failed("%s did not start (%s): %s" % (
                name, "exit %s" % compositor.returncode if compositor.poll() is not None
                else "no XWayland display after 60 s", f.read().strip()[-1500:]))
    display, authority, bus = given
    if name == "weston" and box.compositor_input_display:
        # weston's X11 backend follows the pointer only once it has seen it enter its window;
        # mapped under a pointer that never moves out (a display of the window's own size), it
        # may never see that, and then takes every click at its screen's top left corner, on its
        # panel's launcher. Its window unmapped and mapped again gives it the entry.
        outer = dict(box.env, DISPLAY=box.compositor_input_display)

        def on_outer(*args):
            done = subprocess.run(list(args), env=outer, capture_output=True, text=True,
                                  timeout=10)
            return done.stdout.split() if done.returncode == 0 else []
        windows = wait_for(lambda: on_outer("xdotool", "search", "--class", "^Weston Compositor$"),
                           10)
        check(windows, "weston's window is not on the display %s" % box.compositor_input_display)
        for window in windows:
            on_outer("xdotool", "windowunmap", "--sync", window)
            on_outer("xdotool", "windowmap", "--sync", window)
    # The compositor's own session bus, where mutter offers its remote-desktop input.
    box.compositor_bus = bus
    session = {"DISPLAY": display, "WAYLAND_DISPLAY": socket, "XDG_SESSION_TYPE": "wayland",
               "XDG_CURRENT_DESKTOP": COMPOSITORS[name]["desktop"]}
    if authority:
        session["XAUTHORITY"] = authority
    box.env.update(session)
    os.environ.update(session)
    check(wait_for(lambda: has_window_manager(box.env), 60),
          "%s runs, but no window manager manages its XWayland display %s" % (name, display))
    return time.monotonic() - started


def start_game(box, options):
    box.game = box.start([sys.executable, os.path.join(REPO, "tools", "simulate-game.py"),
                          "--home", box.home, "--seconds", str(options.seconds + 90),
                          "--game-process", options.game_process], stderr=subprocess.DEVNULL)


def session(box, options):
    # A game whose process shows starts once Fernwalk has added its lines to Engine.ini, as a
    # player starts the game after Fernwalk: Fernwalk never writes the file while the game runs.
    game_first = options.game_process == "never"
    if game_first:
        start_game(box, options)
    else:
        # The game's folders, as the game has left them on a player's machine.
        for folder in (os.path.dirname(box.engine_ini), os.path.dirname(box.game_log)):
            os.makedirs(folder, exist_ok=True)
    if options.compositor:
        took = start_compositor(box, options.compositor)
        print("%s runs headless with XWayland on %s (%.1f s to start)."
              % (options.compositor, box.env["DISPLAY"], took))
    else:
        start_window_manager(box)
    if options.cases:
        box.put_player_ini()
        box.install_browser()
        if box.bus:
            box.start_tray()
    foreign = ""
    if not options.offline_first:
        foreign = start_site(box, options.cases)
    program = start_program(box, options)
    try:
        if not game_first:
            check(wait_for(lambda: MOVEMENT_LINE in box.ini_bytes(), options.seconds),
                  "Fernwalk did not add its lines to Engine.ini: %r" % box.ini_bytes())
            start_game(box, options)
        return run_first_copy(box, options, program, foreign)
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()


def run_first_copy(box, options, program, foreign):
    started, started_wall = program.started, program.started_wall
    if options.offline_first:
        check(wait_for(lambda: "showing the offline page" in box.log_text(), options.seconds),
              "the offline page never appeared")
        print("With the site down the offline page appeared %.1f s after start."
              % (time.monotonic() - started))
        offline_screen = options.offline_screenshot
        if options.cases and not offline_screen:
            offline_screen = os.path.join(box.home, "offline.png")
        if offline_screen:
            time.sleep(5)  # the web process paints its first page a little later
            subprocess.run(["/usr/bin/import", "-window", "root", offline_screen], check=False)
        if options.offline_screenshot:
            print("Screenshot of the offline page: %s" % options.offline_screenshot)
        foreign = start_site(box, options.cases)
        site_up = time.monotonic()

    report = wait_for(live_report, options.seconds)
    if report is None:
        program.kill()
        raise Failed("the page never said hello and received positions\n" +
                     program.communicate()[1][-2000:])
    if options.offline_first:
        print("The app page came back %.1f s after the site did (the retry runs every 20 s)."
              % (time.monotonic() - site_up))
    hello_after = (report["hello"]["at"] or 0) / 1000.0
    # The page's clock: its report was made at "now" (ms since the page began) = "wall".
    hello_wall = (report["wall"] - (report["now"] - (report["hello"]["at"] or 0))) / 1000.0
    memory = proportional_memory_kib(program.pid)
    if options.screenshot:
        # A live position on the map, and a moment for the web process to paint it.
        wait_for(lambda: ((fetch_report("session") or {}).get("last", {}).get("pos") or {})
                 .get("pos"), 20)
        time.sleep(2)
        subprocess.run(["/usr/bin/import", "-window", "root", options.screenshot], check=False)
    print("The app page said hello %.1f s after it started loading, %.2f s after the program"
          " started." % (hello_after, hello_wall - started_wall))
    if memory:
        print("Memory (PSS) of the program and its web processes: %.0f MiB." % (memory / 1024))
    counts = ", ".join("%s %d" % item for item in sorted(report["counts"].items()))
    print("It received: %s." % counts)
    last_pos = (report["last"].get("pos") or {}).get("pos")
    if last_pos:
        print("Last position: x %.0f y %.0f, heading %.0f." % (last_pos["x"], last_pos["y"],
                                                                last_pos["yaw"]))
    if options.screenshot:
        print("Screenshot of the window: %s" % options.screenshot)

    if options.cases and options.offline_first:
        shows_the_page_again(box, offline_screen)
    if options.cases:
        headless_beside(box, options, program)
        page_cases(box, options, program, foreign)
        close_to_tray(box, program)
    if options.second_start:
        second_start(box, options, program)

    if options.cases and box.bus and choose_tray_exit(program.pid, box.env):
        check_orderly_exit(box, wait_exit(program), "The tray menu's Exit")
    else:
        if options.cases:
            print("No tray menu on a session bus (no dbus-daemon?): ending with SIGTERM instead.")
        program.send_signal(signal.SIGTERM)
        code = wait_exit(program)
        last_line = (box.log_text().rstrip().splitlines() or [""])[-1]
        check(code == 0 and last_line.endswith(" Exit"),
              "SIGTERM did not end it orderly: exit code %s, helper.log's last line %r"
              % (code, last_line))
        print("Ended as a desktop session ends it (SIGTERM): exit code 0, and helper.log's last"
              " line is \"Exit\", so the orderly exit ran to its end.")
    if options.cases:
        close_without_tray(box, options)
        if box.bus:
            close_without_tray_host(box, options)
    return 0


def shows_the_page_again(box, offline_screen):
    """The window shows the page that came back, not still the offline page."""
    wait_for(lambda: ((fetch_report("session") or {}).get("last", {}).get("pos") or {})
             .get("pos"), 20)
    time.sleep(2)
    screen = os.path.join(box.home, "back.png")
    subprocess.run(["/usr/bin/import", "-window", "root", screen], check=False)
    compared = subprocess.run(["compare", "-metric", "AE", "-fuzz", "5%", offline_screen, screen,
                               "null:"], capture_output=True, text=True)
    try:
        differing = float(compared.stderr.split()[0])
    except (IndexError, ValueError):
        raise Failed("cannot compare the screens: %r" % compared.stderr)
    check(differing > 50000, "the window still shows the offline page (%d pixels differ)"
          % differing)
    print("The window shows the page again (%d pixels differ from the offline page)." % differing)


def headless_beside(box, options, program):
    beside = subprocess.run([options.program, "--headless"], env=box.env, capture_output=True,
                            text=True, stdin=subprocess.DEVNULL, timeout=30)
    lines = beside.stderr.strip().splitlines()
    check(beside.returncode != 0 and len(lines) == 1 and program.poll() is None,
          "fernwalk --headless beside the window ended with %s and said %r"
          % (beside.returncode, beside.stderr))
    check(box.log_text().count(" Start 0") == 1, "the headless copy started up all the same")
    print("fernwalk --headless beside the window refused with exit code %d: %s"
          % (beside.returncode, lines[0]))


def page_cases(box, options, program, foreign):
    steered = time.time() * 1000
    send_json("steer/session", {"go": "/test/cases.html?case=settings-and-policy&foreign=" +
                                foreign})
    cases = wait_for(lambda: (fetch_report("cases") or {}).get("done") and fetch_report("cases"),
                     30)
    check(cases, "the test page did not finish: %r" % fetch_report("cases"))
    check(cases["hello"] == "snapshot", "a page of the site got no snapshot: %r" % cases["hello"])
    replies = {c["name"]: c["reply"] for c in cases["commands"]}
    for name, reply in replies.items():
        if name != "noSuchCommand":
            check(reply.get("ok") is True, "%s from the page: %r" % (name, reply))
    check(replies["noSuchCommand"] == {"ok": False, "error": "unknown command"},
          "an unknown command: %r" % replies["noSuchCommand"])
    host = replies["setCloseToTray"]["host"]
    check(host["topmost"] and host["closeToTray"] and host["logging"]["enabled"] and
          host["logging"]["mode"] == "onlyWhileAppRuns" and host["overlay"]["size"] == 320,
          "the host object after the commands: %r" % host)

    settings = box.settings()
    expected = {"AlwaysOnTop": True, "CloseToTray": True, "LoggingEnabled": True,
                "LoggingMode": "OnlyWhileAppRuns", "KeepLogFiles": 5, "OverlaySize": 320,
                "OverlayCorner": 2, "OverlayOpacity": 70}
    wrong = {key: settings.get(key) for key, value in expected.items()
             if settings.get(key) != value}
    check(not wrong, "settings.json after the page's commands: %r" % wrong)
    ini = box.ini_bytes()
    check(ini.startswith(USER_INI) and MOVEMENT_LINE in ini,
          "Engine.ini after the page turned logging on: %r" % ini)
    window = program_windows(program.pid, visible_only=True)
    state = subprocess.run(["xprop", "-id", str(window[0]), "_NET_WM_STATE"],
                           capture_output=True, text=True).stdout if window else ""
    check("_NET_WM_STATE_ABOVE" in state, "the window is not kept above others: %r" % state)
    print("Commands from the page changed settings.json, Engine.ini (%d bytes with the logging"
          " lines) and the window (above others)." % len(ini))

    for kind, seen in sorted(cases["frames"].items()):
        check(isinstance(seen, dict), "the %s frame did not answer: %r" % (kind, seen))
        for name, reply in seen["direct"].items():
            check(reply in ("absent", "threw Error: not allowed"),
                  "%s from a %s frame got %r" % (name, kind, reply))
        check(all(t == "undefined" for t in seen["bound"].values()),
              "a %s frame sees the page functions: %r" % (kind, seen["bound"]))
        print("A framed document of another origin (%s) got: %s." % (kind, ", ".join(
            "%s %s" % item for item in sorted(seen["direct"].items()))))
    check(cases["open_returned"] is None and "case=settings-and-policy" in cases["still_here"],
          "window.open gave %r, the page is %r" % (cases["open_returned"], cases["still_here"]))
    wanted = ["by=link", "by=open"]
    got = wait_for(lambda: all(any(w in a for a in box.browser_addresses()) for w in wanted) and
                   box.browser_addresses(), 10)
    check(got, "the browser got %r" % box.browser_addresses())
    check(all(a.startswith(foreign + "/") for a in got), "the browser got %r" % got)
    check(not any("by=frame" in a for a in got), "a frame reached the browser: %r" % got)
    check(fetch_report("elsewhere") is None, "the window showed the other site")
    # The other site is never even asked for the page the window refused: a request would hand
    # it the player's address and cookies before the browser was given the link.
    asked = [request["path"] for request in fetch_reports("foreign-requests")]
    check(not any("by=link" in path or "by=open" in path for path in asked),
          "the other site was asked for what the window refused: %r" % asked)
    check(sum("by=frame" in path for path in asked) >= 2,
          "the other site's frames were not loaded: %r" % asked)
    shown = program_windows(program.pid, visible_only=True)
    check(len(shown) == 1, "the program shows %d windows" % len(shown))
    print("A link to another site and window.open stayed out of the window, and the other site"
          " got no request for them (%d requests, for its frames); the browser got %s."
          % (len(asked), " and ".join(got)))

    burst = wait_for(lambda: fetch_report("burst"), 60)
    check(burst and burst["answered"] == burst["calls"] == burst["right"] and
          not burst["failed"], "the burst: %r" % burst)
    after = wait_for(lambda: fetch_report("after-burst"), 60)
    check(after and after["answered"] == after["calls"] == after["right"],
          "the page after the burst: %r" % after)
    print("A burst of %d calls was answered in full, each call its own answer, in %d ms while %d"
          " pushes arrived; the page after a cut-short burst got only its own %d answers."
          % (burst["calls"], burst["ms"], burst["pushes"], after["right"]))
    check(wait_for(lambda: hello_report(steered), 30), "the app page did not come back")
    pushes_across_refusals(box, foreign)


def game_lines(pawn, x, y):
    """A new pawn and then one movement to (x, y), as the game logs them, stamped now (UTC)."""
    now = time.time()
    stamp = time.strftime("[%Y.%m.%d-%H.%M.%S:", time.gmtime(now)) + "%03d][  1]" % (now * 1000 % 1000)
    return ("%sLogPlayerController: Verbose: ClientRestart_Implementation %s\r\n"
            "%sLogNetPlayerMovement: VeryVerbose: ClientMove Time 1.0000 Acceleration X=0.00 Y=0.00"
            " Z=0.00 Velocity X=10.000 Y=0.000 Z=0.000 Position X=%.3f Y=%.3f Z=3000.000"
            " Rotation R(P=0.000000 Y=90.000000 R=0.000000) Mode Walking Delta 0.1000\r\n"
            % (stamp, pawn, stamp, x, y)).encode("utf-8")


def pushes_across_refusals(box, foreign, rounds=6):
    """While the page keeps following links to another site, each refused, and calling the
    program, and the machine is busy, the game writes a new pawn and one movement, and nothing
    after them: both must reach the page, in every round, and every call be answered. A push
    lost there is lost for good (nothing is sent again until something else changes), so the
    page must be told even if the web view dropped it."""
    box.game.terminate()
    box.game.wait(10)
    steered = time.time() * 1000
    send_json("steer/session", {"go": "/test/cases.html?case=refusals&foreign=" + foreign})
    check(wait_for(lambda: (fetch_report("refusals") or {}).get("refused"), 30),
          "the refusals page did not start; the window shows %r"
          % (fetch_report("session") or {}).get("url"))
    # Two busy processes at the program's own priority for the length of the rounds.
    busy = [box.start([sys.executable, "-c", "while True: pass"]) for _ in range(2)]
    lost = []
    try:
        for step in range(1, rounds + 1):
            pawn, x, y = "BP_Stegosaurus_C_%d" % (700000 + step), 1000.0 * step, -2000.0 * step
            with open(box.game_log, "ab") as log:
                log.write(game_lines(pawn, x, y))
            held = wait_for(lambda: (lambda r: r if r.get("pawn") == pawn and r.get("x") == x
                                     else None)(fetch_report("refusals") or {}), 10)
            if not held:
                lost.append("round %d: the page holds %r, not %s at x %.0f"
                            % (step, fetch_report("refusals"), pawn, x))
    finally:
        for each in busy:
            each.kill()
            each.wait()
    last = fetch_report("refusals") or {}
    send_json("report/refusals-done", {})
    check(not lost, "pushes lost while links to another site were refused: %s" % "; ".join(lost))
    asked = [r["path"] for r in fetch_reports("foreign-requests") if "refused-link" in r["path"]]
    check(not asked, "the other site was asked %d times for the refused links" % len(asked))
    check(last.get("calls", 0) > 0 and last.get("unanswered") == 0,
          "%s of the page's %s calls went unanswered while its links to another site were refused"
          % (last.get("unanswered"), last.get("calls")))
    check(wait_for(lambda: hello_report(steered), 30), "the app page did not come back")
    print("While the page followed %d links to another site, each refused, on a busy machine, it"
          " got the new pawn and its movement in all %d rounds, and answers to all its %d calls."
          % (last.get("refused"), rounds, last.get("calls")))


def close_to_tray(box, program):
    close_main_window(program)
    check(wait_for(lambda: not program_windows(program.pid, visible_only=True), 10),
          "the window closed with CloseToTray on is still shown")
    time.sleep(1)
    check(program.poll() is None, "the program ended when closed to the tray")
    check(wait_for(lambda: "Fernwalk is still running" in box.log_text(), 10) or box.bus,
          "no tray hint")
    check(box.settings().get("TrayHintShown") is True, "the tray hint is not marked as shown")
    print("Closed with CloseToTray on, the window went to the tray and the program runs on.")


def second_start(box, options, program):
    second = subprocess.run([options.program], env=box.env, capture_output=True, text=True,
                            timeout=30)
    starts = box.log_text().count(" Start 0")
    check(second.returncode == 0 and program.poll() is None and starts == 1,
          "the second start ended with %s, the first copy %s, %d start lines in the log"
          % (second.returncode, "ended" if program.poll() is not None else "runs", starts))
    check(wait_for(lambda: program_windows(program.pid, visible_only=True), 10),
          "the second start did not show the first copy's window")
    print("A second start showed the first copy and ended with exit code 0.")


def close_without_tray(box, options):
    """A second run with CloseToTray off: closing its window ends it."""
    settings = box.settings()
    settings["CloseToTray"] = False
    with open(os.path.join(box.data, "settings.json"), "w", encoding="utf-8") as f:
        json.dump(settings, f)
    send_json("report/session", method="DELETE")
    program = start_program(box, options)
    try:
        if not wait_for(hello_report, options.seconds):
            program.kill()
            raise Failed("the second run's page never said hello; it reported %r\n%s"
                         % (fetch_report("session"), program.communicate()[1][-2000:]))
        check(wait_for(lambda: MOVEMENT_LINE in box.ini_bytes(), 10),
              "the second run did not put the logging lines back: %r" % box.ini_bytes())
        close_main_window(program)
        check_orderly_exit(box, wait_exit(program), "Closing the window with CloseToTray off")
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()


def window_state(window):
    """The ICCCM state of an X window: "Normal", "Iconic", "Withdrawn", or "" when unknown."""
    found = re.search(r"window state: (\w+)", subprocess.run(
        ["xprop", "-id", str(window), "WM_STATE"], capture_output=True, text=True).stdout)
    return found.group(1) if found else ""


def close_without_tray_host(box, options):
    """A third run, with CloseToTray on but nothing that would show the tray icon: closing the
    window minimises it instead of hiding it, and no hint is given."""
    box.stop_tray()
    settings = box.settings()
    settings.update(CloseToTray=True, TrayHintShown=False)
    with open(os.path.join(box.data, "settings.json"), "w", encoding="utf-8") as f:
        json.dump(settings, f)
    send_json("report/session", method="DELETE")
    earlier = len(box.log_text())
    program = start_program(box, options)
    why = "Closing minimises the window instead of hiding it to the tray: "
    try:
        if not wait_for(hello_report, options.seconds):
            program.kill()
            raise Failed("the third run's page never said hello\n%s"
                         % program.communicate()[1][-2000:])
        window = program_windows(program.pid, visible_only=True)
        check(len(window) == 1, "the third run shows %d windows" % len(window))
        for attempt in (1, 2):
            close_main_window(program)
            check(wait_for(lambda: window_state(window[0]) == "Iconic", 10),
                  "closed without a tray, the window is %r, not minimised (attempt %d)"
                  % (window_state(window[0]), attempt))
            check(program.poll() is None, "the program ended when closed without a tray")
            if attempt == 1:
                # A second start shows it again, from the task bar.
                second = subprocess.run([options.program], env=box.env, capture_output=True,
                                        timeout=30)
                check(second.returncode == 0 and wait_for(
                    lambda: window_state(window[0]) == "Normal", 10),
                      "a second start did not bring the minimised window back")
        log = box.log_text()[earlier:]
        check(log.count(why) == 1, "the log says %d times why closing minimises: %r"
              % (log.count(why), log[-600:]))
        check("Fernwalk is still running" not in log and
              box.settings().get("TrayHintShown") is False,
              "a tray hint was given without a tray")
        print("Without a tray, closing minimised the window twice, with no hint; the log said"
              " once: %s" % log[log.index(why):].splitlines()[0])
        program.send_signal(signal.SIGTERM)
        check_orderly_exit(box, wait_exit(program), "SIGTERM after closing without a tray")
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()


def process_tree(pid):
    """`pid` and all its descendants (started by any of their threads)."""
    found, pending = [], [pid]
    while pending:
        current = pending.pop()
        found.append(current)
        try:
            for task in os.listdir("/proc/%d/task" % current):
                with open("/proc/%d/task/%s/children" % (current, task)) as f:
                    pending.extend(int(child) for child in f.read().split())
        except (OSError, ValueError):
            continue
    return found


def thread_seconds(pid):
    """User and system time so far of each thread of `pid` and its descendants that still run,
    keyed by "process name/thread name" (threads of one name added together)."""
    times = {}
    for each in process_tree(pid):
        try:
            with open("/proc/%d/comm" % each) as f:
                process = f.read().strip()
            tasks = os.listdir("/proc/%d/task" % each)
        except OSError:
            continue
        for task in tasks:
            try:
                with open("/proc/%d/task/%s/stat" % (each, task)) as f:
                    text = f.read()
                name = text[text.index("(") + 1:text.rindex(")")]
                fields = text.rsplit(")", 1)[1].split()
                key = process + "/" + name
                times[key] = times.get(key, 0) + int(fields[11]) + int(fields[12])  # utime, stime
            except (OSError, ValueError, IndexError):
                continue
    return {key: ticks / os.sysconf("SC_CLK_TCK") for key, ticks in times.items()}


def processor_seconds(pid):
    """User and system time so far of `pid` and its descendants that still run."""
    return sum(thread_seconds(pid).values())


def idle_share(pid, seconds, where=None):
    """The share of one core the program and its web processes used over `seconds`, in %. When
    `where` is a dict, it receives the share of each process/thread name that used any."""
    before, started = thread_seconds(pid), time.monotonic()
    time.sleep(seconds)
    after, elapsed = thread_seconds(pid), time.monotonic() - started
    shares = {key: 100.0 * (value - before.get(key, 0)) / elapsed for key, value in after.items()}
    if where is not None:
        where.update({key: share for key, share in shares.items() if share > 0})
    return sum(shares.values())


def busiest(shares, count=5):
    """The `count` largest shares as one line: "name 0.20 %, ..."."""
    ordered = sorted(shares.items(), key=lambda item: -item[1])[:count]
    return ", ".join("%s %.2f %%" % (key, share) for key, share in ordered) or "nothing"


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(share * (len(ordered) - 1))))]


def first_script_after(report, started_wall):
    """Seconds from `started_wall` to the moment the page's scripts ran (report.js's "script")."""
    return (report["wall"] - (report["now"] - report["script"])) / 1000.0 - started_wall


def anchor_first_script(box, seconds):
    """WebKitGTK's MiniBrowser on the app page of the development site: seconds from its start to
    the page's first script; None where the MiniBrowser is not installed."""
    found = sorted(glob.glob("/usr/lib/*/webkit2gtk-4.1/MiniBrowser"))
    if not found:
        return None
    started_wall = time.time()
    browser = box.start([found[0], SITE + "app/?report=minibrowser"], stderr=subprocess.DEVNULL)
    try:
        # The page has no host to greet: it reports once it has loaded.
        report = wait_for(lambda: fetch_report("minibrowser"), seconds)
        check(report, "the MiniBrowser's page never reported")
        return first_script_after(report, started_wall)
    finally:
        browser.terminate()
        browser.wait(10)


def bench(options):
    """N sessions: start to hello, memory and idle processor time without a game (window shown,
    then hidden to the tray), then with a game the lag of live positions. Prints each run and
    the medians."""
    runs = []
    for run in range(options.bench):
        # A tray on a bus of its own: closing the window hides it there.
        box = Sandbox(private_bus=True)
        try:
            figures = {}
            start_window_manager(box)
            start_site(box)
            if box.bus:
                box.start_tray()
            os.makedirs(box.data, exist_ok=True)
            with open(os.path.join(box.data, "settings.json"), "w") as f:
                json.dump({"CloseToTray": True, "TrayHintShown": True}, f)
            anchor = anchor_first_script(box, options.seconds)
            if anchor is not None:
                figures["anchor_script_s"] = anchor
            started_wall = time.time()
            program = start_program(box, options)
            try:
                report = wait_for(hello_report, options.seconds)
                check(report, "run %d: the page never said hello" % (run + 1))
                hello_at = report["wall"] - (report["now"] - report["hello"]["at"])
                figures["hello_s"] = hello_at / 1000.0 - started_wall
                figures["script_s"] = first_script_after(report, started_wall)
                print("run %d: the page called fernHello %d ms after its first script; the answer "
                      "took %d ms" % (run + 1, report["hello"]["started"] - report["script"],
                                      report["hello"]["at"] - report["hello"]["started"]),
                      flush=True)
                time.sleep(3)  # the page settles: its report, its first paint
                figures["pss_mib"] = proportional_memory_kib(program.pid) / 1024.0
                shown_where, hidden_where = {}, {}
                figures["idle_shown_pct"] = idle_share(program.pid, options.idle_seconds,
                                                       shown_where)
                close_main_window(program)
                check(wait_for(lambda: not program_windows(program.pid, visible_only=True), 10),
                      "run %d: the window did not hide" % (run + 1))
                time.sleep(1)
                figures["idle_hidden_pct"] = idle_share(program.pid, options.idle_seconds,
                                                        hidden_where)
                print("run %d idle, shown: %s; hidden: %s" % (run + 1, busiest(shown_where),
                                                                busiest(hidden_where)), flush=True)
                if program.poll() is not None:
                    raise Failed("run %d: the program ended (%s) while hidden\n%s"
                                 % (run + 1, program.returncode, program.communicate()[1][-6000:]))
                # Shown again, with a game: every live position's way to the page.
                subprocess.run([options.program], env=box.env, capture_output=True, timeout=30)
                box.start([sys.executable, os.path.join(REPO, "tools", "simulate-game.py"),
                           "--home", box.home, "--seconds", "60", "--game-process", "never"],
                          stderr=subprocess.DEVNULL)
                wait_for(lambda: len((fetch_report("session") or {}).get("lags", [])) >= 150, 60)
                lags = [lag for lag in (fetch_report("session") or {}).get("lags", [])]
                check(len(lags) >= 20, "run %d: only %d live positions; the page got %r\n%s"
                      % (run + 1, len(lags), (fetch_report("session") or {}).get("counts"),
                         box.log_text()[-1000:]))
                figures["lag_p50_ms"] = percentile(lags, 0.5)
                figures["lag_p99_ms"] = percentile(lags, 0.99)
                figures["lags"] = len(lags)
            finally:
                program.send_signal(signal.SIGTERM)
                wait_exit(program)
        finally:
            box.close()
        runs.append(figures)
        print("run %d: first script %.2f s and hello %.2f s after start%s, PSS %.0f MiB, idle "
              "%.2f %% shown, %.2f %% hidden, lag p50 %d ms p99 %d ms (%d positions)"
              % (run + 1, figures["script_s"], figures["hello_s"], anchor_text(figures),
                 figures["pss_mib"], figures["idle_shown_pct"], figures["idle_hidden_pct"],
                 figures["lag_p50_ms"], figures["lag_p99_ms"], figures["lags"]), flush=True)
    medians = {key: statistics.median(run[key] for run in runs) for key in runs[0]}
    print("median of %d: first script %.2f s, hello %.2f s%s, PSS %.0f MiB, idle %.2f %% shown, "
          "%.2f %% hidden, lag p50 %d ms p99 %d ms"
          % (len(runs), medians["script_s"], medians["hello_s"], anchor_text(medians),
             medians["pss_mib"], medians["idle_shown_pct"], medians["idle_hidden_pct"],
             medians["lag_p50_ms"], medians["lag_p99_ms"]))
    if "anchor_script_s" in medians:
        print("ratio to the MiniBrowser's first script: first script %.2f, hello %.2f"
              % (medians["script_s"] / medians["anchor_script_s"],
                 medians["hello_s"] / medians["anchor_script_s"]))
    print("load average: %s" % open("/proc/loadavg").read().strip())
    return 0


def game_minutes(options):
    """The shares of one core the program and its web processes use in each minute of a game
    followed with the page shown. The program's output goes nowhere: a pipe nobody reads would
    stop it once full."""
    box = Sandbox()
    try:
        start_window_manager(box)
        start_site(box)
        program = subprocess.Popen([options.program], env=box.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            check(wait_for(hello_report, options.seconds), "the page never said hello")
            box.start([sys.executable, os.path.join(REPO, "tools", "simulate-game.py"),
                       "--home", box.home, "--seconds", str(options.game_minutes * 60 + 30),
                       "--game-process", "never"], stderr=subprocess.DEVNULL)
            for minute in range(1, options.game_minutes + 1):
                where = {}
                total = idle_share(program.pid, 60, where)
                by_process = {}
                for key, share in where.items():
                    process = key.split("/", 1)[0]
                    by_process[process] = by_process.get(process, 0) + share
                print("minute %d: %.1f %% of a core in all; %s; busiest threads: %s; load %s"
                      % (minute, total, ", ".join("%s %.1f %%" % item for item in
                                                 sorted(by_process.items(),
                                                        key=lambda item: -item[1])),
                         busiest(where), open("/proc/loadavg").read().split()[0]), flush=True)
            report = fetch_report("session") or {}
            print("the page received: %s" % report.get("counts"))
        finally:
            program.send_signal(signal.SIGTERM)
            wait_exit(program)
    finally:
        box.close()
    return 0


def anchor_text(figures):
    if "anchor_script_s" not in figures:
        return " (no MiniBrowser here)"
    return " (MiniBrowser's first script %.2f s)" % figures["anchor_script_s"]


def proportional_memory_kib(pid):
    """The proportional set size of `pid` and all its descendants, in KiB (0 when unknown)."""
    total = 0
    for each in process_tree(pid):
        try:
            with open("/proc/%d/smaps_rollup" % each) as f:
                total += sum(int(line.split()[1]) for line in f if line.startswith("Pss:"))
        except (OSError, ValueError):
            continue
    return total


def _present_frames(pagemap, start, end):
    """The physical frames of the pages of [start, end) that are in memory (/proc/PID/pagemap,
    readable by root), or None when the frames cannot be read."""
    page = 4096
    pagemap.seek(start // page * 8)
    data = pagemap.read((end - start) // page * 8)
    entries = array.array("Q")
    entries.frombytes(data[:len(data) // 8 * 8])
    frames = [entry & ((1 << 55) - 1) for entry in entries if entry >> 63]
    if frames and not any(frames):
        return None  # frames hidden from this process
    return frames


def _mappings(pid):
    """{"name pid": [[path, private KiB, shared KiB, PSS KiB, frames], ...]} of `pid` and its
    descendants, one row per mapping of /proc/PID/smaps, with the physical frames of its pages
    in memory (None where they cannot be read)."""
    mappings = {}
    for each in process_tree(pid):
        try:
            with open("/proc/%d/comm" % each) as f:
                name = "%s %d" % (f.read().strip(), each)
            rows, current, span = [], None, None
            with open("/proc/%d/smaps" % each) as f, open("/proc/%d/pagemap" % each, "rb") as pages:
                for line in f:
                    fields = line.split()
                    if not fields[0].endswith(":"):
                        low, high = fields[0].split("-")
                        span = (int(low, 16), int(high, 16))
                        current = [fields[5] if len(fields) > 5 else "", 0, 0, 0, []]
                        rows.append(current)
                    elif fields[0] in ("Private_Clean:", "Private_Dirty:"):
                        current[1] += int(fields[1])
                    elif fields[0] in ("Shared_Clean:", "Shared_Dirty:"):
                        current[2] += int(fields[1])
                    elif fields[0] == "Pss:":
                        current[3] += int(fields[1])
                    elif fields[0] == "Rss:" and int(fields[1]) > 0:
                        try:
                            current[4] = _present_frames(pages, *span)
                        except OSError:
                            current[4] = None
            mappings[name] = rows
        except (OSError, ValueError, IndexError):
            continue
    return mappings


def _sharing(mappings):
    """How many of these processes map each physical frame; None when a frame is unknown."""
    sharing = {}
    for rows in mappings.values():
        frames = set()
        for row in rows:
            if row[4] is None:
                return None
            frames.update(row[4])
        for frame in frames:
            sharing[frame] = sharing.get(frame, 0) + 1
    return sharing


def _alone_kib(row, sharing):
    """A mapping's memory in KiB, each page divided among the processes here that map it; where
    the frames cannot be read, every page of it whole."""
    if sharing is None:
        return row[1] + row[2]
    return sum(4.0 / sharing[frame] for frame in row[4])


def memory_by_process(pid):
    """{"name pid": (PSS, alone)} in MiB for `pid` and its descendants. PSS divides every shared
    page among all the processes on the machine that map it, so it moves with what else runs;
    "alone" divides each page in memory only among these processes (by its physical frame, which
    root may read), as a machine running nothing else would show: the "alone" figures add up to
    the memory the program and its web processes hold, each page counted once."""
    mappings = _mappings(pid)
    sharing = _sharing(mappings)
    return {name: (sum(row[3] for row in rows) / 1024.0,
                   sum(_alone_kib(row, sharing) for row in rows) / 1024.0)
            for name, rows in mappings.items()}


def memory_text(pid):
    """"PSS 210.7 MiB (alone 215.0): fernwalk 80.0 (82.0), ..." for the figures of the bench."""
    found = memory_by_process(pid)
    return "PSS %.1f MiB (alone %.1f): %s" % (
        sum(pss for pss, _ in found.values()), sum(alone for _, alone in found.values()),
        ", ".join("%s %.1f (%.1f)" % (name, pss, alone)
                  for name, (pss, alone) in sorted(found.items(), key=lambda item: -item[1][1])))


def memory_by_part_text(pid, count=12):
    """The largest parts of that memory, summed over the processes: "libwebkit2gtk 70.1 (95.0,
    private 60.2, in 3)" (PSS, alone, pages no other process on the machine maps, how many of
    these processes map it); the speech synthesis libraries (libflite*) as one."""
    mappings = _mappings(pid)
    sharing = _sharing(mappings)
    parts = {}
    for process, rows in mappings.items():
        for row in rows:
            name = os.path.basename(row[0]) or "[anonymous]"
            name = "libflite*" if name.startswith("libflite") else re.sub(r"\.so[.0-9]*$", "", name)
            part = parts.setdefault(name, [0, 0, 0, set()])
            part[0] += row[3]
            part[1] += _alone_kib(row, sharing)
            part[2] += row[1]
            if row[3] or row[1] or row[2]:
                part[3].add(process)
    ordered = sorted(parts.items(), key=lambda item: -item[1][1])[:count]
    return ", ".join("%s %.1f (%.1f, private %.1f, in %d)" % (
        name, pss / 1024.0, alone / 1024.0, private / 1024.0, len(processes))
        for name, (pss, alone, private, processes) in ordered)


def _reachable():
    try:
        urllib.request.urlopen(SITE + "app/", timeout=1).close()
        return True
    except OSError:
        return False


if __name__ == "__main__":
    sys.exit(main())
