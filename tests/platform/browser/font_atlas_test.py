#!/usr/bin/env python3
"""The font atlas tool on small PSF fonts made here: every byte of code page 866 gets the glyph
the font's Unicode table names for it, in PSF 1 and PSF 2; a pointer listed under its triangle's
code point is taken; a missing glyph or a file that is no PSF stops the build, naming why.

Usage: font_atlas_test.py FONT_ATLAS_TOOL
"""

import struct
import subprocess
import sys

# Code page 866 as a PC shows it: the PC's glyphs for 01h-1Fh and 7Fh, 00h a blank.
LOW = ("\u0020\u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640\u266a"
       "\u266b\u263c\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192\u2190"
       "\u221f\u2194\u25b2\u25bc")
CP866 = [LOW[b] if b < 0x20 else "\u2302" if b == 0x7F else bytes([b]).decode("cp866")
         for b in range(256)]


def glyph(index):
    """Sixteen scan lines that tell glyph index apart from every other."""
    return bytes((index * 7 + line) & 0xFF for line in range(16))


def table(skip=(), swap=None):
    """Each glyph i shows CP866[i] (the blank at 00h is the space's, so glyph 0 names nothing);
    skip leaves code points out, swap maps one to another."""
    entries = []
    for i in range(256):
        cp = CP866[i]
        if i == 0 or cp in skip:
            entries.append([])
            continue
        entries.append([swap.get(cp, cp) if swap else cp])
    return entries


def psf1(entries):
    body = bytes([0x36, 0x04, 0x02, 16]) + b"".join(glyph(i) for i in range(256))
    for cps in entries:
        for cp in cps:
            body += struct.pack("<H", ord(cp))
        body += struct.pack("<H", 0xFFFF)
    return body


def psf2(entries):
    header = struct.pack("<8I", 0x864AB572, 0, 32, 1, 256, 16, 16, 8)
    body = header + b"".join(glyph(i) for i in range(256))
    for cps in entries:
        body += "".join(cps).encode("utf-8") + b"\xff"
    return body


def run(tool, font):
    return subprocess.run([tool], input=font, capture_output=True)


def main():
    tool = sys.argv[1]
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)

    for name, make in (("PSF 1", psf1), ("PSF 2", psf2)):
        done = run(tool, make(table()))
        check(done.returncode == 0, f"{name}: exit {done.returncode}: {done.stderr!r}")
        atlas = done.stdout
        check(len(atlas) == 4096, f"{name}: {len(atlas)} bytes, not 4096")
        for byte in range(256):
            want = glyph(0x20 if byte == 0 else byte)
            if atlas[byte * 16:byte * 16 + 16] != want:
                failures.append(f"{name}: byte {byte:02X}h has the wrong glyph")
                break

        # A face that names the pointers by the black triangles.
        done = run(tool, make(table(swap={"\u25ba": "\u25b6", "\u25c4": "\u25c0"})))
        check(done.returncode == 0 and done.stdout[0x10 * 16:0x11 * 16] == glyph(0x10),
              f"{name}: 10h from U+25B6: exit {done.returncode}")

        done = run(tool, make(table(skip=("\u2302", "Ё"))))
        check(done.returncode == 1, f"{name}: a missing glyph gave exit {done.returncode}")
        check(b"7Fh (U+2302)" in done.stderr and b"F0h (U+0401)" in done.stderr,
              f"{name}: the missing glyphs are not named: {done.stderr!r}")
        check(done.stdout == b"", f"{name}: an atlas was written in spite of a missing glyph")

    for name, font in (("empty", b""), ("no PSF", b"BM" + bytes(100)),
                       ("cut short", psf2(table())[:1000])):
        done = run(tool, font)
        check(done.returncode == 1 and done.stderr.startswith(b"font_atlas: "),
              f"{name}: exit {done.returncode}, {done.stderr!r}")

    for failure in failures:
        print("FAIL:", failure)
    print("font atlas:", "all cases passed" if not failures else f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
