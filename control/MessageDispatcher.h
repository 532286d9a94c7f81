#pragma once
// The message spine between the page and the control: the page's text becomes a call of the
// handler registered for its "name", and an outgoing message becomes the text the page receives.
#include <json/value.h>

#include <functional>
#include <map>
#include <string>

class MessageDispatcher {
public:
    using Handler = std::function<void(Json::Value&)>;

    // Registers `handler` for the exact bytes of `name`; a second registration replaces the first.
    void registerHandler(const std::string& name, Handler handler);

    // Parses `text` and hands the message to the handler of its "name". Anything malformed, and
    // any message without a handler, is dropped silently. Never throws. True when a handler took
    // the message and returned normally.
    bool dispatch(const std::u16string& text) const;

    // The text the page receives for `message`: compact JSON with keys in ascending byte order,
    // non-ASCII characters as they are, control characters escaped, and one final line feed.
    static std::u16string writeMessage(const Json::Value& message);

    // Reads UTF-8 `text` as the dispatcher does: comments, any top-level value and text after the
    // value are accepted, nesting deeper than 1000 levels is not. Never throws.
    static bool readLenient(const std::string& text, Json::Value& value);

private:
    std::map<std::string, Handler> handlers_;
};
