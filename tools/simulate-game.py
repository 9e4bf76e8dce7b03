#!/usr/bin/env python3
"""Plays The Isle in a sandbox: a live TheIsle.log, the game's folders and its process.

Fernwalk follows the game through its files and its process only, so this is all it takes to
try Fernwalk, demonstrate it or test it without the game:

- the game's folders under its local application-data folder, TheIsle/Saved/Logs and
  TheIsle/Saved/Config/WindowsClient (where Engine.ini lives);
- a process whose image name is TheIsleClient-Win64-Shipping.exe (a `sleep` started with that
  argv[0], as Proton shows the game), up while the game "runs"; with --windows-game, a Windows
  program under wine instead (for the Windows build of Fernwalk, which sees only the processes
  of its own wine prefix);
- TheIsle.log written line by line in real time, with the lines of tools/gen-log.py: the log's
  opening with the engine and game versions, the main menu, joining a server (queue join and
  "Welcomed by server"), choosing a dinosaur (pawn restart), walking about ten movement lines a
  second with chatter between them, a menu opened and closed (MouseCapture lines), back to the
  main menu; then the game restarts with a new log (the old one is kept as the game keeps it,
  TheIsle-backup-<time>.log), joins another server and walks until the time is up.

Time stamps follow the real clock (in UTC, like the game's), so Fernwalk sees the position as
live. --speed makes everything happen that many times faster (movement lines included).

    tools/simulate-game.py --home DIR [--app-data DIR] [--speed F] [--seconds S]
                           [--walk S] [--pause S] [--game-process never|always|during-play]
                           [--seed N] [--windows-game EXE]

The game's local application-data folder is --app-data, else $XDG_DATA_HOME when --home is not
given and it is set, else DIR/.local/share (the folder Fernwalk uses when no Proton prefix holds
the game). One line per step is printed on standard output ("sim: ..."). SIGTERM or Ctrl-C ends
the game process and the simulator.

--windows-game EXE names a Windows program that says "running" on its standard output once it is
up and then waits until it is ended (tests/integration/game_stand_in_win32.cpp). It is copied to
the game's image name and run with scripts/wine-run.sh in $WINEPREFIX; --app-data is then that
prefix's LocalAppData folder (drive_c/users/NAME/AppData/Local).
"""

import argparse
import ctypes
import importlib.util
import os
import random
import shutil
import signal
import select
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
GAME_IMAGE = "TheIsleClient-Win64-Shipping.exe"
# How Proton shows the game's command line: a Windows path to the client.
GAME_ARGV0 = ("C:\\Program Files (x86)\\Steam\\steamapps\\common\\The Isle\\TheIsle\\Binaries"
              "\\Win64\\" + GAME_IMAGE)


def load_gen_log():
    found = importlib.util.spec_from_file_location("gen_log", os.path.join(HERE, "gen-log.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


gen_log = load_gen_log()


class TimeUp(Exception):
    """The run's time is over; the simulator stops wherever the game is."""


def say(text):
    print("sim: " + text, flush=True)


class LiveLog(gen_log.LogWriter):
    """gen-log's game, written as it happens: every line goes to the file at once (the game
    flushes its log line by line), and time passes for real instead of on paper."""

    def __init__(self, path, rng_seed, speed, max_pause, deadline):
        super().__init__(rng_seed, 1 << 62, None)
        self.path = path
        self.speed = speed
        self.max_pause = max_pause
        self.deadline = deadline
        # The game creates a new file each time it starts.
        self.file = open(path, "wb")
        self.now_ms = int(time.time() * 1000)
        # Real time is measured against game time, so pauses do not add up to drift.
        self.real_start = time.monotonic()
        self.game_ms = 0

    def close(self):
        self.file.close()

    def emit(self, text):
        self.file.write((text + "\r\n").encode("utf-8"))
        self.file.flush()

    def advance(self, ms):
        self.frame += max(1, ms // 16)
        self.client_time += ms / 1000.0
        self.game_ms += ms
        wake = self.real_start + self.game_ms / 1000.0 / self.speed
        while True:
            now = time.monotonic()
            if now >= self.deadline:
                raise TimeUp()
            if now >= wake:
                break
            time.sleep(min(wake, self.deadline) - now)
        self.now_ms = int(time.time() * 1000)

    def chat(self, count):
        # Chatter between two frames takes no time of its own, so movement keeps its ten lines
        # a second.
        for _ in range(count):
            self.stamped(self.chatter[int(self.rng.random() * len(self.chatter))]())

    def idle(self, seconds, lines_per_second):
        # gen-log's menus and loading screens last up to a minute; here at most --pause.
        super().idle(min(seconds, self.max_pause), lines_per_second)

    def menu_break(self, seconds):
        """The player opens the game's menu (the mouse is released) and closes it again."""
        self.mouse(False)
        self.idle(seconds, 1)
        self.mouse(True)


class GameProcess:
    """A stand-in process with the game's image name. It dies with the simulator, even when the
    simulator is killed outright."""

    def __init__(self):
        self.process = None

    @staticmethod
    def _die_with_parent():
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG

    def start(self):
        if self.process is not None:
            return
        self.process = self._launch()
        say("game process %s started (pid %d)" % (GAME_IMAGE, self.process.pid))

    def _launch(self):
        return subprocess.Popen(
            [GAME_ARGV0, "infinity"], executable=shutil.which("sleep") or "/bin/sleep",
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=self._die_with_parent)

    def stop(self):
        if self.process is None:
            return
        self.process.kill()
        self.process.wait()
        say("game process ended")
        self.process = None

    def close(self):
        self.stop()


class WindowsGameProcess(GameProcess):
    """The game's process as a Windows program under wine: `program` copied to the game's image
    name. Killing the wine process ends the Windows process; wine's server takes it out of the
    process list."""

    STARTUP_SECONDS = 60

    def __init__(self, program):
        super().__init__()
        self.folder = tempfile.mkdtemp(prefix="simulate-game-")
        self.image = os.path.join(self.folder, GAME_IMAGE)
        shutil.copyfile(program, self.image)

    def _launch(self):
        process = subprocess.Popen(
            [os.path.join(HERE, os.pardir, "scripts", "wine-run.sh"), self.image],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            preexec_fn=self._die_with_parent)
        # Wine takes a moment to start a program; the game "runs" once it is in the process list,
        # which it is by the time it says so.
        ready, _, _ = select.select([process.stdout], [], [], self.STARTUP_SECONDS)
        said = process.stdout.readline() if ready else b""
        process.stdout.close()
        if said.strip() != b"running":
            process.kill()
            process.wait()
            raise RuntimeError("the Windows game process did not start under wine")
        return process

    def close(self):
        self.stop()
        shutil.rmtree(self.folder, ignore_errors=True)


def wait_for_next_second():
    """A new log's first line carries the time to the second; the game never starts twice in one
    second, and neither does this."""
    start = int(time.time())
    while int(time.time()) == start:
        time.sleep(0.02)


def play(args, folders, game):
    logs, _ = folders
    log_path = os.path.join(logs, "TheIsle.log")
    deadline = time.monotonic() + args.seconds
    first_server, second_server = gen_log.SERVERS[0], gen_log.SERVERS[2]
    level_one, level_two = gen_log.MAPS[0][0], gen_log.MAPS[1][0]
    rng = random.Random(args.seed)

    def session(server, level, walks):
        """One start of the game: a new log, the menu, a server, a dinosaur, some walking."""
        wait_for_next_second()
        if os.path.exists(log_path):
            # What the engine does with the previous log when it starts.
            stamp = time.strftime("%Y.%m.%d-%H.%M.%S", time.gmtime(os.path.getmtime(log_path)))
            os.replace(log_path, os.path.join(logs, "TheIsle-backup-%s.log" % stamp))
        if args.game_process == "during-play":
            game.start()
        log = LiveLog(log_path, rng.randrange(1 << 30), args.speed, args.pause, deadline)
        try:
            say("new log %s" % log_path)
            log.opening()
            log.main_menu()
            say("main menu")
            log.join(server, level)
            say("joined %s:%d (%s)" % (server[1], server[2], server[3]))
            species = log.spawn(server)
            say("playing as %s" % species)
            where = [(rng.random() - 0.5) * 400000.0, (rng.random() - 0.5) * 400000.0,
                     rng.random() * 360.0 - 180.0]
            for index, seconds in enumerate(walks):
                if index > 0:
                    say("menu opened")
                    log.menu_break(1.0)
                    say("menu closed")
                say("walking for %.0f s of game time" % seconds)
                log.walk(species, seconds, where)
            return log
        except TimeUp:
            log.close()
            raise

    try:
        log = session(first_server, level_one, [args.walk, args.walk])
        log.main_menu()
        say("back in the main menu")
        log.close()
        if args.game_process == "during-play":
            game.stop()
        say("the game restarts")
        # The second start walks until the time is up.
        session(second_server, level_two, [args.walk, 1e9])
    except TimeUp:
        pass
    say("time is up")


def make_folders(app_data):
    saved = os.path.join(app_data, "TheIsle", "Saved")
    logs = os.path.join(saved, "Logs")
    config = os.path.join(saved, "Config", "WindowsClient")
    os.makedirs(logs, exist_ok=True)
    os.makedirs(config, exist_ok=True)
    return logs, config


def main():
    parser = argparse.ArgumentParser(description="Simulate The Isle: live log, folders and process.")
    parser.add_argument("--home", help="sandbox home folder")
    parser.add_argument("--app-data", help="the game's local application-data folder")
    parser.add_argument("--speed", type=float, default=1.0, help="time runs this many times faster")
    parser.add_argument("--seconds", type=float, default=120.0, help="stop after this many real seconds")
    parser.add_argument("--walk", type=float, default=10.0, help="game seconds of each walk before the last")
    parser.add_argument("--pause", type=float, default=2.0, help="longest menu or loading pause, game seconds")
    parser.add_argument("--game-process", choices=["never", "always", "during-play"], default="during-play",
                        help="when the game's process is up")
    parser.add_argument("--seed", type=int, default=1, help="random seed of the play")
    parser.add_argument("--windows-game", metavar="EXE",
                        help="run the game's process as this Windows program under wine")
    args = parser.parse_args()
    if args.speed <= 0 or args.seconds < 0 or args.walk < 0 or args.pause < 0:
        parser.error("--speed must be above 0, the times 0 or more")

    if args.app_data:
        app_data = args.app_data
    elif args.home:
        app_data = os.path.join(args.home, ".local", "share")
    elif os.environ.get("XDG_DATA_HOME", "").startswith("/"):
        app_data = os.environ["XDG_DATA_HOME"]
    else:
        parser.error("say where the game lives: --home DIR or --app-data DIR")
    folders = make_folders(os.path.abspath(app_data))
    say("game folders under %s" % os.path.join(os.path.abspath(app_data), "TheIsle", "Saved"))

    game = WindowsGameProcess(args.windows_game) if args.windows_game else GameProcess()

    def stop(signum, frame):
        raise KeyboardInterrupt()

    signal.signal(signal.SIGTERM, stop)
    try:
        if args.game_process == "always":
            game.start()
        play(args, folders, game)
    except KeyboardInterrupt:
        say("stopped")
    finally:
        game.close()


if __name__ == "__main__":
    main()
