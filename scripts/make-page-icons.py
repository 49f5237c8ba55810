#!/usr/bin/env python3
"""Writes the images of the page management screen into resources/images/: the tool bar's
24 x 24 icons (dark grey strokes on a transparent ground, drawn faded while disabled), the
selection checkmark of a page cell, the close icon of the pending command cell and the
action menu's "Manage Pages" icon."""
import os

INK = "#3a3a3a"
ORANGE = "#ff8500"


def stroke(d, width=2.0, colour=INK):
    return (f'<path d="{d}" fill="none" stroke="{colour}" stroke-width="{width}" '
            'stroke-linecap="round" stroke-linejoin="round"/>')


def page(x, y, w, h, width=1.8):
    return f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="1" fill="none" stroke="{INK}" stroke-width="{width}"/>'


# A quarter-turn arrow around a page; left is its mirror image.
ROTATE = page(4.5, 9, 10, 12) + stroke("M12 3.5 A8 8 0 0 1 20 11.5", 1.8) + stroke("M17 10.5 L20 12 L21.5 9", 1.8)
ROTATE_LEFT = f'<g transform="translate(24 0) scale(-1 1)">{ROTATE}</g>'

ICONS = {
    # Three pages with check marks: select everything.
    "page-toolbar-select-all": page(3, 3, 8, 8) + page(13, 3, 8, 8) + page(3, 13, 8, 8) + page(13, 13, 8, 8)
                               + stroke("M5 7 L6.7 8.7 L9.3 5.3 M15 7 L16.7 8.7 L19.3 5.3 M5 17 L6.7 18.7 L9.3 15.3 M15 17 L16.7 18.7 L19.3 15.3", 1.4),
    "page-toolbar-delete": stroke("M4 6.5 H20", 2) + stroke("M9.5 6.5 V4 H14.5 V6.5", 1.8)
                           + stroke("M6 6.5 L7.2 20.5 H16.8 L18 6.5", 1.9) + stroke("M10 10 V17 M14 10 V17", 1.6),
    # An envelope.
    "page-toolbar-mail": f'<rect x="3" y="6" width="18" height="12.5" rx="1.2" fill="none" stroke="{INK}" stroke-width="1.8"/>'
                         + stroke("M3.5 7 L12 13.5 L20.5 7", 1.8),
    "page-toolbar-rotate": ROTATE,
    "page-toolbar-rotate-left": ROTATE_LEFT,
    # A page with an arrow leaving it: the selected pages as a new file.
    "page-toolbar-extract": stroke("M13 3.5 H5 V20.5 H17 V12", 1.8) + stroke("M11 13 L20.5 3.5 M15 3.5 H20.5 V9", 1.8),
    # The action menu's page manager: four pages in a grid.
    "btn_page_mgr": page(3.5, 3, 7, 8.5) + page(13.5, 3, 7, 8.5) + page(3.5, 13, 7, 8.5) + page(13.5, 13, 7, 8.5),
}

# The selection mark: a white tick on an orange disc, with a white ring to stand out on any page.
CHECKMARK = ('<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="60" height="59" viewBox="0 0 60 59">\n'
             f'  <circle cx="40" cy="19" r="14" fill="{ORANGE}" stroke="#ffffff" stroke-width="3"/>'
             + stroke("M33 19.5 L38 24.5 L47 14", 3.6, "#ffffff") + '\n</svg>\n')

# The command cell's close icon: a grey disc with a white cross.
CLOSE = ('<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="24" height="24" viewBox="0 0 24 24">\n'
         '  <circle cx="12" cy="12" r="10.5" fill="#8c8c8c"/>'
         + stroke("M8 8 L16 16 M16 8 L8 16", 2.4, "#ffffff") + '\n</svg>\n')


def header(name):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<!-- Page management screen: {name}. Written by scripts/make-page-icons.py. -->\n')


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "images")
    for name, body in ICONS.items():
        svg = (header(name) + '<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="24" height="24" viewBox="0 0 24 24">\n'
               f'  {body}\n</svg>\n')
        with open(os.path.join(root, name + ".svg"), "w", encoding="utf-8") as f:
            f.write(svg)
    for name, svg in (("thumb_checkmark", CHECKMARK), ("close_icon", CLOSE)):
        with open(os.path.join(root, name + ".svg"), "w", encoding="utf-8") as f:
            f.write(header(name) + svg)


if __name__ == "__main__":
    main()
