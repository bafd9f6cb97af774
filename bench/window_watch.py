#!/usr/bin/env python3
# Waits for the first top-level window whose title matches a pattern to be
# mapped, without polling: it listens for MapNotify on the root window.
# Prints "ready" once listening, then "<microseconds since the epoch> <window id>".
# Given a rectangle of the window and a colour as well, it then reads that
# rectangle back from the X server every millisecond until at least 20 of its
# pixels are within 40 of the colour in each channel, and prints
# "text <microseconds since the epoch>" (or "text none" after the timeout).
#   window_watch.py <title pattern> <timeout s> [<x> <y> <width> <height> <rrggbb>]

import ctypes, re, select, sys, time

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

def coloured_pixels(window, left, top, width, height, colour):
    image = x.XGetImage(d, window, left, top, width, height, 0xFFFFFFFF, 2)  # ZPixmap
    if not image:
        return 0
    im = image.contents
    if im.bits_per_pixel != 32:
        sys.exit("watch: expected 32 bits per pixel, got %d" % im.bits_per_pixel)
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

pattern = re.compile(sys.argv[1])
timeout = float(sys.argv[2])
d = x.XOpenDisplay(None)
if not d:
    sys.exit("watch: cannot open the display")
root = x.XDefaultRootWindow(d)
net_wm_name = x.XInternAtom(d, b"_NET_WM_NAME", 0)
wm_name = 39  # XA_WM_NAME

def title(window):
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

x.XSelectInput(d, root, 1 << 19)  # SubstructureNotifyMask
x.XSync(d, 0)
print("ready", flush=True)
event = (ctypes.c_long * 24)()
deadline = time.monotonic() + timeout
fd = x.XConnectionNumber(d)
while True:
    while x.XPending(d) == 0:
        left = deadline - time.monotonic()
        if left <= 0:
            sys.exit("watch: no window matching %r was mapped within %g s" % (sys.argv[1], timeout))
        select.select([fd], [], [], left)
    x.XNextEvent(d, event)
    if event[0] & 0xFFFFFFFF == 19:  # MapNotify; XMapEvent.window is the sixth long
        now = time.time_ns() // 1000
        window = event[5] & 0xFFFFFFFFFFFFFFFF
        if pattern.search(title(window)):
            print(now, window, flush=True)
            break

if len(sys.argv) > 3:
    left, top, width, height = (int(v) for v in sys.argv[3:7])
    colour = tuple(int(sys.argv[7][i:i + 2], 16) for i in (0, 2, 4))
    while time.monotonic() < deadline:
        if coloured_pixels(window, left, top, width, height, colour) >= 20:
            print("text", time.time_ns() // 1000, flush=True)
            break
        time.sleep(0.001)
    else:
        print("text none", flush=True)
