#include "hosts/get/DownloadBoard.h"

#include <algorithm>

#include "component/Protocol.h"
#include "support/Text.h"

namespace {

std::string textOf(const Json::Value& message, const char* key) {
    const Json::Value& value = message[key];
    return value.isString() ? value.asString() : std::string();
}

std::int64_t numberOf(const Json::Value& message, const char* key, std::int64_t fallback) {
    const Json::Value& value = message[key];
    return value.isInt64() ? value.asInt64() : fallback;
}

}  // namespace

ResumeFigures DownloadEntry::figures() const {
    ResumeFigures figures;
    figures.pathLoc = pathLoc;
    figures.lenLoc = lenLoc;
    figures.lenSvr = lenSvr;
    figures.complete = state == EntryState::Complete;
    figures.replaces = replaces;
    figures.replacing = replacing;
    figures.validator = validator;
    return figures;
}

DownloadEntry& DownloadBoard::add(std::int32_t id, const std::string& url,
                                  const ResumeFigures& figures) {
    DownloadEntry entry;
    entry.id = id;
    entry.url = url;
    entry.name = nameFromUrl(url);
    entry.pathLoc = figures.pathLoc;
    entry.lenLoc = figures.lenLoc;
    entry.lenSvr = figures.lenSvr;
    entries_.push_back(std::move(entry));
    return entries_.back();
}

BoardEvent DownloadBoard::apply(const Json::Value& message, DownloadEntry*& entry) {
    entry = nullptr;
    if (!message.isObject() || !message["name"].isString() || !message["id"].isInt64()) {
        return BoardEvent::None;
    }
    entry = find(message["id"].asInt64());
    if (entry == nullptr) {
        return BoardEvent::None;
    }
    return applyTo(*entry, message["name"].asString(), message);
}

BoardEvent DownloadBoard::applyTo(DownloadEntry& entry, const std::string& name,
                                  const Json::Value& message) {
    if (name == protocol::kDownRecvName) {
        entry.pathLoc = textOf(message, "pathLoc");
        // The person knows the file by its name on disk, which a resumed file keeps.
        const std::size_t slash = entry.pathLoc.rfind('/');
        entry.name =
            entry.pathLoc.empty() ? textOf(message, "nameSvr") : entry.pathLoc.substr(slash + 1);
    } else if (name == protocol::kDownRecvSize) {
        entry.lenSvr = numberOf(message, "len", entry.lenSvr);
    } else if (name == protocol::kDownBegin) {
        entry.state = EntryState::Running;
        entry.beganAt = entry.lenLoc;
        return BoardEvent::Began;
    } else if (name == protocol::kDownProcess) {
        const std::int64_t before = entry.lenLoc;
        entry.lenLoc = numberOf(message, "lenLoc", entry.lenLoc);
        entry.percent = textOf(message, "percent");
        entry.speed = textOf(message, "speed");
        entry.remaining = textOf(message, "time");
        // Told before the body begins when the bytes on disk belong to another version.
        if (entry.state == EntryState::Waiting && entry.lenLoc < before) {
            return BoardEvent::StartedOver;
        }
        // The control resumes only onto the same version of the file; fewer bytes than the run
        // began with mean it started the file over.
        if (entry.state == EntryState::Running && entry.lenLoc < entry.beganAt) {
            entry.beganAt = 0;
            return BoardEvent::StartedOver;
        }
        return BoardEvent::Progress;
    } else if (name == protocol::kDownPart) {
        return BoardEvent::Checkpoint;
    } else if (name == protocol::kDownComplete && message["unchanged"] == Json::Value(true)) {
        entry.state = EntryState::Skipped;
        return BoardEvent::Unchanged;
    } else if (name == protocol::kDownComplete) {
        entry.state = EntryState::Complete;
        entry.elapsed = textOf(message, "time");
        // A body without a length (chunked) is as long as what arrived.
        if (entry.lenSvr > 0) {
            entry.lenLoc = entry.lenSvr;
        } else {
            entry.lenSvr = entry.lenLoc;
        }
        entry.percent = "100%";
        return BoardEvent::Completed;
    } else if (name == protocol::kDownError) {
        return fail(entry, message);
    } else if (name == protocol::kDownStopped && entry.state != EntryState::Failed) {
        entry.state = EntryState::Stopped;
        return BoardEvent::Stopped;
    }
    return BoardEvent::None;
}

BoardEvent DownloadBoard::fail(DownloadEntry& entry, const Json::Value& message) {
    entry.state = EntryState::Failed;
    const protocol::DownError error = protocol::readDownError(message);
    entry.failure = error.failure.kind;
    const std::string& reason = error.failure.reason;
    if (error.code == protocol::kOpenError) {
        entry.reason = entry.pathLoc.empty() ? "the file cannot be written"
                                             : "the file " + entry.pathLoc + " cannot be written";
        entry.reason += reason.empty() ? "" : ": " + reason;
    } else {
        entry.reason = reason.empty() ? "the transfer failed" : reason;
    }
    // A certificate that fails verification is the one failure the person can choose to accept.
    if (reason.find("certificate") != std::string::npos) {
        entry.reason += " (--insecure-tls accepts it)";
    }
    return BoardEvent::Failed;
}

std::vector<DownloadEntry*> DownloadBoard::closeOpenEntries(bool stopRequested) {
    std::vector<DownloadEntry*> closed;
    for (DownloadEntry& entry : entries_) {
        if (entry.ended()) {
            continue;
        }
        if (stopRequested) {
            entry.state = EntryState::Stopped;
        } else {
            entry.reason = entry.state == EntryState::Waiting
                               ? "the queue ended without starting it"
                               : "the transfer ended before the file was complete";
            entry.state = EntryState::Failed;
        }
        closed.push_back(&entry);
    }
    return closed;
}

std::string DownloadBoard::nameFromUrl(const std::string& url) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    const std::size_t scheme = path.find("://");
    path = scheme == std::string::npos ? path : path.substr(scheme + 3);
    const std::size_t slash = path.find('/');
    path = slash == std::string::npos ? std::string() : path.substr(slash);
    while (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    const std::string name = Korbex::urlDecode(path.substr(path.rfind('/') + 1));
    return name.empty() ? "download" : name;
}

DownloadEntry* DownloadBoard::find(std::int64_t id) {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [id](const DownloadEntry& entry) { return entry.id == id; });
    return it == entries_.end() ? nullptr : &*it;
}
