#!/usr/bin/env python3
"""Records what Fernwalk really tells its pages, for the development site's demo mode.

In a sandbox home folder it runs `fernwalk --headless` beside the game simulator
(tools/simulate-game.py), says hello as the app page would, sends a round of page commands,
says hello again while the player walks (a snapshot with a trail) and records every push that
follows for a while. The result is one JSON file that site/app/demo.js replays when a page is
opened with "?demo" in an ordinary browser:

    {"captured": "...", "program": "0.3.17",
     "helloBefore": <fernHello reply before the game started>,
     "hello": <fernHello reply while walking>,
     "replies": {"<command>": <its reply>, ...},
     "pushes": [{"at": <seconds after "hello">, "messages": [...]}, ...]}

    tools/capture-fixture.py --program build/release/src/app/fernwalk
                             [--out site/app/dev-fixture.json] [--seconds 20]
"""

import argparse
import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO_ROOT = os.path.dirname(HERE)

# One of each command whose reply the demo wants to imitate, in an order that leaves the sandbox
# as a player would have it. restoreBackup runs while the game is up, so it shows a refusal.
COMMANDS = [
    ["setKeepLogs", {"n": 5}],
    ["setMode", {"mode": "onlyWhileAppRuns"}],
    ["setMode", {"mode": "whileInstalled"}],
    ["setTopmost", {"on": False}],
    ["setCloseToTray", {"on": True}],
    ["setOverlay", {"enabled": True, "corner": 1, "size": 260, "opacity": 85, "key": 119}],
    ["setOverlayMenus", {"on": True}],
    ["setGameView", {"key": 120, "opacity": 90, "scale": 100}],
    ["setBackgroundUpdates", {"on": True}],
    ["setPushToTalk", {"vk": 5, "on": True}],
    ["overlayVoice", {"on": True, "me": False, "muted": False, "peers": ["Raptorella", "Moss"]}],
    ["overlayGroup", {"members": [{"name": "Raptorella", "species": "Dryosaurus"}]}],
    ["openFolder", {"which": "nowhere-for-a-test"}],
    ["listBackups", None],
    ["restoreBackup", {"name": "Engine-original.ini"}],
    ["noSuchCommand", None],
]


class Headless:
    def __init__(self, program, env):
        self.process = subprocess.Popen(
            [program, "--headless"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env,
            start_new_session=True, text=True, encoding="utf-8", bufsize=1)
        self.lines = queue.Queue()
        self.next_id = 1
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put((time.monotonic(), line))
        self.lines.put((time.monotonic(), None))

    def send(self, fn, args):
        request = {"id": self.next_id, "fn": fn, "args": args}
        self.next_id += 1
        self.process.stdin.write(json.dumps(request) + "\n")
        self.process.stdin.flush()
        return request["id"]

    def until(self, deadline, on_line):
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return
            try:
                at, line = self.lines.get(timeout=left)
            except queue.Empty:
                return
            if line is None:
                return
            on_line(at, json.loads(line))

    def call(self, fn, args, pushes, timeout=10.0):
        """Sends one call and waits for its result; pushes seen meanwhile go to `pushes`."""
        wanted = self.send(fn, args)
        found = []

        def on_line(at, data):
            if data.get("id") == wanted:
                found.append(data["result"])
            elif "push" in data:
                pushes.append((at, data["push"]))

        deadline = time.monotonic() + timeout
        while not found and time.monotonic() < deadline:
            self.until(min(deadline, time.monotonic() + 0.1), on_line)
        return found[0] if found else None


def main():
    parser = argparse.ArgumentParser(description="Record Fernwalk's replies and pushes.")
    parser.add_argument("--program", required=True, help="the fernwalk program")
    parser.add_argument("--out", default=os.path.join(REPO_ROOT, "site", "app", "dev-fixture.json"))
    parser.add_argument("--seconds", type=float, default=20.0, help="how long to record pushes")
    args = parser.parse_args()

    home = tempfile.mkdtemp(prefix="fernwalk-fixture-")
    env = dict(os.environ)
    env["HOME"] = home
    env["XDG_DATA_HOME"] = os.path.join(home, ".local", "share")
    for name in ("STEAM_COMPAT_DATA_PATH", "XDG_RUNTIME_DIR"):
        env.pop(name, None)
    saved = os.path.join(env["XDG_DATA_HOME"], "TheIsle", "Saved")
    os.makedirs(os.path.join(saved, "Logs"))
    os.makedirs(os.path.join(saved, "Config", "WindowsClient"))
    with open(os.path.join(saved, "Config", "WindowsClient", "Engine.ini"), "w",
              newline="\r\n") as f:
        f.write("[/Script/Engine.RendererSettings]\nr.MotionBlurQuality=0\n")

    fernwalk = Headless(os.path.abspath(args.program), env)
    simulator = None
    ignored = []
    try:
        hello_before = fernwalk.call("fernHello", [], ignored)
        fernwalk.until(time.monotonic() + 2.5, lambda at, data: None)
        simulator = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "simulate-game.py"), "--home", home,
             "--speed", "6", "--walk", "150", "--pause", "1", "--seconds", "120"],
            stdout=subprocess.DEVNULL, env=env, start_new_session=True)
        # Let the player join and walk a while, so the snapshot carries a trail.
        fernwalk.until(time.monotonic() + 14, lambda at, data: None)
        replies = {}
        for name, params in COMMANDS:
            reply = fernwalk.call("fernCommand", [name] if params is None else [name, params],
                                  ignored)
            replies.setdefault(name, reply)
        pushes = []
        hello = fernwalk.call("fernHello", [], pushes)
        started = time.monotonic()
        pushes.clear()
        fernwalk.until(started + args.seconds,
                       lambda at, data: pushes.append((at, data["push"])) if "push" in data else None)
        fernwalk.call("fernCommand", ["exit"], ignored)
    finally:
        if simulator is not None:
            simulator.terminate()
            simulator.wait(timeout=10)
        try:
            fernwalk.process.stdin.close()
            fernwalk.process.wait(timeout=10)
        except (OSError, subprocess.TimeoutExpired):
            fernwalk.process.kill()
        shutil.rmtree(home, ignore_errors=True)

    fixture = {
        "captured": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime()),
        "program": (hello or {}).get("host", {}).get("version"),
        "helloBefore": hello_before,
        "hello": hello,
        "replies": replies,
        "pushes": [{"at": round(at - started, 3), "messages": messages} for at, messages in pushes],
    }
    # The sandbox's temporary name means nothing to a reader of the demo.
    text = json.dumps(fixture, separators=(",", ":"), ensure_ascii=False)
    text = text.replace(json.dumps(home)[1:-1], "/home/player")
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(text + "\n")
    counts = {}
    for _, messages in pushes:
        for message in messages:
            counts[message.get("t")] = counts.get(message.get("t"), 0) + 1
    print("wrote %s: %d pushes (%s)" % (args.out, len(pushes),
                                        ", ".join("%d %s" % (n, t) for t, n in sorted(counts.items()))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
