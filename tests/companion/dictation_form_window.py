#!/usr/bin/python3
# A GTK 3 window with the fields a dictation may meet, run as its own process by the desktop
# tests: a line edit ("entry"), a password entry ("password") and a read-only text view ("view").
# GTK publishes them to accessibility without being asked to. One command per line on stdin, one
# answer line on stdout:
#   focus FIELD        bring the window forward and focus FIELD -> "ok"
#   set FIELD TEXT     put TEXT in FIELD, the cursor after it and nothing selected -> "ok"
#   text FIELD         -> "text <FIELD's text>"
# It says "ready" once the window is on the screen, and quits when stdin closes.
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def reply(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


window = Gtk.Window(title="Form")
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
entry = Gtk.Entry()
entry.set_placeholder_text("Name")
password = Gtk.Entry()
password.set_placeholder_text("Password")
password.set_visibility(False)
view = Gtk.TextView()
view.set_editable(False)
view.get_buffer().set_text("Read only notes")
for widget in (entry, password, view):
    box.pack_start(widget, False, False, 0)
window.add(box)
window.set_default_size(400, 160)
window.move(100, 100)
fields = {"entry": entry, "password": password, "view": view}


def text_of(field):
    if isinstance(field, Gtk.TextView):
        buffer = field.get_buffer()
        return buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True)
    return field.get_text()


def set_text(field, text):
    if isinstance(field, Gtk.TextView):
        buffer = field.get_buffer()
        buffer.set_text(text)
        buffer.place_cursor(buffer.get_end_iter())
    else:
        field.set_text(text)
        field.set_position(-1)


def on_input(source, condition):
    line = source.readline()
    if not line:
        Gtk.main_quit()
        return False
    words = line.rstrip("\n").split(" ", 2)
    field = fields.get(words[1]) if len(words) > 1 else None
    if field is None:
        reply("error unknown command: " + line.rstrip("\n"))
    elif words[0] == "focus":
        window.present()
        field.grab_focus()
        reply("ok")
    elif words[0] == "set":
        set_text(field, words[2] if len(words) > 2 else "")
        reply("ok")
    elif words[0] == "text":
        reply("text " + text_of(field))
    else:
        reply("error unknown command: " + line.rstrip("\n"))
    return True


window.connect("map-event", lambda *_: reply("ready"))
window.connect("destroy", Gtk.main_quit)
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
window.show_all()
Gtk.main()
