#!/usr/bin/env python3
"""Writes resources/images/side_panel_menu.svg (24 x 24): the phone's side-panel button, three
rounded bars. The button shows it as a template (its silhouette filled with the navigation bar's
tint), so only the shape counts: solid dark grey on a transparent ground."""
import os

INK = "#3a3a3a"
BARS = "".join(f'<rect x="3.5" y="{y}" width="17" height="2.4" rx="1.2" fill="{INK}"/>' for y in (5.3, 10.8, 16.3))


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "images", "side_panel_menu.svg")
    svg = ('<?xml version="1.0" encoding="UTF-8"?>\n'
           '<!-- The side-panel button: three bars. Written by scripts/make-side-panel-icon.py. -->\n'
           '<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="24" height="24" viewBox="0 0 24 24">\n'
           f'  {BARS}\n</svg>\n')
    with open(out, "w", encoding="utf-8") as f:
        f.write(svg)


if __name__ == "__main__":
    main()
