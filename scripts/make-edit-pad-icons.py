#!/usr/bin/env python3
"""Writes the template icons of the home tab strip and of the edit command pad into
resources/images/ (24 x 24, one colour; the cells tint them)."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "resources", "images")
C = "#ffffff"
S = f'fill="none" stroke="{C}" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"'

ICONS = {
    "home-library": f'<path d="M4 4 h4 v16 h-4 Z M10 4 h4 v16 h-4 Z" {S}/><path d="M16 5 l3.5 -1 l3 15.5 l-3.5 1 Z" {S}/>',
    "home-icloud-documents": f'<path d="M7 18 h10.5 a4 4 0 0 0 0.5 -8 a6 6 0 0 0 -11.5 1.5 a3.3 3.3 0 0 0 0.5 6.5 Z" {S}/>',
    "home-recents": f'<circle cx="12" cy="12" r="9" {S}/><path d="M12 7 v5 l3.5 2.5" {S}/>',
    "home-favourit": f'<path d="M12 3 L14.7 8.7 L21 9.4 L16.3 13.7 L17.6 20 L12 16.8 L6.4 20 L7.7 13.7 L3 9.4 L9.3 8.7 Z" {S}/>',
    "home-connect": f'<rect x="3" y="4" width="18" height="6" rx="1.5" {S}/><rect x="3" y="14" width="18" height="6" rx="1.5" {S}/>'
                    f'<circle cx="7" cy="7" r="1" fill="{C}"/><circle cx="7" cy="17" r="1" fill="{C}"/>',
    "edit_actions_copy": f'<rect x="8" y="8" width="12" height="13" rx="1.5" {S}/><path d="M16 5 v-1.5 h-12 v13 h3" {S}/>',
    "edit_actions_move": f'<path d="M3 7 h6 l2 2 h10 v11 h-18 Z" {S}/><path d="M9 14.5 h7 M13.5 11.5 l3 3 l-3 3" {S}/>',
    "edit_actions_rename": f'<path d="M4 20 l1 -4.5 l10.5 -10.5 l3.5 3.5 l-10.5 10.5 Z" {S}/><path d="M13.5 7 l3.5 3.5" {S}/>',
    "edit_actions_delete": f'<path d="M4 6.5 h16 M9.5 6.5 v-2.5 h5 v2.5 M6 6.5 l1 14 h10 l1 -14" {S}/><path d="M10 10 v7 M14 10 v7" {S}/>',
    "edit_actions_delete_local_copy": f'<rect x="5" y="4" width="14" height="10" rx="1.5" {S}/><path d="M9 18 h6 M12 14 v4" {S}/>'
                                      f'<path d="M9.5 6.5 l5 5 M14.5 6.5 l-5 5" {S}/>',
    "edit_actions_colortag": f'<path d="M3 12 v-8 h8 l10 10 l-8 8 Z" {S}/><circle cx="7.5" cy="7.5" r="1.6" fill="{C}"/>',
    "edit_actions_email": f'<rect x="3" y="5.5" width="18" height="13" rx="1.5" {S}/><path d="M3.5 6.5 l8.5 7 l8.5 -7" {S}/>',
    "edit_actions_upload": f'<path d="M12 16 v-11 M7.5 9.5 l4.5 -4.5 l4.5 4.5" {S}/><path d="M4 15 v5 h16 v-5" {S}/>',
    "edit_actions_openin": f'<path d="M14 4 h6 v6 M20 4 l-9 9" {S}/><path d="M17 14 v6 h-13 v-13 h6" {S}/>',
    "edit_action_more": f'<circle cx="5" cy="12" r="2" fill="{C}"/><circle cx="12" cy="12" r="2" fill="{C}"/><circle cx="19" cy="12" r="2" fill="{C}"/>',
}

for name, body in ICONS.items():
    with open(os.path.join(OUT, name + ".svg"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n')
        f.write(f"<!-- Home tab strip and edit command pad: {name}. Written by scripts/make-edit-pad-icons.py. -->\n")
        f.write('<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="24" height="24" viewBox="0 0 24 24">\n')
        f.write("  " + body + "\n</svg>\n")
