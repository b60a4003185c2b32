"""Helpers shared by the end-to-end tests of the desktop programs (tests/e2e/e2e_test.py for the
Qt program, tests/windows/e2e/e2e_test.py for corvale.exe under Wine): an X server of their own,
screenshots, pictures made and decoded, and waiting on conditions instead of fixed sleeps."""

import struct
import subprocess
import time
import zlib

SCREEN = (1920, 1080)


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait(what, condition, timeout=15.0, interval=0.05):
    """The first true value of condition(), polled until `timeout` seconds have passed."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(interval)


def start_xvfb():
    """An Xvfb of SCREEN's size at 24 bits a pixel, and its display name (":N").

    -noreset: by default the server starts itself over whenever its last client leaves, and a
    program started in that moment (the tests start one right after ending another, with no other
    client connected) cannot open the display and exits."""
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", "1", "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten",
         "tcp", "-noreset"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    display = xvfb.stdout.readline().decode().strip()
    check(display.isdigit(), "Xvfb did not report a display number")
    return xvfb, ":" + display


def screenshot(env, x, y, width, height):
    """RGB bytes of a rectangle of the screen, rows top-down."""
    return subprocess.run(["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}",
                           "+repage", "-depth", "8", "rgb:-"], env=env, capture_output=True,
                          check=True).stdout


def noise_rows(width, height, seed):
    """Rows of (r, g, b) of varied colours, the same for the same seed."""
    rows = []
    state = seed
    for _ in range(height):
        row = []
        for _ in range(width):
            state = (state * 1103515245 + 12345) & 0x7FFFFFFF
            row.append(((state >> 16) & 0xFF, (state >> 8) & 0xFF, (state >> 3) & 0xFF))
        rows.append(row)
    return rows


def bmp_bytes(rows):
    """An uncompressed 24-bit BMP of the rows."""
    height, width = len(rows), len(rows[0])
    stride = (3 * width + 3) & ~3
    data = bytearray()
    for row in reversed(rows):
        line = b"".join(bytes((b, g, r)) for r, g, b in row)
        data += line + bytes(stride - len(line))
    return (struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54) +
            struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0) +
            bytes(data))


def _adler32_combine(first, second, second_length):
    """The Adler-32 of two byte strings one after the other, from theirs."""
    base = 65521
    low = ((first & 0xFFFF) + (second & 0xFFFF) - 1) % base
    high = ((first >> 16) + (second >> 16) + second_length * ((first & 0xFFFF) - 1)) % base
    return low | high << 16


def write_slow_png(path, width, height):
    """A large PNG that is quick to make and small on disk but slow to decode: 16-bit RGBA
    (eight bytes a pixel to inflate, scale and strip) with every row Paeth-filtered (the
    costliest filter to undo). All rows are the same, so one row is deflated once, as a block
    of its own, and the block repeats; the Adler-32 of the repeats is worked out by doubling."""
    row = b"\4" + bytes((i * 7 + (i >> 3)) & 0xFF for i in range(8 * width))
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    block = packer.compress(row) + packer.flush(zlib.Z_FULL_FLUSH)  # independent of the rest
    adler, doubled, doubled_length, times = 1, zlib.adler32(row), len(row), height
    while times:
        if times & 1:
            adler = _adler32_combine(adler, doubled, doubled_length)
        doubled = _adler32_combine(doubled, doubled, doubled_length)
        doubled_length *= 2
        times >>= 1
    data = (b"\x78\x01" + block * height + zlib.compressobj(9, zlib.DEFLATED, -15).flush() +
            struct.pack(">I", adler))

    def chunk(kind, payload):
        return (struct.pack(">I", len(payload)) + kind + payload +
                struct.pack(">I", zlib.crc32(kind + payload) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" +
                chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 16, 6, 0, 0, 0)) +
                chunk(b"IDAT", data) + chunk(b"IEND", b""))


def rgb_of(rows):
    return b"".join(bytes(px) for row in rows for px in row)


def decode_rgb(data, kind):
    """(width, height, RGB bytes) of an image in memory, decoded by ImageMagick."""
    size = subprocess.run(["identify", "-format", "%w %h", f"{kind}:-"], input=data,
                          capture_output=True, check=True).stdout.split()
    pixels = subprocess.run(["convert", f"{kind}:-", "-alpha", "off", "-depth", "8", "rgb:-"],
                            input=data, capture_output=True, check=True).stdout
    return int(size[0]), int(size[1]), pixels


def first_difference(a, b, width):
    for i in range(0, min(len(a), len(b)), 3):
        if a[i:i + 3] != b[i:i + 3]:
            return (f"first difference at ({(i // 3) % width}, {(i // 3) // width}): "
                    f"{a[i:i + 3].hex()} vs {b[i:i + 3].hex()}")
    return f"lengths {len(a)} and {len(b)}"
