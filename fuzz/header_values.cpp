// A response's header block as the header callback hands it over, one line at a time, and the
// readings of the values the engine takes from it. The whole input is read as a single value too.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "src/Network/down/HeaderValues.h"
#include "src/Network/down/ResponseHeaders.h"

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

void checkName(const std::string& value) {
    const std::u16string name = Network::dispositionName(value);
    check(name.find(u'\0') == std::u16string::npos);
    check(Network::lastSegment(name).find(u'/') == std::u16string::npos);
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
            checkName(*value);
        }
    }
    checkRange(input);
    checkName(input);
    return 0;
}
