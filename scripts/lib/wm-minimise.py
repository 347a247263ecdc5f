#!/usr/bin/env python3
"""Minimises an X window, or restores it, as a window manager does.

    python3 scripts/lib/wm-minimise.py WINDOW iconic|normal

WINDOW is the window's id (as xdotool prints it). The virtual screens the
scripts run on have no window manager to act on a request to minimise, so
this keeps the window's ICCCM state as one would: an iconic window is
unmapped and its WM_STATE says IconicState; a normal one says NormalState
and is mapped again. JUCE asks WM_STATE whether its window is minimised.
Xlib is reached through ctypes, as in wm-close.py.
"""
import ctypes
import sys

NORMAL_STATE = 1  # NormalState in Xutil.h
ICONIC_STATE = 3  # IconicState
PROP_MODE_REPLACE = 0


def main():
    if len(sys.argv) != 3 or not sys.argv[1].isdigit() or sys.argv[2] not in ("iconic", "normal"):
        sys.exit("usage: wm-minimise.py WINDOW iconic|normal (the window's id, in decimal)")
    window = int(sys.argv[1])
    iconic = sys.argv[2] == "iconic"

    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                    ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XUnmapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("wm-minimise.py: cannot open the display (is DISPLAY set?)")

    # The state's second item is the icon window: none.
    state_atom = x11.XInternAtom(display, b"WM_STATE", 0)
    state = (ctypes.c_long * 2)(ICONIC_STATE if iconic else NORMAL_STATE, 0)
    if iconic:
        x11.XUnmapWindow(display, window)
    x11.XChangeProperty(display, window, state_atom, state_atom, 32, PROP_MODE_REPLACE, ctypes.byref(state), 2)
    if not iconic:
        x11.XMapWindow(display, window)
    x11.XSync(display, 0)
    x11.XCloseDisplay(display)


if __name__ == "__main__":
    main()
