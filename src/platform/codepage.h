#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace platform {

// The system's ANSI code page: the one Windows uses for the user's locale, taken from the
// first of LC_ALL, LC_CTYPE and LANG that is set. 1252 unless the language asks for another
// (1250 Central European, 1251 Cyrillic, 1253 Greek, 1254 Turkish, 1255 Hebrew, 1256 Arabic,
// 1257 Baltic, 1258 Vietnamese, 874 Thai, 932 Japanese, 936 and 950 Chinese, 949 Korean).
// Read once per process.
int ansiCodePage();

// The code page for a locale name such as "pl_PL.UTF-8", "sr_RS@latin" or "C".
int ansiCodePageForLocale(QByteArrayView localeName);

// `text` as bytes of the code page. A character that the code page cannot represent becomes
// '?' (63). In 1252 the unassigned bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D stand for U+0081,
// U+008D, U+008F, U+0090 and U+009D, so every byte 1-255 round-trips.
QByteArray toAnsiCodes(QStringView text, int codePage = ansiCodePage());

// The reverse: bytes of the code page as text. A byte (or a byte sequence) that the code page
// does not define becomes '?'.
QString fromAnsiCodes(QByteArrayView bytes, int codePage = ansiCodePage());

// `text` taken to the code page and back, as a name reaches a call that takes code-page bytes.
// Text of ASCII characters only comes back unchanged without being converted.
QString throughAnsiCodes(const QString& text, int codePage = ansiCodePage());

// True when throughAnsiCodes gives `text` back unchanged.
bool survivesAnsiCodes(QStringView text, int codePage = ansiCodePage());

// The code of one UTF-16 unit in the code page as a signed 16-bit number: 0-255 for a
// single byte, lead byte * 256 + trail byte (negative from lead byte 0x80 on) for a
// two-byte character, 63 for a character the code page cannot represent.
qint16 ansiCharacterCode(QChar character, int codePage = ansiCodePage());

}  // namespace platform
