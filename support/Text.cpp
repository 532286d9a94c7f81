/*
 * Turns byte strings into UTF-16 and back, cutting each input at its first NUL and going through
 * UTF-8. Narrow text whose locale set is not taken as UTF-8 passes through the locale charset
 * conversions. urlDecode and intToText work on bytes alone.
 */
#include "support/Text.h"

#include "platform/Hex.h"
#include "platform/Utf.h"
#include "support/LocaleCharset.h"

namespace Korbex {

namespace {

template <typename String>
String beforeNul(const String& text) {
    // With no NUL, find gives npos and the whole string is kept.
    return text.substr(0, text.find(typename String::value_type{}));
}

}  // namespace

std::u16string toWide(const std::string& text, bool utf8) {
    const std::string head = beforeNul(text);
    const std::string& charset = localeCharset();
    if (utf8 || narrowIsUtf8(charset)) {
        return platform::fromUtf8(head);
    }
    // Cut again, so a NUL that the conversion yields also ends the result.
    return beforeNul(platform::fromUtf8(charsetToUtf8(head, charset)));
}

std::u16string utf8ToWide(const std::string& text) {
    return toWide(text, true);
}

std::string wideToUtf8(const std::u16string& text) {
    return platform::toUtf8(beforeNul(text));
}

std::string wideToAnsi(const std::u16string& text) {
    const std::string utf8 = wideToUtf8(text);
    const std::string& charset = localeCharset();
    if (narrowIsUtf8(charset)) {
        return utf8;
    }
    return beforeNul(utf8ToCharset(utf8, charset));
}

std::string urlDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Both hex digits must lie inside the text: for "%41" high is 4 and low is 1, giving
            // 4*16+1 = 65 ('A'), and i then skips the two digits.
            const int high = i + 2 < text.size() ? platform::hexValue(text[i + 1]) : -1;
            const int low = high >= 0 ? platform::hexValue(text[i + 2]) : -1;
            if (low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
            }
            // A bad escape loses only its '%'; the bytes after it are read as usual.
        } else {
            out.push_back(c == '+' ? ' ' : c);
        }
    }
    return out;
}

std::string intToText(std::int32_t value) {
    return std::to_string(value);
}

}  // namespace Korbex
