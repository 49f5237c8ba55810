#!/usr/bin/env python3
"""Writes the annotation tool button images into resources/images/: one 24 x 24 SVG per tool,
named as the tool buttons look them up ("Highlight.svg", "Sticky Notes.svg", ...). Dark grey
strokes on a transparent ground, with the tool's own colour where it tells tools apart
(yellow for highlighting, red for striking out)."""
import os

INK = "#3a3a3a"
YELLOW = "#ffd21f"
RED = "#e0312b"
BLUE = "#1f6fd1"

# A letter A drawn with strokes: the text the markup tools act on.
LETTER_A = f'<path d="M6 16 L12 3.5 L18 16 M8.4 11.2 H15.6" fill="none" stroke="{INK}" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>'


def stroke(d, width=1.8, colour=INK, extra=""):
    return (f'<path d="{d}" fill="none" stroke="{colour}" stroke-width="{width}" '
            f'stroke-linecap="round" stroke-linejoin="round"{extra}/>')


ICONS = {
    "Highlight": f'<rect x="3" y="2.5" width="18" height="15.5" rx="1.5" fill="{YELLOW}"/>' + LETTER_A
                 + stroke("M4 21 H20", 1.6),
    "Underline": LETTER_A + stroke("M4 20.5 H20", 2.2, BLUE),
    "Strikeout": LETTER_A + stroke("M3.5 11.2 H20.5", 2.2, RED),
    "Squiggly": LETTER_A + stroke("M3.5 20 Q5.5 17.5 7.5 20 T11.5 20 T15.5 20 T19.5 20", 1.8, BLUE),
    "Line": stroke("M4.5 19.5 L19.5 4.5", 2.2),
    "Rectangle": f'<rect x="3.5" y="5.5" width="17" height="13" fill="none" stroke="{INK}" stroke-width="2"/>',
    "Oval": f'<ellipse cx="12" cy="12" rx="8.5" ry="6.5" fill="none" stroke="{INK}" stroke-width="2"/>',
    "Pen": f'<path d="M4 20 L5.6 14.8 L15.4 5 L19 8.6 L9.2 18.4 Z" fill="{INK}"/>'
           + stroke("M13.6 6.8 L17.2 10.4", 1.2, "#ffffff") + stroke("M4 20 L6.2 19.4", 1.2),
    "Freetext": f'<rect x="3.5" y="4" width="17" height="16" fill="none" stroke="{INK}" stroke-width="1.4" stroke-dasharray="2.2 1.6"/>'
                + stroke("M7.5 8 H16.5 M12 8 V17", 2.2),
    "Sticky Notes": f'<path d="M4.5 4 H19.5 V14.5 L14.5 19.5 H4.5 Z" fill="{YELLOW}" stroke="{INK}" stroke-width="1.6" stroke-linejoin="round"/>'
                    + stroke("M14.5 19.5 V14.5 H19.5", 1.6) + stroke("M7.5 8.5 H16.5 M7.5 11.5 H13", 1.4),
    "Record": f'<rect x="9" y="3" width="6" height="11" rx="3" fill="{INK}"/>'
              + stroke("M6 11 A6 6 0 0 0 18 11 M12 17 V21 M8.5 21 H15.5", 1.8),
    "Polygon": stroke("M12 3.5 L20.5 9.8 L17.3 20 H6.7 L3.5 9.8 Z", 2),
    "Polyline": stroke("M3.5 18.5 L8.5 8 L14 15 L20.5 5", 2)
                + "".join(f'<circle cx="{x}" cy="{y}" r="1.7" fill="{INK}"/>' for x, y in ((3.5, 18.5), (8.5, 8), (14, 15), (20.5, 5))),
    "Link": f'<rect x="1.8" y="9" width="11.5" height="6" rx="3" fill="none" stroke="{INK}" stroke-width="1.9" transform="rotate(-45 7.55 12)"/>'
            f'<rect x="10.7" y="9" width="11.5" height="6" rx="3" fill="none" stroke="{INK}" stroke-width="1.9" transform="rotate(-45 16.45 12)"/>'
            + stroke("M9.6 14.4 L14.4 9.6", 1.9),
    "Signature": stroke("M3 15.5 C5 7 7.5 6 8.5 12.5 C9.3 17.5 11 17.5 12.8 11.5 C13.8 8.5 15 9.5 15.2 12.5 "
                        "C15.4 14.5 17 14 18.5 12 L21 10.5", 1.8) + stroke("M3 20 H21", 1.4),
    "Eraser": f'<path d="M3.5 15.5 L12 7 L19.5 14.5 L14 20 H8 Z" fill="#f4a6b8" stroke="{INK}" stroke-width="1.6" stroke-linejoin="round"/>'
              + stroke("M7.8 11.2 L15.3 18.7", 1.6) + stroke("M14 20 H21", 1.6),
    "Lasso": f'<ellipse cx="13" cy="9" rx="8" ry="5.5" fill="none" stroke="{INK}" stroke-width="1.8" stroke-dasharray="3 2"/>'
             + stroke("M7.5 13 C5 15.5 8.5 17.5 6 21", 1.8),
    "Call-out": stroke("M3.5 4.5 H20.5 V15 H11 L6 20 V15 H3.5 Z", 1.9) + stroke("M7 8.5 H17 M7 11.5 H14", 1.4),
    "Stamp": f'<path d="M9 3.5 H15 V10 H9 Z" fill="{INK}"/><path d="M4 12 H20 V16.5 H4 Z" fill="{INK}"/>'
             + stroke("M5 20 H19", 1.8, RED),
    "Image": f'<rect x="3" y="5" width="18" height="14" rx="1.2" fill="none" stroke="{INK}" stroke-width="1.8"/>'
             f'<path d="M5 17 L10 11 L13.5 14.5 L15.5 12.5 L19 17 Z" fill="{INK}"/><circle cx="16" cy="8.8" r="1.6" fill="{INK}"/>',
    "Customer-Signature": stroke("M3 16.5 C5 8 7.5 7 8.5 13.5 C9.3 18.5 11 18.5 12.8 12.5 C13.8 9.5 15 10.5 15.2 13.5", 1.8)
                          + stroke("M3 20.5 H21", 1.4) + stroke("M18.5 3 V10 M15 6.5 H22", 1.9, BLUE),
    "Highlighter": stroke("M3 21 H16", 3.2, YELLOW)
                   + f'<path d="M7 15.5 L16 6.5 L19.5 10 L10.5 19 Z" fill="{INK}"/>'
                   + f'<path d="M7 15.5 L5 19.6 L6.4 21 L10.5 19 Z" fill="{YELLOW}" stroke="{INK}" stroke-width="1" stroke-linejoin="round"/>',
}


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "images")
    for name, body in ICONS.items():
        svg = ('<?xml version="1.0" encoding="UTF-8"?>\n'
               f'<!-- Annotation tool button: {name}. Written by scripts/make-tool-icons.py. -->\n'
               '<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="24" height="24" viewBox="0 0 24 24">\n'
               f'  {body}\n</svg>\n')
        with open(os.path.join(root, name + ".svg"), "w", encoding="utf-8") as f:
            f.write(svg)


if __name__ == "__main__":
    main()
