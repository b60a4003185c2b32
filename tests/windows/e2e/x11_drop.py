"""Drops files on a Wine window from the X side, as a Linux file manager does.

Wine turns a drop it receives from X into a real WM_DROPFILES with an HDROP of its own making,
which is what a window gets when files are dropped on it in Explorer. Of the X drop protocols
Wine understands, this uses the one that needs no conversation: the file URLs are put in the root
window's DndSelection property and a DndProtocol client message (kind DndURL) goes to a window of
the Wine program. Wine then drops them on its window under the pointer, so the pointer must rest
on the target window first. Only libX11 is needed, through ctypes.
"""

import ctypes
import ctypes.util
import urllib.parse

_CLIENT_MESSAGE = 33
_PROP_MODE_REPLACE = 0
_DND_URL = 128  # the kind of DndProtocol message that carries URLs, one a line


class _ClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("l", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessageEvent), ("pad", ctypes.c_long * 24)]


def _xlib():
    name = ctypes.util.find_library("X11")
    if name is None:
        raise OSError("libX11 is not installed")
    x = ctypes.CDLL(name)
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                  ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_char_p,
                                  ctypes.c_int]
    x.XSendEvent.restype = ctypes.c_int
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.POINTER(_Event)]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    return x


def file_urls(paths):
    """The text/uri-list of absolute paths: one file URL a line, UTF-8 percent-encoded."""
    return "".join("file://" + urllib.parse.quote(path) + "\r\n" for path in paths).encode()


def drop_files(display, window, paths):
    """Drops the files (absolute Unix paths, the first first) through the X server `display`
    (":N") on the Wine window under the pointer; `window` is an X window of the same program."""
    x = _xlib()
    connection = x.XOpenDisplay(display.encode())
    if not connection:
        raise OSError(f"cannot open the X display {display}")
    try:
        urls = file_urls(paths)
        string = x.XInternAtom(connection, b"STRING", 0)
        x.XChangeProperty(connection, x.XDefaultRootWindow(connection),
                          x.XInternAtom(connection, b"DndSelection", 0), string, 8,
                          _PROP_MODE_REPLACE, urls, len(urls))
        event = _Event()
        event.xclient.type = _CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = x.XInternAtom(connection, b"DndProtocol", 0)
        event.xclient.format = 32
        event.xclient.l[0] = _DND_URL
        if not x.XSendEvent(connection, window, 0, 0, ctypes.byref(event)):
            raise OSError("the X server refused the drop message")
        x.XSync(connection, 0)
    finally:
        x.XCloseDisplay(connection)
