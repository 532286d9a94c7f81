#include "control/InitHandler.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "component/TaskMgr.h"
#include "control/ControlVersion.h"
#include "control/Settings.h"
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

bool readConfig(const Json::Value& config, InitConfig& read) {
    return readKey(config, "Folder", Json::stringValue, &Json::Value::asString, read.folder) &&
           readKey(config, "Debug", Json::booleanValue, &Json::Value::asBool, read.debug) &&
           readKey(config, "LogFile", Json::stringValue, &Json::Value::asString, read.logFile) &&
           readKey(config, "Cookie", Json::stringValue, &Json::Value::asString, read.cookie) &&
           readKey(config, "ThreadCount", Json::intValue, &Json::Value::asInt, read.threadCount) &&
           readKey(config, "FilePart", Json::intValue, &Json::Value::asInt, read.filePart);
}

void store(const InitConfig& config) {
    Settings& settings = Settings::instance();
    settings.setCookie(config.cookie);
    settings.setThreadCount(std::min(config.threadCount, kMostThreadCount));
    settings.setFolder(Korbex::utf8ToWide(config.folder));
    settings.setFilePart(config.filePart);
    if (config.debug && !config.logFile.empty()) {
        Biz::Log::instance().switchOn(true, Korbex::utf8ToWide(config.logFile));
    }
    VLOG_DEBUG("init:ThreadCount:" << settings.threadCount() << ",FilePart:" << config.filePart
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
    reply["name"] = "load_complete";
    reply["browser"] = "ie32";
    reply["version"] = kControlVersion;
    return reply;
}
