#!/usr/bin/python3
"""A desktop portal for tests on a private session bus.

org.freedesktop.portal.Settings answers the colour scheme (Read's value wrapped in two variants,
as Debian 12's portal does) and emits SettingChanged when a test calls
org.velomark.TestPortal.SetScheme. Held, it answers no Read until the test calls
org.velomark.TestPortal.Release with the scheme to answer (no signal; it returns how many reads
it answered).

org.freedesktop.portal.Inhibit keeps inhibitors (Inhibit; each a request object whose
org.freedesktop.portal.Request.Close ends it) and session monitors (CreateMonitor, answered with
the request's Response and a first StateChanged of the running state). A test calls
org.velomark.TestPortal.SetSessionState with 1 (running), 2 (query-end) or 3 (ending): every
monitor's owner gets StateChanged; it returns how many monitors there are.

With log=PATH every Inhibit, Close, CreateMonitor and QueryEndResponse is kept, in order, in that
file as a JSON list, rewritten by atomic replacement after each; QueryEndResponse's record holds
how many logout inhibitors were in force when it came (the end refused when any was).

    portal.py SCHEME READY [hold] [log=PATH]      (SCHEME: 1 dark, 2 light, 0 none)
"""
import json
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
<interface name='org.freedesktop.portal.Inhibit'>
  <method name='Inhibit'>
    <arg type='s' name='window' direction='in'/><arg type='u' name='flags' direction='in'/>
    <arg type='a{sv}' name='options' direction='in'/><arg type='o' name='handle' direction='out'/>
  </method>
  <method name='CreateMonitor'>
    <arg type='s' name='window' direction='in'/><arg type='a{sv}' name='options' direction='in'/>
    <arg type='o' name='handle' direction='out'/>
  </method>
  <method name='QueryEndResponse'><arg type='o' name='session_handle' direction='in'/></method>
  <signal name='StateChanged'><arg type='o' name='session_handle'/><arg type='a{sv}' name='state'/></signal>
  <property name='version' type='u' access='read'/>
</interface>
<interface name='org.velomark.TestPortal'>
  <method name='SetScheme'><arg type='u' name='scheme' direction='in'/></method>
  <method name='Release'><arg type='u' name='scheme' direction='in'/><arg type='u' name='answered' direction='out'/></method>
  <method name='SetSessionState'><arg type='u' name='state' direction='in'/><arg type='u' name='monitors' direction='out'/></method>
</interface>
</node>"""
REQUEST_XML = """<node>
<interface name='org.freedesktop.portal.Request'>
  <method name='Close'/>
  <signal name='Response'><arg type='u' name='response'/><arg type='a{sv}' name='results'/></signal>
</interface>
</node>"""
PATH = "/org/freedesktop/portal/desktop"
INHIBIT = "org.freedesktop.portal.Inhibit"
scheme = int(sys.argv[1])
ready = sys.argv[2]
options = sys.argv[3:]
held = [] if "hold" in options else None
log_path = next((o[4:] for o in options if o.startswith("log=")), None)
records = []
inhibitors = {}  # request path: (flags, registration id)
monitors = {}  # session path: owner
serial = [0]


def record(entry):
    records.append(entry)
    if not log_path:
        return
    temporary = log_path + ".tmp"
    with open(temporary, "w") as f:
        json.dump(records, f)
    os.replace(temporary, log_path)


def object_path(kind, sender, token):
    """Where the portal puts a request or session object: the caller's name without the colon,
    dots as underscores, then the token (a counter when the caller gave none)."""
    if not token:
        serial[0] += 1
        token = "t%d" % serial[0]
    return "%s/%s/%s/%s" % (PATH, kind, sender[1:].replace(".", "_"), token)


def answer(invocation):
    invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", GLib.Variant("u", scheme)),)))


request_info = Gio.DBusNodeInfo.new_for_xml(REQUEST_XML).interfaces[0]


def export_request(connection, path, on_close):
    def on_request_call(connection, sender, path, interface, method, params, invocation):
        if method == "Close":
            on_close(path)
            invocation.return_value(None)
    return connection.register_object(path, request_info, on_request_call, None, None)


def close_inhibitor(path):
    flags, registration = inhibitors.pop(path, (None, None))
    if registration is None:
        return
    bus.unregister_object(registration)
    record({"call": "Close", "handle": path})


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
    elif method == "Inhibit":
        window, flags, opts = params.unpack()
        handle = object_path("request", sender, opts.get("handle_token"))
        if handle in inhibitors:
            invocation.return_dbus_error("org.freedesktop.portal.Error.Failed", "The handle is in use")
            return
        inhibitors[handle] = (flags, export_request(connection, handle, close_inhibitor))
        record({"call": "Inhibit", "window": window, "flags": flags, "reason": opts.get("reason", ""), "handle": handle})
        invocation.return_value(GLib.Variant("(o)", (handle,)))
    elif method == "CreateMonitor":
        window, opts = params.unpack()
        handle = object_path("request", sender, opts.get("handle_token"))
        session = object_path("session", sender, opts.get("session_handle_token"))
        monitors[session] = sender
        record({"call": "CreateMonitor", "window": window, "handle": handle, "session": session})
        invocation.return_value(GLib.Variant("(o)", (handle,)))
        connection.emit_signal(sender, handle, "org.freedesktop.portal.Request", "Response",
                               GLib.Variant("(ua{sv})", (0, {"session_handle": GLib.Variant("s", session)})))
        state_changed(connection, session, 1)
    elif method == "QueryEndResponse":
        session = params.unpack()[0]
        logout = sum(1 for flags, _ in inhibitors.values() if flags & 1)
        record({"call": "QueryEndResponse", "session": session, "known": session in monitors, "inhibitors": logout})
        invocation.return_value(None)
    elif method == "SetSessionState":
        state = params.unpack()[0]
        for session in monitors:
            state_changed(connection, session, state)
        invocation.return_value(GLib.Variant("(u)", (len(monitors),)))


def state_changed(connection, session, state):
    connection.emit_signal(monitors[session], PATH, INHIBIT, "StateChanged",
                           GLib.Variant("(oa{sv})", (session, {"screensaver-active": GLib.Variant("b", False),
                                                               "session-state": GLib.Variant("u", state)})))


def on_property(connection, sender, path, interface, name):
    return GLib.Variant("u", 3)


def on_acquired(connection, name):
    with open(ready, "w") as f:
        f.write("1")


bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
info = Gio.DBusNodeInfo.new_for_xml(XML)
for iface in info.interfaces:
    bus.register_object(PATH, iface, on_call, on_property if iface.name == INHIBIT else None, None)
Gio.bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE, on_acquired, None)
GLib.timeout_add_seconds(120, lambda: os._exit(0))
GLib.MainLoop().run()
