// A response's header block as the header callback hands it over, one line at a time, and the
// readings of the values the engine takes from it. The whole input is read as a single value too,
// and as the name inside a quoted filename and an extended one, which must come back unchanged.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "src/Network/down/ContentDisposition.h"
#include "src/Network/down/HeaderValues.h"
#include "src/Network/down/ResponseHeaders.h"
#include "support/Text.h"

namespace {

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A stored value has no blanks at either end.
void checkTrimmed(const std::string& value) {
    check(value.empty() || (!isBlank(value.front()) && !isBlank(value.back())));
}

void checkRange(const std::string& value) {
    const Network::ContentRange range = Network::parseContentRange(value);
    check(range.first >= 0 && range.last >= 0 && range.total >= 0);
}

bool hasUpper(const std::string& text) {
    return text.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos;
}

// Well-formed UTF-8 without a NUL survives the trip to UTF-16 and back unchanged.
void checkUtf8(const std::string& text) {
    if (text.find('\0') == std::string::npos) {
        check(Korbex::wideToUtf8(Korbex::utf8ToWide(text)) == text);
    }
}

void checkDisposition(const std::string& value) {
    const Network::Disposition disposition = Network::parseDisposition(value);
    check(!hasUpper(disposition.type));
    for (const Network::DispositionParameter& parameter : disposition.parameters) {
        check(!parameter.name.empty() && !hasUpper(parameter.name));
        check(parameter.name.find_first_of(";=") == std::string::npos);
        if (const auto text = Network::decodeExtValue(parameter.value)) {
            checkUtf8(*text);
        }
    }
    const std::string fileName = Network::dispositionFileName(value);
    check(fileName.find('\0') == std::string::npos);
    const std::u16string name = Network::dispositionName(value);
    check(name.find(u'\0') == std::string::npos);
    check(Network::lastSegment(name).find(u'/') == std::u16string::npos);
}

// Any bytes, quoted with their quotes and backslashes escaped, come back as they were.
void checkQuotedRoundTrip(const std::string& name) {
    std::string value = "attachment; filename=\"";
    for (const char c : name) {
        if (c == '"' || c == '\\') {
            value.push_back('\\');
        }
        value.push_back(c);
    }
    value += "\"; size=1";
    const Network::Disposition disposition = Network::parseDisposition(value);
    const Network::DispositionParameter* parameter =
        Network::findParameter(disposition, "filename");
    check(parameter != nullptr && parameter->quoted && parameter->value == name);
}

// Any text, every byte %-escaped into an extended value, is the name.
void checkExtendedRoundTrip(const std::string& name) {
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string value = "attachment; filename=fallback; filename*=UTF-8''";
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        value += {'%', kHex[byte >> 4], kHex[byte & 0xF]};
    }
    const std::optional<std::string> text =
        Network::decodeExtValue(value.substr(value.find("UTF")));
    const std::string fileName = Network::dispositionFileName(value);
    if (text && !text->empty() && text->find('\0') == std::string::npos) {
        check(*text == name && fileName == name);
    } else {
        check(fileName == "fallback");
    }
}

Network::ResponseHeaders readBlock(std::string_view block) {
    Network::ResponseHeaders headers;
    while (!block.empty()) {
        const auto end = block.find('\n');
        const std::size_t length = end == std::string_view::npos ? block.size() : end + 1;
        headers.addLine(block.substr(0, length));
        block.remove_prefix(length);
    }
    return headers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const Network::ResponseHeaders headers = readBlock(input);
    for (const char* name :
         {"content-range", "content-disposition", "content-length", "content-type", "location"}) {
        if (const std::string* value = headers.find(name)) {
            checkTrimmed(*value);
            checkRange(*value);
            checkDisposition(*value);
        }
    }
    checkRange(input);
    checkDisposition(input);
    checkQuotedRoundTrip(input);
    checkExtendedRoundTrip(input);
    return 0;
}
