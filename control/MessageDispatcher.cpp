#include "control/MessageDispatcher.h"

#include <json/reader.h>
#include <json/writer.h>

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
