#!/usr/bin/env python3
"""A stand-in for the desktop portal's Settings interface on a private session bus.

It prints its unique bus name once it serves, then takes orders on the object
/control (interface com.ortavela.test.FakePortal): Serve(mode) with mode
  "readone:<n>"  ReadOne and Read both answer the color-scheme n,
  "read:<n>"     only the older Read answers n (ReadOne is an unknown method),
  "text"         the value is a string, not a number,
  "gone"         the portal's well-known name is released (no service).
Each order is in force once its reply arrives.
"""
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

PORTAL = "org.freedesktop.portal.Desktop"
SETTINGS = "org.freedesktop.portal.Settings"


class Portal(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/portal/desktop")
        self.mode = "readone:0"

    def _value(self, namespace, key):
        if (namespace, key) != ("org.freedesktop.appearance", "color-scheme"):
            raise dbus.exceptions.DBusException("no such setting", name="org.freedesktop.portal.Error.NotFound")
        if self.mode == "text":
            return dbus.String("prefer-dark")
        return dbus.UInt32(int(self.mode.split(":")[1]))

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def ReadOne(self, namespace, key):
        if self.mode.startswith("read:"):
            raise dbus.exceptions.DBusException("no ReadOne here", name="org.freedesktop.DBus.Error.UnknownMethod")
        return self._value(namespace, key)

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def Read(self, namespace, key):
        value = self._value(namespace, key)
        # The older method wraps the value in one more variant.
        return type(value)(value, variant_level=1)


class Control(dbus.service.Object):
    def __init__(self, bus, portal):
        super().__init__(bus, "/control")
        self.bus = bus
        self.portal = portal
        self.name = dbus.service.BusName(PORTAL, bus)

    @dbus.service.method("com.ortavela.test.FakePortal", in_signature="s", out_signature="")
    def Serve(self, mode):
        self.portal.mode = str(mode)
        if mode == "gone":
            if self.name is not None:
                self.bus.release_name(PORTAL)
                self.name = None
        elif self.name is None:
            self.name = dbus.service.BusName(PORTAL, self.bus)


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    control = Control(bus, Portal(bus))
    print(bus.get_unique_name(), flush=True)
    GLib.MainLoop().run()
    del control


if __name__ == "__main__":
    sys.exit(main())
