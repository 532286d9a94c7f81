// The text conversions on arbitrary bytes: read as UTF-8, as UTF-16 code units, as %-escaped text
// and as text in a few narrow character sets. Each result must be stable when converted again.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>

#include "support/LocaleCharset.h"
#include "support/Text.h"

namespace {

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

bool holdsNul(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

// UTF-8 read as UTF-16 and back is valid UTF-8 that reads as the same UTF-16 again.
void checkUtf8(const std::string& bytes) {
    const std::u16string wide = Korbex::utf8ToWide(bytes);
    check(wide.find(u'\0') == std::u16string::npos);
    check(Korbex::toWide(bytes, true) == wide);
    const std::string utf8 = Korbex::wideToUtf8(wide);
    check(!holdsNul(utf8));
    check(Korbex::utf8ToWide(utf8) == wide);
    check(Korbex::wideToUtf8(Korbex::utf8ToWide(utf8)) == utf8);
    // The locale's conversions run too; their result depends on the locale, not checked here.
    Korbex::toWide(bytes, false);
    check(!holdsNul(Korbex::wideToAnsi(wide)));
}

// Any code units, lone surrogates included, become UTF-8 that reads back as the same text up to
// the first NUL, with each lone surrogate turned into U+FFFD.
void checkUtf16(const std::u16string& units) {
    std::u16string expected = units.substr(0, units.find(u'\0'));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const char16_t unit = expected[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high && i + 1 < expected.size() && expected[i + 1] >= 0xDC00 &&
            expected[i + 1] <= 0xDFFF) {
            ++i;
        } else if (high || low) {
            expected[i] = 0xFFFD;
        }
    }
    check(Korbex::utf8ToWide(Korbex::wideToUtf8(units)) == expected);
}

std::string percentEncoded(const std::string& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        encoded += {'%', kDigits[byte >> 4], kDigits[byte & 0xF]};
    }
    return encoded;
}

// Decoding never lengthens the text, and every byte escaped comes back as it was.
void checkUrlDecode(const std::string& bytes) {
    check(Korbex::urlDecode(bytes).size() <= bytes.size());
    check(Korbex::urlDecode(percentEncoded(bytes)) == bytes);
}

// One of the narrow sets a locale may name, picked by the input's first byte (opening a converter
// is costly): single-byte, multi-byte, one with shift states, and one whose text holds NULs.
void checkCharset(const std::string& bytes) {
    static const char* const kCharsets[] = {"ISO-8859-1", "GBK", "SHIFT_JIS", "ISO-2022-JP",
                                            "UTF-16"};
    const char* charset =
        kCharsets[bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]) % std::size(kCharsets)];
    const std::string utf8 = Korbex::charsetToUtf8(bytes, charset);
    check(Korbex::wideToUtf8(Korbex::utf8ToWide(utf8)) == utf8.substr(0, utf8.find('\0')));
    Korbex::utf8ToCharset(bytes, charset);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    checkUtf8(bytes);
    checkUrlDecode(bytes);
    checkCharset(bytes);
    FuzzedDataProvider provider(data, size);
    std::u16string units;
    while (provider.remaining_bytes() >= sizeof(char16_t)) {
        units.push_back(provider.ConsumeIntegral<char16_t>());
    }
    checkUtf16(units);
    return 0;
}
