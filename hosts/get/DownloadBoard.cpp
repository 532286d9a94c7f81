/*
 * Keeps the download entries and running totals over them, so that each message updates the totals
 * without scanning the list again. apply finds the entry by id, and applyTo changes its fields by
 * message name. recount then takes the entry's last counted figures out of counts_ and puts its
 * current ones in. add and apply hand out a mutable entry, so settle recounts that entry before
 * any later read or change.
 */
#include "hosts/get/DownloadBoard.h"

#include "component/Protocol.h"
#include "support/Text.h"

namespace {

std::string textOf(const Json::Value& message, const char* key) {
    const Json::Value& value = message[key];
    return value.isString() ? value.asString() : std::string();
}

// A missing field, or one that is not an int64, keeps `fallback`, so a message without a length
// leaves the known one in place.
std::int64_t numberOf(const Json::Value& message, const char* key, std::int64_t fallback) {
    const Json::Value& value = message[key];
    return value.isInt64() ? value.asInt64() : fallback;
}

}  // namespace

// Each state adds to exactly one state counter. Arrived bytes are lenLoc minus beganAt: a file
// resumed at 400 of 1000 bytes and now at 700 adds 300 to received but 700 to onDisk.
void BoardCounts::count(const CountedFigures& figures, int sign) {
    const std::int64_t arrived = figures.lenLoc - figures.beganAt;
    switch (figures.state) {
        case EntryState::Complete:
        case EntryState::Skipped:
            done += sign;
            break;
        case EntryState::Running:
            running += sign;
            break;
        case EntryState::Waiting:
            waiting += sign;
            break;
        case EntryState::Failed:
            // Its bytes came in this run, but count neither as done nor as to come.
            failed += sign;
            received += sign * arrived;
            return;
        case EntryState::Stopped:
            stopped += sign;
            break;
    }
    // A waiting entry's beganAt is still 0, so its resumed lenLoc would count as new bytes; a
    // skipped file was already on disk before the run.
    if (figures.state != EntryState::Skipped && figures.state != EntryState::Waiting) {
        received += sign * arrived;
    }
    onDisk += sign * figures.lenLoc;
    total += sign * figures.lenSvr;
    // An entry with no positive server length keeps the total unknown until its length arrives;
    // sign -1 takes that back out.
    lengthsUnknown += figures.lenSvr > 0 ? 0 : sign;
}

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
    // The previously handed-out entry must be counted before handedOut_ moves to the new one, or
    // the caller's edits to it would never reach counts_.
    settle();
    const std::size_t position = entries_.size();
    positions_.try_emplace(entry.id, position);
    counts_.count(entry.counted(), 1);
    counted_.push_back(entry.counted());
    entries_.push_back(std::move(entry));
    handedOut_ = position;
    return entries_.back();
}

BoardEvent DownloadBoard::apply(const Json::Value& message, DownloadEntry*& entry) {
    entry = nullptr;
    settle();
    // The message must be an object with a string name and an int64 id. Anything else, or an id
    // never added, changes nothing and leaves entry null.
    if (!message.isObject() || !message["name"].isString() || !message["id"].isInt64()) {
        return BoardEvent::None;
    }
    const auto found = positions_.find(message["id"].asInt64());
    if (found == positions_.end()) {
        return BoardEvent::None;
    }
    handedOut_ = found->second;
    entry = &entries_[found->second];
    const BoardEvent event = applyTo(*entry, message["name"].asString(), message);
    recount(found->second);
    return event;
}

const BoardCounts& DownloadBoard::counts() const {
    settle();
    return counts_;
}

std::vector<const DownloadEntry*> DownloadBoard::running() const {
    settle();
    std::vector<const DownloadEntry*> running;
    running.reserve(running_.size());
    for (const std::size_t position : running_) {
        running.push_back(&entries_[position]);
    }
    return running;
}

void DownloadBoard::settle() const {
    if (handedOut_) {
        recount(*handedOut_);
    }
}

// counted_[position] holds exactly what counts_ last took in for this entry. Subtracting it and
// adding the current figures keeps counts_ equal to the sum over all entries. Unchanged figures
// return early.
void DownloadBoard::recount(std::size_t position) const {
    const CountedFigures now = entries_[position].counted();
    CountedFigures& before = counted_[position];
    if (now == before) {
        return;
    }
    counts_.count(before, -1);
    counts_.count(now, 1);
    if (before.state == EntryState::Running) {
        running_.erase(position);
    }
    if (now.state == EntryState::Running) {
        running_.insert(position);
    }
    before = now;
}

BoardEvent DownloadBoard::applyTo(DownloadEntry& entry, const std::string& name,
                                  const Json::Value& message) {
    if (name == protocol::kDownRecvName) {
        entry.pathLoc = textOf(message, "pathLoc");
        // The person knows the file by its name on disk, which a resumed file keeps.
        const std::size_t slash = entry.pathLoc.rfind('/');
        // With no pathLoc, the server's name is used. A path without a slash makes rfind give
        // npos, and npos+1 wraps to 0, so the whole path is taken.
        entry.name =
            entry.pathLoc.empty() ? textOf(message, "nameSvr") : entry.pathLoc.substr(slash + 1);
    } else if (name == protocol::kDownRecvSize) {
        entry.lenSvr = numberOf(message, "len", entry.lenSvr);
    } else if (name == protocol::kDownBegin) {
        entry.state = EntryState::Running;
        // beganAt marks the bytes already on disk when the body starts, so received counts only
        // this run's bytes; a resume from 400 sets it to 400.
        entry.beganAt = entry.lenLoc;
        return BoardEvent::Began;
    } else if (name == protocol::kDownProcess) {
        const std::int64_t before = entry.lenLoc;
        entry.lenLoc = numberOf(message, "lenLoc", entry.lenLoc);
        entry.percent = textOf(message, "percent");
        entry.speed = textOf(message, "speed");
        entry.remaining = textOf(message, "time");
        // The control says why when it gives up bytes that a resume would have kept.
        if (const Json::Value& cause = message["restart"]; cause.isString() && entry.lenLoc < before) {
            entry.restart = cause.asString();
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
    settle();
    std::vector<DownloadEntry*> closed;
    for (std::size_t position = 0; position < entries_.size(); ++position) {
        DownloadEntry& entry = entries_[position];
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
        recount(position);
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
    // On an empty path rfind gives npos, and npos+1 wraps to 0, so substr returns the empty
    // string.
    const std::string name = Korbex::urlDecode(path.substr(path.rfind('/') + 1));
    return name.empty() ? "download" : name;
}
