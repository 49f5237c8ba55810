#!/usr/bin/env python3
"""Writes the images of the annotation properties tool bar into resources/images/: one 24 x 24 SVG
per button, named as the bar looks them up ("btn_done.svg", "btn_edit_undo.svg", ...). The bar
shows most of them as templates (their silhouette filled with white over the dark bar) and the
done mark filled with the accent colour, so only the shapes count: solid dark grey on a
transparent ground."""
import os

INK = "#3a3a3a"


def stroke(d, width=2.0, extra=""):
    return (f'<path d="{d}" fill="none" stroke="{INK}" stroke-width="{width}" '
            f'stroke-linecap="round" stroke-linejoin="round"{extra}/>')


def fill(d):
    return f'<path d="{d}" fill="{INK}"/>'


# A curved arrow turning back to the left (undo); redo is its mirror image.
UNDO = stroke("M9 5 L4.5 9.5 L9 14") + stroke("M4.5 9.5 H14 A5.5 5.5 0 0 1 14 20.5 H10")
REDO = f'<g transform="translate(24 0) scale(-1 1)">{UNDO}</g>'

TRASH = (stroke("M4 6.5 H20", 2) + stroke("M9.5 6.5 V4 H14.5 V6.5", 1.8)
         + stroke("M6 6.5 L7.2 20.5 H16.8 L18 6.5", 1.9) + stroke("M10 10 V17 M14 10 V17", 1.6))

BUBBLE = (stroke("M4 5 H20 V16 H11 L6.5 20 V16 H4 Z", 1.9)
          + stroke("M7.5 9 H16.5 M7.5 12 H13.5", 1.6))

PENCIL = fill("M13.2 8.4 L17.6 12.8 L10.2 20.2 L5.2 21 L6 16 Z") + fill("M14.6 7 L16.8 4.8 L21.2 9.2 L19 11.4 Z")

ICONS = {
    # The more menu: three bars.
    "btn_menu": stroke("M4 6.5 H20 M4 12 H20 M4 17.5 H20", 2.4),
    # The appearance swatch takes this image's size; the circle itself is drawn by the bar.
    "btn_color": f'<circle cx="12" cy="12" r="10" fill="none" stroke="{INK}" stroke-width="1.5"/>',
    "audio_play": fill("M7 4.5 L19.5 12 L7 19.5 Z"),
    "audio_stop": f'<rect x="6" y="6" width="12" height="12" rx="1.5" fill="{INK}"/>',
    # A page with a pencil over its corner.
    "page_edit": stroke("M11 3.5 H5 V20.5 H11", 1.8) + stroke("M5 3.5 H15 L17 5.5", 1.8) + PENCIL,
    # Two links of a chain and a pencil.
    "link-edit": f'<rect x="1.5" y="7.5" width="10" height="5.5" rx="2.75" fill="none" stroke="{INK}" stroke-width="1.8" transform="rotate(-45 6.5 10.25)"/>'
                 f'<rect x="6.5" y="2.5" width="10" height="5.5" rx="2.75" fill="none" stroke="{INK}" stroke-width="1.8" transform="rotate(-45 11.5 5.25)"/>'
                 + PENCIL,
    "btn_delete": TRASH,
    "annotationDelete": TRASH,
    "btn_comment": BUBBLE,
    "annot-comment": BUBBLE,
    # Two sheets, the front one on top.
    "page-toolbar-copy": stroke("M8 3.5 H19 V16", 1.8) + f'<rect x="4.5" y="7" width="11" height="13.5" rx="1" fill="none" stroke="{INK}" stroke-width="1.9"/>',
    # Scissors.
    "lasso_cut": f'<circle cx="6.5" cy="17.5" r="3" fill="none" stroke="{INK}" stroke-width="1.9"/>'
                 f'<circle cx="17.5" cy="17.5" r="3" fill="none" stroke="{INK}" stroke-width="1.9"/>'
                 + stroke("M8.6 15.3 L17 3.5 M15.4 15.3 L7 3.5", 1.9),
    # A clipboard.
    "page-toolbar-paste": stroke("M8 5 H5 V21 H19 V5 H16", 1.9) + f'<rect x="8" y="3" width="8" height="4" rx="1" fill="{INK}"/>'
                          + stroke("M8.5 12 H15.5 M8.5 16 H13.5", 1.6),
    "btn_edit_undo": UNDO,
    "btn_edit_redo": REDO,
    "undo": UNDO,
    "redo": REDO,
    # A check mark in a ring (shown in the accent colour).
    "btn_done": f'<circle cx="12" cy="12" r="9.8" fill="none" stroke="{INK}" stroke-width="2"/>'
                + stroke("M7.2 12.4 L10.6 15.8 L17 8.6", 2.4),
    # A magnifier with a plus.
    "btn_zoomin": f'<circle cx="10" cy="10" r="6.5" fill="none" stroke="{INK}" stroke-width="2"/>'
                  + stroke("M15 15 L20.5 20.5", 2.6) + stroke("M10 7 V13 M7 10 H13", 1.8),
    # A hand resting on a bar.
    "ink_palm_rest": fill("M6 15 C6 11 6.5 9 7.6 9 C8.5 9 8.8 10 8.8 12 L8.8 6 C8.8 4.6 10.8 4.6 10.8 6 L10.8 11 L10.8 4.8 "
                          "C10.8 3.4 12.8 3.4 12.8 4.8 L12.8 11 L12.8 5.6 C12.8 4.2 14.8 4.2 14.8 5.6 L14.8 11.5 L14.8 8 "
                          "C14.8 6.6 16.8 6.6 16.8 8 L16.8 15 C16.8 17 15.5 18 13.5 18 L9.5 18 C7.5 18 6 17 6 15 Z")
                     + f'<rect x="3" y="19.5" width="18" height="2.5" rx="1" fill="{INK}"/>',
}


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "images")
    for name, body in ICONS.items():
        svg = ('<?xml version="1.0" encoding="UTF-8"?>\n'
               f'<!-- Annotation properties tool bar: {name}. Written by scripts/make-toolbar-icons.py. -->\n'
               '<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="24" height="24" viewBox="0 0 24 24">\n'
               f'  {body}\n</svg>\n')
        with open(os.path.join(root, name + ".svg"), "w", encoding="utf-8") as f:
            f.write(svg)


if __name__ == "__main__":
    main()
