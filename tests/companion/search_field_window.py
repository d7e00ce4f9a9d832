#!/usr/bin/python3
# A GTK 3 window with one line edit whose placeholder is "Search mail" and which has no label, run
# as its own process by the desktop tests: GTK publishes a line edit's placeholder to
# accessibility, which Qt 6.4 does not. One command per line on stdin, one answer line on stdout:
#   focus   bring the window forward and focus the line edit -> "ok"
#   text    -> "text <the line edit's text>"
# It says "ready" once the window is on the screen, and quits when stdin closes.
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def reply(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


window = Gtk.Window(title="Mail")
entry = Gtk.Entry()
entry.set_placeholder_text("Search mail")
window.add(entry)
window.set_default_size(400, 60)
window.move(100, 100)


def on_mapped(*_):
    reply("ready")


def on_input(source, condition):
    line = source.readline()
    if not line:
        Gtk.main_quit()
        return False
    command = line.rstrip("\n")
    if command == "focus":
        window.present()
        entry.grab_focus()
        reply("ok")
    elif command == "text":
        reply("text " + entry.get_text())
    else:
        reply("error unknown command: " + command)
    return True


window.connect("map-event", on_mapped)
window.connect("destroy", Gtk.main_quit)
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
window.show_all()
Gtk.main()
