"""Every presentation type the window program takes is offered by what the desktop reads:
the desktop entry's MimeType (file managers' "Open With"), the metainfo's <provides> and
description (software centres), and the package's description."""

import configparser
import re
import sys
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

# Extension -> the MIME type that shared-mime-info gives it.
PRESENTATIONS = {
    "pptx": "application/vnd.openxmlformats-officedocument.presentationml.presentation",
    "pptm": "application/vnd.ms-powerpoint.presentation.macroEnabled.12",
    "ppsx": "application/vnd.openxmlformats-officedocument.presentationml.slideshow",
    "ppsm": "application/vnd.ms-powerpoint.slideshow.macroEnabled.12",
    "potx": "application/vnd.openxmlformats-officedocument.presentationml.template",
    "potm": "application/vnd.ms-powerpoint.template.macroEnabled.12",
    "ppt": "application/vnd.ms-powerpoint",
    "pps": "application/vnd.ms-powerpoint",
    "pot": "application/vnd.ms-powerpoint",
    "odp": "application/vnd.oasis.opendocument.presentation",
    "otp": "application/vnd.oasis.opendocument.presentation-template",
    "fodp": "application/vnd.oasis.opendocument.presentation-flat-xml",
}

PACKAGING = Path(sys.argv.pop(1))


def extensions_named(text):
    return set(re.findall(r"\b\.?([a-z]{3,4})\b", text))


class PresentationTypes(unittest.TestCase):
    def test_table_agrees_with_shared_mime_info(self):
        globs = Path("/usr/share/mime/globs2")
        if not globs.exists():
            self.skipTest("shared-mime-info is not installed")
        known = set()
        for line in globs.read_text().splitlines():
            parts = line.split(":")
            if len(parts) >= 3 and parts[2].startswith("*."):
                known.add((parts[2][2:], parts[1]))
        for extension, mime in PRESENTATIONS.items():
            self.assertIn((extension, mime), known)

    def test_desktop_entry_offers_every_type(self):
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(PACKAGING / "quorvane.desktop")
        offered = set(entry["Desktop Entry"]["MimeType"].rstrip(";").split(";"))
        self.assertEqual(offered, set(PRESENTATIONS.values()))

    def test_metainfo_provides_and_names_every_type(self):
        root = ET.parse(PACKAGING / "example.kestrine.quorvane.metainfo.xml").getroot()
        provided = {m.text for m in root.find("provides").findall("mediatype")}
        self.assertEqual(provided, set(PRESENTATIONS.values()))
        description = " ".join(root.find("description").itertext())
        self.assertLessEqual(set(PRESENTATIONS), extensions_named(description))

    def test_package_description_names_every_type(self):
        cmake = (PACKAGING / "CMakeLists.txt").read_text()
        description = re.search(r'set\(CPACK_PACKAGE_DESCRIPTION\n\s*"(.*?)"\)', cmake, re.S)
        self.assertIsNotNone(description)
        self.assertLessEqual(set(PRESENTATIONS), extensions_named(description.group(1)))


if __name__ == "__main__":
    unittest.main()
