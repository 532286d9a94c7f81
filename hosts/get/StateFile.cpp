/*
 * Keeps get's resume records in memory as a map from address to ResumeFigures, loaded from the
 * JSON state file with its journal replayed over it, and tracks which addresses were set or
 * dropped since the last successful save. save appends only those changes to the journal as
 * one-line JSON records under the lock file; compact merges what is on disk, state plus every
 * journal line including other runs', into a fresh state file and then empties the journal. load
 * comes first: set, dropGone and save work on what it read. Readers skip records of the wrong
 * shape and torn journal lines.
 */
#include "hosts/get/StateFile.h"

#include <json/reader.h>
#include <json/writer.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/Files.h"

namespace {

// A state file of an older version may be readable by others, and a run that only finds its
// files complete never writes it again: it is made private as soon as it is read.
void keepPrivate(const std::string& path) {
    // O_NOFOLLOW makes a symlink at the path fail to open, and O_NONBLOCK keeps a FIFO from
    // blocking the open; fstat on the same descriptor then checks for a regular file, so fchmod
    // acts only on what was opened. Only modes with group or other bits set are changed.
    const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (fd.valid() && ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) &&
        (info.st_mode & 077) != 0) {
        ::fchmod(fd.get(), 0600);
    }
}

// The four fields other than ctimeNs are required, or the identity is absent; a record without
// ctimeNs reads as 0.
std::optional<FileIdentity> readIdentity(const Json::Value& value) {
    if (!value.isObject() || !value["length"].isInt64() || !value["mtimeNs"].isInt64() ||
        !value["device"].isUInt64() || !value["inode"].isUInt64()) {
        return std::nullopt;
    }
    return FileIdentity{value["length"].asInt64(), value["mtimeNs"].asInt64(),
                        value["device"].asUInt64(), value["inode"].asUInt64(),
                        value["ctimeNs"].isInt64() ? value["ctimeNs"].asInt64() : 0};
}

Json::Value identityJson(const FileIdentity& identity) {
    Json::Value value(Json::objectValue);
    value["length"] = Json::Int64(identity.length);
    value["mtimeNs"] = Json::Int64(identity.modifiedNs);
    value["device"] = Json::UInt64(identity.device);
    value["inode"] = Json::UInt64(identity.inode);
    value["ctimeNs"] = Json::Int64(identity.changedNs);
    return value;
}

// pathLoc, lenLoc and lenSvr are required; every other field falls back to its default when
// missing or of the wrong type. Negative lengths give false although `figures` is already filled,
// so callers store it only on true.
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
    figures.validator = record["validator"].isString() ? record["validator"].asString() : "";
    figures.file = readIdentity(record["file"]);
    figures.closed = record["closed"].isBool() && record["closed"].asBool();
    figures.replacing = readIdentity(record["replacing"]);
    figures.pendingSinceNs =
        record["pendingSinceNs"].isInt64() ? record["pendingSinceNs"].asInt64() : 0;
    return figures.lenLoc >= 0 && figures.lenSvr >= 0;
}

// A field at its default is left out, and readFigures reads an omitted field back as that default;
// closed is written only beside file.
Json::Value recordJson(const ResumeFigures& figures) {
    Json::Value record(Json::objectValue);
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
    if (!figures.validator.empty()) {
        record["validator"] = figures.validator;
    }
    if (figures.file) {
        record["file"] = identityJson(*figures.file);
        record["closed"] = figures.closed;
    }
    if (figures.replacing) {
        record["replacing"] = identityJson(*figures.replacing);
    }
    if (figures.pendingSinceNs != 0) {
        record["pendingSinceNs"] = Json::Int64(figures.pendingSinceNs);
    }
    return record;
}

std::optional<Json::Value> parseJson(const char* begin, const char* end) {
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string parseErrors;
    // The parser's error text is discarded: any failure is just nullopt.
    if (!reader->parse(begin, end, &root, &parseErrors)) {
        return std::nullopt;
    }
    return root;
}

std::string systemError(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// The records of a state file's text; false when the text is no state file.
bool parseState(const std::string& text, std::map<std::string, ResumeFigures>& files) {
    const std::optional<Json::Value> root = parseJson(text.data(), text.data() + text.size());
    // Only a root that is not an object with a "files" object rejects the whole text; a single bad
    // record is skipped and the rest kept.
    if (!root || !root->isObject() || !(*root)["files"].isObject()) {
        return false;
    }
    const Json::Value& records = (*root)["files"];
    for (const std::string& url : records.getMemberNames()) {
        ResumeFigures figures;
        if (readFigures(records[url], figures)) {
            files[url] = figures;
        }
    }
    return true;
}

// Lays the journal's lines over `files`, in order. A line that is no record (the torn end of a
// run killed while it wrote) is skipped.
void replayJournal(const std::string& text, std::map<std::string, ResumeFigures>& files) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        // find gives npos for a last line with no newline, and min clamps it to the end. For
        // "a\nb": end 1, begin 2; then end 3, begin 4, and the loop stops. An empty line fails to
        // parse and is skipped.
        const std::size_t end = std::min(text.find('\n', begin), text.size());
        const std::optional<Json::Value> line = parseJson(text.data() + begin, text.data() + end);
        begin = end + 1;
        if (!line || !line->isObject() || !(*line)["url"].isString()) {
            continue;
        }
        const std::string url = (*line)["url"].asString();
        ResumeFigures figures;
        // Lines apply in order, so a record after a "dropped" line for the same address brings it
        // back.
        if ((*line)["dropped"].isBool()) {
            files.erase(url);
        } else if (readFigures((*line)["record"], figures)) {
            files[url] = figures;
        }
    }
}

// The state and journal files as they are on disk; false when the state file is there but is no
// state file (the journal's records are read all the same). `failed`: why the state file could
// not be read, 0 when it could or is missing.
bool readState(const std::string& path, const std::string& journal,
               std::map<std::string, ResumeFigures>& files, int& failed) {
    std::string text;
    failed = platform::readWholeFile(path, text);
    // A read failure skips the parse and counts as a state file here, so the caller reports the
    // read error rather than "not a state file".
    const bool isState = failed != 0 || parseState(text, files);
    if (!isState) {
        files.clear();
    }
    // A missing state file is an empty state, not an error; the journal is still replayed, so a
    // run killed before its first compact is recovered.
    if (failed == ENOENT) {
        failed = 0;
    }
    // A journal that cannot be read, missing included, adds nothing.
    if (std::string lines; platform::readWholeFile(journal, lines) == 0) {
        replayJournal(lines, files);
    }
    return isState;
}

std::string render(const std::map<std::string, ResumeFigures>& files) {
    Json::Value records(Json::objectValue);
    for (const auto& [url, figures] : files) {
        records[url] = recordJson(figures);
    }
    Json::Value root(Json::objectValue);
    root["files"] = records;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    // Two-space indentation and a trailing newline.
    return Json::writeString(builder, root) + "\n";
}

}  // namespace

bool StateFile::load(std::string& error) {
    files_.clear();
    changed_.clear();
    dropped_.clear();
    int failed = 0;
    // Not a state file is checked first and keeps the journal's records in files_; a read error
    // below clears them as well.
    if (!readState(path_, journalPath(), files_, failed)) {
        error = path_ + " is not a state file; starting afresh";
        return false;
    }
    if (failed != 0) {
        files_.clear();
        error = systemError("cannot read " + path_, failed);
        return false;
    }
    // Only after a successful load are the files made private.
    keepPrivate(path_);
    keepPrivate(journalPath());
    return true;
}

const ResumeFigures* StateFile::find(const std::string& url) const {
    const auto it = files_.find(url);
    return it == files_.end() ? nullptr : &it->second;
}

void StateFile::set(const std::string& url, const ResumeFigures& figures) {
    // Setting an address cancels an earlier drop of it; figures equal to those held are not marked
    // changed, so save writes nothing for them.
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
    // Addresses are gathered first and erased after, as erasing inside this loop would invalidate
    // the iterator. A record with an empty pathLoc (pending) stays, and so does one whose
    // existence check fails with an error.
    for (const auto& [url, figures] : files_) {
        std::error_code error;
        if (!figures.pathLoc.empty() && !std::filesystem::exists(figures.pathLoc, error) &&
            !error) {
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

int StateFile::lock(platform::UniqueFd& held, const platform::LockWait& wait,
                    std::string& error) const {
    const int failed = platform::lockFile(lockPath(), held, wait);
    // EWOULDBLOCK is the wait running out, EINTR a stopped wait; any other code is reported as a
    // write failure.
    if (failed == EWOULDBLOCK) {
        error = "another run holds " + lockPath() + "; gave up waiting for it";
    } else if (failed == EINTR) {
        error = "stopped while waiting for " + lockPath();
    } else if (failed != 0) {
        error = systemError("cannot write " + lockPath(), failed);
    }
    return failed;
}

bool StateFile::save(std::string& error) {
    if (!unsaved()) {
        return true;
    }
    // Brief: the page's thread waits meanwhile, and the next save tries again.
    const platform::LockWait moment{std::chrono::milliseconds(50), {}, {}};
    platform::UniqueFd held;
    if (const int failed = lock(held, moment, error); failed != 0) {
        if (failed != EWOULDBLOCK) {
            return false;
        }
        // A held lock is no failure: changed_ and dropped_ stay filled, unsaved() stays true, and
        // the next save writes them.
        error.clear();
        return true;
    }
    return append(error);
}

bool StateFile::append(std::string& error) {
    // Private: the addresses may carry credentials.
    const platform::UniqueFd journal(::open(journalPath().c_str(),
                                            O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                                            0600));
    // When the open fails, errno from that open is the error reported.
    const int failed = journal.valid() ? platform::writeAll(journal.get(), journalLines()) : errno;
    if (failed != 0) {
        error = systemError("cannot write " + journalPath(), failed);
        return false;
    }
    // The pending sets are cleared only once the write succeeded.
    changed_.clear();
    dropped_.clear();
    return true;
}

std::string StateFile::journalLines() const {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    std::string lines;
    for (const std::string& url : changed_) {
        Json::Value line(Json::objectValue);
        line["url"] = url;
        // at() cannot throw here: set adds every changed address to files_, and dropGone removes a
        // dropped one from changed_ as it erases it.
        line["record"] = recordJson(files_.at(url));
        lines += Json::writeString(builder, line) + "\n";
    }
    // An address is never in both sets, since set removes it from dropped_ and dropGone from
    // changed_.
    for (const std::string& url : dropped_) {
        Json::Value line(Json::objectValue);
        line["url"] = url;
        line["dropped"] = true;
        lines += Json::writeString(builder, line) + "\n";
    }
    return lines;
}

bool StateFile::compact(std::string& error) {
    platform::UniqueFd held;
    // This run's pending changes are appended first so that the merged read below includes them.
    if (lock(held, lockWait_, error) != 0 || (unsaved() && !append(error))) {
        return false;
    }
    std::map<std::string, ResumeFigures> merged;
    int failed = 0;
    // A file that cannot be read or is no state file is replaced, as after a failed load.
    readState(path_, journalPath(), merged, failed);
    if (const int written = platform::replaceFile(path_, render(merged), 0600); written != 0) {
        error = systemError("cannot write " + path_, written);
        return false;
    }
    // files_ now also holds the records other runs appended.
    files_ = std::move(merged);
    // Emptied last: a crash before leaves lines that, read again over the new state, change
    // nothing.
    const platform::UniqueFd emptied(
        ::open(journalPath().c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    return true;
}

std::set<std::string> StateFile::recordedPaths() const {
    std::set<std::string> paths;
    for (const auto& [url, figures] : files_) {
        // Every record's pathLoc and replaces go in, empty ones included.
        paths.insert(figures.pathLoc);
        paths.insert(figures.replaces);
    }
    return paths;
}
