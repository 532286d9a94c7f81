/*
 * Collects one response's header lines into a map keyed by lower-case name. The first value of
 * each name is kept, and a name that comes again with another value is noted. The header callback
 * feeds addLine once per line; clear() runs between responses so that a redirect's fields do not
 * mix with the final ones.
 */
#include "src/Network/down/ResponseHeaders.h"

#include <cctype>

namespace Network {

namespace {

constexpr std::string_view kBlanks = " \t\r\n";

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    // Strips spaces, tabs and line ends from both ends; a value made only of blanks yields an
    // empty string.
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

}  // namespace

void ResponseHeaders::clear() {
    fields_.clear();
    conflicting_.clear();
}

void ResponseHeaders::addLine(std::string_view line) {
    const auto colon = line.find(':');
    // Skips lines without a colon, such as the status line or the blank line that ends the
    // headers, and lines that start with one.
    if (colon == std::string_view::npos || colon == 0) {
        return;
    }
    std::string name = lowerCase(line.substr(0, colon));
    const std::string_view value = trimmed(line.substr(colon + 1));
    const auto [field, fresh] = fields_.emplace(name, std::string(value));
    // A repeat with the same trimmed value is no conflict. "ETag: a" followed by "ETag: b" marks
    // etag as conflicting, while find still returns "a".
    if (!fresh && field->second != value) {
        conflicting_.insert(std::move(name));
    }
}

const std::string* ResponseHeaders::find(const std::string& lowerName) const {
    const auto it = fields_.find(lowerName);
    return it == fields_.end() ? nullptr : &it->second;
}

bool ResponseHeaders::conflicts(const std::string& lowerName) const {
    return conflicting_.contains(lowerName);
}

}  // namespace Network
