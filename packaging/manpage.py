#!/usr/bin/env python3
"""Writes a program's manual page (roff, section 1) from its --help text, so that the page
names every option the program takes, in the program's own words.

    manpage.py PROGRAM VERSION DATE SUMMARY < HELP_TEXT > PROGRAM.1

The help is read as: a usage block (up to the first empty line), the description (paragraphs
up to the first option line), the options ("  -x, --name ARG   text" with continuation lines
indented further; a line indented two spaces that is not an option goes with the options as a
paragraph of its own), then closing paragraphs. The exit statuses and the other fixed sections
come from packaging/<PROGRAM>.1.in: its sections follow the options.
"""

import re
import sys
from pathlib import Path


def roff(text):
    """Plain text made safe for roff: backslashes, leading dots and quotes, the minus signs
    of option names."""
    text = text.replace("\\", "\\e")
    text = re.sub(r"(?<![\w-])-", r"\\-", text)
    text = re.sub(r"(?<=\\-)-", r"\\-", text)
    if text.startswith((".", "'")):
        text = "\\&" + text
    return text


def main():
    program, version, date, summary = sys.argv[1:5]
    lines = sys.stdin.read().splitlines()
    out = [f'.TH {program.upper()} 1 "{date}" "Corvale {version}" "User Commands"',
           ".SH NAME", f"{roff(program)} \\- {roff(summary)}", ".SH SYNOPSIS", ".nf"]
    i = 0
    while i < len(lines) and lines[i].strip():
        text = re.sub(r"^[Uu]sage: *", "", lines[i])
        out.append(roff(text.strip() if i == 0 else "    " + text.strip()))
        i += 1
    out += [".fi", ".SH DESCRIPTION"]
    option = re.compile(r"^  (-\S.*?)(?: {2,}(\S.*))?$")
    # The description: until the first option line.
    while i < len(lines) and not option.match(lines[i]):
        out.append(".PP" if not lines[i].strip() else roff(lines[i].strip()))
        i += 1
    out.append(".SH OPTIONS")
    while i < len(lines) and (lines[i].startswith("  ") or not lines[i].strip()):
        line = lines[i]
        i += 1
        if not line.strip():
            continue
        match = option.match(line)
        if match:
            out += [".TP", f"\\fB{roff(match.group(1).strip())}\\fR"]
            if match.group(2):
                out.append(roff(match.group(2)))
        elif line.startswith("   "):
            out.append(roff(line.strip()))
        else:
            out += [".PP", roff(line.strip())]
    # Closing paragraphs of the help.
    if i < len(lines):
        out.append(".PP")
        for line in lines[i:]:
            out.append(".PP" if not line.strip() else roff(line.strip()))
    fixed = Path(__file__).with_name(program + ".1.in").read_text(encoding="utf-8")
    out.append(fixed.rstrip("\n"))
    text = "\n".join(out) + "\n"
    text = re.sub(r"(\.PP\n)+", ".PP\n", text).replace(".PP\n.SH", ".SH")
    sys.stdout.write(text)


if __name__ == "__main__":
    main()
