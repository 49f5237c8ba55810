#!/usr/bin/env bash
# Registers the application with the desktop so that "Open with" offers it for PDF and zip files.
set -euo pipefail
exe="$1"
# Inside a quoted Exec argument ", `, $ and \ take a backslash and % is doubled; then every
# backslash is doubled once more for the key file's own string escapes.
exec_arg="$(printf '%s' "$exe" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')"
data="${XDG_DATA_HOME:-$HOME/.local/share}"
apps="$data/applications"
mkdir -p "$apps"
# The icon, drawn in resources/images (scripts/make-app-icon.py), in the desktop's icon theme.
images="$(cd "$(dirname "${BASH_SOURCE[0]}")/../resources/images" && pwd)"
for size in 16 24 32 48 64 128 256; do
  mkdir -p "$data/icons/hicolor/${size}x${size}/apps"
  cp "$images/folivex-$size.png" "$data/icons/hicolor/${size}x${size}/apps/folivex.png"
done
mkdir -p "$data/icons/hicolor/scalable/apps"
cp "$images/folivex.svg" "$data/icons/hicolor/scalable/apps/folivex.svg"
cat > "$apps/folivex.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Folivex 4
Comment=Read, annotate and fill in PDF documents
Exec="$exec_arg" %F
Icon=folivex
Terminal=false
MimeType=application/pdf;application/zip;application/x-zip-compressed;
Categories=Office;Viewer;
DESKTOP
command -v update-desktop-database >/dev/null 2>&1 && update-desktop-database "$apps" >/dev/null 2>&1 || true
