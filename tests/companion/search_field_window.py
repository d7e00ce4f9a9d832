#!/usr/bin/python3
# A GTK 3 window with one line edit whose placeholder is "Search mail" and which has no label, run
# as its own process by the desktop tests: GTK publishes a line edit's placeholder to
# accessibility, which Qt 6.4 does not. With --busy, labels below it never stop changing (and one
# comes and goes), so the application keeps sending accessibility events. With --terminal it passes
# for a terminal, as one is told apart: its WM_CLASS is gnome-terminal's, it pastes with
# Ctrl+Shift+V only, and Ctrl+V pastes nothing. With --password the line edit is a password
# entry (it shows only mask characters). One command per line on
# stdin, one answer line on stdout:
#   focus   bring the window forward and focus the line edit -> "ok"
#   select  put "busy field" in the line edit and select "busy" -> "ok"
#   text    -> "text <the line edit's text>"
#   churns  -> "churns <how many times the labels changed>"
# It says "ready" once the window is on the screen, and quits when stdin closes.
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def reply(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


is_terminal = "--terminal" in sys.argv[1:]
if is_terminal:
    GLib.set_prgname("gnome-terminal-server")

window = Gtk.Window(title="Mail")
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
entry = Gtk.Entry()
entry.set_placeholder_text("Search mail")
if "--password" in sys.argv[1:]:
    entry.set_visibility(False)
box.pack_start(entry, False, False, 0)
window.add(box)
window.set_default_size(400, 60)
window.move(100, 100)
labels = []
extra = Gtk.Label(label="extra")
churns = 0


def churn():
    global churns
    churns += 1
    for index, label in enumerate(labels):
        label.set_text("label %d at %d" % (index, churns))
    if extra.get_parent():
        box.remove(extra)
    else:
        box.pack_start(extra, False, False, 0)
        extra.show()
    return True


if "--busy" in sys.argv[1:]:
    labels = [Gtk.Label(label="label %d" % i) for i in range(12)]
    for label in labels:
        box.pack_start(label, False, False, 0)
    GLib.timeout_add(2, churn)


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
    elif command == "select":
        entry.set_text("busy field")
        entry.select_region(0, 4)
        reply("ok")
    elif command == "text":
        reply("text " + entry.get_text())
    elif command == "churns":
        reply("churns %d" % churns)
    else:
        reply("error unknown command: " + command)
    return True


def on_key(_, event):
    if not is_terminal:
        return False
    control = event.state & Gdk.ModifierType.CONTROL_MASK
    shift = event.state & Gdk.ModifierType.SHIFT_MASK
    if control and event.keyval in (Gdk.KEY_v, Gdk.KEY_V):
        if shift:
            entry.paste_clipboard()
        return True
    return False


entry.connect("key-press-event", on_key)
window.connect("map-event", on_mapped)
window.connect("destroy", Gtk.main_quit)
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
window.show_all()
Gtk.main()
