#!/usr/bin/python3
# Grabs the frames of the studio's window from the X display, as fast as the display gives them,
# and prints one JSON line per frame: when it was grabbed (ms since the epoch), which share of its
# pixels is light (the light grey or white of a window nobody has painted dark) and which share is
# the studio's dark red ground. Waits for a window named WINDOW_NAME; stops after SECONDS.
# Usage: window-frames.py WINDOW_NAME SECONDS
import json
import subprocess
import sys
import time

import gi

gi.require_version('Gdk', '3.0')
gi.require_version('GdkX11', '3.0')
from gi.repository import Gdk, GdkPixbuf, GdkX11  # noqa: E402

name, seconds = sys.argv[1], float(sys.argv[2])
deadline = time.time() + seconds
display = GdkX11.X11Display.get_default()


def find_window():
    found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', f'^{name}$'],
                           capture_output=True, text=True).stdout.split()
    return int(found[0]) if found else None


def shares(pixbuf):
    # A coarse grid is enough to tell a light frame from a dark one.
    small = pixbuf.scale_simple(80, 50, GdkPixbuf.InterpType.NEAREST)
    data, stride, step = small.get_pixels(), small.get_rowstride(), small.get_n_channels()
    light = ground = 0
    for y in range(50):
        row = y * stride
        for x in range(80):
            r, g, b = data[row + x * step], data[row + x * step + 1], data[row + x * step + 2]
            luma = 0.299 * r + 0.587 * g + 0.114 * b
            if luma > 150:
                light += 1
            elif luma < 80 and r > g and r > b:
                ground += 1
    return light / 4000, ground / 4000


xid = None
while xid is None and time.time() < deadline:
    xid = find_window()
    if xid is None:
        time.sleep(0.005)
if xid is None:
    sys.exit(f'window-frames: no window named {name}')
window = GdkX11.X11Window.foreign_new_for_display(display, xid)
while time.time() < deadline:
    width, height = window.get_width(), window.get_height()
    grabbed = time.time()
    pixbuf = Gdk.pixbuf_get_from_window(window, 0, 0, width, height)
    if pixbuf is None:
        continue
    light, ground = shares(pixbuf)
    print(json.dumps({'at': grabbed * 1000, 'light': round(light, 3), 'ground': round(ground, 3)}), flush=True)
