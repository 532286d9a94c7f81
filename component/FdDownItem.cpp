#include "component/FdDownItem.h"

#include "component/FolderPlacement.h"
#include "component/LocalName.h"
#include "component/Protocol.h"
#include "component/Settings.h"
#include "component/TaskMgr.h"
#include "platform/Path.h"
#include "src/Biz/Log.h"
#include "support/Text.h"

namespace {

std::int32_t countOf(const Json::Value& value) {
    return value.isConvertibleTo(Json::intValue) ? value.asInt() : 0;
}

}  // namespace

FdDownItem::FdDownItem() {
    kind = 1;
}

void FdDownItem::fromJson(const Json::Value& message) {
    if (!message.isObject()) {
        return;
    }
    DownItem::fromJson(message);
    errors = countOf(message["errors"]);
    success = countOf(message["success"]);
    readFiles(message["files"]);
    if (lenLoc >= 1) {
        return;  // begun before: the page's copy of an earlier "init_end"
    }
    place();
    sendInitEnd();
}

void FdDownItem::toJson(Json::Value& object) const {
    DownItem::toJson(object);
    object["nameLoc"] = Korbex::wideToUtf8(nameLoc);
    object["errors"] = errors.load();
    object["succes"] = success.load();
}

void FdDownItem::readFiles(const Json::Value& list) {
    if (!list.isArray()) {
        return;
    }
    for (Json::ArrayIndex index = 0; index < list.size(); ++index) {
        auto file = std::make_shared<DownItem>();
        file->fromJson(list[index]);
        file->id = static_cast<std::int32_t>(index);
        files.push_back(std::move(file));
    }
}

void FdDownItem::place() {
    nameLoc = placedFolderName(nameLoc, pathLoc);
    const std::u16string parent = downloadFolder(Settings::instance().folder());
    std::u16string folder;
    // A new folder never merges into one that exists: it takes a free variant of its name. One
    // that cannot be made gets no file: none may land in a folder the user had.
    const bool made = createFreeFolder(parent, nameLoc, folder);
    if (made) {
        nameLoc = platform::fileNamePart(folder);
    } else {
        VLOG_DEBUG("无法创建文件夹:" << Korbex::wideToAnsi(parent));
        folder = platform::combinePath(parent, nameLoc);
    }
    for (const std::shared_ptr<DownItem>& file : files) {
        const std::u16string placed =
            made ? placedFilePath(file->pathLoc, pathLoc, folder) : std::u16string();
        if (placed.empty()) {
            VLOG_DEBUG("文件路径不在文件夹内,不下载:" << Korbex::wideToAnsi(file->pathLoc));
        }
        file->pathLoc = placed;
        // The folder was made just now: nothing is in it yet, whatever stood at the page's path.
        file->pathIsNew = !placed.empty();
    }
    pathLoc = folder;
    VLOG_DEBUG("本地文件夹路径：" << Korbex::wideToAnsi(pathLoc));
}

void FdDownItem::sendInitEnd() const {
    Json::Value message(Json::objectValue);
    toJson(message);
    for (const std::shared_ptr<DownItem>& file : files) {
        Json::Value report(Json::objectValue);
        file->toJson(report);
        message["files"].append(report);
    }
    message["name"] = protocol::kInitEnd;
    message["id"] = id;
    TaskMgr::instance().send(message);
}
