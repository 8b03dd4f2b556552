#!/usr/bin/python3
"""A desktop portal for tests on a private session bus: org.freedesktop.portal.Settings answers
the colour scheme (Read's value wrapped in two variants, as Debian 12's portal does) and emits
SettingChanged when a test calls org.velomark.TestPortal.SetScheme. Held, it answers no Read
until the test calls org.velomark.TestPortal.Release with the scheme to answer (no signal; it
returns how many reads it answered).

    portal.py SCHEME READY [hold]      (SCHEME: 1 dark, 2 light, 0 none)
"""
import os
import sys

from gi.repository import Gio, GLib

XML = """<node>
<interface name='org.freedesktop.portal.Settings'>
  <method name='Read'>
    <arg type='s' name='namespace' direction='in'/><arg type='s' name='key' direction='in'/>
    <arg type='v' name='value' direction='out'/>
  </method>
  <signal name='SettingChanged'><arg type='s' name='namespace'/><arg type='s' name='key'/><arg type='v' name='value'/></signal>
</interface>
<interface name='org.velomark.TestPortal'>
  <method name='SetScheme'><arg type='u' name='scheme' direction='in'/></method>
  <method name='Release'><arg type='u' name='scheme' direction='in'/><arg type='u' name='answered' direction='out'/></method>
</interface>
</node>"""
PATH = "/org/freedesktop/portal/desktop"
scheme = int(sys.argv[1])
ready = sys.argv[2]
held = [] if len(sys.argv) > 3 and sys.argv[3] == "hold" else None


def answer(invocation):
    invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", GLib.Variant("u", scheme)),)))


def on_call(connection, sender, path, interface, method, params, invocation):
    global scheme, held
    if method == "Read":
        namespace, key = params.unpack()
        if namespace == "org.freedesktop.appearance" and key == "color-scheme":
            if held is not None:
                held.append(invocation)
            else:
                answer(invocation)
        else:
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "Requested setting not found")
    elif method == "SetScheme":
        scheme = params.unpack()[0]
        invocation.return_value(None)
        connection.emit_signal(None, PATH, "org.freedesktop.portal.Settings", "SettingChanged",
                               GLib.Variant("(ssv)", ("org.freedesktop.appearance", "color-scheme", GLib.Variant("u", scheme))))
    elif method == "Release":
        # The reads held so far are answered, and every later one at once.
        scheme = params.unpack()[0]
        waiting, held = held or [], None
        for read in waiting:
            answer(read)
        invocation.return_value(GLib.Variant("(u)", (len(waiting),)))


def on_acquired(connection, name):
    with open(ready, "w") as f:
        f.write("1")


bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
info = Gio.DBusNodeInfo.new_for_xml(XML)
for iface in info.interfaces:
    bus.register_object(PATH, iface, on_call, None, None)
Gio.bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE, on_acquired, None)
GLib.timeout_add_seconds(120, lambda: os._exit(0))
GLib.MainLoop().run()
