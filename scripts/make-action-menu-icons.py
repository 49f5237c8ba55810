#!/usr/bin/env python3
"""Writes the images of the document action menu's rows into resources/images/: one 24 x 24 SVG
per row, named as the menu looks them up. The menu shows them as templates (their silhouette
filled with the table's tint), so only the shapes count: dark grey on a transparent ground."""
import os

INK = "#3a3a3a"


def stroke(d, width=1.8):
    return (f'<path d="{d}" fill="none" stroke="{INK}" stroke-width="{width}" '
            f'stroke-linecap="round" stroke-linejoin="round"/>')


def fill(d):
    return f'<path d="{d}" fill="{INK}"/>'


PAGE = "M6 2.8 H14.5 L19 7.3 V21.2 H6 Z"

ICONS = {
    # A page with a scroll bar along its right edge, its thumb drawn solid.
    "action-menu-scrollbars": stroke("M4 3 H16 V21 H4 Z") + stroke("M20 3 V21", 1.4) + fill("M18.6 7 H21.4 V13 H18.6 Z"),
    # A page with an arrow pointing into it.
    "action-go-to-page": stroke(PAGE) + stroke("M14.5 2.8 V7.3 H19") + stroke("M2 14 H12.5 M9.5 11 L12.5 14 L9.5 17", 1.9),
    # Two pages, one over the other.
    "action-save-a-copy": stroke("M8.5 6.5 H16.5 L20 10 V21.5 H8.5 Z") + stroke("M15.5 3 V2.5 H4 V17.5 H5.5", 1.6)
                          + stroke("M11 13.5 H17 M11 16.5 H17", 1.4),
    # A page with a slanted "W" across it.
    "action-watermark": stroke(PAGE) + stroke("M14.5 2.8 V7.3 H19")
                        + f'<g transform="rotate(-30 12.5 14)">{stroke("M8 12 L9.7 16.5 L12.5 13 L15.3 16.5 L17 12", 1.6)}</g>',
    # A waste bin with its lid.
    "action-file-delete": stroke("M4 6.5 H20 M9.5 6.5 V4 H14.5 V6.5") + stroke("M6 6.5 L7.2 21 H16.8 L18 6.5")
                          + stroke("M10 10 V17.5 M14 10 V17.5", 1.4),
    # A signature's loop over a base line.
    "action-my-signature": stroke("M3 16 C6 6 9 5 9 9 C9 14 6 18 7.5 18 C10 18 11.5 11 13.5 12 C15 12.8 13.5 16 15.5 16 "
                                  "C17 16 18 14 21 14", 1.7) + stroke("M3 20.5 H21", 1.4),
}


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "images")
    for name, body in ICONS.items():
        svg = ('<?xml version="1.0" encoding="UTF-8"?>\n'
               f'<!-- Document action menu: {name}. Written by scripts/make-action-menu-icons.py. -->\n'
               '<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="24" height="24" viewBox="0 0 24 24">\n'
               f'  {body}\n</svg>\n')
        with open(os.path.join(root, name + ".svg"), "w", encoding="utf-8") as f:
            f.write(svg)


if __name__ == "__main__":
    main()
