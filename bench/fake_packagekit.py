"""A package service that only notes when a transaction is asked for.

Owns org.freedesktop.PackageKit on the bus given by DBUS_SYSTEM_BUS_ADDRESS (a private bus) and
answers every CreateTransaction with an error, so the installer stops there. For each request it
prints one line to standard output, at once:

    create <CLOCK_MONOTONIC ns at arrival> <caller pid> <caller VmHWM kB>

The caller's VmHWM is read from /proc before the reply is sent, while the caller waits for it.
Prints "listening" once the name is owned.
"""

import os
import time

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

SERVICE = "org.freedesktop.PackageKit"


def peak_resident_kib(pid):
    try:
        with open(f"/proc/{pid}/status", encoding="ascii") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class PackageKit(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/PackageKit")
        self.bus = bus
        self.daemon = dbus.Interface(bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"),
                                     "org.freedesktop.DBus")

    @dbus.service.method(SERVICE, in_signature="", out_signature="o", sender_keyword="sender")
    def CreateTransaction(self, sender=None):
        arrival = time.monotonic_ns()
        pid = int(self.daemon.GetConnectionUnixProcessID(sender))
        print(f"create {arrival} {pid} {peak_resident_kib(pid)}", flush=True)
        raise dbus.exceptions.DBusException("the benchmark stops here",
                                            name="org.freedesktop.DBus.Error.Failed")


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
    bus.request_name(SERVICE, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    service = PackageKit(bus)  # kept alive by the main loop's reference to the bus
    print("listening", flush=True)
    GLib.MainLoop().run()
    del service


if __name__ == "__main__":
    main()
