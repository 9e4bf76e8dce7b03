"""What the end-to-end tests under wine share: their checks, running a Windows program to its
end, and a running Fernwalk.exe whose page is its standard input and output (--stdio-page)."""
import json
import os
import queue
import shutil
import subprocess
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WINE = os.path.join(ROOT, "scripts", "wine-run.sh")
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def wine(*args, timeout=60):
    """Runs a Windows program to its end: (exit code, its output as text)."""
    done = subprocess.run([WINE, *[str(a) for a in args]], stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=timeout)
    return done.returncode, done.stdout.decode("utf-8", "replace").replace("\r", "").strip()


def unix_path(windows_path):
    return wine("winepath", "-u", windows_path)[1]


def fresh_data_folder():
    """Fernwalk's data folder in the prefix, emptied: (its path, a function that reads its log
    as it stands, empty before there is one)."""
    local = wine("cmd", "/c", "echo", "%LOCALAPPDATA%")[1]
    data = os.path.join(os.path.realpath(unix_path(local)), "Fernwalk")
    shutil.rmtree(data, ignore_errors=True)

    def log():
        try:
            with open(os.path.join(data, "helper.log"), encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    return data, log


class StdioCopy:
    """A running Fernwalk.exe and its output lines. `on_line` sees each line as it is read."""

    def __init__(self, exe, extra=("--stdio-page",), on_line=None):
        self.process = subprocess.Popen([WINE, exe, *extra], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.lines = queue.Queue()
        self.seen = []
        self._on_line = on_line
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.process.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            if self._on_line is not None:
                self._on_line(line)
            self.lines.put(line)
        self.lines.put(None)

    def send(self, line):
        """False when the copy no longer reads (it has ended)."""
        try:
            self.process.stdin.write((line + "\n").encode())
            self.process.stdin.flush()
            return True
        except OSError:
            return False

    def call(self, ident, function, args, seconds=30):
        """The reply of one call, or None."""
        if not self.send(json.dumps({"id": ident, "fn": function, "args": args})):
            return None
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            try:
                line = self.lines.get(timeout=max(0.05, deadline - time.monotonic()))
            except queue.Empty:
                break
            if line is None:
                return None
            self.seen.append(line)
            if line.startswith('{"id":%d,' % ident):
                return json.loads(line)["result"]
        return None

    def wait(self, seconds):
        """Its exit code, or None while it still runs after `seconds`."""
        try:
            return self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            return None

    def end(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
