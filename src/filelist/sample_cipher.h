#pragma once

#include <QString>

#include "platform/codepage.h"

namespace Main {

// The key of the sample-file record. Stored records depend on it, so it never changes; it
// only keeps a list of file paths from being read at a glance, it is no secret.
inline const QString SampleKey = QStringLiteral("marigold");

// An additive cipher over the characters' codes in the ANSI code page: each code is shifted
// up by the code of the next key character (cycling through the key) and wrapped into 1-255.
// A code whose character the code page leaves undefined comes out as U+F700 + code, so that
// every result goes back unchanged. With a single-byte code page the result has as many
// characters as the text. Lets pending events run once per character.
QString ScrambleText(const QString& text, const QString& key,
                     int codePage = platform::ansiCodePage());

// The inverse of ScrambleText with the same key and code page.
QString UnscrambleText(const QString& text, const QString& key,
                       int codePage = platform::ansiCodePage());

}  // namespace Main
