#!/usr/bin/env python3
"""Checks the resources a Windows build put into corvale.exe, read from the PE file itself.

    check_resources.py CORVALE_EXE ICON_SOURCE_SVG

- MAINICON: one image, 32 x 32 at 24 bits a pixel, the same as the icon made from the SVG icon
  (so the committed res/win/corvale.ico is the current drawing);
- the version block: 1.0.0.0 in the fixed part, file type application, target 32-bit Windows,
  one string table 040904E4 holding exactly FileVersion and ProductVersion (1.0.0.0), and the
  translation 0409 / 1252;
- the manifest: the version 6 common controls, asInvoker without UI access, compatibility with
  Vista, 7, 8, 8.1 and 10, and per-monitor DPI awareness (True/PM) in a 64-bit program only.
"""

import os
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  # Vista
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # 10
}


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class Pe:
    def __init__(self, data):
        self.data = data
        check(data[:2] == b"MZ", "not a PE file")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        check(data[pe:pe + 4] == b"PE\0\0", "no PE signature")
        self.machine, sections, _, _, _, optional_size = struct.unpack_from("<HHIIIH", data, pe + 4)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        directories = optional + (96 if magic == 0x10B else 112)
        self.rsrc_rva, _ = struct.unpack_from("<II", data, directories + 2 * 8)
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            _, virtual_size, rva, raw_size, raw = struct.unpack_from("<8sIIII", data, table + 40 * i)
            self.sections.append((rva, max(virtual_size, raw_size), raw))

    def offset(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise Failure(f"RVA {rva:#x} in no section")

    def resources(self):
        """{(type, name): data}, names as int ids or upper-case strings; first language."""
        base = self.offset(self.rsrc_rva)

        def entries(at):
            named, ids = struct.unpack_from("<HH", self.data, base + at + 12)
            for i in range(named + ids):
                name, target = struct.unpack_from("<II", self.data, base + at + 16 + 8 * i)
                if name & 0x80000000:
                    length = struct.unpack_from("<H", self.data, base + (name & 0x7FFFFFFF))[0]
                    start = base + (name & 0x7FFFFFFF) + 2
                    name = self.data[start:start + 2 * length].decode("utf-16-le").upper()
                yield name, target

        result = {}
        for kind, types in entries(0):
            for name, names in entries(types & 0x7FFFFFFF):
                _, leaf = next(entries(names & 0x7FFFFFFF))
                rva, size = struct.unpack_from("<II", self.data, base + leaf)
                result[(kind, name)] = self.data[self.offset(rva):self.offset(rva) + size]
        return result


def check_icon(resources, svg):
    group = resources.get((RT_GROUP_ICON, "MAINICON"))
    check(group is not None, "no MAINICON icon group")
    _, kind, count = struct.unpack_from("<HHH", group, 0)
    check(kind == 1 and count == 1, f"MAINICON holds {count} images")
    width, height, _, _, _, bits, _, icon_id = struct.unpack_from("<BBBBHHIH", group, 6)
    check((width, height, bits) == (32, 32, 24), f"MAINICON is {width}x{height} at {bits} bits")
    image = resources[(RT_ICON, icon_id)]
    header = struct.unpack_from("<IiiHH", image, 0)
    check(header[1:3] == (32, 64) and header[4] == 24, f"the icon image's header is {header}")
    with tempfile.TemporaryDirectory() as folder:
        made = os.path.join(folder, "corvale.ico")
        subprocess.run([sys.executable, os.path.join(os.path.dirname(svg), "win", "make_icon.py"),
                        svg, made], check=True)
        with open(made, "rb") as f:
            ico = f.read()
    offset = struct.unpack_from("<I", ico, 6 + 12)[0]
    check(image == ico[offset:], "the icon differs from the one drawn from the SVG icon")


def version_blocks(data, at, end):
    """(key, value bytes, children) of the VS_VERSIONINFO blocks between at and end."""
    while at + 6 <= end:
        length, value_length, kind = struct.unpack_from("<HHH", data, at)
        if length == 0:
            break
        key_end = data.index(b"\0\0", at + 6)
        while (key_end - at) % 2:
            key_end = data.index(b"\0\0", key_end + 1)
        key = data[at + 6:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        value_size = value_length * 2 if kind == 1 else value_length
        value = data[value_at:value_at + value_size]
        children_at = (value_at + value_size + 3) & ~3
        yield key, value, list(version_blocks(data, children_at, at + length))
        at = (at + length + 3) & ~3


def check_version(resources):
    data = resources.get((RT_VERSION, 1))
    check(data is not None, "no version block")
    (key, fixed, children), = version_blocks(data, 0, len(data))
    check(key == "VS_VERSION_INFO", f"version block key {key!r}")
    (signature, _, file_ms, file_ls, product_ms, product_ls, _, _, file_os, file_type,
     subtype) = struct.unpack_from("<IIIIIIIIIII", fixed, 0)
    check(signature == 0xFEEF04BD, "no fixed file information")
    check((file_ms, file_ls, product_ms, product_ls) == (0x10000, 0, 0x10000, 0),
          "file or product version is not 1.0.0.0")
    check(file_os == 0x4 and file_type == 0x1, f"file OS {file_os:#x}, type {file_type:#x}")
    blocks = {k: c for k, _, c in children}
    check(set(blocks) == {"StringFileInfo", "VarFileInfo"}, f"version blocks {list(blocks)}")
    tables = blocks["StringFileInfo"]
    check([t[0] for t in tables] == ["040904E4"], f"string tables {[t[0] for t in tables]}")
    strings = {k: v.decode("utf-16-le").rstrip("\0") for k, v, _ in tables[0][2]}
    check(strings == {"FileVersion": "1.0.0.0", "ProductVersion": "1.0.0.0"},
          f"version strings {strings}")
    (translation_key, translation, _), = blocks["VarFileInfo"]
    check(translation_key == "Translation" and struct.unpack("<HH", translation) == (0x0409, 1252),
          f"translation {translation.hex()}")


def check_manifest(resources, is_64_bit):
    data = resources.get((RT_MANIFEST, 1))
    check(data is not None, "no manifest")
    root = ET.fromstring(data)
    names = {e.tag.split("}")[-1]: e for e in root.iter()}
    identity = [e.attrib for e in root.iter() if e.tag.endswith("assemblyIdentity")]
    check(any(a.get("name") == "Microsoft.Windows.Common-Controls" and a.get("version") == "6.0.0.0"
              for a in identity), "no dependency on the version 6 common controls")
    level = names.get("requestedExecutionLevel")
    check(level is not None and level.attrib == {"level": "asInvoker", "uiAccess": "false"},
          "the execution level is not asInvoker without UI access")
    supported = {e.get("Id") for e in root.iter() if e.tag.endswith("supportedOS")}
    check(supported == SUPPORTED_OS, f"compatibility entries {sorted(supported)}")
    aware = [e.text for e in root.iter() if e.tag.endswith("dpiAware") or
             e.tag.endswith("dpiAwareness")]
    check(aware == (["True/PM"] if is_64_bit else []), f"DPI awareness {aware}")


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    with open(sys.argv[1], "rb") as f:
        pe = Pe(f.read())
    resources = pe.resources()
    try:
        check_icon(resources, sys.argv[2])
        check_version(resources)
        check_manifest(resources, pe.machine == 0x8664)
    except Failure as failure:
        print(f"FAILED: {failure}")
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
