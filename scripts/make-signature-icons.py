#!/usr/bin/env python3
"""Writes the images of the signature pad's bar and of the tool bar's more menu into
resources/images/: one 24 x 24 SVG each, named as the screens look them up. They are shown as
templates (their silhouette in the bar's tint), so only the shapes count: solid dark grey on a
transparent ground."""
import os

INK = "#3a3a3a"


def stroke(d, width=2.0):
    return (f'<path d="{d}" fill="none" stroke="{INK}" stroke-width="{width}" '
            f'stroke-linecap="round" stroke-linejoin="round"/>')


# A five-pointed star around (12, 12.5).
STAR = "M12 2.5 L14.9 8.6 L21.5 9.3 L16.6 13.8 L18 20.4 L12 17 L6 20.4 L7.4 13.8 L2.5 9.3 L9.1 8.6 Z"

ICONS = {
    # Three lines of growing width: the pen's width.
    "btnLineWidth": stroke("M5 4.5 H19", 1) + stroke("M5 10 H19", 2.5) + stroke("M5 17.5 H19", 5),
    # A filled star: make the tool a favourite.
    "edit_actions_star": f'<path d="{STAR}" fill="{INK}" stroke="{INK}" stroke-width="1" stroke-linejoin="round"/>',
    # The star's outline crossed out: take the favourite away.
    "edit_actions_unstar": stroke(STAR, 1.7) + stroke("M3.5 3.5 L20.5 20.5", 2),
}


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "images")
    for name, body in ICONS.items():
        svg = ('<?xml version="1.0" encoding="UTF-8"?>\n'
               f'<!-- Signature pad and more menu: {name}. Written by scripts/make-signature-icons.py. -->\n'
               '<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="24" height="24" viewBox="0 0 24 24">\n'
               f'  {body}\n</svg>\n')
        with open(os.path.join(root, name + ".svg"), "w", encoding="utf-8") as f:
            f.write(svg)


if __name__ == "__main__":
    main()
