#include "hosts/get/StateFile.h"

#include <json/reader.h>
#include <json/writer.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/Files.h"

namespace {

// A state file of an older version may be readable by others, and a run that only finds its
// files complete never writes it again: it is made private as soon as it is read.
void keepPrivate(const std::string& path) {
    const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (fd.valid() && ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) &&
        (info.st_mode & 077) != 0) {
        ::fchmod(fd.get(), 0600);
    }
}

bool readFigures(const Json::Value& record, ResumeFigures& figures) {
    if (!record.isObject() || !record["pathLoc"].isString() || !record["lenLoc"].isInt64() ||
        !record["lenSvr"].isInt64()) {
        return false;
    }
    figures.pathLoc = record["pathLoc"].asString();
    figures.lenLoc = record["lenLoc"].asInt64();
    figures.lenSvr = record["lenSvr"].asInt64();
    figures.complete = record["complete"].isBool() && record["complete"].asBool();
    figures.replaces = record["replaces"].isString() ? record["replaces"].asString() : "";
    figures.modifiedNs = record["mtimeNs"].isInt64() ? record["mtimeNs"].asInt64() : 0;
    return figures.lenLoc >= 0 && figures.lenSvr >= 0;
}

std::string systemError(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// The records of a state file's text; false when the text is no state file.
bool parseState(const std::string& text, std::map<std::string, ResumeFigures>& files) {
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string parseErrors;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &parseErrors) ||
        !root.isObject() || !root["files"].isObject()) {
        return false;
    }
    const Json::Value& records = root["files"];
    for (const std::string& url : records.getMemberNames()) {
        ResumeFigures figures;
        if (readFigures(records[url], figures)) {
            files[url] = figures;
        }
    }
    return true;
}

}  // namespace

bool StateFile::load(std::string& error) {
    files_.clear();
    changed_.clear();
    dropped_.clear();
    // Only a regular file is read: a FIFO in its place must not hang the run.
    std::string text;
    if (const int failed = platform::readWholeFile(path_, text); failed != 0) {
        if (failed == ENOENT) {
            return true;
        }
        error = systemError("cannot read " + path_, failed);
        return false;
    }
    keepPrivate(path_);
    if (!parseState(text, files_)) {
        files_.clear();
        error = path_ + " is not a state file; starting afresh";
        return false;
    }
    return true;
}

const ResumeFigures* StateFile::find(const std::string& url) const {
    const auto it = files_.find(url);
    return it == files_.end() ? nullptr : &it->second;
}

void StateFile::set(const std::string& url, const ResumeFigures& figures) {
    dropped_.erase(url);
    const auto it = files_.find(url);
    if (it != files_.end() && it->second == figures) {
        return;
    }
    files_[url] = figures;
    changed_.insert(url);
}

std::vector<std::string> StateFile::dropGone() {
    std::vector<std::string> gone;
    for (const auto& [url, figures] : files_) {
        std::error_code error;
        if (!std::filesystem::exists(figures.pathLoc, error) && !error) {
            gone.push_back(url);
        }
    }
    for (const std::string& url : gone) {
        files_.erase(url);
        changed_.erase(url);
        dropped_.insert(url);
    }
    return gone;
}

bool StateFile::save(std::string& error) {
    if (!unsaved()) {
        return true;
    }
    platform::UniqueFd lock;
    if (const int failed = platform::lockFile(lockPath(), lock); failed != 0) {
        error = systemError("cannot write " + lockPath(), failed);
        return false;
    }
    mergeFromDisk();
    // Private: the addresses may carry credentials.
    if (const int failed = platform::replaceFile(path_, render(), 0600); failed != 0) {
        error = systemError("cannot write " + path_, failed);
        return false;
    }
    changed_.clear();
    dropped_.clear();
    return true;
}

void StateFile::mergeFromDisk() {
    std::string text;
    std::map<std::string, ResumeFigures> merged;
    // A file that cannot be read or is no state file is replaced, as after a failed load.
    if (platform::readWholeFile(path_, text) != 0 || !parseState(text, merged)) {
        merged.clear();
    }
    for (const std::string& url : changed_) {
        merged[url] = files_[url];
    }
    for (const std::string& url : dropped_) {
        merged.erase(url);
    }
    files_ = std::move(merged);
}

std::string StateFile::render() const {
    Json::Value files(Json::objectValue);
    for (const auto& [url, figures] : files_) {
        Json::Value& record = files[url];
        record["pathLoc"] = figures.pathLoc;
        record["lenLoc"] = Json::Int64(figures.lenLoc);
        record["lenSvr"] = Json::Int64(figures.lenSvr);
        record["complete"] = figures.complete;
        if (!figures.replaces.empty()) {
            record["replaces"] = figures.replaces;
        }
        if (figures.modifiedNs != 0) {
            record["mtimeNs"] = Json::Int64(figures.modifiedNs);
        }
    }
    Json::Value root(Json::objectValue);
    root["files"] = files;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    return Json::writeString(builder, root) + "\n";
}
