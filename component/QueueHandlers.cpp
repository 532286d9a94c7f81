#include "component/QueueHandlers.h"

#include <cstdint>
#include <memory>
#include <utility>

#include "component/DownItem.h"
#include "component/FdDownItem.h"
#include "component/TaskMgr.h"

namespace QueueHandlers {

namespace {

// An integer "id" as the entry records read it; anything else, or none, is 0.
std::int32_t idOf(const Json::Value& message) {
    if (!message.isObject()) {
        return 0;
    }
    const Json::Value& id = message["id"];
    return id.isConvertibleTo(Json::intValue) ? id.asInt() : 0;
}

}  // namespace

void addFile(Json::Value& message) {
    auto entry = std::make_shared<DownItem>();
    entry->fromJson(message);
    TaskMgr::instance().addTask(std::move(entry));
}

void addFolder(Json::Value& message) {
    // Reading may already send "init_end", before the folder waits.
    auto entry = std::make_shared<FdDownItem>();
    entry->fromJson(message);
    TaskMgr::instance().addTask(std::move(entry));
}

void stopFile(Json::Value& message) {
    TaskMgr::instance().stopTask(idOf(message));
}

void startQueue(Json::Value&) {
    TaskMgr::instance().startQueue();
}

void stopQueue(Json::Value&) {
    TaskMgr::instance().stopQueue();
}

}  // namespace QueueHandlers
