/*
 * Checks the platform code page functions against fixed tables: the code page a POSIX locale name
 * selects, how text converts to and from a code page's bytes, whether it survives that round trip,
 * and the numeric code of one character. Each data-driven slot pairs a _data function, which adds
 * one row per case, with a slot that fetches the columns and compares.
 */
#include <QTest>

#include "platform/codepage.h"

using platform::ansiCharacterCode;
using platform::ansiCodePageForLocale;
using platform::fromAnsiCodes;
using platform::survivesAnsiCodes;
using platform::toAnsiCodes;

class CodePageTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // In these rows the encoding suffix never changes the result, "@latin" moves Serbian from 1251
    // to 1250, the territory splits Chinese into 936 and 950, a bare language such as "cs" is
    // enough, and C, POSIX and unknown names fall back to 1252.
    void codePageFromLocale_data() {
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<int>("codePage");
        QTest::newRow("C") << QByteArray("C") << 1252;
        QTest::newRow("POSIX") << QByteArray("POSIX") << 1252;
        QTest::newRow("C.UTF-8") << QByteArray("C.UTF-8") << 1252;
        QTest::newRow("German") << QByteArray("de_DE.UTF-8") << 1252;
        QTest::newRow("Polish") << QByteArray("pl_PL.UTF-8") << 1250;
        QTest::newRow("Russian") << QByteArray("ru_RU.UTF-8") << 1251;
        QTest::newRow("Serbian Cyrillic") << QByteArray("sr_RS.UTF-8") << 1251;
        QTest::newRow("Serbian Latin") << QByteArray("sr_RS.UTF-8@latin") << 1250;
        QTest::newRow("Greek") << QByteArray("el_GR.UTF-8") << 1253;
        QTest::newRow("Turkish") << QByteArray("tr_TR") << 1254;
        QTest::newRow("Hebrew") << QByteArray("he_IL.UTF-8") << 1255;
        QTest::newRow("Arabic") << QByteArray("ar_EG.UTF-8") << 1256;
        QTest::newRow("Latvian") << QByteArray("lv_LV.UTF-8") << 1257;
        QTest::newRow("Vietnamese") << QByteArray("vi_VN") << 1258;
        QTest::newRow("Thai") << QByteArray("th_TH.UTF-8") << 874;
        QTest::newRow("Japanese") << QByteArray("ja_JP.UTF-8") << 932;
        QTest::newRow("Simplified Chinese") << QByteArray("zh_CN.UTF-8") << 936;
        QTest::newRow("Traditional Chinese") << QByteArray("zh_TW.UTF-8") << 950;
        QTest::newRow("Hong Kong") << QByteArray("zh_HK") << 950;
        QTest::newRow("Korean") << QByteArray("ko_KR.UTF-8") << 949;
        QTest::newRow("language only") << QByteArray("cs") << 1250;
        QTest::newRow("unknown") << QByteArray("xx_YY") << 1252;
    }
    void codePageFromLocale() {
        QFETCH(QByteArray, locale);
        QFETCH(int, codePage);
        QCOMPARE(ansiCodePageForLocale(locale), codePage);
    }

    // Every row whose bytes hold a ? in place of a character has survives false; the same L with
    // stroke that 1252 cannot hold is one byte in 1250.
    void toAnsi_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("codePage");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("survives");  // comes back from the bytes unchanged
        QTest::newRow("ascii") << QStringLiteral("Deck 1.ppt") << 1252 << QByteArray("Deck 1.ppt")
                               << true;
        QTest::newRow("latin") << QStringLiteral("caf\u00e9") << 1252 << QByteArray("caf\xe9")
                               << true;
        QTest::newRow("en dash") << QStringLiteral("a\u2013b") << 1252
                                 << QByteArray(
                                        "a\x96"
                                        "b")
                                 << true;
        QTest::newRow("euro") << QStringLiteral("\u20ac") << 1252 << QByteArray("\x80") << true;
        QTest::newRow("unrepresentable")
            << QStringLiteral("a\u0141b") << 1252 << QByteArray("a?b") << false;
        QTest::newRow("same in 1250") << QStringLiteral("a\u0141b") << 1250
                                      << QByteArray(
                                             "a\xa3"
                                             "b")
                                      << true;
        QTest::newRow("cyrillic") << QStringLiteral("\u0414\u0430") << 1251
                                  << QByteArray("\xc4\xe0") << true;
        // A character outside the Basic Multilingual Plane is two UTF-16 code units but becomes
        // one ?, so "x?y" is three bytes.
        QTest::newRow("surrogate pair is one ?")
            << QStringLiteral("x\U0001F600y") << 1252 << QByteArray("x?y") << false;
        // An unpaired high surrogate has no character to convert and also yields ?.
        QTest::newRow("lone surrogate")
            << QString(QChar(0xD800)) << 1252 << QByteArray("?") << false;
        // These five C1 controls sit at byte values 1252 leaves unassigned; they pass through as
        // the same byte, which everyByteRoundTripsIn1252 relies on.
        QTest::newRow("unassigned carried") << QStringLiteral("\u0081\u008d\u008f\u0090\u009d")
                                            << 1252 << QByteArray("\x81\x8d\x8f\x90\x9d") << true;
        // The pass-through holds only for 1252 among these rows: in 1251 the same character
        // becomes ?.
        QTest::newRow("C1 not carried elsewhere")
            << QStringLiteral("\u0081") << 1251 << QByteArray("?") << false;
        // In the double-byte code page 932 one character becomes a lead and a trail byte.
        QTest::newRow("japanese") << QStringLiteral("\u65e5") << 932 << QByteArray("\x93\xfa")
                                  << true;
        QTest::newRow("empty") << QString() << 1252 << QByteArray() << true;
    }
    void toAnsi() {
        QFETCH(QString, text);
        QFETCH(int, codePage);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, survives);
        QCOMPARE(toAnsiCodes(text, codePage), bytes);
        QCOMPARE(survivesAnsiCodes(text, codePage), survives);
    }

    // Byte 0 is left out, so the character for byte b sits at index b - 1, and 255 bytes must give
    // 255 characters. 0x80 decodes to the euro sign, 0x81 and 0x9D to the same code points, and
    // encoding the whole text must restore every byte.
    void everyByteRoundTripsIn1252() {
        QByteArray all;
        for (int b = 1; b < 256; ++b)
            all.append(static_cast<char>(b));
        const QString text = fromAnsiCodes(all, 1252);
        QCOMPARE(text.size(), 255);
        QCOMPARE(text.at(0x80 - 1), QChar(0x20AC));
        QCOMPARE(text.at(0x81 - 1), QChar(0x81));
        QCOMPARE(text.at(0x9D - 1), QChar(0x9D));
        QCOMPARE(toAnsiCodes(text, 1252), all);
    }

    void undefinedBytesBecomeQuestionMarks() {
        // 0xAA is unassigned in 1253; a lead byte without its trail is incomplete.
        QCOMPARE(fromAnsiCodes(QByteArray("a\xaa"
                                          "b"),
                               1253),
                 QStringLiteral("a?b"));
        // The lead byte 0x93 at the end has no trail, so it decodes to ? instead of being dropped;
        // with its trail 0xFA the pair gives one character.
        QCOMPARE(fromAnsiCodes(QByteArray("a\x93"), 932), QStringLiteral("a?"));
        QCOMPARE(fromAnsiCodes(QByteArray("\x93\xfa"), 932), QStringLiteral("\u65e5"));
    }

    // A single byte is expected as its unsigned value, e.g. byte 146 for the right quote in 1252
    // and 63, the ?, when unrepresentable; a double-byte code is expected as its two bytes read as
    // one 16-bit signed number, so 0x93FA, 37882, becomes 37882 - 65536 = -27654.
    void characterCodes_data() {
        QTest::addColumn<QChar>("character");
        QTest::addColumn<int>("codePage");
        QTest::addColumn<int>("code");
        QTest::newRow("letter") << QChar(u'A') << 1252 << 65;
        QTest::newRow("e acute") << QChar(0xE9) << 1252 << 0xE9;
        QTest::newRow("right quote") << QChar(0x2019) << 1252 << 146;
        QTest::newRow("unrepresentable") << QChar(0x0141) << 1252 << 63;
        QTest::newRow("double byte is negative") << QChar(0x65E5) << 932 << int(qint16(0x93FA));
    }
    void characterCodes() {
        QFETCH(QChar, character);
        QFETCH(int, codePage);
        QFETCH(int, code);
        QCOMPARE(int(ansiCharacterCode(character, codePage)), code);
    }
};

// The slots run without an application object, which these conversions do not need.
QTEST_APPLESS_MAIN(CodePageTest)
#include "codepage_test.moc"
