#!/usr/bin/env python3
"""End-to-end test of the 64-bit corvale.exe under Wine on Xvfb.

Starts Xvfb at 1920x1080x24 and a Wine of its own (a private WINEPREFIX made here), runs the
Windows program and uses it as a person would: xdotool clicks, types file names into the Open and
Save dialogs and drags on the view; a small Win32 program run under the same Wine
(corvale-e2e-driver.exe) reads the controls' texts, places and states and presses buttons of the
message boxes; xclip reads and fills the clipboard, which Wine shares with X; files are dropped
on the window from the X side (x11_drop.py), which Wine hands on as WM_DROPFILES. Screenshots of
the view and the saved files must equal what the Linux corvale-render makes for the same settings.

Environment: CORVALE_WIN_EXE (corvale.exe of the 64-bit Windows build), CORVALE_WIN_DRIVER
(corvale-e2e-driver.exe of the same build), CORVALE_RENDER (corvale-render). Exits 77 (skipped)
when the Windows build, Wine, Xvfb or another tool is not there.
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "e2e"))
from e2e_support import (SCREEN, Failure, bmp_bytes, check, decode_rgb,  # noqa: E402
                         first_difference, noise_rows, rgb_of, screenshot, start_xvfb, wait,
                         write_slow_png)
from x11_drop import drop_files  # noqa: E402

SKIP = 77
WINE_CANDIDATES = {64: ("/usr/lib/wine/wine64", "wine64", "wine"), 32: ("/usr/lib/wine/wine",)}
WINE_RUN = os.path.join(HERE, "..", "wine-run")


def fixed_layout():
    """The command that starts a Wine loader with the address space laid out without
    randomisation, as tests/windows/wine-run starts it (it says why), or nothing where the
    machine refuses that."""
    command = ["setarch", os.uname().machine, "-R"]
    try:
        works = subprocess.run(command + ["true"], stderr=subprocess.DEVNULL).returncode == 0
    except OSError:
        works = False
    return command if works else []


FIXED_LAYOUT = fixed_layout()

# Design layout (96 dpi, which Wine uses by default): name -> (bar, left, width) for the controls
# whose width is fixed, and the texts at start.
BAR_HEIGHT = 26
LAYOUT = {
    "ToolButton1": (1, 5, 23), "ToolButton2": (1, 28, 23), "Button_Ci": (1, 51, 40),
    "Button_Co": (1, 91, 52), "Label_W": (1, 143, 70), "Label_H": (1, 213, 70),
    "CheckBox_S": (1, 283, 140), "Edit_Mbs": (1, 477, 40), "CheckBox_D": (1, 517, 93),
    "Edit_S1": (1, 610, 10), "Button_P": (2, 0, 20), "Button_M": (2, 20, 20),
    "Button_F": (2, 40, 20), "Label_P": (2, 60, 60), "Label_X": (2, 120, 60),
    "Label_Y": (2, 180, 60), "Edit_S2": (2, 240, 5), "CheckBox_H": (2, 245, 50),
    "Label_R": (2, 295, 50), "Label_G": (2, 345, 50), "Label_B": (2, 395, 50),
    "Edit_C": (2, 445, 30), "Label_Mbx": (2, 475, 75), "Label_Mby": (2, 550, 75),
    "Label_Mbn": (2, 625, 100),
}
START_TEXTS = {
    "Button_Ci": "Clipin", "Button_Co": "Clipout", "Label_W": " W:", "Label_H": " H:",
    "CheckBox_S": " 表示部保存/出力", "Label_Mbs": " MBsize", "Edit_Mbs": "8",
    "CheckBox_D": " MB枠表示", "Edit_S1": "", "Button_P": "＋", "Button_M": "－", "Button_F": "Fit",
    "Label_P": " 100%", "Label_X": " X:", "Label_Y": " Y:", "Edit_S2": "Edit_S2",
    "CheckBox_H": "Hex", "Label_R": " R:", "Label_G": " G:", "Label_B": " B:", "Edit_C": "",
    "Label_Mbx": " MBx:", "Label_Mby": " MBy:", "Label_Mbn": " MBn:",
}
# Tab moves through the enabled controls of the first bar, then of the second.
TAB_ORDER = ["Button_Ci", "Button_Co", "Edit_Mbs", "CheckBox_D", "CheckBox_S", "Edit_S1",
             "Button_P", "Button_M", "Button_F", "Edit_C", "CheckBox_H"]
READOUTS = ["Label_X", "Label_Y", "Label_R", "Label_G", "Label_B", "Label_Mbx", "Label_Mby",
            "Label_Mbn"]
# The inspector: its caption, client size and a few of its controls' design rectangles
# (left, top, width, height in its client area, 96 dpi).
INSPECTOR = "ブロック情報"
INSPECTOR_CLIENT = (800, 444)
# With its JPEG page open.
INSPECTOR_CLIENT_WITH_JPEG = (1350, 560)
INSPECTOR_LAYOUT = {
    "Head_Pos": (8, 8, 64, 20), "Insp_X": (72, 8, 80, 20), "Insp_Rect": (72, 92, 300, 20),
    "Stat_Cr_max": (304, 238, 64, 20), "Stat_blockiness": (108, 302, 84, 20),
    "Button_CopyLine": (8, 328, 150, 26), "Choice_Matrix": (324, 330, 64, 24),
    "Button_Close": (308, 362, 80, 26), "Check_Values": (8, 364, 200, 22),
    "Insp_RefName": (476, 8, 310, 20), "Button_PasteRef": (508, 30, 120, 26),
    "Choice_Shown": (448, 62, 110, 24), "Whole_Y_maxdiff": (708, 304, 60, 20),
    "Insp_Step": (634, 349, 150, 20), "Edit_Threshold": (644, 380, 70, 24),
}
# The inspector's read-outs of the pressed pixel, in the order of corvale-render's probe line.
INSPECTOR_READOUTS = ["Insp_X", "Insp_Y", "Insp_R", "Insp_G", "Insp_B", "Insp_Mbx", "Insp_Mby",
                      "Insp_Mbn"]
OPEN_MESSAGE = "入力画像がbmp,jpg,tif,gif,pngではありません。"
SAVE_MESSAGE = "保存画像がbmp,jpg,tif,gif,pngではありません。"


def pe_bits(path):
    """32 or 64: the processor a Windows program file is built for."""
    with open(path, "rb") as f:
        data = f.read(4096)
    offset = struct.unpack_from("<I", data, 60)[0]
    return 32 if struct.unpack_from("<H", data, offset + 4)[0] == 0x14C else 64


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


class Session:
    def __init__(self, workdir, wine, app_wine, program, driver, render, bits):
        self.workdir = workdir
        self.wine = wine  # the 64-bit Wine, for the driver and Wine's own programs
        self.app_wine = app_wine  # the Wine of corvale.exe's bitness
        self.program = program
        self.driver = driver
        self.render_program = render
        self.bits = bits
        # Under emulation (the 32-bit build on a machine that runs no 32-bit x86 code) the
        # program starts and works many times slower: it is given that much longer.
        self.slowness = 1 if bits == 64 else 12
        self.xvfb, display = start_xvfb()
        self.env = dict(os.environ, DISPLAY=display, LANG="C.UTF-8", LC_ALL="C.UTF-8",
                        HOME=workdir, WINEPREFIX=os.path.join(workdir, "prefix"),
                        WINEDEBUG="fixme-all", WINEDLLOVERRIDES="mscoree,mshtml=",
                        # As tests/windows/wine-run sets it: under qemu-i386 the 32-bit part of
                        # Wine otherwise may not find its fixed addresses free.
                        QEMU_RESERVED_VA="0xffff0000")
        self.app = None
        # A prefix of its own (this test changes its settings): a copy of the finished one that
        # tests/windows/wine-run keeps, with the Japanese fonts linked. Setting that up, where it
        # is not kept yet, takes minutes under emulation; wine-run bounds it.
        subprocess.run([WINE_RUN, "--copy-prefix", self.env["WINEPREFIX"]],
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True,
                       timeout=3600)

    def wineserver(self):
        return os.path.join(os.path.dirname(shutil.which(self.wine)), "wineserver")

    def set_dpi(self, dpi):
        """Sets Wine's pixels per inch; it takes effect for the programs started next."""
        for key in (r"HKCU\Control Panel\Desktop", r"HKCC\Software\Fonts"):
            self.run(self.wine, "reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d",
                     str(dpi), "/f")
        self.run(self.wineserver(), "-w")

    def tag(self):
        return f"Corvale({self.bits})"

    def start(self, *arguments):
        self.log = open(os.path.join(self.workdir, "corvale.log"), "wb")
        self.app = subprocess.Popen([*FIXED_LAYOUT, self.app_wine, self.program, *arguments],
                                    env=self.env, cwd=self.workdir, stdout=self.log,
                                    stderr=subprocess.STDOUT)

    def report_program(self):
        """Prints whether corvale.exe still runs or its exit status, and the end of what it and
        Wine wrote (Wine's own error messages included)."""
        if self.app is None:
            return
        status = self.app.poll()
        print("corvale.exe " + ("still runs" if status is None else f"ended with status {status}")
              + "; the end of its output and Wine's messages:")
        self.log.flush()
        with open(self.log.name, "rb") as f:
            lines = f.read().decode("utf-8", errors="replace").splitlines()[-20:]
        for line in lines:
            print("  " + line)

    def close(self):
        for proc in (self.app, self.xvfb):
            if proc is not None and proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    proc.kill()
        if os.path.exists(self.wineserver()):
            subprocess.run([self.wineserver(), "-k"], env=self.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)

    def run(self, *args, data=None, check_status=True):
        """The output of a command. Output goes through files: Wine's helper processes inherit
        the descriptors and outlive the command, so a pipe would not end with it."""
        command = [*FIXED_LAYOUT, *args] if args[0] in (self.wine, self.app_wine) else list(args)
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            result = subprocess.run(command, env=self.env, input=data, stdout=out, stderr=err,
                                    timeout=60)
            out.seek(0)
            err.seek(0)
            stdout, stderr = out.read(), err.read()
        if check_status and result.returncode != 0:
            raise Failure(f"{' '.join(args)} failed ({result.returncode}): "
                          f"{stderr.decode(errors='replace')}")
        return subprocess.CompletedProcess(args, result.returncode, stdout, stderr)

    def drive(self, *args, check_status=True):
        return self.run(self.wine, self.driver, *args, check_status=check_status
                        ).stdout.decode("utf-8")

    def xdotool(self, *args):
        return self.run("xdotool", *args).stdout.decode()

    def wait(self, what, condition, timeout=20.0):
        return wait(what, condition, timeout * self.slowness, interval=0.1)

    def wait_main_window(self):
        return self.wait("the main window",
                         lambda: self.drive("wait", "30000", check_status=False), timeout=60)

    def wait_focus_class(self, cls):
        """Waits until the program's keyboard focus is in a control of that class (a dialog's
        name box, say), so that what is typed next goes there."""
        self.wait(f"the focus in a {cls}", lambda: self.drive("focused").strip() == cls)

    # --- the main window -------------------------------------------------------------------

    def controls(self):
        """name -> (class, text, (left, top, right, bottom) on screen, checked, enabled)."""
        result = {}
        for line in self.drive("list").splitlines():
            fields = line.split("\t")
            check(len(fields) == 9, f"control missing or unreadable: {line!r}")
            name, cls, text, left, top, right, bottom, checked, enabled = fields
            result[name] = (cls, text, (int(left), int(top), int(right), int(bottom)), checked,
                            enabled == "1")
        return result

    def text(self, name):
        return self.controls()[name][1]

    def window(self):
        """The main window's outer and client rectangles on the screen."""
        values = [int(v) for v in self.drive("window").split()]
        return tuple(values[:4]), tuple(values[4:])

    def caption(self):
        return self.drive("caption").rstrip("\n")

    def centre(self, name):
        left, top, right, bottom = self.controls()[name][2]
        return (left + right) // 2, (top + bottom) // 2

    def click(self, name):
        x, y = self.centre(name)
        self.xdotool("mousemove", "--sync", str(x), str(y), "click", "1")
        self.park_pointer()

    def move_pointer(self, x, y):
        # xdotool's --sync waits for the pointer to move, so it is not asked to stay put.
        fields = dict(f.split(":") for f in self.xdotool("getmouselocation").split()[:2])
        if (int(fields["x"]), int(fields["y"])) != (x, y):
            self.xdotool("mousemove", "--sync", str(x), str(y))

    def key(self, *keys):
        """Presses keys. With no window manager the keyboard goes to the window under the
        pointer, so the pointer rests on a label of the main window meanwhile."""
        self.move_pointer(*self.centre("Label_Mbs"))
        self.xdotool("key", "--delay", "50", *keys)

    def park_pointer(self):
        # Away from the window, so that no tooltip shows over the view.
        self.move_pointer(SCREEN[0] - 5, SCREEN[1] - 5)

    def wait_text(self, name, predicate, what):
        return self.wait(what, lambda: (lambda t: t if predicate(t) else None)(self.text(name)))

    # --- boxes and dialogs ------------------------------------------------------------------

    def boxes(self):
        """[(caption, class, [(child class, child text)], owned, shows an icon)] of the
        program's other windows."""
        result = []
        for line in self.drive("boxes").splitlines():
            if line.startswith("  "):
                cls, _, text = line[2:].partition("\t")
                result[-1][2].append((cls, text))
            else:
                caption, cls, owned, icon = line.split("\t")
                result.append((caption, cls, [], owned == "1", icon == "1"))
        return result

    def wait_box(self, caption):
        return self.wait(f"the box {caption!r}",
                         lambda: next((b for b in self.boxes() if b[0] == caption), None))

    def wait_no_boxes(self):
        self.wait("the boxes to close", lambda: not self.boxes())

    def file_dialog(self, open_with, path):
        """Opens a file dialog by clicking `open_with`, types the path and presses Enter."""
        self.click(open_with)
        self.wait("the file dialog", lambda: any(b[1] == "#32770" for b in self.boxes()))
        self.wait_focus_class("Edit")  # the name box, once the dialog has filled its list
        self.move_pointer(*self.centre("Label_Mbs"))
        self.xdotool("type", "--delay", "15", windows_path(path))
        self.xdotool("key", "Return")
        self.park_pointer()

    # --- pixels -----------------------------------------------------------------------------

    def view_pixels(self):
        left, top, right, bottom = self.controls()["Image1"][2]
        width, height = right - left, bottom - top
        return width, height, screenshot(self.env, left, top, width, height)

    def screen_pixel(self, x, y):
        return screenshot(self.env, x, y, 1, 1)

    def render(self, source, output, *options):
        self.run(self.render_program, source, output, "--screen", f"{SCREEN[0]}x{SCREEN[1]}",
                 *options)

    def expect_view(self, source, what, *options):
        """The view on the screen equals corvale-render's view of `source` with `options`."""
        expected_path = os.path.join(self.workdir, "expected.bmp")
        self.render(source, expected_path, *options)
        with open(expected_path, "rb") as f:
            ew, eh, expected = decode_rgb(f.read(), "bmp")

        def matches():
            width, height, shot = self.view_pixels()
            return (width, height) == (ew, eh) and shot == expected

        try:
            self.wait(what, matches, timeout=10)
        except Failure:
            width, height, shot = self.view_pixels()
            raise Failure(f"{what}: view {width}x{height}, expected {ew}x{eh}; "
                          f"{first_difference(shot, expected, ew)}")

    def inspector(self):
        """name -> (class, text, (left, top, right, bottom) on screen, checked: 0/1/-) of the
        inspector's controls, or None while it is not shown."""
        result = self.run(self.wine, self.driver, "inspector", check_status=False)
        if result.returncode != 0:
            return None
        controls = {}
        for line in result.stdout.decode("utf-8").splitlines():
            name, cls, text, *rect = line.split("\t")
            check(len(rect) == 5, f"inspector control missing: {line!r}")
            controls[name] = (cls, text, tuple(int(v) for v in rect[:4]), rect[4])
        return controls

    def clipboard_text(self):
        result = self.run(self.wine, self.driver, "clipboard", check_status=False)
        return result.stdout.decode("utf-8") if result.returncode == 0 else None

    def probe(self, source, point, *options):
        out = self.run(self.render_program, source, "--screen", f"{SCREEN[0]}x{SCREEN[1]}",
                       "--probe", f"{point[0]},{point[1]}", *options).stdout.decode()
        fields = out.rstrip("\n").split("\t")
        return fields[:8], fields[8]


def test_start(s):
    caption = s.wait_main_window()
    check(caption.rstrip("\n") == f"{s.tag()}  【ドラッグで移動】", f"start caption {caption!r}")
    controls = s.controls()
    bar_left = {1: controls["Button_Ci"][2][0] - 51, 2: controls["Button_P"][2][0]}
    bar_top = {1: controls["Button_Ci"][2][1], 2: controls["Button_P"][2][1]}
    check(bar_top[2] - bar_top[1] == BAR_HEIGHT, "the second bar lies below the first")
    for name, (bar, left, width) in LAYOUT.items():
        l, t, r, b = controls[name][2]
        check((l - bar_left[bar], t - bar_top[bar], r - l, b - t) == (left, 0, width, BAR_HEIGHT),
              f"{name} at {(l - bar_left[bar], t - bar_top[bar], r - l, b - t)}, "
              f"designed at {(left, 0, width, BAR_HEIGHT)}")
    for name, text in START_TEXTS.items():
        check(controls[name][1] == text, f"{name} shows {controls[name][1]!r}, not {text!r}")
    for name in ("CheckBox_S", "CheckBox_D", "CheckBox_H"):
        check(controls[name][3] == "0", f"{name} is ticked at start")
    check(not controls["Edit_S2"][4], "Edit_S2 is enabled")
    check(all(c[4] for n, c in controls.items() if n != "Edit_S2"), "a control is disabled")
    view = controls["Image1"][2]
    check((view[0] - bar_left[1], view[1] - bar_top[1]) == (1, 53), f"Image1 at {view}")
    swatch = s.screen_pixel(*s.centre("Edit_C"))
    check(swatch == b"\xff\xff\xff", f"the swatch is {swatch.hex()} at start, not white")
    outer, client = s.window()
    check(outer[:2] == (197, 111), f"the window starts at {outer[:2]}")
    check((client[2] - client[0], client[3] - bar_top[1]) == (734, 262),
          f"the client area below the menu starts at {client}")
    # Hovering shows the short hint (an action's, for a tool button).
    for name, tip in (("ToolButton1", "開く"), ("Button_Ci", "ｸﾘｯﾌﾟﾎﾞｰﾄﾞから取得"),
                      ("Label_Mbn", "MB位置(全体)")):
        s.move_pointer(*s.centre(name))
        s.wait(f"the tooltip of {name}", lambda: s.drive("tooltip").strip() == tip, timeout=10)
    s.park_pointer()


def glyph_cells(pixels, width, height):
    """The glyphs of the text in a screenshot: its pixels other than the background (the
    commonest colour), without the lines across it (frames, borders), cut into lines of text at
    the rows without ink and into cells at the columns without ink; each cell as the tuple of
    its columns' ink rows."""
    counts = {}
    for i in range(0, len(pixels), 3):
        counts[pixels[i:i + 3]] = counts.get(pixels[i:i + 3], 0) + 1
    background = max(counts, key=counts.get)
    ink = [[pixels[3 * (y * width + x):3 * (y * width + x) + 3] != background
            for x in range(width)] for y in range(height)]
    for y in range(height):
        if sum(ink[y]) > width // 2:
            ink[y] = [False] * width
    for x in range(width):
        if sum(ink[y][x] for y in range(height)) > height // 2:
            for y in range(height):
                ink[y][x] = False
    cells = []
    y = 0
    while y < height:
        if not any(ink[y]):
            y += 1
            continue
        top = y
        while y < height and any(ink[y]):
            y += 1
        cell = []
        for x in range(width + 1):
            column = tuple(r - top for r in range(top, y) if x < width and ink[r][x])
            if column:
                cell.append(column)
            elif cell:
                cells.append(tuple(cell))
                cell = []
    return cells


def check_real_glyphs(cells, what):
    """Japanese text drawn without a Japanese font shows every character as the same box: runs
    of identical cells. Real glyphs of the captions here never repeat three times in a row."""
    check(len(cells) >= 8, f"{what}: only {len(cells)} glyphs drawn")
    for i in range(len(cells) - 2):
        check(not (cells[i] == cells[i + 1] == cells[i + 2]),
              f"{what}: the same glyph three times in a row (a missing font's box?)")


def test_japanese_captions(s):
    """The menu bar ("ファイル(F)", "ヘルプ(H)") and the About box are drawn in real Japanese
    glyphs: the test prefix links Wine's own faces to Noto Sans CJK."""
    outer, client = s.window()
    width, height = client[2] - client[0], client[1] - outer[1]
    strip = screenshot(s.env, client[0], outer[1], width, height)
    # The menu bar: the rows above the client area up to the frame, which without a window
    # manager is not drawn (one colour, that of the screen behind it).
    rows = [strip[3 * width * y:3 * width * (y + 1)] for y in range(height)]
    undrawn = rows[0][:3] * width
    bar = []
    for row in reversed(rows):
        if row == undrawn:
            break
        bar.insert(0, row)
    check_real_glyphs(glyph_cells(b"".join(bar), width, len(bar)), "the menu bar")
    s.drive("action", "HelpAbout1")
    s.wait_box("バージョン情報")
    left, top, right, bottom = (int(v) for v in s.drive("rect", "バージョン情報").split())
    shot = screenshot(s.env, left, top, right - left, bottom - top)
    check_real_glyphs(glyph_cells(shot, right - left, bottom - top), "the About box")
    s.drive("close", "バージョン情報")
    s.wait_no_boxes()


def test_tab_order(s):
    s.drive("focus", "Button_Ci")
    seen = [s.drive("focused").strip()]
    for _ in range(len(TAB_ORDER)):
        s.key("Tab")
        seen.append(s.drive("focused").strip())
    check(seen == TAB_ORDER + TAB_ORDER[:1], f"Tab order {seen}")


def test_edit_shortcuts(s):
    # Ctrl+C and Ctrl+V copy and paste the text of the focused edit box.
    s.drive("settext", "Edit_Mbs", "16")
    s.drive("focus", "Edit_Mbs")
    s.key("End", "shift+Home", "ctrl+c")
    s.drive("focus", "Edit_C")
    s.key("ctrl+v")
    s.wait_text("Edit_C", lambda t: t == "16", "the pasted text")
    # Ctrl+N does nothing; with a button focused, Ctrl+V pastes no picture (the clipboard holds
    # text, so a paste would show a box). Ctrl+O after them opens its dialog once the keys
    # before it have been handled: then the dialog is the only box, with the caption unchanged.
    s.drive("focus", "Button_Ci")
    s.key("ctrl+n", "ctrl+v", "ctrl+o")
    s.wait("the dialog of ctrl+o", lambda: any(b[1] == "#32770" for b in s.boxes()))
    s.wait_focus_class("Edit")
    check(len(s.boxes()) == 1, f"a shortcut opened a box: {s.boxes()}")
    check(s.caption() == f"{s.tag()}  【ドラッグで移動】", "a shortcut changed the caption")
    s.key("Escape")
    s.wait_no_boxes()
    s.drive("settext", "Edit_Mbs", "8")
    s.drive("settext", "Edit_C", "")
    # Ctrl+O and Ctrl+S open their dialogs wherever the focus is; cancelling changes nothing.
    for shortcut in ("ctrl+o", "ctrl+s"):
        s.key(shortcut)
        s.wait(f"the dialog of {shortcut}", lambda: any(b[1] == "#32770" for b in s.boxes()))
        s.wait_focus_class("Edit")
        s.key("Escape")
        s.wait_no_boxes()
    check(s.caption() == f"{s.tag()}  【ドラッグで移動】", "a cancelled dialog changed the caption")


def test_open_zoom_press_drag(s, image, rows, opened=False):
    """Opens `image` through the Open dialog (unless it was `opened` at start-up), then zooms,
    presses and drags on the view."""
    if not opened:
        s.file_dialog("ToolButton1", image)
    name = os.path.basename(image)
    s.wait("the caption of the opened file",
           lambda: s.caption() == f"{s.tag()} {name} 【ドラッグで移動】")
    height, width = len(rows), len(rows[0])
    check(s.text("Label_W") == f" W:{width}" and s.text("Label_H") == f" H:{height}",
          "the size read-outs")
    s.expect_view(image, "the view after Open")
    # The viewer sizes the window's outer size: the view plus the frame and bars, at least
    # 750 wide.
    outer, _ = s.window()
    check((outer[2] - outer[0], outer[3] - outer[1]) == (max(width + 20, 750), height + 115),
          f"the window after Open is {outer}")

    s.click("Button_P")
    s.wait_text("Label_P", lambda t: t == " 110%", "the zoom after ＋")
    s.expect_view(image, "the view at 110 %", "--zoom", "110")
    s.click("Button_M")
    s.click("Button_M")
    zoom = s.wait_text("Label_P", lambda t: t not in (" 110%", " 100%"), "the zoom after －").strip()
    s.expect_view(image, f"the view at {zoom}", "--zoom", zoom.rstrip("%"))
    s.click("Button_F")
    s.wait_text("Label_P", lambda t: t == " 100%", "the zoom after Fit")

    # A press reads out the pixel under it, in decimal, then in hexadecimal.
    left, top, _, _ = s.controls()["Image1"][2]
    for hex_mode in (False, True):
        if hex_mode:
            s.click("CheckBox_H")
            s.wait("Hex ticked", lambda: s.controls()["CheckBox_H"][3] == "1")
        point = (37, 21) if not hex_mode else (130, 75)
        s.xdotool("mousemove", "--sync", str(left + point[0]), str(top + point[1]), "click", "1")
        s.park_pointer()
        texts, swatch = s.probe(image, point, *(["--hex"] if hex_mode else []))
        s.wait("the read-outs", lambda: [s.text(n) for n in READOUTS] == texts)
        shown = s.screen_pixel(*s.centre("Edit_C"))
        check(shown.hex().upper() == swatch, f"swatch {shown.hex()} after a press, not {swatch}")

    # The grid shows from the next render on; a drag pans by its distance.
    s.click("CheckBox_D")
    s.wait("the grid ticked", lambda: s.controls()["CheckBox_D"][3] == "1")
    s.expect_view(image, "the view right after ticking the grid")
    start = (left + 120, top + 90)
    end = (left + 80, top + 61)
    s.xdotool("mousemove", "--sync", str(start[0]), str(start[1]), "mousedown", "1")
    s.xdotool("mousemove", "--sync", str(end[0] - 20), str(end[1] + 10))
    s.xdotool("mousemove", "--sync", str(end[0]), str(end[1]), "mouseup", "1")
    s.park_pointer()
    s.expect_view(image, "the view after a drag", "--grid", "8", "--pan", "-40,-29")


def test_save(s, image):
    view_file = os.path.join(s.workdir, "view.bmp")
    whole_file = os.path.join(s.workdir, "whole.png")
    s.click("CheckBox_S")
    s.wait("the save range ticked", lambda: s.controls()["CheckBox_S"][3] == "1")
    s.file_dialog("ToolButton2", view_file)
    s.wait("the view saved", lambda: os.path.exists(view_file))
    s.click("CheckBox_S")
    s.wait("the save range unticked", lambda: s.controls()["CheckBox_S"][3] == "0")
    s.file_dialog("ToolButton2", whole_file)
    s.wait("the image saved", lambda: os.path.exists(whole_file))
    s.wait_no_boxes()
    expected_view = os.path.join(s.workdir, "expected-view.bmp")
    expected_whole = os.path.join(s.workdir, "expected-whole.png")
    s.render(image, expected_view, "--grid", "8", "--pan", "-40,-29")
    s.render(image, expected_whole, "--whole")
    for got, expected in ((view_file, expected_view), (whole_file, expected_whole)):
        with open(got, "rb") as a, open(expected, "rb") as b:
            check(a.read() == b.read(), f"{got} differs from corvale-render's {expected}")

    # An extension the viewer does not write: the 確認 box, and nothing is written.
    wrong = os.path.join(s.workdir, "wrong.BMP")
    s.file_dialog("ToolButton2", wrong)
    _, _, children, owned, icon = s.wait_box("確認")
    check(("Static", SAVE_MESSAGE) in children, f"the 確認 box says {children}")
    check(not owned and not icon, "the 確認 box has an owner or an icon")
    check(not os.path.exists(wrong), "a file was written for a wrong extension")
    s.drive("press", "確認", "OK")
    s.wait_no_boxes()


def test_refusals(s, image):
    caption_before = s.caption()
    wrong = os.path.join(s.workdir, "picture.jpeg")
    shutil.copy(image, wrong)
    s.file_dialog("ToolButton1", wrong)
    _, _, children, owned, icon = s.wait_box("確認")
    check(("Static", OPEN_MESSAGE) in children, f"the 確認 box says {children}")
    check(not owned and not icon, "the 確認 box has an owner or an icon")
    s.drive("press", "確認", "OK")
    s.wait_no_boxes()
    corrupt = os.path.join(s.workdir, "corrupt.bmp")
    with open(corrupt, "wb") as f:
        f.write(b"BM\x10\x00\x00\x00garbage")
    s.file_dialog("ToolButton1", corrupt)
    _, _, children, owned, icon = s.wait_box("Corvale")
    check(owned and icon, "the error box is not the main window's or shows no icon")
    messages = [text for cls, text in children if cls == "Static" and text]
    check(any(m.startswith(windows_path(corrupt) + ": ") for m in messages),
          f"the error box says {messages}")
    s.drive("press", "Corvale", "OK")
    s.wait_no_boxes()
    check(s.caption() == caption_before, "a refused Open changed the caption")


def test_clipboard(s, rows, other_rows):
    # Copy puts the whole image on the clipboard (the save range is unticked).
    s.click("Button_Co")
    def copied():
        result = s.run("xclip", "-selection", "clipboard", "-t", "image/bmp", "-o",
                       check_status=False)
        return result.stdout if result.returncode == 0 and result.stdout else None
    data = s.wait("the copied picture", copied)
    width, height, pixels = decode_rgb(data, "bmp")
    check((width, height) == (len(rows[0]), len(rows)), f"copied {width}x{height}")
    check(pixels == rgb_of(rows), "the copied picture differs: " +
          first_difference(pixels, rgb_of(rows), width))

    # Paste takes a picture another program put there.
    other = os.path.join(s.workdir, "other.bmp")
    with open(other, "wb") as f:
        f.write(bmp_bytes(other_rows))
    holder = subprocess.Popen(["xclip", "-selection", "clipboard", "-t", "image/bmp", "-i", other],
                              env=s.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        s.wait("xclip to hold the clipboard", lambda: b"image/bmp" in s.run(
            "xclip", "-selection", "clipboard", "-t", "TARGETS", "-o", check_status=False).stdout)
        s.click("Button_Ci")
        s.wait("the pasted picture's caption",
               lambda: s.caption() == f"{s.tag()} Clipboard 【ドラッグで移動】")
        s.expect_view(other, "the view after Paste", "--grid", "8")
    finally:
        holder.terminate()
        holder.wait()


def ycbcr(r, g, b):
    """A pixel's Y, Cb and Cr: the integer conversion a JPEG encoder computes."""
    def fix(c):
        return int(c * 65536 + 0.5)
    return ((fix(0.299) * r + fix(0.587) * g + fix(0.114) * b + 32768) >> 16,
            (-fix(0.16874) * r - fix(0.33126) * g + fix(0.5) * b + (128 << 16) + 32767) >> 16,
            (fix(0.5) * r - fix(0.41869) * g - fix(0.08131) * b + (128 << 16) + 32767) >> 16)


def test_inspector(s, image, rows):
    """The inspector on the picture `image` (`rows`), shown whole at 100 % with the
    read-outs in hexadecimal and MB 8: Ctrl+I opens it beside the main window; it follows a
    press and its own keys with corvale-render's read-outs and statistics; Ctrl+C and Ctrl+B copy
    the read-out line and the block's values; Esc, Ctrl+I and the close box close it."""
    header_file = os.path.join(s.workdir, "header.csv")
    s.run(s.render_program, image, "--mb-stats", header_file)
    with open(header_file) as f:
        columns = f.readline().strip().split(",")

    def probe_line(point):
        return s.run(s.render_program, image, "--screen", f"{SCREEN[0]}x{SCREEN[1]}", "--probe",
                     f"{point[0]},{point[1]}", "--stats", "--hex").stdout.decode().rstrip("\n")

    def expected(point):
        """The main read-outs, and the inspector's texts, for a press on view point `point`
        (a source pixel: the view shows the image unscaled from its corner)."""
        fields = probe_line(point).split("\t")
        stats = dict(zip(columns, fields[9:]))
        texts = dict(zip(INSPECTOR_READOUTS, fields[:8]))
        r, g, b = rows[point[1]][point[0]]
        texts.update(zip(("Insp_Luma", "Insp_Cb", "Insp_Cr"),
                         (f" {n}:{v:02X}" for n, v in zip(("Y", "Cb", "Cr"), ycbcr(r, g, b)))))
        x, y, w, h = (int(stats[c]) for c in ("x", "y", "width", "height"))
        texts["Insp_Rect"] = f" x:{x}..{x + w - 1} y:{y}..{y + h - 1} ({w}x{h})"
        texts.update({"Stat_" + c: stats[c] for c in columns[7:]})
        return fields[:8], texts

    def wait_probe(point, what):
        readouts, texts = expected(point)
        s.wait(f"the main read-outs {what}",
               lambda: (lambda c: [c[n][1] for n in READOUTS])(s.controls()) == readouts)
        shown = s.wait(f"the inspector {what}", lambda: s.inspector())
        wrong = {n: (shown[n][1], t) for n, t in texts.items() if shown[n][1] != t}
        check(not wrong, f"the inspector {what} shows (shown, expected) {wrong}")

    s.key("ctrl+i")
    s.wait("the inspector opened by Ctrl+I", lambda: s.inspector())
    caption, _, _, owned, _ = next(b for b in s.boxes() if b[1] == "CorvaleInspector")
    check(caption == INSPECTOR and owned, f"the inspector is {caption!r}, owned {owned}")
    left, top, right, bottom = (int(v) for v in s.drive("rect", INSPECTOR).split())
    check((right - left, bottom - top) == INSPECTOR_CLIENT, f"the inspector's client area is "
          f"{(right - left, bottom - top)}")
    main_outer, _ = s.window()
    check(left >= main_outer[2], "the inspector covers the main window")
    controls = s.inspector()
    heading = controls["Head_Pos"][2]

    def inspector_key(*keys):
        # The pointer rests on a label of the inspector while the keys go there.
        s.move_pointer((heading[0] + heading[2]) // 2, (heading[1] + heading[3]) // 2)
        s.xdotool("key", "--delay", "50", *keys)

    for name, design in INSPECTOR_LAYOUT.items():
        l, t, r, b = controls[name][2]
        check((l - left, t - top, r - l, b - t) == design,
              f"{name} at {(l - left, t - top, r - l, b - t)}, designed at {design}")

    # A press on the view; then the probe moves from the keyboard, with a button or the choice
    # box focused, and Home brings it back.
    view_left, view_top, _, _ = s.controls()["Image1"][2]
    pressed = (37, 21)
    s.xdotool("mousemove", "--sync", str(view_left + pressed[0]), str(view_top + pressed[1]),
              "click", "1")
    s.park_pointer()
    wait_probe(pressed, "after a press")
    s.drive("focus", "Button_CopyLine")
    inspector_key("Right")
    wait_probe((38, 21), "after Right")
    s.drive("focus", "Choice_Matrix")
    inspector_key("shift+Down")
    moved = (38, 29)
    wait_probe(moved, "after Shift+Down")
    check(s.inspector()["Choice_Matrix"][1] == "RGB", "an arrow key changed the choice box")

    # Ctrl+C copies the read-out line; Ctrl+B the block's values of the chosen channel.
    inspector_key("ctrl+c")
    line = probe_line(moved)
    s.wait("the read-out line on the clipboard", lambda: s.clipboard_text() == line)
    s.drive("choose", "Choice_Matrix", "G")
    inspector_key("ctrl+b")
    x0, y0 = moved[0] // 8 * 8, moved[1] // 8 * 8
    matrix = "".join("\t".join(f"{rows[y][x][1]:02X}" for x in range(x0, min(x0 + 8, len(rows[0]))))
                     + "\r\n" for y in range(y0, min(y0 + 8, len(rows))))
    s.wait("the block's G values on the clipboard", lambda: s.clipboard_text() == matrix)
    inspector_key("Home")
    wait_probe(pressed, "after Home")

    # Esc closes it; Ctrl+I in the main window shows it again as it was; the close box closes it.
    inspector_key("Escape")
    s.wait("the inspector closed by Esc", lambda: s.inspector() is None)
    s.key("ctrl+i")
    s.wait("the inspector opened again", lambda: s.inspector())
    wait_probe(pressed, "opened again")
    s.drive("close", INSPECTOR)
    s.wait("the inspector closed by its close box", lambda: s.inspector() is None)
    s.wait_no_boxes()


def test_reference(s, image, rows):
    """The picture `image` (`rows`), pasted, shown whole at 100 % with the grid and hexadecimal
    read-outs: one wheel notch over the view zooms one rung keeping the pixel under the pointer;
    the inspector takes a reference picture from the clipboard, shows |A-B|, flips to B while
    the space bar is held, steps to the differing blocks, refuses a bad threshold, and its values
    box draws the values into the view and the saved view as corvale-render --values does."""
    left, top, _, _ = s.controls()["Image1"][2]

    def press(point):
        s.xdotool("mousemove", "--sync", str(left + point[0]), str(top + point[1]), "click", "1")
        s.park_pointer()

    point = (40, 30)
    pixel = s.probe(image, point, "--hex")[0][:2]
    press(point)
    s.wait("the read-outs of a press",
           lambda: [s.text(n) for n in ("Label_X", "Label_Y")] == pixel)
    s.xdotool("mousemove", "--sync", str(left + point[0]), str(top + point[1]), "click", "4")
    s.wait_text("Label_P", lambda t: t == " 110%", "the zoom after one wheel notch")
    press(point)
    s.wait("the same pixel under the pointer after the wheel",
           lambda: [s.text(n) for n in ("Label_X", "Label_Y")] == pixel)
    s.click("Button_F")
    s.wait_text("Label_P", lambda t: t == " 100%", "the zoom after Fit")

    # B: A with one pixel changed in the blocks at (24, 8) and (64, 40).
    b_rows = [list(row) for row in rows]
    for x, y in ((26, 10), (70, 45)):
        b_rows[y][x] = tuple(255 - v for v in b_rows[y][x])
    reference = os.path.join(s.workdir, "reference.bmp")
    with open(reference, "wb") as f:
        f.write(bmp_bytes(b_rows))
    base = s.caption()
    s.key("ctrl+i")
    s.wait("the inspector", lambda: s.inspector())
    heading = s.inspector()["Head_Pos"][2]
    holder = subprocess.Popen(["xclip", "-selection", "clipboard", "-t", "image/bmp", "-i",
                               reference], env=s.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        s.wait("xclip to hold the clipboard", lambda: b"image/bmp" in s.run(
            "xclip", "-selection", "clipboard", "-t", "TARGETS", "-o", check_status=False).stdout)
        s.drive("click", "Button_PasteRef")
        s.wait("the reference's name", lambda: s.inspector()["Insp_RefName"][1] ==
               f" Clipboard ({len(rows[0])}x{len(rows)})")
    finally:
        holder.terminate()
        holder.wait()

    # The choices show a difference picture (the amplification first: a pick reads both).
    s.drive("choose", "Choice_Amp", "x8")
    s.drive("choose", "Choice_Shown", "|A-B|")
    s.wait("the difference's caption", lambda: s.caption() == base + " [|A-B| x8]")
    s.expect_view(image, "the view of |A-B| x8", "--grid", "8", "--ref", reference, "--show",
                  "diff:8")
    s.drive("choose", "Choice_Shown", "A")
    s.wait("A's caption", lambda: s.caption() == base)

    # A channel view, and a block map of a difference figure with bounds of the user's, saved
    # as the view: both as corvale-render draws them.
    s.drive("choose", "Choice_Shown", "Y")
    s.expect_view(image, "the view of channel Y", "--grid", "8", "--show", "ch:y")
    s.drive("choose", "Choice_MapFigure", "R_sad")
    s.drive("settext", "Edit_MapLow", "0")
    s.drive("settext", "Edit_MapHigh", "500")
    s.drive("choose", "Choice_Shown", "MBマップ")
    s.wait("the map's bounds", lambda: s.inspector()["Insp_MapRange"][1] == " 0.000 - 500.000")
    saved = os.path.join(s.workdir, "map.bmp")
    s.click("CheckBox_S")
    s.wait("the save range ticked", lambda: s.controls()["CheckBox_S"][3] == "1")
    s.file_dialog("ToolButton2", saved)
    s.wait("the map saved", lambda: os.path.exists(saved))
    expected = os.path.join(s.workdir, "expected-map.bmp")
    s.render(image, expected, "--grid", "8", "--mb", "8", "--ref", reference, "--show",
             "map:R_sad:0:500")
    with open(saved, "rb") as a, open(expected, "rb") as b:
        check(a.read() == b.read(), f"{saved} differs from corvale-render's {expected}")
    s.click("CheckBox_S")
    s.wait("the save range unticked", lambda: s.controls()["CheckBox_S"][3] == "0")
    s.drive("choose", "Choice_Shown", "A")
    s.wait("A shown again", lambda: s.inspector()["Choice_Shown"][1] == "A")

    # The space bar shows B while it is held, and clicks no focused button.
    s.drive("focus", "Button_ClearRef")
    s.move_pointer((heading[0] + heading[2]) // 2, (heading[1] + heading[3]) // 2)
    s.xdotool("keydown", "space")
    try:
        s.wait("B shown while the space bar is held",
               lambda: s.caption() == base + " [B: Clipboard]")
    finally:
        s.xdotool("keyup", "space")
    s.wait("A shown after the release", lambda: s.caption() == base)
    check(s.inspector()["Insp_RefName"][1].startswith(" Clipboard"),
          "the space bar clicked the focused button")

    # A threshold that is no number is refused, naming it.
    s.drive("settext", "Edit_Threshold", "1,5")
    s.drive("click", "Button_NextDiff")
    _, _, children, _, _ = s.wait_box("Corvale")
    check(any(c == "Static" and t.startswith("'1,5' is not a valid threshold")
              for c, t in children), f"the error box says {children}")
    s.drive("press", "Corvale", "OK")
    s.wait("the error box closed", lambda: s.inspector() and len(s.boxes()) == 1)
    s.drive("settext", "Edit_Threshold", "0")

    # N from a press in the first block: the block at (24, 8), moved to the view's corner.
    press((1, 1))
    s.drive("focus", "Button_NextDiff")
    s.move_pointer((heading[0] + heading[2]) // 2, (heading[1] + heading[3]) // 2)
    s.xdotool("key", "n")
    s.wait("the first differing block", lambda: s.inspector()["Insp_Step"][1] == " 1 / 2")
    texts, _ = s.probe(image, (0, 0), "--hex", "--pan", "-24,-8")
    s.wait("the read-outs at the block's corner",
           lambda: [s.text(n) for n in ("Label_X", "Label_Y")] == texts[:2])

    # The values at 2400 %: the saved view as corvale-render draws it (the view on the screen
    # now lies partly under the inspector). From 100 % that is 47 rungs: 10 of 10, 15 of 20,
    # 10 of 50, 10 of 100 and 2 of 200.
    s.drive("click", "Check_Values")
    s.wait("the values box ticked", lambda: s.inspector()["Check_Values"][3] == "1")
    s.drive("click", "Button_P", "47")
    s.wait_text("Label_P", lambda t: t == " 2400%", "the zoom of the values")
    options = ("--grid", "8", "--hex", "--pan", "-24,-8", "--values", "--zoom", "2400")
    saved = os.path.join(s.workdir, "values.bmp")
    s.click("CheckBox_S")
    s.wait("the save range ticked", lambda: s.controls()["CheckBox_S"][3] == "1")
    s.file_dialog("ToolButton2", saved)
    s.wait("the view with the values saved", lambda: os.path.exists(saved))
    expected = os.path.join(s.workdir, "expected-values.bmp")
    s.render(image, expected, *options)
    with open(saved, "rb") as a, open(expected, "rb") as b:
        check(a.read() == b.read(), f"{saved} differs from corvale-render's {expected}")

    s.click("CheckBox_S")
    s.drive("click", "Check_Values")
    s.wait("the values box unticked", lambda: s.inspector()["Check_Values"][3] == "0")
    s.click("Button_F")
    s.wait_text("Label_P", lambda t: t == " 100%", "the zoom after Fit")
    s.drive("close", INSPECTOR)
    s.wait("the inspector closed", lambda: s.inspector() is None)
    s.wait_no_boxes()


def test_jpeg_page(s, rows):
    """A JPEG file opened through Open: the inspector's JPEG page opens wider, shows the coded
    blocks under a press as corvale-render --jpeg-blocks lists them, and MB=MCU puts the MCU's
    size in the macroblock box."""
    source = os.path.join(s.workdir, "jpeg-source.bmp")
    with open(source, "wb") as f:
        f.write(bmp_bytes(rows))
    jpeg = os.path.join(s.workdir, "coded.jpg")
    s.run(s.render_program, source, jpeg)
    s.file_dialog("ToolButton1", jpeg)
    s.wait("the JPEG file opened", lambda: s.caption() == f"{s.tag()} coded.jpg 【ドラッグで移動】")
    s.key("ctrl+i")
    s.wait("the inspector", lambda: s.inspector())
    check(s.inspector()["Jpeg_Facts"][1] == "", "the JPEG page shows before it is opened")
    s.drive("click", "Check_Jpeg")
    s.wait("the JPEG page", lambda: s.inspector()["Jpeg_Facts"][1].startswith(" baseline, huffman"))
    left, top, right, bottom = (int(v) for v in s.drive("rect", INSPECTOR).split())
    check((right - left, bottom - top) == INSPECTOR_CLIENT_WITH_JPEG,
          f"the inspector with its JPEG page is {(right - left, bottom - top)}")

    view_left, view_top, _, _ = s.controls()["Image1"][2]
    s.xdotool("mousemove", "--sync", str(view_left + 37), str(view_top + 21), "click", "1")
    s.park_pointer()
    csv = os.path.join(s.workdir, "blocks.csv")
    s.run(s.render_program, jpeg, "--jpeg-blocks", csv)
    with open(csv, encoding="utf-8") as f:
        fields = next(line.rstrip("\n").split(",") for line in f if line.startswith("0,4,2,"))
    head = f" Y (4,2) nnz:{fields[4]} last:{fields[5]} bits:{fields[6]}"
    s.wait("the luma block under the press", lambda: s.inspector()["Jpeg_Head0"][1] == head)
    check(s.inspector()["Jpeg_Coef0"][1].split() == fields[7:],
          "the luma block's coefficients differ from corvale-render's list")

    # Corvale writes JPEG without chroma subsampling: its MCU is 8 x 8.
    s.drive("settext", "Edit_Mbs", "16")
    s.drive("click", "Button_JpegMbMcu")
    s.wait_text("Edit_Mbs", lambda t: t == "8", "the macroblock box after MB=MCU")
    s.drive("click", "Check_Jpeg")
    s.wait("the JPEG page closed",
           lambda: int(s.drive("rect", INSPECTOR).split()[2]) - left == INSPECTOR_CLIENT[0])
    s.key("ctrl+i")
    s.wait("the inspector closed", lambda: s.inspector() is None)


def test_cancel(s):
    """A picture that takes a while to decode: once the decoding has run half a second the
    progress window shows the rows done and a Cancel button; its Cancel ends the Open with the
    caption, the controls (their texts, states and places) and the view as they were, and no
    box."""
    big = os.path.join(s.workdir, "big.png")
    write_slow_png(big, 8000, 8000)

    def state():
        controls = s.controls()
        left, top, right, bottom = controls["Image1"][2]
        return s.caption(), controls, screenshot(s.env, left, top, right - left, bottom - top)

    before = state()
    s.file_dialog("ToolButton1", big)
    _, cls, children, owned, _ = s.wait("the progress window", lambda: next(
        (b for b in s.boxes() if b[0] == "Corvale" and b[1] != "#32770"), None))
    check(cls == "CorvaleProgress" and owned, f"the progress window is a {cls}, owned {owned}")
    texts = [t for c, t in children if c == "Static"]
    check(len(texts) == 1 and re.fullmatch(r"処理中…( \d+ / 8000 行)?", texts[0]),
          f"the progress line is {texts}")
    check(any(c == "msctls_progress32" for c, _ in children), f"no progress bar in {children}")
    check(("Button", "キャンセル") in children, f"no Cancel button in {children}")
    left, top, right, bottom = (int(v) for v in s.drive("place", "Corvale", "キャンセル").split())
    s.xdotool("mousemove", "--sync", str((left + right) // 2), str((top + bottom) // 2),
              "click", "1")
    s.park_pointer()
    s.wait("the progress window to close", lambda: not s.boxes())
    s.drive("idle")
    check(not s.boxes(), f"a box after Cancel: {s.boxes()}")
    try:
        # The view repaints where the progress window was.
        s.wait("the state before the Open", lambda: state() == before, timeout=10)
    except Failure:
        caption, controls, view = state()
        changed = {n: (c, before[1][n]) for n, c in controls.items() if c != before[1][n]}
        left, _, right, _ = before[1]["Image1"][2]
        raise Failure(f"after Cancel: caption {caption!r} (before {before[0]!r}), controls "
                      f"changed (now, before) {changed}, view "
                      f"{first_difference(view, before[2], right - left)}")


def test_about(s):
    # Through the Help menu by keyboard; shown again, it shows the same texts.
    expected = [f"製品名：{s.tag()}", "バージョン 1.10", "Copyright (C) 2026 The Corvale developers",
                "Simple_Image_Viewer(Basic)"]
    for showing in range(2):
        s.key("alt+h")
        s.wait("the Help menu", lambda: any(b[1] == "#32768" for b in s.boxes()))
        s.key("a")
        _, _, children, owned, _ = s.wait_box("バージョン情報")
        check(owned, "the About box belongs to no window")
        texts = [text for c, text in children if c == "Static" and text]
        check(texts == expected, f"About box texts {texts}")
        if showing == 0:
            # Esc leaves it open, Enter presses OK. Alt+Space behind the Esc opens the box's
            # system menu: once that shows, the Esc before it has been handled.
            s.key("Escape", "alt+space")
            s.wait("a system menu", lambda: any(b[1] == "#32768" for b in s.boxes()))
            check(any(b[0] == "バージョン情報" for b in s.boxes()), "Esc closed the About box")
            # Esc closes the menu, and a second one leaves the menu mode a keyboard-opened
            # menu leaves behind (or, where the first did both, is the box's, which keeps it).
            s.key("Escape", "Escape")
            s.wait("the system menu closed", lambda: all(b[1] != "#32768" for b in s.boxes()))
            check(any(b[0] == "バージョン情報" for b in s.boxes()), "Esc closed the About box")
            s.key("Return")
        else:
            s.drive("close", "バージョン情報")
        s.wait_no_boxes()


def test_command_line_and_drop(s, image, rows, other_rows):
    """`corvale.exe FILE` opens FILE at start-up, a name relative to the current folder and
    with Japanese characters and a blank in it included; then files dropped on the window, as
    from a file manager, arrive as WM_DROPFILES and the first of them opens."""
    name = "画像 1.bmp"
    shutil.copyfile(image, os.path.join(s.workdir, name))
    s.start(name)
    s.wait("the main window", lambda: s.drive("wait", "30000", check_status=False))
    s.wait("the file named on the command line",
           lambda: s.caption() == f"Corvale(64) {name} 【ドラッグで移動】")
    check(s.text("Label_W") == f" W:{len(rows[0])}", "the image's width")

    dropped = os.path.join(s.workdir, "落とした 画像.bmp")
    with open(dropped, "wb") as f:
        f.write(bmp_bytes(other_rows))
    s.move_pointer(*s.centre("Image1"))
    window = int(s.xdotool("search", "--name", re.escape(s.tag())).split()[0])
    drop_files(s.env["DISPLAY"], window, [dropped, image])
    s.wait("the first dropped file",
           lambda: s.caption() == f"Corvale(64) {os.path.basename(dropped)} 【ドラッグで移動】")
    check((s.text("Label_W"), s.text("Label_H")) ==
          (f" W:{len(other_rows[0])}", f" H:{len(other_rows)}"), "the dropped image's size")

    # A file of frames dropped opens at frame 0; Page Down in the main window steps to frame 1,
    # shown as corvale-render shows it.
    frames = os.path.join(s.workdir, "clip.y4m")
    with open(frames, "wb") as f:
        f.write(b"YUV4MPEG2 W24 H16 F25:1 C420jpeg\n")
        for n in range(3):
            f.write(b"FRAME\n" + bytes((16 + 60 * n + i) % 256 for i in range(24 * 16))
                    + bytes((90 + 40 * n + 3 * i) % 256 for i in range(2 * 12 * 8)))
    drop_files(s.env["DISPLAY"], window, [frames])
    s.wait("the dropped file of frames",
           lambda: s.caption() == "Corvale(64) clip.y4m 【ドラッグで移動】 [フレーム 0/3]")
    s.park_pointer()
    s.key("Page_Down")
    s.wait("the next frame", lambda: s.caption().endswith(" [フレーム 1/3]"))
    s.expect_view(frames, "the view of frame 1", "--frame", "1")
    s.drive("action", "FileExit1")
    check(s.app.wait(timeout=20) == 0, "exit status after a start with a file")


def test_scaled_screen(s, image, rows):
    """At 144 pixels per inch the 64-bit build scales its controls by 1.5 and still shows one
    image pixel on one device pixel."""
    s.set_dpi(144)
    s.start()
    s.wait_main_window()

    def scaled(design):  # rounded half up, as MulDiv does
        return (design * 3 + 1) // 2

    controls = s.controls()
    bar_left = controls["Button_Ci"][2][0] - scaled(51)
    for name in ("Button_Ci", "CheckBox_S", "Edit_Mbs", "Label_Mbn"):
        bar, left, width = LAYOUT[name]
        l, t, r, b = controls[name][2]
        check((l - bar_left, r - l, b - t) == (scaled(left), scaled(width), scaled(BAR_HEIGHT)),
              f"{name} is {(l - bar_left, r - l, b - t)} at 144 dpi")
    s.file_dialog("ToolButton1", image)
    s.wait("the image", lambda: s.text("Label_W") == f" W:{len(rows[0])}")
    left, top, right, bottom = s.controls()["Image1"][2]
    check((right - left, bottom - top) == (len(rows[0]), len(rows)),
          f"the view is {right - left}x{bottom - top} device pixels at 144 dpi")
    # The viewer sizes the window for the view plus fixed margins, so on a scaled screen the
    # taller bars leave the lowest rows of the view below the client area: those visible count.
    _, client = s.window()
    visible = min(bottom, client[3]) - top
    check(visible > 0, "no row of the view is visible")
    expected = os.path.join(s.workdir, "expected-scaled.bmp")
    s.render(image, expected)
    with open(expected, "rb") as f:
        _, _, want = decode_rgb(f.read(), "bmp")
    shot = s.run("import", "-window", "root", "-crop", f"{right - left}x{visible}+{left}+{top}",
                 "+repage", "-depth", "8", "rgb:-").stdout
    want = want[:len(shot)]
    check(shot == want, "the view at 144 dpi: " + first_difference(shot, want, right - left))
    # The inspector is scaled as the main window is.
    s.key("ctrl+i")
    s.wait("the inspector at 144 dpi", lambda: s.inspector())
    left, top, right, bottom = (int(v) for v in s.drive("rect", INSPECTOR).split())
    check((right - left, bottom - top) == tuple(scaled(v) for v in INSPECTOR_CLIENT),
          f"the inspector's client area is {(right - left, bottom - top)} at 144 dpi")
    for name in ("Insp_Rect", "Choice_Matrix", "Button_Close"):
        l, t, r, b = s.inspector()[name][2]
        design = INSPECTOR_LAYOUT[name]
        check((l - left, t - top, r - l, b - t) == tuple(scaled(v) for v in design),
              f"{name} is {(l - left, t - top, r - l, b - t)} at 144 dpi")
    s.drive("action", "FileExit1")
    check(s.app.wait(timeout=20) == 0, "exit status at 144 dpi")


def test_exit(s):
    """Exit through the File menu by keyboard: the program ends with status 0."""
    s.key("alt+f")
    s.wait("the File menu", lambda: any(b[1] == "#32768" for b in s.boxes()))
    s.key("x")
    status = s.app.wait(timeout=20 * s.slowness)
    check(status == 0, f"exit status {status}")


def main():
    program = os.environ.get("CORVALE_WIN_EXE", "")
    driver = os.environ.get("CORVALE_WIN_DRIVER", "")
    render = os.environ.get("CORVALE_RENDER", "")
    bits = pe_bits(program) if os.path.isfile(program) else 64
    wine = next((w for w in WINE_CANDIDATES[64] if shutil.which(w)), None)
    app_wine = next((w for w in WINE_CANDIDATES[bits] if shutil.which(w)), None)
    missing = [what for what, ok in (
        ("corvale.exe (CORVALE_WIN_EXE)", os.path.isfile(program)),
        ("corvale-e2e-driver.exe (CORVALE_WIN_DRIVER)", os.path.isfile(driver)),
        ("corvale-render (CORVALE_RENDER)", os.path.isfile(render)),
        ("wine64", wine is not None), (f"the {bits}-bit Wine", app_wine is not None),
        ("Xvfb", shutil.which("Xvfb")), ("xdotool", shutil.which("xdotool")),
        ("xclip", shutil.which("xclip")), ("ImageMagick", shutil.which("import")),
    ) if not ok]
    if missing:
        print("skipped, not available: " + ", ".join(missing))
        return SKIP
    if bits == 32:
        result = subprocess.run([WINE_RUN, "--can-run-32-bit"], capture_output=True)
        if result.returncode != 0:
            print("skipped: " + result.stdout.decode().strip())
            return SKIP

    workdir = tempfile.mkdtemp(prefix="corvale-win-e2e-")
    session = Session(workdir, wine, app_wine, program, driver, render, bits)
    passed = False
    try:
        rows = noise_rows(211, 157, 7)
        other_rows = noise_rows(97, 64, 11)
        image = os.path.join(workdir, "image.bmp")
        with open(image, "wb") as f:
            f.write(bmp_bytes(rows))
        if bits == 64:
            session.start()
            steps = (("start", lambda: test_start(session)),
                     ("Japanese captions", lambda: test_japanese_captions(session)),
                     ("tab order", lambda: test_tab_order(session)),
                     ("edit shortcuts", lambda: test_edit_shortcuts(session)),
                     ("open, zoom, press, drag",
                      lambda: test_open_zoom_press_drag(session, image, rows)),
                     ("save", lambda: test_save(session, image)),
                     ("refusals", lambda: test_refusals(session, image)),
                     ("clipboard", lambda: test_clipboard(session, rows, other_rows)),
                     ("inspector", lambda: test_inspector(
                         session, os.path.join(workdir, "other.bmp"), other_rows)),
                     ("reference picture", lambda: test_reference(
                         session, os.path.join(workdir, "other.bmp"), other_rows)),
                     ("JPEG page", lambda: test_jpeg_page(session, other_rows)),
                     ("progress and Cancel", lambda: test_cancel(session)),
                     ("about", lambda: test_about(session)),
                     ("exit", lambda: test_exit(session)),
                     ("command line and drop",
                      lambda: test_command_line_and_drop(session, image, rows, other_rows)),
                     ("scaled screen", lambda: test_scaled_screen(session, image, rows)))
        else:
            # Each start of the emulated build costs most of a minute: one start, with the
            # picture named on the command line (the Open dialog is the 64-bit run's), its view,
            # zoomed, pressed and dragged, and Exit.
            session.start(os.path.basename(image))
            steps = (("start with a picture", lambda: session.wait_main_window()),
                     ("view, zoom, press, drag",
                      lambda: test_open_zoom_press_drag(session, image, rows, opened=True)),
                     ("exit", lambda: test_exit(session)))
        for name, step in steps:
            began = time.monotonic()
            step()
            print(f"ok: {name} ({time.monotonic() - began:.1f} s)", flush=True)
        passed = True
    except (Failure, subprocess.TimeoutExpired) as failure:
        session.run("import", "-window", "root", os.path.join(workdir, "failure.png"),
                    check_status=False)
        print(f"FAILED: {failure} (screenshot and files in {workdir})")
        session.report_program()
    finally:
        session.close()
    # The files of a failed run stay for a look.
    if passed:
        shutil.rmtree(workdir, ignore_errors=True)
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
