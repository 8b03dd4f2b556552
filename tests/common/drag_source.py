#!/usr/bin/python3
"""A small GTK window that offers one file as a drag source (text/uri-list), as a file manager
would. Writes the screen point to press on into READY, and ends after the drag.

    drag_source.py FILE READY
"""
import json
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

path, ready = sys.argv[1], sys.argv[2]
uri = GLib.filename_to_uri(os.path.abspath(path), None)

window = Gtk.Window(title="drag source")
window.set_default_size(200, 160)
window.move(1500, 200)
box = Gtk.EventBox()
box.add(Gtk.Label(label="drag me"))
window.add(box)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
box.drag_source_add_uri_targets()


def on_get(widget, context, data, info, time):
    data.set_uris([uri])


def on_end(widget, context):
    GLib.timeout_add(200, Gtk.main_quit)


box.connect("drag-data-get", on_get)
box.connect("drag-end", on_end)


def report():
    x, y = window.get_position()
    w, h = window.get_size()
    with open(ready + ".tmp", "w") as f:
        json.dump({"x": x + w // 2, "y": y + h // 2}, f)
    os.replace(ready + ".tmp", ready)
    return False


window.connect("destroy", Gtk.main_quit)
window.show_all()
GLib.timeout_add(300, report)
GLib.timeout_add(30000, Gtk.main_quit)
Gtk.main()
