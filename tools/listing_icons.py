#!/usr/bin/env python3
"""Draws the thirteen 16 x 16 icons of the directory listing page.

Writes each icon as a PNG into server/static/listing-icons/ and the Base64 texts of
all of them into server/static/listing_icons.cpp. Uses only the standard library.
Run from anywhere: python3 tools/listing_icons.py
"""
import base64
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PNG_DIR = os.path.join(ROOT, "server", "static", "listing-icons")
SOURCE = os.path.join(ROOT, "server", "static", "listing_icons.cpp")

PALETTE = {
    ".": (0, 0, 0, 0),
    "k": (64, 64, 64, 255),       # outline
    "w": (255, 255, 255, 255),
    "g": (200, 200, 200, 255),    # light grey
    "d": (128, 128, 128, 255),    # grey
    "y": (240, 196, 64, 255),     # folder yellow
    "Y": (200, 150, 40, 255),     # folder shade
    "G": (56, 160, 72, 255),      # green
    "L": (150, 210, 120, 255),    # light green
    "b": (52, 120, 200, 255),     # blue
    "B": (150, 200, 240, 255),    # light blue
    "p": (120, 100, 170, 255),    # php purple
    "r": (200, 60, 50, 255),      # red
    "o": (240, 140, 40, 255),     # orange
    "n": (150, 100, 60, 255),     # brown
    "N": (200, 160, 110, 255),    # light brown
    "s": (250, 220, 80, 255),     # sun
}

# A sheet of paper with a folded corner; the inside rows 4..14, columns 3..12.
PAGE = [
    "..kkkkkkkk......",
    "..kwwwwwwkk.....",
    "..kwwwwwwkgk....",
    "..kwwwwwwkkkk...",
    "..kwwwwwwwwwk...",
    "..kwwwwwwwwwk...",
    "..kwwwwwwwwwk...",
    "..kwwwwwwwwwk...",
    "..kwwwwwwwwwk...",
    "..kwwwwwwwwwk...",
    "..kwwwwwwwwwk...",
    "..kwwwwwwwwwk...",
    "..kwwwwwwwwwk...",
    "..kwwwwwwwwwk...",
    "..kwwwwwwwwwk...",
    "..kkkkkkkkkkk...",
]


def on_page(overlay):
    """The page with the overlay's non-blank pixels drawn over it."""
    rows = []
    for page_row, over_row in zip(PAGE, overlay):
        rows.append("".join(o if o != " " else p for p, o in zip(page_row, over_row)))
    return rows


ICONS = {
    "bkrtn": [
        "................",
        ".......G........",
        "......GGG.......",
        ".....GGGGG......",
        "....GGGGGGG.....",
        "...GGGGGGGGG....",
        "..GGGGGGGGGGG...",
        "......GGG.......",
        "......GGG.......",
        "......GGG.......",
        "......GGG.......",
        "......GGGGGGGG..",
        "......GGGGGGGG..",
        "........GGGGGG..",
        "................",
        "................",
    ],
    "bkdir": [
        "................",
        "................",
        ".YYYYY..........",
        "YyyyyyY.........",
        "YyyyyyyYYYYYYYY.",
        "Yyyyyyyyyyyyyyy.",
        "Yyyyyyyyyyyyyyy.",
        "Yyyyyyyyyyyyyyy.",
        "Yyyyyyyyyyyyyyy.",
        "Yyyyyyyyyyyyyyy.",
        "Yyyyyyyyyyyyyyy.",
        "Yyyyyyyyyyyyyyy.",
        "Yyyyyyyyyyyyyyy.",
        "YYYYYYYYYYYYYYY.",
        "................",
        "................",
    ],
    "bkfile": on_page([
        "                ",
        "                ",
        "                ",
        "                ",
        "                ",
        "    ggggg       ",
        "                ",
        "    ggggggg     ",
        "                ",
        "    gggggg      ",
        "                ",
        "    ggggggg     ",
        "                ",
        "    gggg        ",
        "                ",
        "                ",
    ]),
    "bkmovie": [
        "................",
        "................",
        "kkkkkkkkkkkkkkkk",
        "kwkkwkkwkkwkkwkk",
        "kkkkkkkkkkkkkkkk",
        "kBBBBBBkBBBBBBBk",
        "kBBBBBBkBBBBBBBk",
        "kBbbBBBkBBBbbBBk",
        "kbbbbBBkBBbbbbBk",
        "kbbbbbBkBbbbbbbk",
        "kkkkkkkkkkkkkkkk",
        "kwkkwkkwkkwkkwkk",
        "kkkkkkkkkkkkkkkk",
        "................",
        "................",
        "................",
    ],
    "bkhtml": on_page([
        "                ",
        "                ",
        "                ",
        "                ",
        "                ",
        "       bbb      ",
        "      bBbBb     ",
        "     bBBbBBb    ",
        "     bbbbbbb    ",
        "     bBBbBBb    ",
        "     bbbbbbb    ",
        "     bBBbBBb    ",
        "      bBbBb     ",
        "       bbb      ",
        "                ",
        "                ",
    ]),
    "bkmusic": [
        "................",
        "................",
        ".....bbbbbbbbbb.",
        ".....bbbbbbbbbb.",
        ".....b........b.",
        ".....b........b.",
        ".....b........b.",
        ".....b........b.",
        ".....b........b.",
        ".....b........b.",
        "..bbbb.....bbbb.",
        ".bbbbb....bbbbb.",
        ".bbbbb....bbbbb.",
        "..bbb......bbb..",
        "................",
        "................",
    ],
    "bkphp": on_page([
        "                ",
        "                ",
        "                ",
        "                ",
        "                ",
        "                ",
        " ppppppppppppp  ",
        "ppwwwpwpwpwwwpp ",
        "ppwpwpwpwpwpwpp ",
        "ppwwwpwwwpwwwpp ",
        "ppwpppwpwpwpppp ",
        "ppwpppwpwpwpppp ",
        " ppppppppppppp  ",
        "                ",
        "                ",
        "                ",
    ]),
    "bkscript": on_page([
        "                ",
        "                ",
        "                ",
        "                ",
        "                ",
        "                ",
        "    GG   GG     ",
        "    G     G     ",
        "    G     G     ",
        "   G       G    ",
        "    G     G     ",
        "    G     G     ",
        "    GG   GG     ",
        "                ",
        "                ",
        "                ",
    ]),
    "bkimage": [
        "................",
        "................",
        "kkkkkkkkkkkkkkkk",
        "kBBBBBBBBBBBsssk",
        "kBBBBBBBBBBBsssk",
        "kBBBBBBBBBBBBBBk",
        "kBBBBBBBBBBBBBBk",
        "kBBBBBGBBBBBBBBk",
        "kBBBBGGGBBBBBBBk",
        "kBBBGGGGGBBBLBBk",
        "kBBGGGGGGGBLLLBk",
        "kBGGGGGGGGLLLLLk",
        "kGGGGGGGGGGGGGGk",
        "kkkkkkkkkkkkkkkk",
        "................",
        "................",
    ],
    "bkbinary": [
        "................",
        "................",
        "....kkkkkkkkkkk.",
        "...kNNNNNNNNNNk.",
        "..kNNNNNNNNNNkk.",
        ".kkkkkkkkkkkknk.",
        ".kNNNNNrrNNNknk.",
        ".kNNNNNrrNNNknk.",
        ".kNNNNNrrNNNknk.",
        ".knnnnnnnnnnknk.",
        ".kNNNNNNNNNNknk.",
        ".kNNNNNNNNNNknk.",
        ".kNNNNNNNNNNkk..",
        ".kkkkkkkkkkkk...",
        "................",
        "................",
    ],
    "bkoffice": on_page([
        "                ",
        "                ",
        "                ",
        "                ",
        "                ",
        "   GGGGGGGGG    ",
        "   GLLGLLGLLG   ",
        "   GGGGGGGGGG   ",
        "   GLLGLLGLLG   ",
        "   GGGGGGGGGG   ",
        "   GLLGLLGLLG   ",
        "   GGGGGGGGGG   ",
        "   GLLGLLGLLG   ",
        "   GGGGGGGGGG   ",
        "                ",
        "                ",
    ]),
    "bkjava": [
        "................",
        "......r...r.....",
        ".....r...r......",
        "......r...r.....",
        ".....r...r......",
        "................",
        "..bbbbbbbbbb....",
        "..bwwwwwwwwbbb..",
        "..bwwwwwwwwb.b..",
        "..bwwwwwwwwb.b..",
        "..bwwwwwwwwbbb..",
        "...bwwwwwwb.....",
        "....bbbbbb......",
        ".bbbbbbbbbbbb...",
        "................",
        "................",
    ],
    "bkcss": on_page([
        "                ",
        "                ",
        "                ",
        "                ",
        "                ",
        "                ",
        "     b  b       ",
        "     b  b       ",
        "   bbbbbbbb     ",
        "    b  b        ",
        "    b  b        ",
        "  bbbbbbbb      ",
        "   b  b         ",
        "   b  b         ",
        "                ",
        "                ",
    ]),
}

ORDER = ["bkrtn", "bkdir", "bkfile", "bkmovie", "bkhtml", "bkmusic", "bkphp", "bkscript", "bkimage", "bkbinary",
         "bkoffice", "bkjava", "bkcss"]


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(rows):
    assert len(rows) == 16 and all(len(r) == 16 for r in rows), rows
    raw = b"".join(b"\x00" + b"".join(bytes(PALETTE[c]) for c in row) for row in rows)
    header = struct.pack(">IIBBBBB", 16, 16, 8, 6, 0, 0, 0)  # 8-bit RGBA, no interlace
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def main():
    os.makedirs(PNG_DIR, exist_ok=True)
    lines = [
        "// Generated by tools/listing_icons.py from its own drawings; run it again",
        "// instead of editing. The PNG files are in server/static/listing-icons/.",
        '#include "static/listing_icons.h"',
        "",
        "const ListingIcon kListingIcons[kListingIconCount] = {",
    ]
    for name in ORDER:
        data = png(ICONS[name])
        with open(os.path.join(PNG_DIR, name + ".png"), "wb") as f:
            f.write(data)
        lines.append('    {"%s",' % name)
        lines.append('     "%s"},' % base64.b64encode(data).decode("ascii"))
    lines.append("};")
    with open(SOURCE, "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
