/*
 * Converts between UTF-16 text and Windows ANSI code-page bytes through iconv, and picks the code
 * page from the locale environment. Text that is all ASCII skips iconv and goes through Latin-1.
 * Other text uses a cached, freshly reset descriptor per code page and direction, driven by
 * convertAll. convertAll grows its buffer as needed and puts '?' for each unit iconv rejects, or
 * the carried C1 control in 1252. When no descriptor opens, each non-ASCII unit becomes '?'.
 */
#include "platform/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>
#include <utility>

namespace platform {

namespace {

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
// Naming the byte order matches QString's units in memory, so no byte-order mark is written or
// expected.
constexpr const char* kUtf16 = "UTF-16LE";
#else
constexpr const char* kUtf16 = "UTF-16BE";
#endif

// Bytes that 1252 leaves unassigned; Windows carries them through as the C1 controls of
// the same value.
bool isUnassigned1252(unsigned value) {
    return value == 0x81 || value == 0x8D || value == 0x8F || value == 0x90 || value == 0x9D;
}

// Owns one iconv descriptor; -1, iconv_open's failure value, marks it unopened, so the destructor
// closes only one that opened, and the deleted copy keeps a single owner.
struct Converter {
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
    Converter() = default;
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    ~Converter() {
        if (usable())
            iconv_close(cd);
    }
    bool usable() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

// One open descriptor per code page and direction, reset before each use. Without the
// C library's converters only ASCII gets through.
iconv_t converter(int codePage, bool toAnsi) {
    // Per thread, so that no descriptor and its shift state is ever shared between threads.
    thread_local std::map<std::pair<int, bool>, Converter> cache;
    Converter& c = cache[{codePage, toAnsi}];
    // A failed open stays -1 in the cache and is tried again on the next call; e.g. code page 1250
    // towards ANSI opens "CP1250" from UTF-16.
    if (!c.usable()) {
        const QByteArray name = "CP" + QByteArray::number(codePage);
        c.cd = toAnsi ? iconv_open(name.constData(), kUtf16) : iconv_open(kUtf16, name.constData());
        if (!c.usable())
            return c.cd;
    }
    // All-null arguments return the descriptor to its initial state, so nothing left from an
    // earlier conversion carries into this one.
    iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
    return c.cd;
}

// Without an early exit, so that the loops vectorise: paths are short and nearly always ASCII.
bool isAscii(QStringView text) {
    // The OR stays below 0x80 only when every unit does: "ab" gives 0x63, but any 'é' (0xE9) in
    // the text lifts it above.
    char16_t all = 0;
    for (QChar c : text)
        all |= c.unicode();
    return all < 0x80;
}

bool isAscii(QByteArrayView bytes) {
    unsigned char all = 0;
    for (char b : bytes)
        all |= static_cast<unsigned char>(b);
    return all < 0x80;
}

// Runs iconv over the whole input. Where a unit cannot be converted, `unconvertible` gives
// its replacement bytes and how many input bytes the unit takes.
template <typename OnFailure>
QByteArray convertAll(iconv_t cd, const char* input, size_t inputSize, OnFailure unconvertible) {
    // Twice the input plus 16 bytes to start, doubled on E2BIG; 10 input bytes give 36.
    QByteArray output(static_cast<qsizetype>(inputSize) * 2 + 16, Qt::Uninitialized);
    // iconv's POSIX signature takes char** for input it only reads.
    char* in = const_cast<char*>(input);
    size_t inLeft = inputSize;
    qsizetype used = 0;
    bool flushed = false;
    while (!flushed) {
        char* out = output.data() + used;
        size_t outLeft = static_cast<size_t>(output.size() - used);
        // With the input done, a stateful converter still owes its pending character.
        const bool flushing = inLeft == 0;
        const size_t rc = flushing ? iconv(cd, nullptr, nullptr, &out, &outLeft)
                                   : iconv(cd, &in, &inLeft, &out, &outLeft);
        // errno is read only when iconv reports failure, so a stale value never counts as an
        // error.
        const int error = rc == static_cast<size_t>(-1) ? errno : 0;
        // iconv moves `out` past what it wrote even when it fails, so this must be taken before
        // any resize moves the buffer.
        used = out - output.data();
        // EILSEQ is a unit the code page lacks or invalid input, EINVAL an incomplete one at the
        // end, such as a trailing high surrogate. Both are replaced and skipped, so the loop
        // always moves on; the min keeps a claimed 4-byte pair from running past the end.
        if (error == EILSEQ || error == EINVAL) {
            const auto [replacement, length] = unconvertible(in, inLeft);
            const size_t skip = std::min(inLeft, length);
            in += skip;
            inLeft -= skip;
            // Replacements are one or two bytes and the buffer holds at least 16, so one doubling
            // always leaves room.
            if (output.size() - used < replacement.size() + 16)
                output.resize(output.size() * 2);
            std::memcpy(output.data() + used, replacement.data(),
                        static_cast<size_t>(replacement.size()));
            used += replacement.size();
        } else if (error == E2BIG) {
            output.resize(output.size() * 2);
        } else if (flushing) {
            flushed = true;
        }
    }
    // Drops the uninitialised tail.
    output.resize(used);
    return output;
}

}  // namespace

int ansiCodePageForLocale(QByteArrayView localeName) {
    const std::string_view name(localeName.data(), static_cast<size_t>(localeName.size()));
    // The text before the first '_', '.' or '@': "pl_PL.UTF-8" gives "pl", and "C" gives "C",
    // which matches no entry and falls through to 1252.
    const std::string_view language = name.substr(0, name.find_first_of("_.@"));
    const auto region = [&]() -> std::string_view {
        const size_t underscore = name.find('_');
        // The underscore counts only when it comes right after the language; "zh_TW.UTF-8" gives
        // region "TW".
        if (underscore == std::string_view::npos || underscore > language.size())
            return {};
        return name.substr(underscore + 1, name.find_first_of(".@", underscore) - underscore - 1);
    }();
    const bool latinScript = name.find("@latin") != std::string_view::npos;
    const bool cyrillicScript = name.find("@cyrillic") != std::string_view::npos;

    struct Entry {
        std::string_view language;
        int codePage;
    };
    static constexpr std::array<Entry, 38> table{{
        {"cs", 1250}, {"hu", 1250},  {"pl", 1250}, {"ro", 1250}, {"hr", 1250}, {"sk", 1250},
        {"sl", 1250}, {"sq", 1250},  {"bs", 1250}, {"ru", 1251}, {"uk", 1251}, {"be", 1251},
        {"bg", 1251}, {"mk", 1251},  {"kk", 1251}, {"ky", 1251}, {"tt", 1251}, {"mn", 1251},
        {"tg", 1251}, {"ba", 1251},  {"el", 1253}, {"tr", 1254}, {"az", 1254}, {"he", 1255},
        {"iw", 1255}, {"yi", 1255},  {"ar", 1256}, {"fa", 1256}, {"ur", 1256}, {"ps", 1256},
        {"lt", 1257}, {"lv", 1257},  {"et", 1257}, {"vi", 1258}, {"th", 874},  {"ja", 932},
        {"ko", 949},  {"ckb", 1256},
    }};
    // Three languages depend on script or region, checked before the table: "sr_RS@latin" gives
    // 1250 and "sr_RS" 1251, "uz_UZ" 1254, "zh_HK" 950 and "zh_CN" 936.
    if (language == "sr")
        return latinScript ? 1250 : 1251;
    if (language == "uz")
        return cyrillicScript ? 1251 : 1254;
    if (language == "zh")
        return region == "TW" || region == "HK" || region == "MO" ? 950 : 936;
    for (const Entry& e : table)
        if (e.language == language)
            return e.codePage;
    return 1252;
}

int ansiCodePage() {
    // Computed on the first call only, so later changes to the environment are not seen; a set but
    // empty variable passes to the next one.
    static const int codePage = [] {
        for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* value = std::getenv(variable);
            if (value && *value)
                return ansiCodePageForLocale(QByteArrayView(value));
        }
        return 1252;
    }();
    return codePage;
}

QByteArray toAnsiCodes(QStringView text, int codePage) {
    if (isAscii(text))
        return text.toLatin1();
    const iconv_t cd = converter(codePage, true);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        QByteArray result;
        for (QChar c : text)
            result.append(c.unicode() < 0x80 ? static_cast<char>(c.unicode()) : '?');
        return result;
    }
    return convertAll(
        cd, reinterpret_cast<const char*>(text.utf16()), static_cast<size_t>(text.size()) * 2,
        [&](const char* at, size_t left) {
            char16_t unit = 0;
            std::memcpy(&unit, at, 2);
            const bool carried = codePage == 1252 && isUnassigned1252(unit);
            // A surrogate pair is one character, so it gives one '?'.
            char16_t next = 0;
            if (left >= 4)
                std::memcpy(&next, at + 2, 2);
            const bool pair = QChar::isHighSurrogate(unit) && QChar::isLowSurrogate(next);
            return std::pair{carried ? QByteArray(1, static_cast<char>(unit)) : QByteArray("?"),
                             size_t{pair ? 4u : 2u}};
        });
}

QString fromAnsiCodes(QByteArrayView bytes, int codePage) {
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    const iconv_t cd = converter(codePage, false);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        QString result;
        for (char b : bytes)
            result.append(static_cast<unsigned char>(b) < 0x80 ? QChar::fromLatin1(b)
                                                               : QChar(u'?'));
        return result;
    }
    const QByteArray utf16 = convertAll(
        cd, bytes.data(), static_cast<size_t>(bytes.size()), [&](const char* at, size_t) {
            // Each rejected byte is skipped alone; in 1252 the byte 0x81 gives U+0081, and any
            // other gives '?'.
            const auto byte = static_cast<unsigned char>(*at);
            const char16_t unit =
                codePage == 1252 && isUnassigned1252(byte) ? char16_t(byte) : u'?';
            return std::pair{QByteArray(reinterpret_cast<const char*>(&unit), 2), size_t{1}};
        });
    // The output is UTF-16 in host order, read back as QChars, two bytes each.
    return QString(reinterpret_cast<const QChar*>(utf16.constData()), utf16.size() / 2);
}

QString throughAnsiCodes(const QString& text, int codePage) {
    if (isAscii(QStringView(text)))
        return text;
    return fromAnsiCodes(toAnsiCodes(text, codePage), codePage);
}

bool survivesAnsiCodes(QStringView text, int codePage) {
    // A character that became '?', or that maps back to a different one, makes the round trip
    // differ from `text`.
    return isAscii(text) || fromAnsiCodes(toAnsiCodes(text, codePage), codePage) == text;
}

qint16 ansiCharacterCode(QChar character, int codePage) {
    if (character.unicode() < 0x80)
        return static_cast<qint16>(character.unicode());
    // A two-byte result packs lead and trail: in 932 bytes 0x82 0xA0 give 0x82A0, which as qint16
    // is -32096.
    const QByteArray bytes = toAnsiCodes(QStringView(&character, 1), codePage);
    const auto first = static_cast<unsigned char>(bytes.at(0));
    if (bytes.size() == 1)
        return static_cast<qint16>(first);
    return static_cast<qint16>((first << 8) | static_cast<unsigned char>(bytes.at(1)));
}

}  // namespace platform
