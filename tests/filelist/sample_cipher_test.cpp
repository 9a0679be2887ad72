// The additive cipher of the sample-file record.

#include <QTest>

#include "filelist/sample_cipher.h"
#include "platform/scripted/scripted_platform.h"
#include "window_fixture.h"

using platform::scripted::ScriptedPlatform;

// Each test builds a new WindowFixture in init and destroys it in cleanup, so the scripted
// platform, and with it the events.calls counter that letsEventsRunPerCharacter reads, is fresh
// for every test.
class SampleCipherTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init() { fixture_ = std::make_unique<WindowFixture>(); }
    void cleanup() { fixture_.reset(); }

    void roundTrip_data();
    void roundTrip();
    void knownValues_data();
    void knownValues();
    void unscrambleWrapsBelowOne();
    void letsEventsRunPerCharacter();

  private:
    std::unique_ptr<WindowFixture> fixture_;
};

void SampleCipherTest::roundTrip_data() {
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("sameLength");

    // Gathers codes 1 to 255 converted through code page 1252 into one string, so a single round
    // trip covers every non-zero single-byte code.
    QString everyCode;
    for (int code = 1; code <= 255; ++code)
        everyCode += platform::fromAnsiCodes(QByteArray(1, static_cast<char>(code)), 1252);

    QTest::newRow("empty") << 1252 << QString() << true;
    QTest::newRow("shorter than the key") << 1252 << QStringLiteral("/a.ppt") << true;
    // Using the key as the plaintext adds each key character to itself.
    QTest::newRow("the key itself") << 1252 << Main::SampleKey << true;
    QTest::newRow("key wraps")
        << 1252
        << QStringLiteral("/opt/quorvane/Samples/Quorvane Tour.pptx|/opt/quorvane/Samples/b")
        << true;
    QTest::newRow("non-ASCII in 1252")
        << 1252 << QStringLiteral("/home/zo\u00eb/Pr\u00e4sentation \u20ac \u00ff\u00fe.ppt")
        << true;
    QTest::newRow("every code 1-255 in 1252") << 1252 << everyCode << true;
    // Plain ASCII scrambles to codes that Greek leaves undefined: 'e' + 'm' = 210 (0xD2),
    // 'I' + 'a' = 170 (0xAA).
    QTest::newRow("ASCII in 1253") << 1253 << QStringLiteral("eI/home/user/Samples/a.ppt") << true;
    QTest::newRow("Greek in 1253")
        << 1253 << QStringLiteral("/\u03b4\u03b5\u03af\u03b3\u03bc\u03b1.ppt") << true;
    // Here sameLength is false, so roundTrip checks only that unscrambling restores the text, not
    // the length of the scrambled string.
    QTest::newRow("two-byte characters in 932")
        << 932 << QStringLiteral("/\u8cc7\u6599/\u30b5\u30f3\u30d7\u30eb.pptx") << false;
}

void SampleCipherTest::roundTrip() {
    QFETCH(int, codePage);
    QFETCH(QString, text);
    QFETCH(bool, sameLength);

    // Scrambles and then unscrambles with the same key and code page, and requires the original
    // text back.
    const QString scrambled = Main::ScrambleText(text, Main::SampleKey, codePage);
    QCOMPARE(Main::UnscrambleText(scrambled, Main::SampleKey, codePage), text);
    if (sameLength)
        QCOMPARE(scrambled.size(), text.size());
    // An empty text is excused from the must-change check, since there is nothing to scramble.
    if (!text.isEmpty())
        QVERIFY(scrambled != text);
}

void SampleCipherTest::knownValues_data() {
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("scrambled");

    // 'a' (97) + 'm' (109) = 206 (Î); 'b' (98) + 'a' (97) = 195 (Ã).
    QTest::newRow("ab") << QStringLiteral("ab") << QStringLiteral("\u00ce\u00c3");
    // 97 plus m a r i g o l d = 206 194 211 202 200 208 205 197, then m again: 206.
    QTest::newRow("key wraps") << QStringLiteral("aaaaaaaaa")
                               << QStringLiteral(
                                      "\u00ce\u00c2\u00d3\u00ca\u00c8\u00d0\u00cd"
                                      "\u00c5\u00ce");
    // é (233) + 109 = 342 - 255 = 87 (W); ÿ (255) + 97 = 352 - 255 = 97 (a);
    // € (0x80 = 128) + 114 = 242 (ò).
    QTest::newRow("above 255") << QStringLiteral("\u00e9\u00ff\u20ac")
                               << QStringLiteral("Wa\u00f2");
}

void SampleCipherTest::knownValues() {
    QFETCH(QString, plain);
    QFETCH(QString, scrambled);
    // Both directions are checked against the same fixed pair, so a change to either the addition
    // or its wrap shows up.
    QCOMPARE(Main::ScrambleText(plain, Main::SampleKey, 1252), scrambled);
    QCOMPARE(Main::UnscrambleText(scrambled, Main::SampleKey, 1252), plain);
}

// Checks the downward wrap of UnscrambleText, where subtracting the key character gives a value
// below one.
void SampleCipherTest::unscrambleWrapsBelowOne() {
    // 1 - 109 = -108, + 255 = 147 (0x93, a left double quotation mark in 1252).
    QCOMPARE(Main::UnscrambleText(QStringLiteral("\u0001"), Main::SampleKey, 1252),
             QStringLiteral("\u201c"));
}

void SampleCipherTest::letsEventsRunPerCharacter() {
    // The counter is zeroed first so that only these two calls are counted.
    fixture_->scripted.events.calls = 0;
    const QString scrambled = Main::ScrambleText(QStringLiteral("/a/b.ppt"), Main::SampleKey, 1252);
    // "/a/b.ppt" has 8 characters, so 8 calls means one call per character during scrambling.
    QCOMPARE(fixture_->scripted.events.calls, 8);
    Main::UnscrambleText(scrambled, Main::SampleKey, 1252);
    // The count is cumulative, so unscrambling also adds one call per character, 8 + 8 = 16.
    QCOMPARE(fixture_->scripted.events.calls, 16);
}

QTEST_MAIN(SampleCipherTest)
#include "sample_cipher_test.moc"
