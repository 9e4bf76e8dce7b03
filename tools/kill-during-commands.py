#!/usr/bin/env python3
"""Kills `fernwalk --headless` at random moments during a burst of logging commands, by hand.

Each round starts from the player's own Engine.ini and no Fernwalk data, starts Fernwalk in a
sandbox home folder, sends page commands without pause (logging on and off, other numbers of
old logs, restoring the original backup) and kills the process (SIGKILL) at a random moment.
Then it looks at what the killed run left: whether settings.json still loads (a damaged file),
and whether a line of Fernwalk's in Engine.ini is missing from the record (a record that lags
the file; an edit the record announces as in flight counts as recorded). Finally a second start
turns logging off and exits, and Engine.ini must be the player's file again, byte for byte.

    tools/kill-during-commands.py --program build/dev/src/app/fernwalk [--kills 200] [--seed N]

Run it inside a network and process namespace of its own (see the developers' notes).
"""

import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

PLAYERS_FILE = (
    b"; my settings\r\n[Core.Log]\r\nLogPlayerController=Verbose\r\n\r\n"
    b"[LogFiles]\r\nPurgeLogsDays=3\r\n\r\n[/Script/Engine.Engine]\r\nbSmoothFrameRate=True\r\n")
OURS = [("Core.Log", "LogNetPlayerMovement", "VeryVerbose")] + [
    ("LogFiles", "MaxLogFilesOnDisk", str(n)) for n in range(0, 101)]


def commands(rng):
    """An endless burst of the page's logging commands."""
    while True:
        choice = rng.randrange(5)
        if choice == 0:
            yield ["setLogging", {"enabled": True}]
        elif choice == 1:
            yield ["setLogging", {"enabled": False}]
        elif choice == 2:
            yield ["setKeepLogs", {"n": rng.randrange(-1, 9)}]
        elif choice == 3:
            yield ["restoreBackup", {"name": "Engine-original.ini"}]
        else:
            yield ["setLogging", {"enabled": True}]


def sandbox_env(home):
    env = dict(os.environ)
    env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_RUNTIME_DIR=os.path.join(home, "run"))
    env.pop("STEAM_COMPAT_DATA_PATH", None)
    return env


def ini_path(home):
    return os.path.join(home, "data", "TheIsle", "Saved", "Config", "WindowsClient", "Engine.ini")


def value_in(text, section, key):
    """The last value of `key` in the last [section], as Fernwalk looks it up (enough here)."""
    current, found, value = None, False, None
    for line in text.replace("\r\n", "\n").split("\n"):
        stripped = line.strip()
        if len(stripped) >= 3 and stripped[0] == "[" and stripped[-1] == "]":
            name = stripped[1:-1].strip().lower()
            if name == section.lower():
                found, value = True, None
            current = name
        elif current == section.lower() and "=" in stripped[1:] and stripped[0] not in "#;":
            k, v = stripped.split("=", 1)
            if k.strip().lower() == key.lower():
                value = v.strip()
    return value if found else None


def lagging_lines(ini_text, settings):
    record = settings.get("Ini", {})
    recorded = [(e["Section"], e["Key"], e["Value"]) for e in record.get("Added", [])]
    in_flight = record.get("EditInFlight")
    if in_flight:
        recorded += [(e["Section"], e["Key"], e["Value"])
                     for e in in_flight["Previous"].get("Added", [])]
    recorded = [tuple(x.lower() for x in e) for e in recorded]
    players = PLAYERS_FILE.decode()
    lag = 0
    for section, key, value in OURS:
        if value_in(players, section, key) is not None:
            continue
        if (value_in(ini_text, section, key) or "").lower() != value.lower():
            continue
        if (section.lower(), key.lower(), value.lower()) not in recorded:
            lag += 1
    return lag


def run_round(program, home, rng, burst_seconds):
    shutil.rmtree(os.path.join(home, "data", "fernwalk"), ignore_errors=True)
    with open(ini_path(home), "wb") as f:
        f.write(PLAYERS_FILE)
    env = sandbox_env(home)
    proc = subprocess.Popen([program, "--headless"], stdin=subprocess.PIPE,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    kill_at = time.monotonic() + rng.uniform(0.05, burst_seconds)
    calls = commands(rng)
    call_id = 0
    try:
        while time.monotonic() < kill_at:
            call_id += 1
            line = json.dumps({"id": call_id, "fn": "fernCommand", "args": next(calls)})
            proc.stdin.write((line + "\n").encode())
            proc.stdin.flush()
            time.sleep(0.002)
    except BrokenPipeError:
        pass
    proc.kill()
    proc.wait()

    settings_path = os.path.join(home, "data", "fernwalk", "settings.json")
    damaged, lag = False, 0
    if os.path.exists(settings_path):
        try:
            with open(settings_path, "rb") as f:
                settings = json.loads(f.read().decode())
            with open(ini_path(home), "rb") as f:
                lag = lagging_lines(f.read().decode(errors="replace"), settings)
        except (ValueError, UnicodeDecodeError, KeyError):
            damaged = True

    # The next start: logging off, then the orderly exit at the end of input.
    off = json.dumps({"id": 1, "fn": "fernCommand", "args": ["setLogging", {"enabled": False}]})
    done = subprocess.run([program, "--headless"], input=(off + "\n").encode(),
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env,
                          timeout=60)
    with open(ini_path(home), "rb") as f:
        back = f.read() == PLAYERS_FILE
    return damaged, lag, back, done.returncode, call_id


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--kills", type=int, default=200)
    parser.add_argument("--seconds", type=float, default=1.5,
                        help="the latest kill moment after the start (default 1.5)")
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    home = tempfile.mkdtemp(prefix="fernwalk-kills-")
    os.makedirs(os.path.join(home, "run"), mode=0o700)
    os.makedirs(os.path.dirname(ini_path(home)))
    damaged = lagging = not_back = commands_sent = 0
    try:
        for kill in range(args.kills):
            d, lag, back, code, sent = run_round(os.path.abspath(args.program), home, rng,
                                                 args.seconds)
            damaged += d
            lagging += lag > 0
            not_back += not back
            commands_sent += sent
            if d or lag or not back or code != 0:
                print("kill %d: damaged %s, %d lines missing from the record, Engine.ini %s, "
                      "exit %d" % (kill, d, lag, "back" if back else "NOT back", code))
    finally:
        shutil.rmtree(home, ignore_errors=True)
    print("seed %d: %d kills after %d commands in all; %d damaged settings files, %d records "
          "that lagged the file, %d Engine.ini not given back byte for byte"
          % (seed, args.kills, commands_sent, damaged, lagging, not_back))
    return 1 if damaged or lagging or not_back else 0


if __name__ == "__main__":
    sys.exit(main())
