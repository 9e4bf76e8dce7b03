#!/usr/bin/python3
"""A stand-in StatusNotifier watcher on the session bus (DBUS_SESSION_BUS_ADDRESS), with or
without a registered host: what a desktop's tray offers the indicator library, for tests.

It prints "ready" once it owns org.kde.StatusNotifierWatcher. Lines on standard input change it:
"host on" and "host off" register or unregister the host (with the watcher's signals) and are
answered "ok". It ends at the end of its input or when the bus goes away.

Needs Debian's python3-gi (run it with /usr/bin/python3).

Usage: tray-host.py [--no-host]
"""
import argparse
import sys

from gi.repository import Gio, GLib

NAME = "org.kde.StatusNotifierWatcher"
PATH = "/StatusNotifierWatcher"
XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>
"""


class Watcher:
    def __init__(self, bus, host):
        self.bus = bus
        self.host = host
        self.items = []
        interface = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
        bus.register_object(PATH, interface, self.call, self.get, None)

    def call(self, bus, sender, path, interface, method, arguments, invocation):
        if method == "RegisterStatusNotifierItem":
            service = arguments.unpack()[0]
            item = service if service.startswith(":") else sender + service
            self.items.append(item)
            self.emit("StatusNotifierItemRegistered", GLib.Variant("(s)", (item,)))
        elif method == "RegisterStatusNotifierHost":
            self.set_host(True)
        invocation.return_value(None)

    def get(self, bus, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", self.items)
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", self.host)
        return GLib.Variant("i", 0)

    def emit(self, signal, arguments=None):
        self.bus.emit_signal(None, PATH, NAME, signal, arguments)

    def set_host(self, on):
        self.host = on
        self.emit("StatusNotifierHostRegistered" if on else "StatusNotifierHostUnregistered")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--no-host", action="store_true", help="start without a host")
    options = parser.parse_args()
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.set_exit_on_close(False)
    bus.connect("closed", lambda *_: loop.quit())
    watcher = Watcher(bus, not options.no_host)

    def acquired(*_):
        print("ready", flush=True)

    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE, acquired,
                                   lambda *_: loop.quit())

    def command(channel, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        words = line.split()
        if words[:1] == ["host"] and words[1:] in (["on"], ["off"]):
            watcher.set_host(words[1] == "on")
            bus.flush_sync(None)
            print("ok", flush=True)
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP, command)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
