#include "hosts/nm/NmGate.h"

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "component/DownItem.h"
#include "component/Protocol.h"
#include "component/Validator.h"
#include "hosts/nm/NmJson.h"
#include "hosts/nm/NmOrigin.h"
#include "support/Text.h"

namespace {

bool parseMessage(const std::string& text, Json::Value& message) {
    // The control reads the text up to its first NUL.
    return nmParseObject(std::string_view(text).substr(0, text.find('\0')), message);
}

bool isScalar(const Json::Value& value) {
    return value.isNull() || value.isString() || value.isNumeric() || value.isBool();
}

// A new value equal to `value`, for a text, number or truth value: nothing but the value itself
// goes back to the page.
std::optional<Json::Value> scalarCopy(const Json::Value& value) {
    switch (value.type()) {
        case Json::stringValue:
            return Json::Value(value.asString());
        case Json::intValue:
            return Json::Value(value.asLargestInt());
        case Json::uintValue:
            return Json::Value(value.asLargestUInt());
        case Json::realValue:
            return Json::Value(value.asDouble());
        case Json::booleanValue:
            return Json::Value(value.asBool());
        default:
            return std::nullopt;
    }
}

// A folder read with a "lenLoc" above 0 keeps the paths the page gives; a new one is placed under
// the download folder by the control. Anything but a plain number up to 0 counts as begun.
bool folderBegun(const Json::Value& folder) {
    const Json::Value& length = folder["lenLoc"];
    return !(length.isNull() || (length.isNumeric() && length.asDouble() <= 0));
}

bool exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() !=
           std::filesystem::file_type::not_found;
}

// A folder's file the control skips unopened, read as the control reads it: called "complete",
// or as long on disk as the page says it is and as its "lenSvr".
bool skippedAsComplete(const Json::Value& file) {
    const Json::Value& complete = file["complete"];
    if (complete.isConvertibleTo(Json::booleanValue) && complete.asBool()) {
        return true;
    }
    const std::int64_t lenLoc = DownItem::jsonToInt64(file["lenLoc"]);
    if (lenLoc < 1 || lenLoc != DownItem::jsonToInt64(file["lenSvr"])) {
        return false;
    }
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file["pathLoc"].asString(), error);
    return !error && size >= static_cast<std::uintmax_t>(lenLoc);
}

}  // namespace

NmGate::NmGate(NmRoots roots, std::string originHost)
    : roots_(std::move(roots)), originHost_(std::move(originHost)) {}

NmGate::Verdict NmGate::vet(const std::string& text, bool queueBusy) {
    Json::Value message;
    if (!parseMessage(text, message) || !message["name"].isString()) {
        return {};
    }
    const std::string name = message["name"].asString();
    std::optional<Refusal> refusal;
    if (name == protocol::kInit) {
        refusal = vetInit(message, queueBusy);
    } else if (name == protocol::kAddFile) {
        refusal = vetFile(message, "", PathUse::Entry);
    } else if (name == protocol::kAddFolder) {
        refusal = vetFolder(message);
    } else if (!protocol::isPageMessage(name)) {
        return {};
    }
    if (!refusal) {
        return {nmCompact(message), std::nullopt};
    }
    return {std::nullopt, refusalMessage(message, *refusal)};
}

Json::Value NmGate::refusalMessage(const Json::Value& refused, const Refusal& refusal) {
    Json::Value told = protocol::message(protocol::kMessageRefused);
    told["message"] = refused["name"].asString();
    if (const std::optional<Json::Value> id = scalarCopy(refused["id"])) {
        told["id"] = *id;
    }
    told["key"] = refusal.key;
    told["value"] = refusal.value;
    told["reason"] = refusal.reason;
    return told;
}

Json::Value NmGate::tooLongRefusal() {
    Json::Value refused(Json::objectValue);
    refused["name"] = "";
    return refusalMessage(refused,
                          {"", "", "the message is longer than the 64 MiB this host takes"});
}

std::optional<NmGate::Refusal> NmGate::vetInit(Json::Value& message, bool queueBusy) {
    if (!message.isMember("config") || message["config"].empty()) {
        // The control ignores it, and nothing in it is used.
        return std::nullopt;
    }
    if (!message["config"].isObject()) {
        return Refusal{"config", "", "the value is not an object"};
    }
    Json::Value& config = message["config"];
    Json::Value& folder = config["Folder"];
    if (folder.isNull() || (folder.isString() && folder.asString().empty())) {
        // No folder would mean the host's working folder: the first root stands in.
        if (roots_.roots().empty()) {
            return Refusal{"Folder", "", "no folder is allowed for downloads"};
        }
        folder = roots_.roots().front().string();
    }
    if (std::optional<Refusal> refused = vetPath(folder, "Folder")) {
        return refused;
    }
    const Json::Value& settings = config;
    const Json::Value& logFile = settings["LogFile"];
    if (!logFile.isNull() && !(logFile.isString() && logFile.asString().empty())) {
        if (std::optional<Refusal> refused = vetPath(logFile, "LogFile")) {
            return refused;
        }
        if (exists(logFile.asString())) {
            return Refusal{"LogFile", logFile.asString(), "the file exists already"};
        }
    }
    const Json::Value& cookie = settings["Cookie"];
    if (!isScalar(cookie)) {
        return Refusal{"Cookie", "", "the value is not a text"};
    }
    const bool cookieSet = !cookie.asString().empty();
    if (cookieSet && originHost_.empty()) {
        return Refusal{"Cookie", "", "the page has no host that the Cookie could go to"};
    }
    if (!queueBusy) {
        foreignAdded_ = false;
    }
    if (cookieSet && foreignAdded_) {
        return Refusal{"Cookie", "",
                       "downloads from hosts other than " + originHost_ + " still run"};
    }
    cookieSet_ = cookieSet;
    return std::nullopt;
}

std::optional<NmGate::Refusal> NmGate::vetFile(const Json::Value& file, const std::string& prefix,
                                               PathUse use) {
    if (use != PathUse::Placed) {
        if (std::optional<Refusal> refused = vetLocalPath(file, prefix + "pathLoc")) {
            return refused;
        }
        const bool opened = use == PathUse::Entry || !skippedAsComplete(file);
        if (opened) {
            if (std::optional<Refusal> refused = vetExisting(file, prefix + "pathLoc")) {
                return refused;
            }
        }
    }
    return vetAddress(file, prefix + "fileUrl");
}

// The control writes into a file the page names: an existing one only to go on with a download
// it marked as unfinished, never over a file the user had. A link never carries the mark.
std::optional<NmGate::Refusal> NmGate::vetExisting(const Json::Value& file,
                                                   const std::string& key) {
    const Json::Value& path = file["pathLoc"];
    if (!path.isString() || path.asString().empty() || !exists(path.asString()) ||
        isUnfinished(Korbex::utf8ToWide(path.asString()))) {
        return std::nullopt;
    }
    return Refusal{key, path.asString(), "the file exists and is no unfinished download"};
}

// "pathLoc" of an entry; empty or absent leaves the choice to the control.
std::optional<NmGate::Refusal> NmGate::vetLocalPath(const Json::Value& entry,
                                                    const std::string& key) {
    const Json::Value& path = entry["pathLoc"];
    if (path.isNull() || (path.isString() && path.asString().empty())) {
        return std::nullopt;
    }
    return vetPath(path, key);
}

std::optional<NmGate::Refusal> NmGate::vetFolder(const Json::Value& message) {
    const bool begun = folderBegun(message);
    // The folder's own "fileUrl" is never fetched; its files' addresses are.
    if (begun) {
        if (std::optional<Refusal> refused = vetLocalPath(message, "pathLoc")) {
            return refused;
        }
    }
    const Json::Value& files = message["files"];
    if (!files.isArray()) {
        return std::nullopt;
    }
    for (Json::ArrayIndex index = 0; index < files.size(); ++index) {
        const std::string prefix = "files[" + std::to_string(index) + "].";
        if (!files[index].isObject()) {
            continue;
        }
        const PathUse use = begun ? PathUse::FolderFile : PathUse::Placed;
        if (std::optional<Refusal> refused = vetFile(files[index], prefix, use)) {
            return refused;
        }
    }
    return std::nullopt;
}

std::optional<NmGate::Refusal> NmGate::vetPath(const Json::Value& value, const std::string& key) {
    if (!isScalar(value)) {
        return Refusal{key, "", "the value is not a text"};
    }
    const std::string path = value.asString();
    if (std::optional<std::string> reason = roots_.refusal(path)) {
        return Refusal{key, path, *reason};
    }
    return std::nullopt;
}

std::optional<NmGate::Refusal> NmGate::vetAddress(const Json::Value& file, const std::string& key) {
    const Json::Value& url = file["fileUrl"];
    if (!isScalar(url)) {
        return Refusal{key, "", "the value is not a text"};
    }
    const std::string address = url.asString();
    const bool foreign = nmUrlHost(address) != originHost_;
    if (foreign && cookieSet_) {
        return Refusal{key, address, "the Cookie set by this page goes only to " + originHost_};
    }
    foreignAdded_ = foreignAdded_ || foreign;
    return std::nullopt;
}
