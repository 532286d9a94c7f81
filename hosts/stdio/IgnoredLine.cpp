/*
 * Tells a person why the control would drop a line, testing in turn for a quoted example's "> "
 * prefix, too few UTF-16 units, text the dispatcher's lenient reader cannot parse, then a missing,
 * non-text or unknown name; an empty result means the line is taken.
 */
#include "hosts/stdio/IgnoredLine.h"

#include <json/reader.h>

#include <string_view>

#include "component/Protocol.h"
#include "control/MessageDispatcher.h"
#include "platform/Utf.h"

namespace {

// The dispatcher drops text of this many UTF-16 units or fewer unread.
constexpr std::size_t kShortestIgnored = 3;

std::string whyNameless(const Json::Value& message) {
    if (!message.isObject()) {
        return "not a JSON object";
    }
    const Json::Value& name = message["name"];
    if (name.isNull()) {
        return "no \"name\"";
    }
    // Numbers and booleans are read as text and checked as names.
    if (name.isArray() || name.isObject()) {
        return "its \"name\" is not text";
    }
    const std::string text = name.asString();
    if (!protocol::isPageMessage(text)) {
        return "no message is named \"" + text + "\"";
    }
    return std::string();
}

}  // namespace

std::string whyIgnored(const std::string& line) {
    const std::string_view text(line);
    const std::size_t first = text.find_first_not_of(" \t");
    if (first != std::string_view::npos && text.substr(first).starts_with("> ")) {
        return "it starts with the \"> \" of an example; send the message alone";
    }
    // Counts UTF-16 units, not bytes: "{}" with two units is too short, while four ASCII
    // characters pass.
    if (platform::fromUtf8(line).size() <= kShortestIgnored) {
        return "too short to be a message";
    }
    Json::Value message;
    if (!MessageDispatcher::readLenient(line, message)) {
        return "not JSON";
    }
    return whyNameless(message);
}
