#!/usr/bin/env python3
"""Shows Fernwalk at work without a display: `fernwalk --headless` beside a simulated game.

In a sandbox home folder it starts Fernwalk in headless mode (its page bridge speaks JSON lines
on standard input and output), then the game simulator (tools/simulate-game.py), says hello as
the companion page would, sends a few page commands, and prints one short line for each kind
of message Fernwalk pushes: the host state, the session (menu, server, dinosaur), positions
(at most one line a second, with the count in between) and snapshots. After --seconds (or on
Ctrl-C) it asks Fernwalk to exit and shows what Fernwalk left in the sandbox.

    tools/headless-demo.py --program build/release/src/app/fernwalk [--seconds 20] [--home DIR]
"""

import argparse
import json
import math
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def describe_host(host):
    ini = host["ini"]
    logging = host["logging"]
    return "Fernwalk %s; game %s%s; Engine.ini %s%s; logging %s (%s)" % (
        host["version"],
        "running" if host["gameRunning"] else "not running",
        ", on a server" if host["onServer"] else "",
        ini["status"],
        ", waiting for the game to close" if ini["waitingForGameToClose"] else "",
        "on" if logging["enabled"] else "off",
        logging["mode"])


def describe_session(session):
    state = session["state"]
    text = "session %d: %s" % (session["session"], state)
    if session["connected"] and session["serverAddress"]:
        text += " on %s" % session["serverAddress"]
    if session["map"]:
        text += ", map %s" % session["map"]
    if state == "Playing" and session["species"]:
        text += " as %s" % session["species"]
    if session["stateText"]:
        text += " (\"%s\")" % session["stateText"]
    return text


def describe_pos(pos):
    p = pos["pos"]
    if p is None:
        return "pos: none yet"
    return "pos x=%.0f y=%.0f z=%.0f, %.0f units/s, heading %.0f, %s, %s" % (
        p["x"], p["y"], p["z"], math.hypot(p["vx"], p["vy"]), p["yaw"], p["mode"],
        "live" if p["live"] else "not live")


def describe_trail(trail):
    segments = trail["segments"]
    return "trail: %d points in %d segment(s)" % (sum(len(s) for s in segments), len(segments))


class Demo:
    def __init__(self, program, home, seconds):
        self.program = program
        self.home = home
        self.seconds = seconds
        self.lines = queue.Queue()
        self.counts = {}
        self.start = time.monotonic()
        self.next_id = 1
        self.pending = {}
        self.pos_shown_at = 0.0
        self.pos_skipped = 0

    def say(self, text):
        print("%5.1f s  %s" % (time.monotonic() - self.start, text), flush=True)

    def environment(self):
        env = dict(os.environ)
        env["HOME"] = self.home
        env["XDG_DATA_HOME"] = os.path.join(self.home, ".local", "share")
        for name in ("STEAM_COMPAT_DATA_PATH", "XDG_RUNTIME_DIR"):
            env.pop(name, None)
        return env

    def start_fernwalk(self):
        # A session of its own: Ctrl-C reaches only this script, which then ends Fernwalk the
        # orderly way.
        self.fernwalk = subprocess.Popen(
            [self.program, "--headless"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            env=self.environment(), start_new_session=True, text=True, encoding="utf-8",
            bufsize=1)
        threading.Thread(target=self.read_output, daemon=True).start()

    def start_simulator(self):
        self.simulator = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "simulate-game.py"), "--home", self.home,
             "--speed", "2", "--walk", "6", "--seconds", str(self.seconds + 30)],
            stdout=subprocess.PIPE, env=self.environment(), start_new_session=True, text=True)
        threading.Thread(target=self.read_simulator, daemon=True).start()

    def read_output(self):
        for line in self.fernwalk.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def read_simulator(self):
        for line in self.simulator.stdout:
            self.lines.put("#" + line.rstrip("\n"))

    def call(self, fn, args):
        request = {"id": self.next_id, "fn": fn, "args": args}
        self.pending[self.next_id] = fn if fn != "fernCommand" else "fernCommand %s" % json.dumps(args)
        self.next_id += 1
        text = json.dumps(request)
        self.say("-> " + text)
        self.fernwalk.stdin.write(text + "\n")
        self.fernwalk.stdin.flush()

    def count(self, kind):
        self.counts[kind] = self.counts.get(kind, 0) + 1

    def show_message(self, message, source):
        kind = message.get("t", "?")
        self.count(kind)
        if kind == "pos":
            now = time.monotonic()
            if now - self.pos_shown_at < 1.0:
                self.pos_skipped += 1
                return
            more = " (+%d more since the last line)" % self.pos_skipped if self.pos_skipped else ""
            self.pos_shown_at, self.pos_skipped = now, 0
            self.say("%s %s%s" % (source, describe_pos(message), more))
        elif kind == "host":
            self.say("%s host: %s" % (source, describe_host(message)))
        elif kind == "session":
            self.say("%s %s" % (source, describe_session(message)))
        elif kind == "snapshot":
            self.say("%s snapshot: %s | %s | %s | %s" % (
                source, describe_host(message["host"]), describe_session(message["session"]),
                describe_pos(message["pos"]), describe_trail(message["trail"])))
        elif kind == "update":
            self.say("%s update: %s %s" % (source, message["state"], message["detail"]))
        else:
            self.say("%s %s" % (source, json.dumps(message)[:160]))

    def handle(self, line):
        if line.startswith("#"):
            self.say("   game: " + line[1:].replace("sim: ", ""))
            return
        try:
            data = json.loads(line)
        except ValueError:
            self.say("?? " + line[:160])
            return
        if "push" in data:
            for message in data["push"]:
                self.show_message(message, "<- push")
        elif "id" in data:
            what = self.pending.pop(data["id"], "?")
            result = data["result"]
            if isinstance(result, dict) and result.get("t") == "snapshot":
                self.show_message(result, "<- %s:" % what)
            elif isinstance(result, dict) and "host" in result:
                self.say("<- %s: ok; %s" % (what, describe_host(result["host"])))
            else:
                self.say("<- %s: %s" % (what, json.dumps(result)[:160]))
        else:
            self.say("<- " + line[:160])

    def pump(self, until):
        """Shows everything that arrives until the given time (seconds since the start)."""
        while True:
            left = until - (time.monotonic() - self.start)
            if left <= 0:
                return True
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                return True
            if line is None:
                return False
            self.handle(line)

    def prepare_game_folders(self):
        """The game was installed and started once before: its folders and an Engine.ini with a
        setting of the player's own exist."""
        saved = os.path.join(self.home, ".local", "share", "TheIsle", "Saved")
        os.makedirs(os.path.join(saved, "Logs"), exist_ok=True)
        config = os.path.join(saved, "Config", "WindowsClient")
        os.makedirs(config, exist_ok=True)
        ini = os.path.join(config, "Engine.ini")
        if not os.path.exists(ini):
            with open(ini, "w", encoding="utf-8", newline="\r\n") as f:
                f.write("[/Script/Engine.RendererSettings]\nr.MotionBlurQuality=0\n")

    def run(self):
        self.say("sandbox home %s" % self.home)
        self.prepare_game_folders()
        self.start_fernwalk()
        self.call("fernHello", [])
        # Before the game starts: Fernwalk puts its lines into Engine.ini.
        self.pump(2.5)
        self.start_simulator()
        self.pump(4)
        self.call("fernCommand", ["setKeepLogs", {"n": 3}])
        self.pump(5)
        self.call("fernCommand", ["listBackups"])
        self.pump(self.seconds)

    def finish(self):
        self.call("fernCommand", ["exit"])
        self.pump(time.monotonic() - self.start + 10)
        try:
            self.fernwalk.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.fernwalk.kill()
        self.say("fernwalk exited with code %s" % self.fernwalk.returncode)
        if getattr(self, "simulator", None):
            self.simulator.send_signal(signal.SIGTERM)
            try:
                self.simulator.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.simulator.kill()
        print()
        print("Messages pushed: " + ", ".join("%d %s" % (n, kind) for kind, n in sorted(self.counts.items())))
        share = os.path.join(self.home, ".local", "share")
        ini = os.path.join(share, "TheIsle", "Saved", "Config", "WindowsClient", "Engine.ini")
        print("Engine.ini as Fernwalk left it (%s):" % ini)
        if os.path.exists(ini):
            with open(ini, encoding="utf-8", errors="replace") as f:
                for line in f.read().splitlines():
                    print("  " + line)
        else:
            print("  (no file)")
        log = os.path.join(share, "fernwalk", "helper.log")
        print("Fernwalk's own log (%s):" % log)
        with open(log, encoding="utf-8", errors="replace") as f:
            for line in f.read().splitlines():
                print("  " + line)


def main():
    parser = argparse.ArgumentParser(description="Run fernwalk --headless beside a simulated game.")
    parser.add_argument("--program", required=True, help="the fernwalk program")
    parser.add_argument("--seconds", type=float, default=20.0, help="how long to watch")
    parser.add_argument("--home", help="sandbox home folder (default: a new temporary folder)")
    args = parser.parse_args()

    home = args.home or tempfile.mkdtemp(prefix="fernwalk-demo-")
    demo = Demo(os.path.abspath(args.program), os.path.abspath(home), args.seconds)
    interrupted = False
    try:
        try:
            demo.run()
        except KeyboardInterrupt:
            interrupted = True
            print()
            demo.say("Ctrl-C: asking Fernwalk to exit")
        demo.finish()
    finally:
        if not args.home:
            shutil.rmtree(home, ignore_errors=True)
    # The usual code of a program ended by Ctrl-C, so a calling script stops too.
    return 130 if interrupted else 0


if __name__ == "__main__":
    sys.exit(main())
