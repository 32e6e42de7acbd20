#!/usr/bin/env python3
"""Binds the kiosk's breakout key on the X display and ends the kiosk session
when it is pressed.

Usage: kiosk_breakout.py KEY COMMAND...
KEY is a breakout key as the console names it ("F12", "Scroll Lock", "A"...);
COMMAND runs once the key is pressed (the session script passes the command
that ends the kiosk), then this program exits. The key is grabbed on the root
window with every lock-modifier combination, so no kiosk application can take
it first.
"""
import subprocess
import sys

from Xlib import X, XK, display

# The console's key names that differ from X keysym names.
KEYSYMS = {
    "Esc": "Escape", "Space": "space", "Tab": "Tab", "Enter": "Return", "Backspace": "BackSpace",
    "Caps Lock": "Caps_Lock", "Scroll Lock": "Scroll_Lock", "Num Lock": "Num_Lock", "NUM": "Num_Lock",
    "LShift": "Shift_L", "RShift": "Shift_R", "Ctrl": "Control_L", "Alt": "Alt_L",
    "Windows": "Super_L", "Context Menu": "Menu", "Print Screen": "Print", "Pause/Break": "Pause",
    "Page Up": "Prior", "Page Down": "Next", "Up Arrow": "Up", "Down Arrow": "Down",
    "Left Arrow": "Left", "Right Arrow": "Right", "NUM -": "KP_Subtract", "NUM +": "KP_Add",
    "-": "minus", "=": "equal", "[": "bracketleft", "]": "bracketright", "/": "slash",
    ",": "comma", "、": "comma",
}


def keysym_name(key):
    if key in KEYSYMS:
        return KEYSYMS[key]
    if key.startswith("NUM ") and key[4:].isdigit():
        return "KP_" + key[4:]
    return key


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    key, command = sys.argv[1], sys.argv[2:]
    keysym = XK.string_to_keysym(keysym_name(key))
    if keysym == 0:
        print(f"kiosk_breakout: unknown key {key!r}", file=sys.stderr)
        return 2
    d = display.Display()
    keycode = d.keysym_to_keycode(keysym)
    if keycode == 0:
        print(f"kiosk_breakout: no key {key!r} on this keyboard", file=sys.stderr)
        return 2
    root = d.screen().root
    for mods in (0, X.LockMask, X.Mod2Mask, X.LockMask | X.Mod2Mask):
        root.grab_key(keycode, mods, True, X.GrabModeAsync, X.GrabModeAsync)
    d.sync()
    print("ready", flush=True)
    while True:
        event = d.next_event()
        if event.type == X.KeyPress and event.detail == keycode:
            return subprocess.call(command)


if __name__ == "__main__":
    sys.exit(main())
