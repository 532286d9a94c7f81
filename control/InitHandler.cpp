#include "control/InitHandler.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "component/DownItem.h"
#include "component/Protocol.h"
#include "component/Settings.h"
#include "component/TaskMgr.h"
#include "control/ControlVersion.h"
#include "src/Biz/Log.h"
#include "support/EventPool.h"
#include "support/Text.h"

namespace {

// No more entries can run at once than the queue has tokens.
constexpr std::int32_t kMostThreadCount = Korbex::Threading::EventPool::kCount;

struct InitConfig {
    std::string folder;
    bool debug = false;
    std::string logFile;
    std::string cookie;
    std::int32_t threadCount = Settings::kDefaultThreadCount;
    std::int32_t filePart = Settings::kDefaultFilePart;
    std::int32_t retry = 0;
    std::int32_t maxSpeed = 0;
    // Keys given as text that could not be read: each keeps its default.
    std::vector<std::string> unreadable;
};

// A key that is present converts by the JSON library's rules (null reads as "", false or 0); an
// absent key keeps `value`. False for a value the library cannot convert, which would otherwise
// throw halfway through the settings.
template <class T>
bool readKey(const Json::Value& config, const char* key, Json::ValueType type,
             T (Json::Value::*convert)() const, T& value) {
    if (!config.isMember(key)) {
        return true;
    }
    const Json::Value& field = config[key];
    if (!field.isConvertibleTo(type)) {
        VLOG_DEBUG("init:配置项类型不符," << key);
        return false;
    }
    value = (field.*convert)();
    return true;
}

// Leading blanks, an optional sign, then a digit: the text begins with a number as the entries'
// lengths are read.
bool holdsNumber(const std::string& text) {
    std::size_t pos = 0;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])) != 0) {
        ++pos;
    }
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
        ++pos;
    }
    return pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) != 0;
}

// The number in a text value, read as an entry's "lenSvr" is; none when it holds none or the
// number does not fit.
std::optional<std::int32_t> numberInText(const Json::Value& field) {
    if (!holdsNumber(field.asString())) {
        return std::nullopt;
    }
    const std::int64_t number = DownItem::jsonToInt64(field);
    if (number < std::numeric_limits<std::int32_t>::min() ||
        number > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(number);
}

// "true" or "false" in any case and with blanks around, or a number that is true when not 0, as
// the library reads a number as a boolean.
std::optional<bool> booleanInText(const Json::Value& field) {
    std::string text = field.asString();
    const auto first = text.find_first_not_of(" \t\n\r\f\v");
    const auto last = text.find_last_not_of(" \t\n\r\f\v");
    text = first == std::string::npos ? "" : text.substr(first, last - first + 1);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (text == "true" || text == "false") {
        return text == "true";
    }
    const std::optional<std::int32_t> number = numberInText(field);
    return number ? std::optional<bool>(*number != 0) : std::nullopt;
}

// A number or boolean key given as text is read from the text; text that holds no value of the
// kind keeps the default and is noted. Any other value goes by the library's rules.
template <class T>
bool readScalar(const Json::Value& config, const char* key, Json::ValueType type,
                T (Json::Value::*convert)() const, std::optional<T> (*fromText)(const Json::Value&),
                T& value, InitConfig& read) {
    const Json::Value& field = config[key];
    if (!field.isString()) {
        return readKey(config, key, type, convert, value);
    }
    if (const std::optional<T> parsed = fromText(field)) {
        value = *parsed;
    } else {
        read.unreadable.emplace_back(key);
    }
    return true;
}

bool readConfig(const Json::Value& config, InitConfig& read) {
    return readKey(config, "Folder", Json::stringValue, &Json::Value::asString, read.folder) &&
           readScalar(config, "Debug", Json::booleanValue, &Json::Value::asBool, &booleanInText,
                      read.debug, read) &&
           readKey(config, "LogFile", Json::stringValue, &Json::Value::asString, read.logFile) &&
           readKey(config, "Cookie", Json::stringValue, &Json::Value::asString, read.cookie) &&
           readScalar(config, "ThreadCount", Json::intValue, &Json::Value::asInt, &numberInText,
                      read.threadCount, read) &&
           readScalar(config, "FilePart", Json::intValue, &Json::Value::asInt, &numberInText,
                      read.filePart, read) &&
           readScalar(config, "Retry", Json::intValue, &Json::Value::asInt, &numberInText,
                      read.retry, read) &&
           readScalar(config, "MaxSpeed", Json::intValue, &Json::Value::asInt, &numberInText,
                      read.maxSpeed, read);
}

void store(const InitConfig& config) {
    // Written in one step: a run that starts meanwhile sees all of this "init" or none of it.
    SettingsValues values;
    values.cookie = config.cookie;
    values.threadCount = std::min(config.threadCount, kMostThreadCount);
    values.folder = Korbex::utf8ToWide(config.folder);
    values.filePart = config.filePart;
    // Below 0 means none, as 0 does.
    values.retry = std::max(config.retry, 0);
    values.maxSpeed = std::max(config.maxSpeed, 0);
    Settings::instance().replace(values);
    if (config.debug && !config.logFile.empty()) {
        Biz::Log::instance().switchOn(true, Korbex::utf8ToWide(config.logFile));
    }
    // After the switch-on, so that the first "init" logs its own unreadable keys.
    for (const std::string& key : config.unreadable) {
        VLOG_DEBUG("init:配置项无法读取,使用默认值," << key);
    }
    VLOG_DEBUG("init:ThreadCount:" << values.threadCount << ",FilePart:" << config.filePart
                                   << ",Retry:" << values.retry << ",MaxSpeed:" << values.maxSpeed
                                   << ",Folder:" << config.folder);
}

}  // namespace

InitHandler::InitHandler(Reply reply) : reply_(std::move(reply)) {}

void InitHandler::operator()(Json::Value& message) const {
    const Json::Value& config = std::as_const(message)["config"];
    if (!config.isObject() || config.empty()) {
        return;
    }
    InitConfig read;
    if (!readConfig(config, read)) {
        return;
    }
    store(read);
    TaskMgr::instance().clearWaiting();
    reply_(loadComplete());
}

Json::Value InitHandler::loadComplete() {
    Json::Value reply(Json::objectValue);
    reply["name"] = protocol::kLoadComplete;
    reply["browser"] = "ie32";
    reply["version"] = kControlVersion;
    return reply;
}
