#!/usr/bin/env python3
"""Derives the damaged, signed, foreign and unusual fixtures from deck.pptx.

deck.pptx and its siblings are written by LibreOffice Impress from deck.fodp (see README.md);
everything else here is made from deck.pptx by this script, deterministically.
Run it in this folder: python3 make_fixtures.py
"""

import re
import zipfile

SOURCE = "deck.pptx"
STRICT_EXT = "http://purl.oclc.org/ooxml/officeDocument/extendedProperties"
EXT = "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"


def entries():
    with zipfile.ZipFile(SOURCE) as z:
        return [(info, z.read(info)) for info in z.infolist()]


def write(name, parts, comment=b""):
    with zipfile.ZipFile(name, "w", zipfile.ZIP_DEFLATED) as z:
        z.comment = comment
        for info, data in parts:
            copy = zipfile.ZipInfo(info.filename, info.date_time)
            copy.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(copy, data)


def edited(edits, drop=()):
    """deck.pptx with some parts replaced (name -> function of the old bytes) or dropped."""
    out = []
    for info, data in entries():
        if info.filename in drop:
            continue
        out.append((info, edits[info.filename](data) if info.filename in edits else data))
    return out


def sub(pattern, replacement):
    return lambda data: re.sub(pattern.encode(), replacement.encode(), data)


def added(parts, name, data):
    info = zipfile.ZipInfo(name, (2024, 1, 1, 0, 0, 0))
    return parts + [(info, data)]


def main():
    raw = open(SOURCE, "rb").read()
    open("truncated.pptx", "wb").write(raw[: len(raw) * 3 // 5])
    cd = raw.rfind(b"PK\x01\x02", 0, raw.rfind(b"PK\x01\x02"))
    open("broken-directory.pptx", "wb").write(raw[:cd] + b"XX" + raw[cd + 2:])
    open("not-a-zip.pptx", "wb").write(b"This is a text file with a presentation's name.\n")

    write("bad-core-xml.pptx", edited({"docProps/core.xml": sub(r"</dc:title>", "</dc:titel>")}))

    write("document.docx", edited({"[Content_Types].xml": sub(
        r"presentationml\.presentation\.main\+xml",
        "wordprocessingml.document.main+xml")}))
    write("workbook.xlsx", edited({"[Content_Types].xml": sub(
        r"presentationml\.presentation\.main\+xml", "spreadsheetml.sheet.main+xml")}))
    write("archive.pptx", edited({}, drop=("[Content_Types].xml",)))

    signed = edited({"_rels/.rels": sub(
        "</Relationships>",
        '<Relationship Id="rIdSig" Type="http://schemas.openxmlformats.org/package/2006/'
        'relationships/digital-signature/origin" Target="_xmlsignatures/origin.sigs"/>'
        "</Relationships>")})
    signed = added(signed, "_xmlsignatures/origin.sigs", b"")
    signed = added(signed, "_xmlsignatures/sig1.xml",
                   b'<Signature xmlns="http://www.w3.org/2000/09/xmldsig#"/>')
    write("signed.pptx", signed)

    props = ("docProps/core.xml", "docProps/app.xml")
    write("no-docprops.pptx", edited({
        "_rels/.rels": sub(r'<Relationship [^>]*docProps/[a-z]+\.xml"/>', ""),
        "[Content_Types].xml": sub(r'<Override PartName="/docProps/[a-z]+\.xml"[^>]*/>', "")},
        drop=props))

    write("strict.pptx", edited({
        "_rels/.rels": lambda d: d.replace(
            b"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument",
            b"http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument").replace(
            b"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
            b"extended-properties",
            b"http://purl.oclc.org/ooxml/officeDocument/relationships/extendedProperties"),
        "docProps/app.xml": lambda d: d.replace(EXT.encode(), STRICT_EXT.encode())}))

    # Own prefixes, a byte-order mark, the older core-properties relationship type at a part
    # name of its own, escapes and a carriage return held as a character reference.
    core = ('\ufeff<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
            '<c:coreProperties xmlns:c="http://schemas.openxmlformats.org/package/2006/'
            'metadata/core-properties" xmlns:d="http://purl.org/dc/elements/1.1/" '
            'xmlns:t="http://purl.org/dc/terms/">\r\n'
            "  <d:title>_x0041_BC</d:title>\r\n"
            "  <d:description>one&#13;&#10;two</d:description>\r\n"
            "  <!-- kept -->\r\n"
            "  <c:revision>7</c:revision>\r\n"
            "</c:coreProperties>\r\n").encode()
    app = (f'<?xml version="1.0" encoding="UTF-8"?><ep:Properties xmlns:ep="{EXT}">'
           "<ep:Company>Old &amp; Co</ep:Company><ep:Slides>1</ep:Slides></ep:Properties>"
           ).encode()
    own = edited({
        "_rels/.rels": lambda d: d.replace(
            b"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
            b"core-properties",
            b"http://schemas.openxmlformats.org/officedocument/2006/relationships/metadata/"
            b"core-properties").replace(b'Target="docProps/core.xml"',
                                        b'Target="/docProps/meta%20data.xml"'),
        "[Content_Types].xml": sub("/docProps/core.xml", "/docProps/meta%20data.xml"),
        "docProps/app.xml": lambda d: app}, drop=("docProps/core.xml",))
    write("own-prefixes.pptx", added(own, "docProps/meta data.xml", core))

    # Every entry with zip64 fields, zip64 end records, and an archive comment.
    limits = zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT
    zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = 0, 0
    try:
        write("zip64-comment.pptx", entries(), comment=b"kept comment")
    finally:
        zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = limits


if __name__ == "__main__":
    main()
