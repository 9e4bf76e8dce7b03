#!/usr/bin/python3
"""A stand-in for the game's window: one plain GTK window that says what happens to it.

    game-window.py [--geometry WxH+X+Y] [--title TEXT]

Run it with the game's process name as argv[0] (tools/overlay-session.py does, as Proton shows
the game: a Windows path ending in TheIsleClient-Win64-Shipping.exe), so that Fernwalk takes its
window for the game's. GTK sets _NET_WM_PID, by which Fernwalk finds the window's process. It
prints one line per event on standard output, flushed at once:

    ready XID                  the window is shown (XID in decimal)
    click BUTTON X Y           a button was pressed at X, Y (root coordinates)
    focus in | focus out       the keyboard focus came or went

A line "fullscreen" or "windowed" on its standard input makes the window fullscreen (as most
players run the game) or puts it back.

Needs Debian's python3-gi with GTK 3 (so /usr/bin/python3, not a pyenv python).
"""
import argparse
import os
import re
import sys

# The game runs under Proton through XWayland on a Wayland desktop, never as a Wayland client.
os.environ["GDK_BACKEND"] = "x11"

import gi  # noqa: E402

gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GdkX11, GLib, Gtk  # noqa: E402,F401  (GdkX11 for get_xid)


def say(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--geometry", default="1200x800+0+0")
    parser.add_argument("--title", default="The Isle (stand-in)")
    options = parser.parse_args()
    found = re.fullmatch(r"(\d+)x(\d+)\+(-?\d+)\+(-?\d+)", options.geometry)
    if not found:
        parser.error("--geometry must be WxH+X+Y")
    width, height, left, top = (int(v) for v in found.groups())

    window = Gtk.Window(title=options.title)
    window.set_default_size(width, height)
    window.move(left, top)
    # A plain colour, so that screenshots show where the game is.
    css = Gtk.CssProvider()
    css.load_from_data(b"window { background-color: #3f5a8c; }")
    window.get_style_context().add_provider(css, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
    label = Gtk.Label(label="The Isle (stand-in game window)")
    window.add(label)
    window.add_events(0x100)  # GDK_BUTTON_PRESS_MASK
    window.connect("button-press-event",
                   lambda _w, e: say("click %d %d %d" % (e.button, e.x_root, e.y_root)) or True)
    window.connect("focus-in-event", lambda *_: say("focus in") or False)
    window.connect("focus-out-event", lambda *_: say("focus out") or False)
    window.connect("destroy", Gtk.main_quit)
    window.connect("map-event",
                   lambda w, _e: say("ready %d" % w.get_window().get_xid()) or False)

    def on_command(stream, _condition):
        line = stream.readline()
        if not line:
            return False  # standard input closed: no more commands
        if line.strip() == "fullscreen":
            window.fullscreen()
        elif line.strip() == "windowed":
            window.unfullscreen()
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_command)
    window.show_all()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
