#include "src/Network/down/ContentDisposition.h"

#include <algorithm>
#include <cstdint>

#include "platform/Hex.h"
#include "support/Text.h"

namespace Network {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return lower;
}

// Walks a value one parameter at a time; `pos` always stands at the start of the next one.
class ParameterReader {
public:
    explicit ParameterReader(std::string_view value) : value_(value) {}

    bool done() const { return pos_ >= value_.size(); }

    // The parameter at `pos`, or none when it cannot be read; either way `pos` moves past it.
    std::optional<DispositionParameter> next() {
        const std::size_t stop = value_.find_first_of("=;", pos_);
        if (stop == std::string_view::npos || value_[stop] == ';') {
            skipPast(stop);
            return std::nullopt;
        }
        DispositionParameter parameter;
        parameter.name = lowerCase(trimmed(value_.substr(pos_, stop - pos_)));
        pos_ = stop + 1;
        while (!done() && isBlank(value_[pos_])) {
            ++pos_;
        }
        const bool read =
            !done() && value_[pos_] == '"' ? readQuoted(parameter) : readPlain(parameter);
        if (!read || parameter.name.empty()) {
            return std::nullopt;
        }
        return parameter;
    }

private:
    void skipPast(std::size_t separator) {
        pos_ = separator == std::string_view::npos ? value_.size() : separator + 1;
    }

    bool readPlain(DispositionParameter& parameter) {
        const std::size_t end = value_.find(';', pos_);
        parameter.value = trimmed(value_.substr(pos_, end - pos_));
        skipPast(end);
        return true;
    }

    // A backslash takes the next character as it is; a backslash at the very end leaves the
    // string open, like a missing closing quote.
    bool readQuoted(DispositionParameter& parameter) {
        parameter.quoted = true;
        for (++pos_; pos_ < value_.size(); ++pos_) {
            const char c = value_[pos_];
            if (c == '"') {
                return closeQuoted();
            }
            if (c == '\\' && ++pos_ == value_.size()) {
                break;
            }
            parameter.value.push_back(value_[pos_]);
        }
        pos_ = value_.size();  // everything after an open quote belongs to it
        return false;
    }

    // After the closing quote only blanks may come before the next ';'.
    bool closeQuoted() {
        const std::size_t end = value_.find(';', pos_ + 1);
        const bool clean = trimmed(value_.substr(pos_ + 1, end - pos_ - 1)).empty();
        skipPast(end);
        return clean;
    }

    std::string_view value_;
    std::size_t pos_ = 0;
};

// The bytes of RFC 8187 value characters: %-escapes decoded, other visible ASCII as it is;
// a blank, a control or a byte past ASCII makes the value unreadable.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            const int high = i + 2 < text.size() ? platform::hexValue(text[i + 1]) : -1;
            const int low = high < 0 ? -1 : platform::hexValue(text[i + 2]);
            if (low < 0) {
                return std::nullopt;
            }
            bytes.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else if (c > ' ' && c < '\x7F') {
            bytes.push_back(c);
        } else {
            return std::nullopt;
        }
    }
    return bytes;
}

// The length of the UTF-8 sequence at the start of `text`, 0 when it is not a well-formed one
// (overlong forms, surrogates and code points past U+10FFFF are not).
std::size_t sequenceLength(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) {
        return 1;
    }
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    if (length == 0 || text.size() < length) {
        return 0;
    }
    std::uint32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        code = code << 6 | (next & 0x3F);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    return overlong || surrogate || code > 0x10FFFF ? 0 : length;
}

bool isUtf8(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = sequenceLength(text);
        if (length == 0) {
            return false;
        }
        text.remove_prefix(length);
    }
    return true;
}

std::string latin1ToUtf8(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x80) {
            text.push_back(c);
        } else {
            text.push_back(static_cast<char>(0xC0 | code >> 6));
            text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return text;
}

bool holdsNul(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

}  // namespace

Disposition parseDisposition(std::string_view value) {
    Disposition disposition;
    ParameterReader reader(value);
    const std::string_view first = value.substr(0, value.find(';'));
    if (first.find('=') == std::string_view::npos) {
        disposition.type = lowerCase(trimmed(first));
        reader.next();  // steps past the type: a segment without '=' is no parameter
    }
    while (!reader.done()) {
        if (auto parameter = reader.next()) {
            disposition.parameters.push_back(std::move(*parameter));
        }
    }
    return disposition;
}

const DispositionParameter* findParameter(const Disposition& disposition, std::string_view name) {
    const auto found = std::find_if(
        disposition.parameters.begin(), disposition.parameters.end(),
        [name](const DispositionParameter& parameter) { return parameter.name == name; });
    return found == disposition.parameters.end() ? nullptr : &*found;
}

std::optional<std::string> decodeExtValue(std::string_view value) {
    const std::size_t charsetEnd = value.find('\'');
    const std::size_t languageEnd =
        charsetEnd == std::string_view::npos ? charsetEnd : value.find('\'', charsetEnd + 1);
    if (languageEnd == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string charset = lowerCase(value.substr(0, charsetEnd));
    std::optional<std::string> bytes = percentDecoded(value.substr(languageEnd + 1));
    if (!bytes) {
        return std::nullopt;
    }
    if (charset == "iso-8859-1") {
        return latin1ToUtf8(*bytes);
    }
    if (charset == "utf-8" && isUtf8(*bytes)) {
        return bytes;
    }
    return std::nullopt;
}

std::string dispositionFileName(std::string_view value) {
    const Disposition disposition = parseDisposition(value);
    // An extended value in quotes breaks its grammar; such a header is read by its plain name.
    if (const DispositionParameter* extended = findParameter(disposition, "filename*");
        extended != nullptr && !extended->quoted) {
        const std::optional<std::string> name = decodeExtValue(extended->value);
        if (name && !name->empty() && !holdsNul(*name)) {
            return *name;
        }
    }
    const DispositionParameter* plain = findParameter(disposition, "filename");
    if (plain == nullptr) {
        return {};
    }
    std::string name = Korbex::urlDecode(plain->value);
    return holdsNul(name) ? std::string() : name;
}

}  // namespace Network
