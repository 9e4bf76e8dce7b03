#!/usr/bin/python3
"""Moves and clicks the pointer of a headless mutter through its remote-desktop interface, as a
player's mouse would: XTest clicks stay inside XWayland, which hands them to whichever X window
the compositor's own pointer is over, not to the window under the click.

    compositor-pointer.py BUS_ADDRESS

BUS_ADDRESS is the compositor's session bus. Reads commands on standard input, one a line, and
answers each with "ok" (or "error TEXT") once the compositor has taken it:

    move X Y        the pointer to X, Y of the screen
    click BUTTON    press and release a button (1 left, 2 middle, 3 right, 8 and 9 the extra
                    buttons, as X numbers them)
    press BUTTON    press a button and hold it
    release BUTTON  let it go

Needs Debian's python3-gi (so /usr/bin/python3).
"""
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

SERVICE = "org.gnome.Mutter.RemoteDesktop"
# Linux input event codes of the buttons by their X numbers (BTN_LEFT, BTN_MIDDLE, BTN_RIGHT,
# BTN_SIDE and BTN_EXTRA, the "back" and "forward" buttons).
BUTTONS = {1: 0x110, 2: 0x112, 3: 0x111, 8: 0x113, 9: 0x114}


def main():
    bus = Gio.DBusConnection.new_for_address_sync(
        sys.argv[1], Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
        Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

    def call(path, interface, method, args=None):
        return bus.call_sync(SERVICE, path, interface, method, args, None,
                             Gio.DBusCallFlags.NONE, 30000, None)

    # The session lives as long as this connection.
    path = call("/org/gnome/Mutter/RemoteDesktop", SERVICE, "CreateSession").unpack()[0]
    session = SERVICE + ".Session"
    call(path, session, "Start")

    def relative(dx, dy):
        call(path, session, "NotifyPointerMotionRelative", GLib.Variant("(dd)", (dx, dy)))

    print("ready", flush=True)
    for line in sys.stdin:
        words = line.split()
        try:
            if words[:1] == ["move"]:
                # No absolute motion without a screen-cast stream: to the top left corner first
                # (the pointer stops at the screen's edge), then from there.
                relative(-100000.0, -100000.0)
                relative(float(words[1]), float(words[2]))
            elif words[:1] in (["click"], ["press"], ["release"]):
                states = {"click": (True, False), "press": (True,), "release": (False,)}[words[0]]
                for pressed in states:
                    call(path, session, "NotifyPointerButton",
                         GLib.Variant("(ib)", (BUTTONS[int(words[1])], pressed)))
            else:
                raise ValueError("unknown command %r" % line.strip())
            print("ok", flush=True)
        except (GLib.Error, ValueError, IndexError, KeyError) as error:
            print("error %s" % error, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
