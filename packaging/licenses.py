#!/usr/bin/env python3
"""Writes the licence notices of the libraries compiled into the programs.

    licenses.py deb     the Debian package's copyright file (machine-readable format 1.0)
    licenses.py text    LICENSES.txt of the Windows zips (plain text)

The texts are taken word for word from the copyright files Debian installs with the libraries
(/usr/share/doc/PACKAGE/copyright, present wherever the programs are built, since the -dev
packages depend on them), and from /usr/share/common-licenses for the long licences. Both
platforms compile the same sources: the Windows libraries are built from the Debian source
packages of the installed versions (scripts/windows-deps).
"""

import re
import sys
from pathlib import Path

DOC = Path("/usr/share/doc")
COMMON = Path("/usr/share/common-licenses")

# name, Debian binary package holding the copyright file, the licences that cover the library
# code the programs contain (the packaging's and the tools' licences left out).
LIBRARIES = [
    ("libjpeg-turbo", "libjpeg62-turbo", ["BSD-BY-LC-NE", "BSD-3-clause", "Zlib"]),
    ("libpng", "libpng16-16", ["libpng"]),
    ("zlib", "zlib1g", ["Zlib"]),
    ("giflib", "libgif7", ["MIT"]),
    ("libtiff", "libtiff6", ["Hylafax"]),
    ("libwebp", "libwebp7", ["BSD-3-clause-Google"]),
    ("Zstandard (libzstd; of its choice of BSD-3-clause or GPL-2, BSD-3-clause)", "libzstd1",
     ["BSD-3-clause"]),
    ("liblzma (XZ Utils)", "liblzma5", ["PD"]),
    ("LERC", "liblerc4", ["Apache-2.0"]),
    ("JBIG-KIT (libjbig)", "libjbig0", ["GPL-2+"]),
    ("libdeflate", "libdeflate0", ["Expat"]),
]
# Licences whose text Debian keeps in /usr/share/common-licenses.
COMMON_TEXTS = {"Apache-2.0": "Apache-2.0", "GPL-2+": "GPL-2", "GPL-2": "GPL-2",
                "LGPL-3": "LGPL-3", "GPL-3": "GPL-3"}


def paragraphs(path):
    """The file's paragraphs as lists of (field, first line, continuation lines)."""
    result = []
    for block in re.split(r"\n\s*\n", path.read_text(encoding="utf-8")):
        fields = []
        for line in block.splitlines():
            if line[:1] in (" ", "\t") and fields:
                fields[-1][2].append(line)
            elif ":" in line:
                name, _, value = line.partition(":")
                fields.append((name.strip(), value.strip(), []))
        if fields:
            result.append(fields)
    return result


def field(paragraph, name):
    for key, value, more in paragraph:
        if key.lower() == name.lower():
            return value, more
    return None


def undent(lines):
    """A continuation block as plain text ("." lines are empty lines)."""
    out = []
    for line in lines:
        text = line[1:] if line.startswith(" ") else line.lstrip("\t")
        out.append("" if text.strip() == "." else text.rstrip())
    return "\n".join(out).strip("\n")


def license_text(package, name):
    """The text of licence `name` as the package's copyright file gives it."""
    path = DOC / package / "copyright"
    if name == "BSD-3-clause-Google":  # a copyright file in the old free format
        text = path.read_text(encoding="utf-8")
        body = text.split("License:", 1)[1].split("The Debian packaging", 1)[0]
        return "\n".join(line[4:] if line.startswith("    ") else line.strip()
                         for line in body.strip("\n").splitlines()).strip()
    best = None
    for paragraph in paragraphs(path):
        found = field(paragraph, "License")
        if found and found[0] == name and found[1]:
            text = undent(found[1])
            if field(paragraph, "Files") is None:
                return text  # a stand-alone licence paragraph
            best = best or text
    if best:
        return best
    if name in COMMON_TEXTS:
        return None
    sys.exit(f"licenses.py: no text of licence {name} in {path}")


def copyright_of(package):
    """The copyright of the library's sources: of the paragraph "Files: *", else of the first
    paragraph (libjpeg-turbo's file opens with the summary of every file's)."""
    path = DOC / package / "copyright"
    text = path.read_text(encoding="utf-8")
    if not text.startswith("Format:"):  # the old free format: an indented block
        block = text.split("\nCopyright:", 1)[1].split("\nLicense:", 1)[0]
        return "\n".join(re.sub(r"^Copyright (\(C\) )?", "", line.strip())
                         for line in block.splitlines() if line.strip())
    chosen = None
    for paragraph in paragraphs(path):
        files = field(paragraph, "Files")
        if files and field(paragraph, "Copyright"):
            if files[0] == "*":
                chosen = paragraph
                break
            chosen = chosen or paragraph
    if chosen:
        value, more = field(chosen, "Copyright")
        return "\n".join([value] + [line.strip() for line in more]).strip()
    sys.exit(f"licenses.py: no copyright of the sources in {DOC / package / 'copyright'}")


def indent(text):
    return "\n".join(" " + line if line.strip() else " ." for line in text.splitlines())


def deb(version):
    out = [
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/",
        "Upstream-Name: Corvale",
        "Comment:",
        indent(
            "corvale-render contains, linked statically, the libraries named below by\n"
            "their folders, and the GNU C++ runtime (libstdc++ and libgcc, GPL-3+ with the GCC\n"
            "Runtime Library Exception, which lets programs compiled with GCC carry it\n"
            "without further conditions). The viewer, corvale, loads the same imaging\n"
            "libraries and Qt 6 (LGPL-3) as Debian's shared libraries, which bring their own\n"
            "copyright files. The texts below are the libraries' own, as Debian ships them;\n"
            f"this is Corvale {version}."),
        "",
        "Files: *",
        "Copyright: 2026 The Corvale developers",
        "License: LicenseRef-proprietary",
        "",
    ]
    names = []
    for title, package, licenses in LIBRARIES:
        folder = re.sub(r"[^a-z0-9]+", "-", title.split(" ")[0].lower()).strip("-")
        out += [f"Files: static/{folder}/*",
                "Copyright:", indent(copyright_of(package)),
                "License: " + " and ".join(licenses),
                f"Comment: {title}, from the Debian package {package}.", ""]
        for name in licenses:
            if name not in [n for n, _ in names]:
                names.append((name, package))
    out += ["License: LicenseRef-proprietary",
            indent("All rights reserved by the Corvale developers."), ""]
    for name, package in names:
        text = license_text(package, name)
        if text is None:
            out += [f"License: {name}",
                    indent(f"On Debian systems the full text of the licence is in\n"
                           f"/usr/share/common-licenses/{COMMON_TEXTS[name]}."), ""]
        else:
            out += [f"License: {name}", indent(text), ""]
    return "\n".join(out).rstrip("\n") + "\n"


def text(version):
    rule = "=" * 78
    out = [f"Corvale {version}: licences of the libraries compiled into corvale.exe and",
           "corvale-render.exe",
           "",
           "Both programs contain, linked statically, the libraries below (each followed by",
           "its copyright and licence), the MinGW-w64 runtime and winpthreads, and the GNU",
           "C++ runtime (libstdc++ and libgcc: GPL-3+ with the GCC Runtime Library",
           "Exception, which lets programs compiled with GCC carry it without further",
           "conditions).",
           ""]
    for title, package, licenses in LIBRARIES:
        out += [rule, title, rule, "", "Copyright " + copyright_of(package).replace(
            "\n", "\nCopyright "), ""]
        for name in licenses:
            body = license_text(package, name)
            if body is None:
                body = (COMMON / COMMON_TEXTS[name]).read_text(encoding="utf-8").strip("\n")
            out += [f"Licence: {name}", "", body, ""]
    return "\ufeff" + "\r\n".join("\n".join(out).splitlines()) + "\r\n"


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("deb", "text"):
        sys.exit("usage: licenses.py deb|text VERSION")
    sys.stdout.write(deb(sys.argv[2]) if sys.argv[1] == "deb" else text(sys.argv[2]))


if __name__ == "__main__":
    main()
