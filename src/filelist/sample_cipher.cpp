#include "filelist/sample_cipher.h"

#include <QHash>
#include <array>
#include <map>

#include "platform/platform.h"

namespace Main {

namespace {

// Codes that the code page leaves undefined would come back from the conversion as '?' and
// be lost; they travel as private-use characters instead.
constexpr char16_t kUndefinedCodeBase = 0xF700;

// The character that stands for each code 0-255 in one code page, and the way back.
struct CodeTable {
    std::array<QChar, 256> characterOf;
    QHash<char16_t, uchar> codeOf;

    explicit CodeTable(int codePage) {
        for (int code = 0; code < 256; ++code) {
            const QByteArray byte(1, static_cast<char>(code));
            const QString text = platform::fromAnsiCodes(byte, codePage);
            const bool defined = text.size() == 1 && platform::toAnsiCodes(text, codePage) == byte;
            characterOf[code] = defined ? text.front() : QChar(kUndefinedCodeBase + code);
            codeOf.insert(characterOf[code].unicode(), static_cast<uchar>(code));
        }
    }
};

const CodeTable& codeTable(int codePage) {
    static std::map<int, CodeTable> tables;
    return tables.try_emplace(codePage, codePage).first->second;
}

// The key's code for the character at `position` (from 0): the key repeats.
int keyCode(const QByteArray& keyCodes, qsizetype position) {
    return keyCodes.isEmpty() ? 0 : static_cast<uchar>(keyCodes[position % keyCodes.size()]);
}

}  // namespace

QString ScrambleText(const QString& text, const QString& key, int codePage) {
    const CodeTable& table = codeTable(codePage);
    const QByteArray keyCodes = platform::toAnsiCodes(key, codePage);
    const QByteArray codes = platform::toAnsiCodes(text, codePage);
    QString result;
    result.reserve(codes.size());
    for (qsizetype i = 0; i < codes.size(); ++i) {
        platform::doEvents();
        int value = static_cast<uchar>(codes[i]) + keyCode(keyCodes, i);
        if (value > 255)
            value -= 255;
        result += table.characterOf[value];
    }
    return result;
}

QString UnscrambleText(const QString& text, const QString& key, int codePage) {
    const CodeTable& table = codeTable(codePage);
    const QByteArray keyCodes = platform::toAnsiCodes(key, codePage);
    QByteArray codes;
    codes.reserve(text.size());
    for (const QChar character : text) {
        const auto known = table.codeOf.constFind(character.unicode());
        // A character that no scrambling makes (a damaged record) counts by its own codes.
        const QByteArray scrambled =
            known != table.codeOf.cend()
                ? QByteArray(1, static_cast<char>(*known))
                : platform::toAnsiCodes(QStringView(&character, 1), codePage);
        for (const char code : scrambled) {
            platform::doEvents();
            int value = static_cast<uchar>(code) - keyCode(keyCodes, codes.size());
            if (value < 1)
                value += 255;
            codes += static_cast<char>(value);
        }
    }
    return platform::fromAnsiCodes(codes, codePage);
}

}  // namespace Main
