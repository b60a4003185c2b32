#!/usr/bin/env python3
"""End-to-end test of the corvale program under a real X server.

Starts Xvfb at 1920x1080x24, runs the real program and uses it as a person would, through X
clients only: xdotool finds the window, reads its title, clicks the tool-bar buttons, types file
names into the Open and Save dialogs and drags on the view; xclip puts a PNG on the clipboard and
reads back what Copy and the inspector put there; ImageMagick's import takes screenshots of
the view, which must equal, pixel for pixel, what corvale-render draws for the same settings (and
the inspector's copied read-out line what it prints for the same press). A large picture shows
the progress dialog, whose Cancel changes nothing. Then the program is started again from the
shell with a file, at a device pixel ratio of 2, and with a file that does not exist.

Environment: CORVALE (the program), CORVALE_RENDER (corvale-render). Exits 77 (skipped) only
when Xvfb is not installed.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

from e2e_support import (SCREEN, Failure, bmp_bytes, check, decode_rgb, first_difference,
                         noise_rows, screenshot, start_xvfb, wait)

SKIP = 77
# Client coordinates of the parts of the window clicked here, below the menu bar.
TOOL_BUTTON_OPEN = (16, 13)
TOOL_BUTTON_SAVE = (39, 13)
BUTTON_CLIPIN = (71, 13)
BUTTON_CLIPOUT = (117, 13)
CHECKBOX_SAVE_VIEW = (340, 13)
CHECKBOX_GRID = (550, 13)
BUTTON_ZOOM_IN = (10, 39)
VIEW_ORIGIN = (1, 53)


def write_bmp(path, rows):
    with open(path, "wb") as f:
        f.write(bmp_bytes(rows))


def write_png(path, rows):
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, payload):
        return (struct.pack(">I", len(payload)) + kind + payload +
                struct.pack(">I", zlib.crc32(kind + payload) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def write_large_png(path, width, height):
    """A large PNG that compresses well, so that it is quick to make but slow to decode."""
    def chunk(kind, payload):
        return (struct.pack(">I", len(payload)) + kind + payload +
                struct.pack(">I", zlib.crc32(kind + payload) & 0xFFFFFFFF))
    row = bytes((x * 7 + (x >> 3)) & 0xFF for x in range(3 * width))
    packer = zlib.compressobj(6)
    parts = [packer.compress(b"\1" + row[y % 251:] + row[:y % 251]) for y in range(height)]
    parts.append(packer.flush())
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", b"".join(parts)) + chunk(b"IEND", b""))


def read_bmp24(path):
    """(width, height, RGB bytes top-down) of an uncompressed 24-bit BMP."""
    with open(path, "rb") as f:
        data = f.read()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bpp, compression = struct.unpack_from("<HI", data, 28)
    check(bpp == 24 and compression == 0, f"{path}: not an uncompressed 24-bit BMP")
    stride = (3 * width + 3) & ~3
    out = bytearray()
    rows = range(abs(height) - 1, -1, -1) if height > 0 else range(abs(height))
    for y in rows:
        line = data[offset + y * stride: offset + y * stride + 3 * width]
        for x in range(width):
            b, g, r = line[3 * x: 3 * x + 3]
            out += bytes((r, g, b))
    return width, abs(height), bytes(out)


class Session:
    def __init__(self, workdir, program, render):
        self.workdir = workdir
        self.render_program = render
        self.xvfb, display = start_xvfb()
        self.env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", LANG="C.UTF-8",
                        LC_ALL="C.UTF-8", HOME=workdir, XDG_RUNTIME_DIR=workdir, QT_QPA_PLATFORMTHEME="",
                        QT_SCALE_FACTOR="1")
        self.env.pop("QT_SCREEN_SCALE_FACTORS", None)
        self.program = program
        self.app = None
        self.launch([])

    def launch(self, args, scale="1"):
        """Starts the program (again) with these arguments at this device pixel ratio."""
        # Its output goes to a file, shown when the test fails: a pipe nobody reads would stop
        # the program once it filled.
        with open(self.log_path(), "ab") as log:
            self.app = subprocess.Popen([self.program, *args],
                                        env=dict(self.env, QT_SCALE_FACTOR=scale),
                                        cwd=self.workdir, stdout=log, stderr=subprocess.STDOUT)
        self.window = None

    def log_path(self):
        return os.path.join(self.workdir, "corvale.log")

    def close(self):
        for proc in (self.app, self.xvfb):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    proc.kill()

    def run(self, *args, data=None):
        return subprocess.run(list(args), env=self.env, input=data, capture_output=True, check=True).stdout

    def xdotool(self, *args):
        return self.run("xdotool", *args).decode()

    def wait(self, what, condition, timeout=15.0):
        return wait(what, condition, timeout)

    def visible_windows(self):
        try:
            out = self.xdotool("search", "--onlyvisible", "--pid", str(self.app.pid), "--name", ".*")
        except subprocess.CalledProcessError:
            return []
        return [w for w in out.split() if w]

    def title(self, window=None):
        return self.xdotool("getwindowname", window or self.window).rstrip("\n")

    def title_if_shown(self, window):
        """A window's title, or None when it has gone meanwhile (a tooltip, say)."""
        try:
            return self.title(window)
        except subprocess.CalledProcessError:
            return None

    def geometry(self, window=None):
        fields = dict(line.split("=", 1) for line in
                      self.xdotool("getwindowgeometry", "--shell", window or self.window).split())
        return int(fields["X"]), int(fields["Y"]), int(fields["WIDTH"]), int(fields["HEIGHT"])

    def find_main_window(self, title_start="Corvale("):
        def found():
            for w in self.visible_windows():
                if self.title(w).startswith(title_start):
                    return w
            return None
        self.window = self.wait("the main window", found)

    def client_to_screen(self, point):
        x, y, _, _ = self.geometry()
        return x + point[0], y + self.menu_height + point[1]

    def click(self, point):
        sx, sy = self.client_to_screen(point)
        self.xdotool("mousemove", "--sync", str(sx), str(sy), "click", "1")
        self.park_pointer()

    def park_pointer(self):
        # Away from the window, so that no tooltip or hover shows over the view.
        self.xdotool("mousemove", "--sync", str(SCREEN[0] - 5), str(SCREEN[1] - 5))

    def new_window(self, what, known):
        return self.wait(what, lambda: next((w for w in self.visible_windows() if w not in known), None))

    def answer_file_dialog(self, button, path):
        known = set(self.visible_windows())
        self.click(button)
        dialog = self.new_window("the file dialog", known)
        self.xdotool("windowfocus", "--sync", dialog)
        self.xdotool("type", "--delay", "10", path)
        self.xdotool("key", "Return")
        self.wait("the file dialog to close", lambda: dialog not in self.visible_windows())

    def screenshot_view(self, width, height):
        sx, sy = self.client_to_screen(VIEW_ORIGIN)
        return width, height, screenshot(self.env, sx, sy, width, height)

    def render(self, source, output, *options):
        subprocess.run([self.render_program, source, output, "--screen", f"{SCREEN[0]}x{SCREEN[1]}", *options],
                       check=True, capture_output=True)
        return output

    def expect_view(self, label, source, *options):
        reference = self.render(source, os.path.join(self.workdir, f"ref-{label}.bmp"), *options)
        width, height, expected = read_bmp24(reference)
        # The paint reaches the screen a moment after the command: look again for a while
        # before calling a difference.
        try:
            wait(label, lambda: self.screenshot_view(width, height)[2] == expected, timeout=5)
        except Failure:
            got = self.screenshot_view(width, height)[2]
            raise Failure(f"{label}: the view differs from corvale-render: {first_difference(got, expected, width)}")
        print(f"ok - view {label} equals corvale-render {' '.join(options)}")

    def expect_size(self, width, height):
        self.wait(f"window size {width}x{height}", lambda: self.geometry()[2:] == (width, height), timeout=5)


def main():
    if shutil.which("Xvfb") is None:
        print("Xvfb is not installed; skipping")
        return SKIP
    program = os.environ["CORVALE"]
    render = os.environ["CORVALE_RENDER"]
    os_tag = "64" if struct.calcsize("P") == 8 else "32"
    with tempfile.TemporaryDirectory(prefix="corvale-e2e-") as workdir:
        session = Session(workdir, program, render)
        try:
            run_scenario(session, workdir, os_tag)
        except Failure as failure:
            print(f"FAIL: {failure}")
            session.close()
            if os.path.exists(session.log_path()):
                with open(session.log_path(), "rb") as log:
                    print(log.read().decode(errors="replace"))
            return 1
        finally:
            session.close()
    return 0


def run_scenario(s, workdir, os_tag):
    image = os.path.join(workdir, "a.bmp")
    write_bmp(image, noise_rows(300, 200, 1))
    pasted_rows = noise_rows(150, 100, 2)
    pasted_png = os.path.join(workdir, "b.png")
    pasted_bmp = os.path.join(workdir, "b.bmp")
    write_png(pasted_png, pasted_rows)
    write_bmp(pasted_bmp, pasted_rows)

    s.find_main_window()
    title = s.title()
    check(title == f"Corvale({os_tag})  【ドラッグで移動】", f"start-up title {title!r}")
    x, y, width, height = s.geometry()
    s.menu_height = height - 262
    check((x, y, width) == (197, 111, 734) and 15 <= s.menu_height <= 40,
          f"start-up geometry {width}x{height} at {x},{y}")
    print(f"ok - start-up title {title!r}, client 734x262 at 197,111 (menu {s.menu_height})")
    s.park_pointer()

    # An extension the viewer does not read: the "確認" box, and nothing changes.
    known = set(s.visible_windows())
    s.answer_file_dialog(TOOL_BUTTON_OPEN, os.path.join(workdir, "photo.jpeg"))
    box = s.new_window("the 確認 box", known)
    check(s.title(box) == "確認", f"message box title {s.title(box)!r}")
    s.xdotool("windowfocus", "--sync", box)
    s.xdotool("key", "Return")
    s.wait("the 確認 box to close", lambda: box not in s.visible_windows())
    check(s.title() == title, "the title changed after an unsupported extension")
    print("ok - unsupported extension shows 確認 and changes nothing")

    s.answer_file_dialog(TOOL_BUTTON_OPEN, image)
    s.wait("the title of the opened file", lambda: s.title() == f"Corvale({os_tag}) a.bmp 【ドラッグで移動】")
    s.expect_size(750, 315)
    s.expect_view("open-100", image, "--zoom", "100")

    # Grid on, then two steps in: 120 %. The grid box takes effect at the zoom's render.
    s.click(CHECKBOX_GRID)
    s.click(BUTTON_ZOOM_IN)
    s.click(BUTTON_ZOOM_IN)
    s.expect_size(750, 240 + 115)
    s.expect_view("zoom-120-grid", image, "--zoom", "120", "--grid", "8")

    # A drag of 30 x 10 view pixels at 120 % pans by 25 x 8 source pixels.
    px, py = s.client_to_screen((VIEW_ORIGIN[0] + 50, VIEW_ORIGIN[1] + 40))
    s.xdotool("mousemove", "--sync", str(px), str(py), "mousedown", "1")
    s.xdotool("mousemove", "--sync", str(px + 15), str(py + 5))
    s.xdotool("mousemove", "--sync", str(px + 30), str(py + 10), "mouseup", "1")
    s.park_pointer()
    s.expect_view("drag", image, "--zoom", "120", "--grid", "8", "--pan", "25,8")

    # Save the displayed view, then the whole image: each file equals corvale-render's.
    outdir = os.path.join(workdir, "out")
    os.mkdir(outdir)
    s.click(CHECKBOX_SAVE_VIEW)
    saved_view = os.path.join(outdir, "view.bmp")
    s.answer_file_dialog(TOOL_BUTTON_SAVE, saved_view)
    s.wait("the saved view", lambda: os.path.exists(saved_view))
    reference = s.render(image, os.path.join(workdir, "ref-view.bmp"), "--zoom", "120", "--grid", "8", "--pan", "25,8")
    check(read_bmp24(saved_view) == read_bmp24(reference), "the saved view differs from corvale-render's")
    s.click(CHECKBOX_SAVE_VIEW)
    saved_whole = os.path.join(outdir, "whole.bmp")
    s.answer_file_dialog(TOOL_BUTTON_SAVE, saved_whole)
    s.wait("the saved image", lambda: os.path.exists(saved_whole))
    reference = s.render(image, os.path.join(workdir, "ref-whole.bmp"), "--whole")
    check(read_bmp24(saved_whole) == read_bmp24(reference), "the saved image differs from corvale-render's")
    check(sorted(os.listdir(outdir)) == ["view.bmp", "whole.bmp"], f"files written: {os.listdir(outdir)}")
    print("ok - saved view and whole image equal corvale-render's")

    # Copy: other programs can take the image as PNG and as BMP.
    s.click(BUTTON_CLIPOUT)
    def targets():
        try:
            return s.run("xclip", "-selection", "clipboard", "-t", "TARGETS", "-o").decode().split()
        except subprocess.CalledProcessError:
            return None
    offered = s.wait("clipboard targets", targets)
    check("image/png" in offered and "image/bmp" in offered, f"clipboard targets {offered}")
    expected = read_bmp24(image)
    for kind in ("png", "bmp"):
        data = s.run("xclip", "-selection", "clipboard", "-t", f"image/{kind}", "-o")
        check(decode_rgb(data, kind) == expected, f"the copied image/{kind} differs from the image")
    print("ok - Copy offers image/png and image/bmp holding the image")

    # Paste a PNG that another program put on the clipboard.
    with open(pasted_png, "rb") as f:
        subprocess.Popen(["xclip", "-selection", "clipboard", "-t", "image/png", "-i"], env=s.env,
                         stdin=f, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    s.wait("xclip to own the clipboard", lambda: "image/png" in (targets() or []) and "image/bmp" not in (targets() or []))
    s.click(BUTTON_CLIPIN)
    s.wait("the Clipboard title", lambda: s.title() == f"Corvale({os_tag}) Clipboard 【ドラッグで移動】")
    s.expect_size(750, 215)
    s.expect_view("paste", pasted_bmp, "--zoom", "100", "--grid", "8")

    # The inspector: Ctrl+I opens it, a press on the view fills it, and Ctrl+C in it puts
    # the pressed pixel's read-out line on the clipboard, as corvale-render --probe --stats
    # prints it; Escape closes it.
    s.xdotool("windowfocus", "--sync", s.window)
    known = set(s.visible_windows())
    s.xdotool("key", "ctrl+i")
    inspector = s.wait("the inspector", lambda: next(
        (w for w in s.visible_windows() if w not in known and s.title_if_shown(w) == "ブロック情報"), None))
    s.click((VIEW_ORIGIN[0] + 13, VIEW_ORIGIN[1] + 9))
    s.xdotool("windowfocus", "--sync", inspector)
    s.xdotool("key", "ctrl+c")
    expected = subprocess.run([s.render_program, pasted_bmp, "--probe", "13,9", "--stats", "--mb", "8"],
                              check=True, capture_output=True).stdout.decode().rstrip("\n")
    def copied():
        try:
            return s.run("xclip", "-selection", "clipboard", "-o").decode()
        except subprocess.CalledProcessError:
            return None
    try:
        s.wait("the copied read-out line", lambda: copied() == expected, timeout=5)
    except Failure:
        raise Failure(f"the inspector copied {copied()!r}, corvale-render prints {expected!r}")
    s.xdotool("key", "Escape")
    s.wait("the inspector to close", lambda: inspector not in s.visible_windows())
    print("ok - the inspector's Ctrl+C copies the line corvale-render --probe --stats prints")

    # Long work: a large picture shows the progress dialog once the decoding has taken half a
    # second; Escape (or its Cancel button) ends the Open with nothing changed.
    big = os.path.join(workdir, "big.png")
    write_large_png(big, 10000, 10000)
    known = set(s.visible_windows())
    s.answer_file_dialog(TOOL_BUTTON_OPEN, big)
    # The dialog is the new window titled "Corvale" (the Open button's tooltip may show too).
    progress = s.wait("the progress dialog titled 'Corvale'", lambda: next(
        (w for w in s.visible_windows() if w not in known and s.title_if_shown(w) == "Corvale"), None))
    s.xdotool("windowfocus", "--sync", progress)
    s.xdotool("key", "Escape")
    s.wait("the progress dialog to close", lambda: progress not in s.visible_windows(), timeout=30)
    # Ctrl+O opens its dialog once the cancel has been handled to its end; a box the cancel
    # showed would come first (and, being modal, take the key).
    known = set(s.visible_windows())
    s.xdotool("windowfocus", "--sync", s.window)
    s.xdotool("key", "ctrl+o")
    titled = s.wait("a titled window after Cancel", lambda: next(
        ((w, t) for w in s.visible_windows() if w not in known and (t := s.title_if_shown(w))),
        None))
    check(titled[1] != "Corvale", "a box is shown after Cancel")
    s.xdotool("windowfocus", "--sync", titled[0])
    s.xdotool("key", "Escape")
    s.wait("the Open dialog to close", lambda: titled[0] not in s.visible_windows())
    check(s.title() == f"Corvale({os_tag}) Clipboard 【ドラッグで移動】", f"title after Cancel {s.title()!r}")
    s.expect_size(750, 215)
    s.expect_view("after-cancel", pasted_bmp, "--zoom", "100", "--grid", "8")
    print("ok - a large picture shows the progress dialog; Cancel changes nothing")

    # Exit through the File menu: the program ends with code 0.
    s.xdotool("windowfocus", "--sync", s.window)
    known = set(s.visible_windows())
    s.xdotool("key", "alt+f")
    s.new_window("the File menu", known)
    s.xdotool("key", "Up", "Return")
    try:
        code = s.app.wait(timeout=10)
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end after File > Exit")
    check(code == 0, f"exit code {code}")
    print("ok - File > Exit ends the program with code 0")

    # From the shell at a device pixel ratio of 2: `corvale a.bmp` (relative to the shell's
    # folder) opens the file at start-up. The window's fixed allowances are doubled, the view is
    # not: 2 x 750 wide and 200 + 2 x 115 high in device pixels, the view at 100 %.
    s.launch(["a.bmp"], scale="2")
    s.find_main_window(f"Corvale({os_tag}) a.bmp ")
    s.wait("the doubled window", lambda: s.geometry()[2:] == (1500, 430), timeout=10)
    x, y, _, _ = s.geometry()
    s.park_pointer()
    reference = s.render(image, os.path.join(workdir, "ref-scaled.bmp"), "--zoom", "100")
    expected = read_bmp24(reference)
    origin = (x + 2 * VIEW_ORIGIN[0], y + 2 * (s.menu_height + VIEW_ORIGIN[1]))
    def shot():
        return (300, 200, screenshot(s.env, origin[0], origin[1], 300, 200))
    try:
        wait("the scaled view", lambda: shot() == expected, timeout=5)
    except Failure:
        raise Failure(f"scaled view differs from corvale-render: {first_difference(shot()[2], expected[2], 300)}")
    print("ok - corvale a.bmp at scale 2 opens it; window 1500x430, view equals corvale-render")
    s.app.terminate()
    s.app.wait(timeout=10)

    # A file that does not exist: the error box, and the window as at start-up.
    s.launch(["missing.png"])
    s.find_main_window()
    box = s.wait("the error box", lambda: next((w for w in s.visible_windows()
                                                if w != s.window and s.title(w) == "Corvale"), None))
    s.xdotool("windowfocus", "--sync", box)
    s.xdotool("key", "Return")
    s.wait("the error box to close", lambda: box not in s.visible_windows())
    check(s.title() == f"Corvale({os_tag})  【ドラッグで移動】", f"title after a missing file {s.title()!r}")
    print("ok - corvale missing.png shows the error box and changes nothing")


if __name__ == "__main__":
    sys.exit(main())
