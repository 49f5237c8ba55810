#!/usr/bin/env bash
# Registers the application with the desktop so that "Open with" offers it for PDF and zip files.
set -euo pipefail
exe="$1"
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$apps"
cat > "$apps/folivex.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Folivex 4
Comment=Read, annotate and fill in PDF documents
Exec="$exe" %F
Terminal=false
MimeType=application/pdf;application/zip;application/x-zip-compressed;
Categories=Office;Viewer;
DESKTOP
command -v update-desktop-database >/dev/null 2>&1 && update-desktop-database "$apps" >/dev/null 2>&1 || true
