#!/usr/bin/env python3
"""Writes the images of the viewer's left panel into resources/images/: the four tab buttons
(normal in grey, selected in orange), the search field's cancel mark, the thumbnail tool bar's
add-page button and the page icon of a search hit."""
import os

GREY = "#6b6b6b"
ORANGE = "#ff8500"
INK = "#3a3a3a"


def thumbnails(c):
    return (f'<rect x="4" y="3" width="7" height="9" rx="1" fill="none" stroke="{c}" stroke-width="1.7"/>'
            f'<rect x="13" y="3" width="7" height="9" rx="1" fill="none" stroke="{c}" stroke-width="1.7"/>'
            f'<rect x="4" y="14" width="7" height="8" rx="1" fill="{c}"/>'
            f'<rect x="13" y="14" width="7" height="8" rx="1" fill="none" stroke="{c}" stroke-width="1.7"/>')


def outline(c):
    dots = "".join(f'<circle cx="5" cy="{y}" r="1.6" fill="{c}"/>' for y in (6, 12, 18))
    lines = (f'<path d="M9 6 H20 M11.5 12 H20 M9 18 H20" fill="none" stroke="{c}" stroke-width="1.9" '
             f'stroke-linecap="round"/>')
    return dots + lines


def annots(c):
    return (f'<path d="M4 4 H20 V16 H11 L6.5 20.5 V16 H4 Z" fill="none" stroke="{c}" stroke-width="1.8" '
            f'stroke-linejoin="round"/>'
            f'<path d="M8 8.5 H16 M8 12 H13.5" fill="none" stroke="{c}" stroke-width="1.7" stroke-linecap="round"/>')


def search(c):
    return (f'<circle cx="10" cy="10" r="6" fill="none" stroke="{c}" stroke-width="2.1"/>'
            f'<path d="M14.5 14.5 L20.5 20.5" fill="none" stroke="{c}" stroke-width="2.6" stroke-linecap="round"/>')


ICONS = {}
for name, draw in (("left-thumbnails", thumbnails), ("left-outline", outline), ("left-annots", annots),
                   ("left-search", search)):
    ICONS[name] = (24, 24, draw(GREY))
    ICONS[name + "-selected"] = (24, 24, draw(ORANGE))
ICONS["left-search-cancel"] = (24, 24, f'<circle cx="12" cy="12" r="8" fill="#b3b3b3"/>'
                                       f'<path d="M9 9 L15 15 M15 9 L9 15" stroke="white" stroke-width="1.8" '
                                       f'stroke-linecap="round"/>')
ICONS["left-add-page"] = (24, 24, f'<path d="M12 4 V20 M4 12 H20" fill="none" stroke="{ORANGE}" stroke-width="2.4" '
                                  f'stroke-linecap="round"/>')
# A sheet with a folded corner, its lower half left free for the page number.
ICONS["blank_page"] = (44, 44, '<path d="M8 2.5 H29 L36 9.5 V41.5 H8 Z" fill="white" stroke="#b3b3b3" stroke-width="1.2" '
                               'stroke-linejoin="round"/>'
                               '<path d="M29 2.5 V9.5 H36" fill="#ececec" stroke="#b3b3b3" stroke-width="1.2" '
                               'stroke-linejoin="round"/>'
                               '<path d="M13 11 H25 M13 15 H31 M13 19 H31" stroke="#dadada" stroke-width="1.2"/>')


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "images")
    for name, (w, h, body) in ICONS.items():
        svg = ('<?xml version="1.0" encoding="UTF-8"?>\n'
               f'<!-- Left panel: {name}. Written by scripts/make-left-panel-icons.py. -->\n'
               f'<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="{w}" height="{h}" viewBox="0 0 {w} {h}">\n'
               f'  {body}\n</svg>\n')
        with open(os.path.join(root, name + ".svg"), "w", encoding="utf-8") as f:
            f.write(svg)


if __name__ == "__main__":
    main()
