#!/usr/bin/env python3
"""Writes the sample documents that a first launch copies into the library.

    scripts/make-sample-pdfs.py [OUTPUT_DIR]   (default: resources/PDFs)

It also writes "Blank.pdf", the one empty page a new document of the library starts
from, into the folder above OUTPUT_DIR (resources/), where no first launch imports it.

Each file is a small, plain PDF 1.4 with a classic cross-reference table whose
offsets are computed from the bytes written, so every reader opens it without repair.
"""
import os
import sys
import zlib


def pdf_string(text):
    return "(" + text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)") + ")"


class Writer:
    def __init__(self):
        self.objects = []  # bytes of each object body, numbered from 1

    def add(self, body):
        self.objects.append(body if isinstance(body, bytes) else body.encode("latin-1"))
        return len(self.objects)

    def reserve(self):
        self.objects.append(None)
        return len(self.objects)

    def set(self, num, body):
        self.objects[num - 1] = body if isinstance(body, bytes) else body.encode("latin-1")

    def stream(self, data, extra=""):
        packed = zlib.compress(data, 9)
        head = "<< /Length %d /Filter /FlateDecode%s >>\nstream\n" % (len(packed), extra)
        return self.add(head.encode("latin-1") + packed + b"\nendstream")

    def write(self, path, root, info):
        out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
        offsets = []
        for i, body in enumerate(self.objects, start=1):
            offsets.append(len(out))
            out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
        xref = len(out)
        out += b"xref\n0 %d\n" % (len(self.objects) + 1)
        out += b"0000000000 65535 f \n"
        for off in offsets:
            out += b"%010d 00000 n \n" % off
        out += (b"trailer\n<< /Size %d /Root %d 0 R /Info %d 0 R >>\nstartxref\n%d\n%%%%EOF\n"
                % (len(self.objects) + 1, root, info, xref))
        with open(path, "wb") as f:
            f.write(out)


def text_page(w, pages_ref, font_ref, lines, extra=""):
    ops = ["BT", "/F1 24 Tf", "72 720 Td", "28 TL"]
    first = True
    for size, line in lines:
        if not first:
            ops.append("T*")
        first = False
        ops.append("/F1 %d Tf %s Tj" % (size, pdf_string(line)))
    ops.append("ET")
    content = w.stream("\n".join(ops).encode("latin-1"))
    return w.add("<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
                 "/Resources << /Font << /F1 %d 0 R >> >>%s >>" % (pages_ref, content, font_ref, extra))


def info(w, title):
    return w.add("<< /Title %s /Producer (Folivex) /CreationDate (D:20240101000000+00'00') >>" % pdf_string(title))


def getting_started(path):
    w = Writer()
    catalog = w.reserve()
    pages = w.reserve()
    font = w.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    p1 = text_page(w, pages, font, [(28, "Welcome to Folivex"), (14, ""),
                                     (14, "Folivex reads, annotates and fills in PDF documents."),
                                     (14, "Open a document from the library to start reading."),
                                     (14, "Swipe or scroll to turn the pages.")])
    p2 = text_page(w, pages, font, [(28, "Organising the library"), (14, ""),
                                     (14, "Create folders, move and rename documents,"),
                                     (14, "and tag them with colours to find them again."),
                                     (14, "Settings change how pages turn and files are shown.")])
    outline = w.reserve()
    o1 = w.add("<< /Title (Welcome) /Parent %d 0 R /Next %d 0 R /Dest [%d 0 R /XYZ 0 792 0] >>"
               % (outline, outline + 2, p1))
    o2 = w.add("<< /Title (Organising the library) /Parent %d 0 R /Prev %d 0 R /Dest [%d 0 R /XYZ 0 792 0] >>"
               % (outline, o1, p2))
    w.set(outline, "<< /Type /Outlines /First %d 0 R /Last %d 0 R /Count 2 >>" % (o1, o2))
    w.set(pages, "<< /Type /Pages /Kids [%d 0 R %d 0 R] /Count 2 >>" % (p1, p2))
    w.set(catalog, "<< /Type /Catalog /Pages %d 0 R /Outlines %d 0 R /PageMode /UseOutlines >>" % (pages, outline))
    w.write(path, catalog, info(w, "Getting Started"))


def annotations_sample(path):
    w = Writer()
    catalog = w.reserve()
    pages = w.reserve()
    font = w.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    page = w.reserve()
    highlight = w.add("<< /Type /Annot /Subtype /Highlight /Rect [70 640 420 664] /C [1 0.9 0] "
                      "/QuadPoints [70 664 420 664 70 640 420 640] /Contents (A highlight) "
                      "/T (Folivex) /M (D:20240101000000+00'00') /P %d 0 R >>" % page)
    note = w.add("<< /Type /Annot /Subtype /Text /Rect [450 600 474 624] /C [1 0.52 0] /Name /Comment "
                 "/Contents (Tap a note to read it.) /T (Folivex) /M (D:20240101000000+00'00') /P %d 0 R >>" % page)
    square = w.add("<< /Type /Annot /Subtype /Square /Rect [70 420 300 560] /C [0 0.4 1] "
                   "/BS << /W 2 >> /T (Folivex) /M (D:20240101000000+00'00') /P %d 0 R >>" % page)
    ops = ("BT /F1 24 Tf 72 720 Td (Annotations) Tj ET\n"
           "BT /F1 14 Tf 72 648 Td (Select text to highlight, underline or strike it out.) Tj ET\n"
           "BT /F1 14 Tf 72 600 Td (Notes, shapes and ink stay in the file.) Tj ET\n").encode("latin-1")
    content = w.stream(ops)
    w.set(page, "<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
                "/Resources << /Font << /F1 %d 0 R >> >> /Annots [%d 0 R %d 0 R %d 0 R] >>"
          % (pages, content, font, highlight, note, square))
    w.set(pages, "<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % page)
    w.set(catalog, "<< /Type /Catalog /Pages %d 0 R >>" % pages)
    w.write(path, catalog, info(w, "Annotations"))


def form_sample(path):
    w = Writer()
    catalog = w.reserve()
    pages = w.reserve()
    font = w.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    page = w.reserve()
    name_ap = w.stream(b"/Tx BMC EMC", " /Type /XObject /Subtype /Form /BBox [0 0 300 24]")
    name = w.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /V () /DA (/Helv 12 Tf 0 g) "
                 "/Rect [160 600 460 624] /F 4 /MK << /BC [0 0 0] >> /AP << /N %d 0 R >> /P %d 0 R >>"
                 % (name_ap, page))
    helv = w.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    zadb = w.add("<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>")
    on_ap = w.stream(b"0 g BT /ZaDb 14 Tf 3 4 Td (4) Tj ET", " /Type /XObject /Subtype /Form /BBox [0 0 20 20]"
                     " /Resources << /Font << /ZaDb %d 0 R >> >>" % zadb)
    off_ap = w.stream(b"", " /Type /XObject /Subtype /Form /BBox [0 0 20 20]")
    agree = w.add("<< /Type /Annot /Subtype /Widget /FT /Btn /T (Agree) /V /Off /AS /Off "
                  "/Rect [160 550 180 570] /F 4 /MK << /BC [0 0 0] /CA (4) >> "
                  "/AP << /N << /Yes %d 0 R /Off %d 0 R >> >> /P %d 0 R >>" % (on_ap, off_ap, page))
    ops = ("BT /F1 24 Tf 72 720 Td (A form) Tj ET\n"
           "BT /F1 14 Tf 72 606 Td (Name:) Tj ET\n"
           "BT /F1 14 Tf 72 555 Td (I agree:) Tj ET\n").encode("latin-1")
    content = w.stream(ops)
    w.set(page, "<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
                "/Resources << /Font << /F1 %d 0 R >> >> /Annots [%d 0 R %d 0 R] >>"
          % (pages, content, font, name, agree))
    w.set(pages, "<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % page)
    w.set(catalog, "<< /Type /Catalog /Pages %d 0 R /AcroForm << /Fields [%d 0 R %d 0 R] "
                   "/DA (/Helv 12 Tf 0 g) /DR << /Font << /Helv %d 0 R /ZaDb %d 0 R >> >> >> >>"
          % (pages, name, agree, helv, zadb))
    w.write(path, catalog, info(w, "Form"))


def blank(path):
    w = Writer()
    catalog = w.reserve()
    pages = w.reserve()
    content = w.stream(b"")
    page = w.add("<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %d 0 R /Resources << >> >>"
                 % (pages, content))
    w.set(pages, "<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % page)
    w.set(catalog, "<< /Type /Catalog /Pages %d 0 R >>" % pages)
    w.write(path, catalog, info(w, "Blank"))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "resources", "PDFs")
    os.makedirs(out, exist_ok=True)
    getting_started(os.path.join(out, "Getting Started.pdf"))
    annotations_sample(os.path.join(out, "Annotations.pdf"))
    form_sample(os.path.join(out, "Form.pdf"))
    blank(os.path.join(os.path.dirname(os.path.abspath(out)), "Blank.pdf"))


if __name__ == "__main__":
    main()
