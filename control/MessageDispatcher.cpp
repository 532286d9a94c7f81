#include "control/MessageDispatcher.h"

#include <json/reader.h>
#include <json/writer.h>

#include <charconv>
#include <exception>
#include <memory>
#include <utility>

#include "src/Biz/Log.h"
#include "support/Text.h"

namespace {

// The shortest text worth parsing: anything of this length or less, "{}" included, is dropped.
constexpr std::size_t kShortestIgnored = 3;

// Deeper text is refused by the reader before its recursion can exhaust the thread's stack.
constexpr int kNestingLimit = 1000;

// Lenient reading: comments, any top-level value and text after the value are accepted.
const Json::CharReaderBuilder& readerSettings() {
    static const Json::CharReaderBuilder builder = [] {
        Json::CharReaderBuilder settings;
        settings["collectComments"] = false;
        settings["allowComments"] = true;
        settings["strictRoot"] = false;
        settings["failIfExtra"] = false;
        settings["stackLimit"] = kNestingLimit;
        return settings;
    }();
    return builder;
}

const Json::StreamWriterBuilder& writerSettings() {
    static const Json::StreamWriterBuilder builder = [] {
        Json::StreamWriterBuilder settings;
        settings["indentation"] = "";
        settings["commentStyle"] = "None";
        settings["emitUTF8"] = true;
        return settings;
    }();
    return builder;
}

// The quoted text when every byte is printable ASCII, as the library writes it; false otherwise.
bool appendPlainText(std::u16string& out, const char* begin, const char* end) {
    out.push_back(u'"');
    for (const char* at = begin; at != end; ++at) {
        const auto byte = static_cast<unsigned char>(*at);
        if (byte < 0x20 || byte > 0x7e) {
            return false;
        }
        if (byte == '"' || byte == '\\') {
            out.push_back(u'\\');
        }
        out.push_back(static_cast<char16_t>(byte));
    }
    out.push_back(u'"');
    return true;
}

template <class Integer>
void appendInteger(std::u16string& out, Integer value) {
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, written.ptr);
}

bool appendScalar(std::u16string& out, const Json::Value& value) {
    const char* begin = nullptr;
    const char* end = nullptr;
    switch (value.type()) {
        case Json::nullValue:
            out += u"null";
            return true;
        case Json::intValue:
            appendInteger(out, value.asLargestInt());
            return true;
        case Json::uintValue:
            appendInteger(out, value.asLargestUInt());
            return true;
        case Json::booleanValue:
            out += value.asBool() ? u"true" : u"false";
            return true;
        case Json::stringValue:
            return value.getString(&begin, &end) && appendPlainText(out, begin, end);
        default:
            return false;
    }
}

// Every job message is one object of integers, flags and ASCII texts. Such a message is written
// here straight into the page's text, as the library would write it: the library's writer costs
// more than the rest of a small file's message. False, with `out` unfinished, for anything else.
bool writeFlatObject(const Json::Value& message, std::u16string& out) {
    if (!message.isObject()) {
        return false;
    }
    out.push_back(u'{');
    // The library keeps members in ascending byte order of their keys.
    for (auto member = message.begin(); member != message.end(); ++member) {
        if (member != message.begin()) {
            out.push_back(u',');
        }
        const char* keyEnd = nullptr;
        const char* key = member.memberName(&keyEnd);
        if (key == nullptr || !appendPlainText(out, key, keyEnd)) {
            return false;
        }
        out.push_back(u':');
        if (!appendScalar(out, *member)) {
            return false;
        }
    }
    out += u"}\n";
    return true;
}

// The name as the library converts it (null to "", numbers and booleans to their text). Only an
// object carries a name, and a name that no conversion turns into text drops the message.
bool readName(const Json::Value& message, std::string& name) {
    if (!message.isObject()) {
        return false;
    }
    const Json::Value& field = message["name"];
    if (field.isArray() || field.isObject()) {
        return false;
    }
    name = field.asString();
    return true;
}

bool readMessage(const std::u16string& text, Json::Value& message, std::string& name) {
    return MessageDispatcher::readLenient(Korbex::wideToUtf8(text), message) &&
           readName(message, name);
}

}  // namespace

void MessageDispatcher::registerHandler(const std::string& name, Handler handler) {
    handlers_[name] = std::move(handler);
}

bool MessageDispatcher::dispatch(const std::u16string& text) const {
    if (text.size() <= kShortestIgnored) {
        return false;
    }
    Json::Value message;
    std::string name;
    if (!readMessage(text, message, name)) {
        return false;
    }
    const auto found = handlers_.find(name);
    if (found == handlers_.end()) {
        return false;
    }
    // A handler that reads a field of the wrong type gets an exception from the JSON library; it
    // must not reach the page's call.
    try {
        found->second(message);
        return true;
    } catch (const std::exception& error) {
        VLOG_DEBUG("消息处理失败,name:" << name << ",error:" << error.what());
        return false;
    }
}

std::u16string MessageDispatcher::writeMessage(const Json::Value& message) {
    std::u16string text;
    text.reserve(160);
    if (writeFlatObject(message, text)) {
        return text;
    }
    return Korbex::utf8ToWide(Json::writeString(writerSettings(), message) + "\n");
}

// The reader throws on some malformed text (nesting beyond the limit); that is a failed parse too.
bool MessageDispatcher::readLenient(const std::string& text, Json::Value& value) {
    try {
        const std::unique_ptr<Json::CharReader> reader(readerSettings().newCharReader());
        return reader->parse(text.data(), text.data() + text.size(), &value, nullptr);
    } catch (const std::exception&) {
        return false;
    }
}
