/*
 * Converts text between UTF-8 and the code pages that property sets name, through iconv. iconvName
 * turns a code page number into an iconv converter name, and convert runs one strict conversion
 * with it. encode accepts a result only if it converts back to the same UTF-8, while decode never
 * fails and reads the bytes as Latin-1 when iconv cannot convert them. UTF-16LE is decoded by hand
 * so that it stops at the first null character and replaces unpaired surrogates.
 */
#include "engine/cfb/codepage.h"

#include "engine/core/text.h"

#include <iconv.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace engine::cfb {

namespace {

std::string iconvName(unsigned codePage) {
    switch (codePage) {
        case 1200:
            return "UTF-16LE";
        case 1201:
            return "UTF-16BE";
        case 65001:
            return "UTF-8";
        case 20127:
            return "ASCII";
        case 10000:
            return "MACINTOSH";
        case 10007:
            return "MAC-CYRILLIC";
        case 20866:
            return "KOI8-R";
        case 21866:
            return "KOI8-U";
        case 51932:
            return "EUC-JP";
        case 54936:
            return "GB18030";
        default:
            // The ISO-8859 code pages are numbered in a block, so 28595 becomes "ISO-8859-5"; any
            // other number is passed as "CP" plus the number, so 1252 becomes "CP1252".
            if (codePage >= 28591 && codePage <= 28605)
                return "ISO-8859-" + std::to_string(codePage - 28590);
            return "CP" + std::to_string(codePage);
    }
}

// Strict conversion; nullopt when the converter is unknown or a character does not convert.
std::optional<std::string> convert(std::string_view in, const std::string& from,
                                   const std::string& to) {
    iconv_t cd = ::iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    // Closes the descriptor on every return, including the early failures inside the loop.
    std::unique_ptr<void, int (*)(iconv_t)> guard(cd, ::iconv_close);
    std::string out;
    // Four output bytes per input byte plus slack fits most conversions in one pass; when it does
    // not, iconv stops with E2BIG and the loop appends what it wrote and goes on from where the
    // input stopped.
    std::vector<char> buffer(4 * in.size() + 16);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    while (srcLeft > 0) {
        char* dst = buffer.data();
        size_t dstLeft = buffer.size();
        size_t r = ::iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buffer.data(), static_cast<size_t>(dst - buffer.data()));
        // E2BIG only means the buffer filled, and its contents are already kept, so the loop
        // continues; an invalid or incomplete input sequence fails the whole conversion.
        if (r == static_cast<size_t>(-1) && errno != E2BIG)
            return std::nullopt;
        // iconv returns how many characters it converted irreversibly, so any count above zero
        // means an approximation.
        if (r != static_cast<size_t>(-1) && r > 0)
            return std::nullopt;  // irreversible (approximated) conversions
    }
    // A call with no input flushes any closing shift sequence that a stateful encoding still owes.
    char* dst = buffer.data();
    size_t dstLeft = buffer.size();
    ::iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(buffer.data(), static_cast<size_t>(dst - buffer.data()));
    return out;
}

// Each byte becomes the code point of the same value, so every byte string decodes.
std::string latin1ToUtf8(std::string_view bytes) {
    std::string out;
    for (const char byte : bytes)
        appendUtf8(out, static_cast<unsigned char>(byte));
    return out;
}

}  // namespace

std::optional<std::string> encode(std::string_view utf8, unsigned codePage) {
    auto bytes = convert(utf8, "UTF-8", iconvName(codePage));
    // Some code pages map several characters to one byte; only an exact round trip counts.
    // A null byte would end the stored string early (UTF-16BE, UTF-32 sections).
    if (!bytes || bytes->find('\0') != std::string::npos ||
        convert(*bytes, iconvName(codePage), "UTF-8") != std::string(utf8))
        return std::nullopt;
    return bytes;
}

// A failed conversion, such as an unknown converter or a byte the code page leaves undefined,
// falls back to Latin-1, so the result is never empty merely because iconv refused it.
std::string decode(std::string_view bytes, unsigned codePage) {
    if (auto text = convert(bytes, iconvName(codePage), "UTF-8"))
        return *text;
    return latin1ToUtf8(bytes);
}

std::optional<std::string> utf8ToUtf16le(std::string_view utf8) {
    return convert(utf8, "UTF-8", "UTF-16LE");
}

std::string utf16leToUtf8(std::string_view bytes) {
    constexpr char32_t kReplacement = 0xFFFD;
    const auto unit = [&](size_t i) -> char16_t {
        return static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                     static_cast<unsigned char>(bytes[i + 1]) << 8);
    };
    const auto isHigh = [](char16_t u) { return u >= 0xD800 && u <= 0xDBFF; };
    const auto isLow = [](char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
    std::string out;
    // The bound `i + 1 < size` stops before an odd last byte, which is then dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t u = unit(i);
        if (u == 0)
            break;
        // A high surrogate pairs only when a whole low unit follows; for D83D DE00 the code point
        // is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (isHigh(u) && i + 3 < bytes.size() && isLow(unit(i + 2))) {
            appendUtf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (unit(i + 2) - 0xDC00));
            i += 2;
        } else {
            appendUtf8(out, isHigh(u) || isLow(u) ? kReplacement : char32_t{u});
        }
    }
    return out;
}

}  // namespace engine::cfb
