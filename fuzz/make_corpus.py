#!/usr/bin/python3
"""Writes the seed corpus of every fuzz target into fuzz/corpus/TARGET/: small valid inputs,
made here or taken from the fixtures in tests/data, so that a fuzzer starts from files that
open. Run it again after a fixture changes: python3 fuzz/make_corpus.py
"""
import io
import shutil
import zipfile
from pathlib import Path

import olefile

ROOT = Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"
DATA = ROOT / "tests" / "data"

CORE = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" \
xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" \
xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><dc:title>Title _x0041_</dc:title>\
<dc:subject>Subject</dc:subject><dc:creator>Ada</dc:creator><cp:keywords>a, b</cp:keywords>\
<dc:description>Notes &amp; more</dc:description><cp:category>Cat</cp:category>\
<dcterms:modified xsi:type="dcterms:W3CDTF">2026-12-13T09:00:00Z</dcterms:modified>\
</cp:coreProperties>"""
APP = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties" \
xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes">\
<Application>Writer</Application><Company>Firm</Company><Manager>Boss</Manager></Properties>"""
CONTENT_TYPES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">\
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>\
<Default Extension="xml" ContentType="application/xml"/>\
<Override PartName="/word/document.xml" \
ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>\
<Override PartName="/docProps/core.xml" \
ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>\
<Override PartName="/docProps/app.xml" \
ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/></Types>"""
RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">\
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>\
<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>\
<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties" Target="docProps/app.xml"/>\
</Relationships>"""
DOCUMENT = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body/></w:document>"""
META = """<?xml version="1.0" encoding="UTF-8"?>
<office:document-meta xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" \
xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" xmlns:dc="http://purl.org/dc/elements/1.1/" \
office:version="1.3"><office:meta><dc:title>Title</dc:title><dc:subject>Subject</dc:subject>\
<meta:initial-creator>Ada</meta:initial-creator><meta:keyword>a</meta:keyword><meta:keyword>b</meta:keyword>\
<dc:description>Notes</dc:description><meta:user-defined meta:name="Company">Firm</meta:user-defined>\
<meta:user-defined meta:name="Category">Cat</meta:user-defined></office:meta></office:document-meta>"""

CUSTOM_PROPERTY = '<property fmtid="{D5CDD505-2E9C-101B-9397-08002B2CF9AE}" pid="%d" name="%s">%s</property>'
CUSTOM = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/custom-properties" \
xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes">""" + "".join(
    CUSTOM_PROPERTY % p for p in [
        (2, "Client", "<vt:lpwstr>Kestrine _x0041_ &amp; Co</vt:lpwstr>"),
        (3, "Budget", "<vt:r8>1500.5</vt:r8>"), (4, "Count", "<vt:i4>-3</vt:i4>"),
        (5, "Due", "<vt:filetime>2026-12-24T09:30:00Z</vt:filetime>"),
        (6, "Approved", "<vt:bool>true</vt:bool>"), (7, "Price", "<vt:cy>12.5000</vt:cy>"),
        (9, "Tags", '<vt:vector size="2" baseType="lpwstr"><vt:lpwstr>a</vt:lpwstr>'
                    "<vt:lpwstr>b</vt:lpwstr></vt:vector>")]) + "</Properties>"
USER_DEFINED = """<?xml version="1.0" encoding="UTF-8"?>
<office:document-meta xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" \
xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" office:version="1.3"><office:meta>\
<meta:user-defined meta:name="Client">Kestrine &amp; Co</meta:user-defined>\
<meta:user-defined meta:name="Budget" meta:value-type="float">1500.5</meta:user-defined>\
<meta:user-defined meta:name="Due" meta:value-type="date">2026-12-24T09:30:00</meta:user-defined>\
<meta:user-defined meta:name="Approved" meta:value-type="boolean">true</meta:user-defined>\
<meta:user-defined meta:name="Spent" meta:value-type="time">PT1H30M</meta:user-defined>\
<meta:user-defined meta:name="Manager">Boss</meta:user-defined>\
<meta:user-defined meta:name="OOXMLCorePropertyCategory">Cat</meta:user-defined>\
</office:meta></office:document-meta>"""


def package(compression, comment=b""):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", compression) as z:
        z.comment = comment
        for name, text in [("[Content_Types].xml", CONTENT_TYPES), ("_rels/.rels", RELS),
                           ("word/document.xml", DOCUMENT), ("docProps/core.xml", CORE),
                           ("docProps/app.xml", APP)]:
            # A fixed time, so that the corpus is the same on every run.
            z.writestr(zipfile.ZipInfo(name, (2026, 12, 13, 9, 0, 0)), text, compression)
    return buffer.getvalue()


def main():
    shutil.rmtree(CORPUS, ignore_errors=True)
    seeds = {
        "fuzz_ooxml_package": {"stored.docx": package(zipfile.ZIP_STORED),
                               "deflated.docx": package(zipfile.ZIP_DEFLATED, b"comment")},
        "fuzz_ooxml_properties": {"core.xml": CORE.encode(), "app.xml": APP.encode(),
                                  "empty-core.xml": b"<cp:coreProperties xmlns:cp=\"http://"
                                  b"schemas.openxmlformats.org/package/2006/metadata/"
                                  b"core-properties\"/>",
                                  "custom.xml": CUSTOM.encode()},
        "fuzz_odf_meta": {"meta.xml": META.encode(), "user-defined.xml": USER_DEFINED.encode(),
                          "empty-meta.xml": b"<office:document-meta xmlns:office=\"urn:oasis:"
                          b"names:tc:opendocument:xmlns:office:1.0\"/>"},
        "fuzz_cfb_container": {name: (DATA / "cfb" / name).read_bytes()
                               for name in ("word.doc", "workbook.xls")},
    }
    with olefile.OleFileIO(str(DATA / "cfb" / "word.doc")) as ole:
        seeds["fuzz_cfb_properties"] = {
            "summary": ole.openstream("\x05SummaryInformation").read(),
            "document-summary": ole.openstream("\x05DocumentSummaryInformation").read(),
        }
    # Custom properties in the user-defined section: after the document summary section, in
    # the code page 1252, and in a stream that holds that section alone.
    for name in ("deck.ppt", "deck_cp1252.ppt", "user_section_only.ppt"):
        with olefile.OleFileIO(str(DATA / "cfb" / name)) as ole:
            if ole.exists("\x05DocumentSummaryInformation"):
                seeds["fuzz_cfb_properties"]["user-defined-" + name.removesuffix(".ppt")] = \
                    ole.openstream("\x05DocumentSummaryInformation").read()
    for target, files in seeds.items():
        folder = CORPUS / target
        folder.mkdir(parents=True)
        for name, data in files.items():
            (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()
