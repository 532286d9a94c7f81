#include "support/LocaleCharset.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <string_view>
#include <type_traits>

namespace Korbex {

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);
const std::size_t kIconvFailed = static_cast<std::size_t>(-1);
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// Owns one iconv descriptor.
class Converter {
public:
    Converter(const std::string& to, const std::string& from)
        : handle_(iconv_open(to.c_str(), from.c_str())) {}
    ~Converter() {
        if (valid()) {
            iconv_close(handle_);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool valid() const { return handle_ != kNoConverter; }

    // Converts as much of `in` as it can into `out` and advances `in` past it. Returns 0 when all
    // of `in` is converted, else the errno that stopped it: EILSEQ (a sequence it cannot take) or
    // EINVAL (an incomplete sequence at the end).
    int convert(std::string_view& in, std::string& out) {
        char buffer[1024];
        // iconv's prototype wants a mutable pointer for input it only reads.
        char* inPtr = const_cast<char*>(in.data());
        std::size_t inLeft = in.size();
        int error = 0;
        do {
            char* outPtr = buffer;
            std::size_t outLeft = sizeof buffer;
            error = iconv(handle_, &inPtr, &inLeft, &outPtr, &outLeft) == kIconvFailed ? errno : 0;
            out.append(buffer, outPtr);
        } while (error == E2BIG);
        in.remove_prefix(in.size() - inLeft);
        return error;
    }

    // Ends the output in the set's initial shift state, as stateful sets require.
    void finish(std::string& out) {
        char buffer[64];
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        iconv(handle_, nullptr, nullptr, &outPtr, &outLeft);
        out.append(buffer, outPtr);
    }

private:
    iconv_t handle_;
};

// Bytes of the malformed or unrepresentable UTF-8 character at the start of `text`: its lead byte
// and the continuation bytes that follow it, up to the length the lead byte announces.
std::size_t utf8CharacterLength(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text.front());
    const std::size_t announced = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::size_t length = 1;
    while (length < announced && length < text.size() &&
           (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
        ++length;
    }
    return length;
}

std::string normalizedName(const std::string& charset) {
    std::string name;
    for (const char c : charset) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            name.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        }
    }
    return name;
}

}  // namespace

std::string charsetOfLocale(const char* localeName) {
    using LocaleHandle = std::unique_ptr<std::remove_pointer_t<locale_t>, decltype(&freelocale)>;
    const LocaleHandle locale(newlocale(LC_CTYPE_MASK, localeName, nullptr), &freelocale);
    if (!locale) {
        return {};
    }
    return nl_langinfo_l(CODESET, locale.get());
}

const std::string& localeCharset() {
    static const std::string charset = charsetOfLocale("");
    return charset;
}

bool narrowIsUtf8(const std::string& charset) {
    const std::string name = normalizedName(charset);
    return name.empty() || name == "UTF8" || name == "ANSIX341968" || name == "ASCII" ||
           name == "USASCII";
}

std::string utf8ToCharset(const std::string& utf8, const std::string& charset) {
    Converter converter(charset, "UTF-8");
    if (!converter.valid()) {
        return utf8;
    }
    std::string out;
    std::string_view rest = utf8;
    for (int error = converter.convert(rest, out); error != 0 && !rest.empty();
         error = converter.convert(rest, out)) {
        // Through the converter, so a stateful set writes the '?' in the right shift state.
        std::string_view substitute = "?";
        converter.convert(substitute, out);
        rest.remove_prefix(error == EINVAL ? rest.size() : utf8CharacterLength(rest));
    }
    converter.finish(out);
    return out;
}

std::string charsetToUtf8(const std::string& text, const std::string& charset) {
    Converter converter("UTF-8", charset);
    if (!converter.valid()) {
        return text;
    }
    std::string out;
    std::string_view rest = text;
    for (int error = converter.convert(rest, out); error != 0 && !rest.empty();
         error = converter.convert(rest, out)) {
        out.append(kReplacementUtf8);
        // An incomplete sequence at the end is one character, not one per byte.
        rest.remove_prefix(error == EINVAL ? rest.size() : 1);
    }
    return out;
}

}  // namespace Korbex
