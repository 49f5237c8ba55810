#!/usr/bin/env bash
# Registers the application with the desktop so that "Open with" offers it for PDF and zip files.
set -euo pipefail
exe="$1"
# Inside a quoted Exec argument ", `, $ and \ take a backslash and % is doubled; then every
# backslash is doubled once more for the key file's own string escapes.
exec_arg="$(printf '%s' "$exe" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')"
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$apps"
cat > "$apps/folivex.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Folivex 4
Comment=Read, annotate and fill in PDF documents
Exec="$exec_arg" %F
Terminal=false
MimeType=application/pdf;application/zip;application/x-zip-compressed;
Categories=Office;Viewer;
DESKTOP
command -v update-desktop-database >/dev/null 2>&1 && update-desktop-database "$apps" >/dev/null 2>&1 || true
