#!/usr/bin/env python3
"""Writes the images of the document container's top bar into resources/images/: one 24 x 24 SVG
per item, named as the bar looks them up. The bar shows them as templates (their silhouette
filled with the bar's white tint), so only the shapes count: solid dark grey on a transparent
ground."""
import os

INK = "#3a3a3a"


def stroke(d, width=2.0):
    return (f'<path d="{d}" fill="none" stroke="{INK}" stroke-width="{width}" '
            f'stroke-linecap="round" stroke-linejoin="round"/>')


def fill(d):
    return f'<path d="{d}" fill="{INK}"/>'


UNDO = stroke("M9 5 L4.5 9.5 L9 14") + stroke("M4.5 9.5 H14 A5.5 5.5 0 0 1 14 20.5 H10")
CHEVRON_LEFT = stroke("M15 4.5 L7.5 12 L15 19.5", 2.6)

ICONS = {
    # A chevron pointing back to the library.
    "btn_back": CHEVRON_LEFT,
    # A panel at the left edge of a frame, with its three lines.
    "btn_showLeftMenu": f'<rect x="3" y="4" width="18" height="16" rx="1.5" fill="none" stroke="{INK}" stroke-width="1.9"/>'
                        + fill("M3 4 H9.5 V20 H3 Z") + stroke("M12.5 9 H18 M12.5 12 H18 M12.5 15 H18", 1.5),
    # A pen writing a line.
    "btn_Annotate": fill("M14.2 5.4 L18.6 9.8 L9.2 19.2 L4.2 20 L5 15 Z") + fill("M15.6 4 L17.4 2.2 L21.8 6.6 L20 8.4 Z")
                    + stroke("M12 21 H20.5", 1.8),
    "btn_undo": UNDO,
    "btn_redo": f'<g transform="translate(24 0) scale(-1 1)">{UNDO}</g>',
    # Arrows of a web page's history.
    "btnGoBackward": stroke("M20 12 H5 M11 5.5 L4.5 12 L11 18.5", 2.4),
    "btnGoForward": stroke("M4 12 H19 M13 5.5 L19.5 12 L13 18.5", 2.4),
}


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "images")
    for name, body in ICONS.items():
        svg = ('<?xml version="1.0" encoding="UTF-8"?>\n'
               f'<!-- Document top bar: {name}. Written by scripts/make-topbar-icons.py. -->\n'
               '<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="24" height="24" viewBox="0 0 24 24">\n'
               f'  {body}\n</svg>\n')
        with open(os.path.join(root, name + ".svg"), "w", encoding="utf-8") as f:
            f.write(svg)


if __name__ == "__main__":
    main()
