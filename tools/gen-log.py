#!/usr/bin/env python3
"""Writes a realistic game log (TheIsle.log) for trying and benchmarking Fernwalk.

The log looks like what an Unreal Engine client writes while a player starts the game, sits in
the main menu, joins servers, picks dinosaurs and walks around with movement logging raised:
a UTF-8 byte-order mark, the "Log file open," line, start-up lines without time stamps, then
time-stamped lines "[YYYY.MM.DD-hh.mm.ss:mmm][frame]Category: text" with CR LF endings. Most
of it is chatter of many categories; while the player is in the world a movement line follows
every tenth of a second, along a smooth path with plausible speeds and headings.

The same --seed always gives the same bytes. The file ends on a whole line and is at most
--size bytes long (about that long unless --size is tiny).

    tools/gen-log.py --seed 1 --size 2000000 --out /tmp/TheIsle.log
"""

import argparse
import calendar
import math
import random
import sys
import time

# ---- What the world offers ------------------------------------------------------------------

SPECIES = [
    "Stegosaurus", "Tenontosaurus", "Carnotaurus", "Ceratosaurus", "Dilophosaurus",
    "Gallimimus", "Herrerasaurus", "Hypsilophodon", "Omniraptor", "Pachycephalosaurus",
    "Maiasaura", "Dryosaurus", "Troodon", "Beipiaosaurus", "Deinosuchus", "Pteranodon",
    "Diabloceratops", "Tyrannosaurus", "Triceratops",
]

MAPS = [
    ("/Game/TheIsle/Maps/Gateway/Gateway.Gateway", "Gateway"),
    ("/Game/TheIsle/Maps/Spiro/Spiro.Spiro", "Spiro"),
]

# Addresses from the ranges reserved for documentation, so no real host is ever named.
SERVERS = [
    ("a3f09c6e51d24b7e", "203.0.113.24", 7777, "Fern Valley | Realism | EU"),
    ("5be1d0473c9a4e12", "203.0.113.81", 7779, "Isle W\u00f6lfe PvE"),
    ("0c77e2a9f4b14d3a", "198.51.100.12", 7777, "Crater Lake Semi-Realism NA"),
    ("e1942d8b6a0f4c55", "198.51.100.200", 7790, "Evrima Casual #3"),
    ("9d2c41f08e7a4b60", "192.0.2.45", 7781, "Night Hunt [AUS]"),
]

GAME_VERSION = "0.19.64.2"
ENGINE_VERSION = "5.5.4-0+++isle+evrima-release"

TEXTURES = ["T_Rock_Cliff_D", "T_Fern_Atlas_N", "T_Mud_Puddle_R", "T_Bark_Oak_D",
            "T_Water_Foam", "T_Sand_Wet_N", "T_Skin_Scales_M", "T_Grass_Dry_D"]
MESHES = ["SM_Boulder_04", "SM_Fern_Cluster_A", "SM_Log_Fallen_02", "SM_Cliff_Ledge_11",
          "SM_Reed_Patch", "SM_Carcass_Large", "SM_Bush_Berry_03", "SM_Pine_Tall_07"]
SOUNDS = ["SC_Footstep_Mud", "SC_Call_Broadcast", "SC_Wind_Gust", "SC_River_Loop",
          "SC_Bite_Heavy", "SC_Thunder_Far", "SC_Drink_Splash", "SC_Bird_Ambient"]
ACTORS = ["BP_WaterSource_C", "BP_Carcass_C", "BP_FishSpawner_C", "BP_Bush_C",
          "BP_WeatherManager_C", "BP_MushroomSpot_C", "BP_NestSite_C"]


def make_chatter(rng):
    """Builds the table of everyday lines: (category and text) makers that never carry a
    marker Fernwalk looks for."""
    r = rng.random

    def pick(items):
        return items[int(r() * len(items))]

    return [
        lambda: "LogStreaming: Display: Flushing package /Game/TheIsle/Environment/%s (state: WaitingForIo), %d requests pending"
        % (pick(MESHES), int(r() * 40)),
        lambda: "LogTexture: Display: Building mip tail for %s, %dx%d" % (pick(TEXTURES), 1 << (7 + int(r() * 5)), 1 << (7 + int(r() * 5))),
        lambda: "LogAudio: Warning: Sound cue %s exceeded its concurrency limit (%d), stopping oldest" % (pick(SOUNDS), 2 + int(r() * 6)),
        lambda: "LogAudioMixer: Display: Voice pool resized to %d sources" % (32 + int(r() * 96)),
        lambda: "LogNet: NotifyAcceptingChannel Control %d server World /Game/TheIsle/Maps/Lobby: Accepted" % int(r() * 12),
        lambda: "LogNet: UChannel::ReceivedSequencedBunch: Bunch.bOpen && Bunch.ChSequence %d, actor %s_%d"
        % (int(r() * 9000), pick(ACTORS), int(r() * 50000)),
        lambda: "LogNetTraffic: Verbose: Received %d bytes in %d packets, %.1f KB/s" % (int(r() * 60000), 1 + int(r() * 90), r() * 80),
        lambda: "LogGarbage: Display: GC purged %d objects (%d remaining) in %.2f ms" % (int(r() * 20000), 400000 + int(r() * 80000), r() * 30),
        lambda: "LogPhysics: Warning: Body %s_%d has an invalid mass, using default" % (pick(MESHES), int(r() * 900)),
        lambda: "LogAnimation: Warning: Montage AM_Bite_%02d has no slot for group DefaultGroup" % int(r() * 12),
        lambda: "LogSlate: Took %.6f seconds to synchronously load lazily loaded font '../../../Engine/Content/Slate/Fonts/Roboto%s.ttf' (%dK)"
        % (r() * 0.02, pick(["Regular", "Bold", "Light", "Italic"]), 100 + int(r() * 200)),
        lambda: "LogRenderer: Display: Reallocating scene render targets to support %dx%d NumSamples 1 (Frame:%d)."
        % (pick([1920, 2560, 3440]), pick([1080, 1440]), int(r() * 900000)),
        lambda: "LogD3D12RHI: Display: Upload heap grew to %d MB" % (64 + int(r() * 512)),
        lambda: "LogTemp: Display: Weather transition to %s over %d s" % (pick(["Clear", "Overcast", "Rain", "Storm", "Fog"]), 60 + int(r() * 300)),
        lambda: "LogTemp: Warning: Nav query for %s_%d returned no path" % (pick(ACTORS), int(r() * 9000)),
        lambda: "LogIsleAI: Verbose: Fish school %d moved to cell (%d, %d)" % (int(r() * 300), int(r() * 64), int(r() * 64)),
        lambda: "LogIsleGrowth: Display: Growth tick %.4f -> %.4f" % (r(), r()),
        lambda: "LogUObjectHash: Compacting FUObjectHashTables data took %.2fms" % (r() * 4),
        lambda: "LogScript: Warning: Accessed None trying to read property CachedOwner in %s" % pick(ACTORS),
        lambda: "LogStats: FPlatformStackWalk::StackWalkAndDump - %.3f s" % (r() * 0.2),
        lambda: "LogWorldPartition: Display: Streaming cell L0_X%d_Y%d (%s)" % (int(r() * 32) - 16, int(r() * 32) - 16, pick(["Loaded", "Activated", "Unloaded"])),
        lambda: "LogHttp: Verbose: Request to the session service finished in %d ms (status 200)" % int(r() * 700),
    ]


def long_streaming_line(rng):
    """An occasional very long line, as the engine writes when it lists a package's imports."""
    parts = ["/Game/TheIsle/Environment/%s_%d" % (MESHES[int(rng.random() * len(MESHES))], i)
             for i in range(40 + int(rng.random() * 80))]
    return "LogStreaming: Warning: Package has %d unresolved imports: %s" % (len(parts), ", ".join(parts))


# ---- The log writer -------------------------------------------------------------------------

class LogWriter:
    def __init__(self, seed, size, out):
        self.rng = random.Random(seed)
        self.size = size
        self.out = out
        self.written = 0
        self.full = False
        self.lines = []
        self.pending_bytes = 0
        # Time stamps in milliseconds since 1970; the game writes them in UTC.
        start = calendar.timegm((2025, 1 + int(self.rng.random() * 12), 1 + int(self.rng.random() * 27), 0, 0, 0, 0, 0, 0))
        self.now_ms = int(start * 1000) + int(self.rng.random() * 86400000)
        self.frame = 0
        self.client_time = 0.0
        self.stamp_second = None
        self.stamp_prefix = ""
        self.chatter = make_chatter(self.rng)

    # -- output --

    def emit(self, text):
        self.lines.append(text)
        self.pending_bytes += len(text) + 2
        if self.pending_bytes >= 1 << 20:
            self.flush()

    def stamped(self, text):
        second = self.now_ms // 1000
        if second != self.stamp_second:
            self.stamp_second = second
            t = time.gmtime(second)
            self.stamp_prefix = "[%04d.%02d.%02d-%02d.%02d.%02d:" % (t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec)
        self.emit("%s%03d][%3d]%s" % (self.stamp_prefix, self.now_ms % 1000, self.frame % 1000, text))

    def flush(self):
        if not self.lines or self.full:
            self.lines = []
            self.pending_bytes = 0
            return
        block = ("\r\n".join(self.lines) + "\r\n").encode("utf-8")
        self.lines = []
        self.pending_bytes = 0
        room = self.size - self.written
        if len(block) > room:
            # End on a whole line, never past the requested size.
            block = block[:block.rfind(b"\n", 0, room) + 1]
            self.full = True
        self.out.write(block)
        self.written += len(block)
        if self.written >= self.size:
            self.full = True

    # -- time --

    def advance(self, ms):
        self.now_ms += ms
        self.frame += max(1, ms // 16)
        self.client_time += ms / 1000.0

    def chat(self, count):
        for _ in range(count):
            self.advance(int(self.rng.random() * 40))
            self.stamped(self.chatter[int(self.rng.random() * len(self.chatter))]())

    def idle(self, seconds, lines_per_second):
        """Time passes with chatter only (menus, loading screens)."""
        for _ in range(int(seconds * 10)):
            self.advance(100)
            if self.rng.random() < lines_per_second / 10.0:
                self.chat(1 + int(self.rng.random() * 3))
            if self.full:
                return

    # -- the game's own lines --

    def opening(self):
        r = self.rng.random
        # The same seed must give the same bytes on every machine, so even the local time of
        # the opening line is taken in UTC.
        opened = time.gmtime(self.now_ms // 1000)
        self.emit("\ufeffLog file open, %02d/%02d/%02d %02d:%02d:%02d" % (opened.tm_mon, opened.tm_mday, opened.tm_year % 100, opened.tm_hour, opened.tm_min, opened.tm_sec))
        self.emit("LogWindows: Failed to load 'aqProf.dll' (GetLastError=126)")
        self.emit("LogWindows: File 'aqProf.dll' does not exist")
        self.emit("LogProfilingDebugging: Loading WinPixEventRuntime.dll for PIX profiling (from ../../../Engine/Binaries/ThirdParty/Windows/WinPixEventRuntime/x64).")
        self.emit("LogConfig: Display: Loading Windows ini files took %.2f seconds" % (r() * 0.2))
        self.emit("LogInit: Build: ++isle+evrima-release-CL-%d" % (900000 + int(r() * 90000)))
        self.emit("LogInit: Engine Version: " + ENGINE_VERSION)
        self.emit("LogInit: Compatible Engine Version: 5.5.0-0+++isle+evrima-release")
        self.emit("LogInit: OS: Windows 11 (23H2) [10.0.22631.%d] (), CPU: AMD Ryzen 7 5800X3D 8-Core Processor, GPU: NVIDIA GeForce RTX 3070" % (3000 + int(r() * 999)))
        self.emit("LogInit: Compiled (64-bit): Mar  3 2025 11:42:07")
        self.emit("LogInit: Command Line: -EpicPortal")
        self.emit("LogInit: Base Directory: C:/Program Files (x86)/Steam/steamapps/common/The Isle/TheIsle/Binaries/Win64/")
        self.emit("LogHAL: Log category LogNetPlayerMovement verbosity has been raised to VeryVerbose.")
        self.emit("LogHAL: Log category LogPlayerController verbosity has been raised to Verbose.")
        self.emit("LogConfig: Display: Applying CVar settings from Section [/Script/Engine.RendererSettings] File [Engine]")
        self.emit("LogConfig: Set CVar [[r.GPUCrashDebugging:0]]")
        self.stamped("LogNetVersion: TheIsle %s, NetCL: 0, EngineNetworkVersion: 36, GameNetworkVersion: 0 (Checksum: %d)"
                     % (GAME_VERSION, int(r() * 4000000000)))
        self.chat(30 + int(r() * 40))

    def presence(self, text, display):
        self.stamped("LogOnline: Display: Rich presence: %s (steam_display=#%s)" % (text, display))

    def mouse(self, captured):
        before, after = ("NoCapture", "CapturePermanently") if captured else ("CapturePermanently", "NoCapture")
        self.stamped("LogViewport: Display: Viewport MouseCaptureMode Changed, %s -> %s" % (before, after))

    def main_menu(self):
        self.presence("In the main menu", "TI_MainMenu")
        self.mouse(False)
        self.idle(10 + self.rng.random() * 50, 2)

    def join(self, server, level):
        server_id, ip, port, name = server
        r = self.rng.random
        self.stamped("LogIsleQueue: Display: queue join response: Accepted (ServerId=%s Ip=%s Port=%d Position=%d)"
                     % (server_id, ip, port, int(r() * 30)))
        self.idle(2 + r() * 20, 1)
        self.stamped("LogNet: Browse: %s:%d/Game/TheIsle/Maps/Lobby?Name=Player?SplitscreenCount=1" % (ip, port))
        self.presence("Loading into %s" % name, "TI_Loading")
        self.chat(80 + int(r() * 120))  # a loading burst
        self.stamped("LogNet: Welcomed by server (Level: %s, Game: /Game/TheIsle/Core/Modes/BP_IsleGameMode.BP_IsleGameMode_C)" % level)
        self.idle(1 + r() * 4, 4)

    def spawn(self, server):
        r = self.rng.random
        self.presence("Choosing a dinosaur on %s" % server[3], "TI_Selecting")
        self.idle(5 + r() * 40, 1)
        species = SPECIES[int(r() * len(SPECIES))]
        self.stamped("LogPlayerController: Verbose: ClientRestart_Implementation BP_%s_C_%d" % (species, 1000 + int(r() * 2146000000)))
        self.presence("Surviving as %s on %s" % (species, server[3]), "TI_Surviving")
        self.mouse(True)
        return species

    # -- walking around --

    def walk(self, species, seconds, state):
        """Movement lines ten times a second along a smooth path, with chatter between them."""
        rng = self.rng
        r = rng.random
        x, y, heading = state
        flyer = species == "Pteranodon"
        speed = 300.0
        target_speed = 300.0
        menu_left = 0
        for _ in range(int(seconds * 10)):
            if self.full:
                break
            # Steer: heading drifts, and turns back toward the middle near the map's edge.
            heading += (r() - 0.5) * 12.0
            if abs(x) > 330000 or abs(y) > 330000:
                toward = math.degrees(math.atan2(-y, -x))
                heading += ((toward - heading + 540.0) % 360.0 - 180.0) * 0.2
            heading = (heading + 180.0) % 360.0 - 180.0
            if r() < 0.02:
                target_speed = (0.0, 180.0, 420.0, 420.0, 950.0, 1250.0)[int(r() * 6)]
            speed += (target_speed - speed) * 0.2
            rad = math.radians(heading)
            vx = speed * math.cos(rad)
            vy = speed * math.sin(rad)
            x += vx * 0.1
            y += vy * 0.1
            ground = 3000.0 + 2500.0 * math.sin(x / 37000.0) * math.cos(y / 29000.0) + 400.0 * math.sin(x / 5100.0 + y / 7300.0)
            if flyer and speed > 900.0:
                mode, z, vz = "Flying", ground + 6000.0, (r() - 0.5) * 80.0
            elif ground < 1200.0:
                mode, z, vz = "Swimming", 1200.0, 0.0
            else:
                mode, z, vz = ("Walking" if r() > 0.01 else "Falling"), ground + 90.0, (r() - 0.5) * 20.0
            self.advance(100)
            self.stamped(
                "LogNetPlayerMovement: VeryVerbose: ClientMove Time %.4f Acceleration X=%.2f Y=%.2f Z=0.00 "
                "Velocity X=%.3f Y=%.3f Z=%.3f Position X=%.3f Y=%.3f Z=%.3f Rotation R(P=%.6f Y=%.6f R=0.000000) "
                "Mode %s Delta %.4f"
                % (self.client_time, vx * 2.0, vy * 2.0, vx, vy, vz, x, y, z, (r() - 0.5) * 4.0, heading, mode, 0.1))
            # Now and then the player opens a menu (the mouse is released) and closes it again.
            if menu_left > 0:
                menu_left -= 1
                if menu_left == 0:
                    self.mouse(True)
            elif r() < 0.0015:
                self.mouse(False)
                menu_left = 20 + int(r() * 80)
            if r() < 0.8:
                self.chat(1 if r() < 0.8 else 2 + int(r() * 4))
            if r() < 0.0002:
                self.stamped(long_streaming_line(rng))
        state[0], state[1], state[2] = x, y, heading

    # -- a whole evening of play --

    def play(self):
        rng = self.rng
        r = rng.random
        self.opening()
        while not self.full:
            self.main_menu()
            server = SERVERS[int(r() * len(SERVERS))]
            level, _ = MAPS[int(r() * len(MAPS))]
            self.join(server, level)
            state = [(r() - 0.5) * 500000.0, (r() - 0.5) * 500000.0, r() * 360.0 - 180.0]
            # A few lives on this server, each a new dinosaur, then back to the menu.
            for _ in range(1 + int(r() * 3)):
                if self.full:
                    break
                species = self.spawn(server)
                self.walk(species, 300 + r() * 3000, state)
                state = [(r() - 0.5) * 500000.0, (r() - 0.5) * 500000.0, r() * 360.0 - 180.0]
        self.flush()


def main():
    parser = argparse.ArgumentParser(description="Write a realistic TheIsle.log.")
    parser.add_argument("--seed", type=int, default=1, help="random seed; the same seed gives the same file")
    parser.add_argument("--size", type=int, default=2000000, help="the file's size in bytes (at most)")
    parser.add_argument("--out", required=True, help="the file to write, or - for standard output")
    args = parser.parse_args()
    if args.size < 0:
        parser.error("--size must not be negative")
    if args.out == "-":
        LogWriter(args.seed, args.size, sys.stdout.buffer).play()
    else:
        with open(args.out, "wb") as out:
            LogWriter(args.seed, args.size, out).play()


if __name__ == "__main__":
    main()
