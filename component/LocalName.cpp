#include "component/LocalName.h"

#include "support/Text.h"

namespace {

constexpr std::size_t kMaxNameBytes = 255;

bool isControl(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool isSeparator(char16_t c) {
    return c == u'/' || c == u'\\';
}

std::u16string trimBlanks(const std::u16string& text) {
    const auto first = text.find_first_not_of(u' ');
    if (first == std::u16string::npos) {
        return u"";
    }
    return text.substr(first, text.find_last_not_of(u' ') - first + 1);
}

}  // namespace

std::u16string safeBaseName(const std::u16string& name) {
    std::u16string kept;
    for (const char16_t c : name) {
        if (isSeparator(c)) {
            kept.clear();  // only the last component counts
        } else if (!isControl(c)) {
            kept.push_back(c);
        }
    }
    kept = trimBlanks(kept);
    if (kept.empty() || kept == u"." || kept == u".." ||
        Korbex::wideToUtf8(kept).size() > kMaxNameBytes) {
        return u"";
    }
    return kept;
}

std::u16string addressName(const std::string& url) {
    std::string rest = url.substr(0, url.find_first_of("?#"));
    const auto scheme = rest.find("://");
    if (scheme != std::string::npos) {
        // Past the host: without a '/' after it the address has no path at all.
        const auto path = rest.find('/', scheme + 3);
        rest = path == std::string::npos ? "" : rest.substr(path);
    }
    return Korbex::utf8ToWide(rest.substr(rest.find_last_of('/') + 1));
}

std::u16string localFileName(const std::u16string& wanted, const std::string& url) {
    std::u16string name = safeBaseName(wanted);
    if (name.empty()) {
        name = safeBaseName(addressName(url));
    }
    return name.empty() ? u"download" : name;
}
