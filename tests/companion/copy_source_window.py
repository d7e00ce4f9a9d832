#!/usr/bin/python3
# A GTK 3 window whose selected text only a copy keystroke can bring out, run as its own process
# by the desktop tests: started with NO_AT_BRIDGE=1 it shows nothing to accessibility, and its
# selection, drawn by the window itself as a canvas or a document view draws its own, is never
# offered as PRIMARY. Ctrl+C (and Ctrl+Shift+C) puts the selection on CLIPBOARD; with nothing
# selected it does nothing. It notes every key press the window gets, with the modifiers GTK
# saw. One command per line on stdin, one answer line on stdout:
#   focus          bring the window forward and give it the keyboard -> "ok"
#   select <text>  show <text> selected -> "ok"
#   deselect       nothing selected -> "ok"
#   keys           -> "keys <press> <press> ...", each press as "ctrl+alt+c", oldest first
#   clear-keys     forget the presses noted so far -> "ok"
# It says "ready" once the window is on the screen, and quits when stdin closes.
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def reply(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


window = Gtk.Window(title="Notes")
shown = Gtk.Label(label="")
window.add(shown)
window.set_default_size(400, 60)
window.move(100, 100)
presses = []
selected = ""


def on_key(_, event):
    names = []
    for mask, name in ((Gdk.ModifierType.CONTROL_MASK, "ctrl"), (Gdk.ModifierType.SHIFT_MASK, "shift"),
                       (Gdk.ModifierType.MOD1_MASK, "alt")):
        if event.state & mask:
            names.append(name)
    key = Gdk.keyval_name(Gdk.keyval_to_lower(event.keyval)) or "?"
    names.append(key)
    presses.append("+".join(names))
    if key == "c" and names[0] == "ctrl" and "alt" not in names and selected:
        Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_text(selected, -1)
        return True
    return False


def on_input(source, condition):
    global selected
    line = source.readline()
    if not line:
        Gtk.main_quit()
        return False
    command, _, argument = line.rstrip("\n").partition(" ")
    if command == "focus":
        window.present()
        reply("ok")
    elif command == "select":
        selected = argument
        shown.set_markup("<span background='#3584e4'>%s</span>" % GLib.markup_escape_text(argument))
        reply("ok")
    elif command == "deselect":
        selected = ""
        shown.set_text(shown.get_text())
        reply("ok")
    elif command == "keys":
        reply(" ".join(["keys"] + presses))
    elif command == "clear-keys":
        presses.clear()
        reply("ok")
    else:
        reply("error unknown command: " + command)
    return True


window.connect("key-press-event", on_key)
window.connect("map-event", lambda *_: reply("ready"))
window.connect("destroy", Gtk.main_quit)
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
window.show_all()
Gtk.main()
