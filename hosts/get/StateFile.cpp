#include "hosts/get/StateFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <json/reader.h>
#include <json/writer.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "hosts/common/UniqueFd.h"

namespace {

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

// False when the file cannot be read; `missing` tells whether it does not exist. Only a regular
// file is read: a FIFO in its place must not hang the run.
bool readWholeFile(const std::string& path, std::string& text, bool& missing) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    missing = !fd.valid() && errno == ENOENT;
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0) {
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        errno = EINVAL;
        return false;
    }
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return got == 0;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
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

// Holds an exclusive lock on the file at `path` (created when missing) until it goes.
bool lockExclusively(const std::string& path, UniqueFd& lock) {
    lock = UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!lock.valid()) {
        return false;
    }
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool StateFile::load(std::string& error) {
    files_.clear();
    changed_.clear();
    dropped_.clear();
    std::string text;
    bool missing = false;
    if (!readWholeFile(path_, text, missing)) {
        if (missing) {
            return true;
        }
        error = systemError("cannot read " + path_);
        return false;
    }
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
    UniqueFd lock;
    if (!lockExclusively(lockPath(), lock)) {
        error = systemError("cannot write " + lockPath());
        return false;
    }
    mergeFromDisk();
    if (!writeFile(render(), error)) {
        return false;
    }
    changed_.clear();
    dropped_.clear();
    return true;
}

void StateFile::mergeFromDisk() {
    std::string text;
    bool missing = false;
    std::map<std::string, ResumeFigures> merged;
    // A file that cannot be read or is no state file is replaced, as after a failed load.
    if (!readWholeFile(path_, text, missing) || !parseState(text, merged)) {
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

bool StateFile::writeFile(const std::string& text, std::string& error) const {
    // One name for every run: the lock lets one writer at a time use it, and a file left by a
    // crash is emptied by the next save.
    const std::string temporary = path_ + ".tmp";
    UniqueFd fd(::open(temporary.c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    if (!fd.valid()) {
        error = systemError("cannot write " + temporary);
        return false;
    }
    const bool written = writeAll(fd.get(), text) && ::fsync(fd.get()) == 0;
    fd.reset();
    if (!written || std::rename(temporary.c_str(), path_.c_str()) != 0) {
        error = systemError("cannot write " + path_);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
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
