#!/usr/bin/python3
"""A desktop portal for tests on a private session bus: org.freedesktop.portal.Settings answers
the colour scheme (Read's value wrapped in two variants, as Debian 12's portal does) and emits
SettingChanged when a test calls org.velomark.TestPortal.SetScheme.

    portal.py SCHEME READY      (SCHEME: 1 dark, 2 light, 0 none)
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
</interface>
</node>"""
PATH = "/org/freedesktop/portal/desktop"
scheme = int(sys.argv[1])
ready = sys.argv[2]


def on_call(connection, sender, path, interface, method, params, invocation):
    global scheme
    if method == "Read":
        namespace, key = params.unpack()
        if namespace == "org.freedesktop.appearance" and key == "color-scheme":
            invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", GLib.Variant("u", scheme)),)))
        else:
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "Requested setting not found")
    elif method == "SetScheme":
        scheme = params.unpack()[0]
        invocation.return_value(None)
        connection.emit_signal(None, PATH, "org.freedesktop.portal.Settings", "SettingChanged",
                               GLib.Variant("(ssv)", ("org.freedesktop.appearance", "color-scheme", GLib.Variant("u", scheme))))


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
