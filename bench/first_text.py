#!/usr/bin/env python3
"""Times a program's first window and its first text, as seen on the X server.

  bench/first_text.py [--ready PATH] PATTERN TIMEOUT [X Y WIDTH HEIGHT RRGGBB]

Listens for MapNotify on the root window (no polling) until a top-level
window whose title matches PATTERN (a Python regular expression) is mapped,
and prints "<microseconds since the epoch> <window id>".  Given a rectangle of
that window and a colour, it then reads the rectangle back from the X server
every millisecond until at least 20 of its pixels are within 40 of the colour
in each channel, and prints "text <microseconds since the epoch>" ("text
none" when TIMEOUT seconds pass first).

It is listening once it prints "ready"; with --ready it also writes that line
to PATH (a FIFO the caller holds open), so that a caller can start the
program at once without reading standard output.  Exits 1 when no such
window is mapped within TIMEOUT seconds.

Needs only the standard library and libX11."""
import ctypes
import re
import select
import sys
import time

x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XPending.argtypes = [ctypes.c_void_p]
x.XConnectionNumber.argtypes = [ctypes.c_void_p]
x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XGetWindowProperty.argtypes = [
    ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
    ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.c_void_p)]
x.XFree.argtypes = [ctypes.c_void_p]


class XImage(ctypes.Structure):  # the leading fields of Xlib's XImage
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


x.XGetImage.restype = ctypes.POINTER(XImage)
x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                        ctypes.c_ulong, ctypes.c_int]
# A window read back before it is viewable is an X error, not the end.
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
ignore_errors = ERROR_HANDLER(lambda display, error: 0)
x.XSetErrorHandler(ignore_errors)


def coloured_pixels(d, window, left, top, width, height, colour):
    image = x.XGetImage(d, window, left, top, width, height, 0xFFFFFFFF, 2)  # ZPixmap
    if not image:
        return 0
    im = image.contents
    if im.bits_per_pixel != 32:
        sys.exit("first_text: expected 32 bits per pixel, got %d" % im.bits_per_pixel)
    data = ctypes.string_at(im.data, im.bytes_per_line * im.height)
    x.XFree(im.data)
    x.XFree(image)
    # Pixels are B G R X, least significant byte first.  Each channel becomes
    # a mask byte (1 when within 40 of the colour's), the masks are ANDed as
    # big integers, and the set bits counted: no Python loop over pixels.
    count = None
    for offset, wanted in ((0, colour[2]), (1, colour[1]), (2, colour[0])):
        table = bytes(1 if abs(v - wanted) <= 40 else 0 for v in range(256))
        mask = int.from_bytes(data[offset::4].translate(table), "little")
        count = mask if count is None else count & mask
    return bin(count).count("1")



def title(d, window, net_wm_name):
    wm_name = 39  # XA_WM_NAME
    for atom in (net_wm_name, wm_name):
        kind, fmt = ctypes.c_ulong(), ctypes.c_int()
        n, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        if x.XGetWindowProperty(d, window, atom, 0, 1024, 0, 0, ctypes.byref(kind), ctypes.byref(fmt),
                                ctypes.byref(n), ctypes.byref(after), ctypes.byref(data)) == 0 and data:
            text = ctypes.string_at(data, n.value).decode("utf-8", "replace")
            x.XFree(data)
            if text:
                return text
    return ""


def wait_for_window(d, pattern, deadline):
    """The id of the first window mapped with a matching title, and when."""
    root = x.XDefaultRootWindow(d)
    net_wm_name = x.XInternAtom(d, b"_NET_WM_NAME", 0)
    x.XSelectInput(d, root, 1 << 19)  # SubstructureNotifyMask
    x.XSync(d, 0)
    yield "ready"
    event = (ctypes.c_long * 24)()
    fd = x.XConnectionNumber(d)
    while True:
        while x.XPending(d) == 0:
            left = deadline - time.monotonic()
            if left <= 0:
                return
            select.select([fd], [], [], left)
        x.XNextEvent(d, event)
        if event[0] & 0xFFFFFFFF == 19:  # MapNotify; XMapEvent.window is the sixth long
            now = time.time_ns() // 1000
            window = event[5] & 0xFFFFFFFFFFFFFFFF
            if pattern.search(title(d, window, net_wm_name)):
                yield now, window
                return


def main(argv):
    ready_path = None
    if len(argv) >= 2 and argv[0] == "--ready":
        ready_path, argv = argv[1], argv[2:]
    if len(argv) not in (2, 7):
        sys.exit(__doc__)
    pattern = re.compile(argv[0])
    timeout = float(argv[1])
    d = x.XOpenDisplay(None)
    if not d:
        sys.exit("first_text: cannot open the display")
    deadline = time.monotonic() + timeout
    window = None
    for step in wait_for_window(d, pattern, deadline):
        if step == "ready":
            print("ready", flush=True)
            if ready_path:
                with open(ready_path, "w") as ready:
                    ready.write("ready\n")
        else:
            print(*step, flush=True)
            window = step[1]
    if window is None:
        sys.exit("first_text: no window matching %r was mapped within %g s" % (argv[0], timeout))

    if len(argv) == 7:
        left, top, width, height = (int(v) for v in argv[2:6])
        colour = tuple(int(argv[6][i:i + 2], 16) for i in (0, 2, 4))
        while time.monotonic() < deadline:
            if coloured_pixels(d, window, left, top, width, height, colour) >= 20:
                print("text", time.time_ns() // 1000, flush=True)
                break
            # Sampling, not waiting: the X server sends no event when a
            # window's contents change.
            time.sleep(0.001)
        else:
            print("text none", flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
