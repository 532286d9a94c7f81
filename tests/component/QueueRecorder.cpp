/*
 * Records queue messages under one mutex and one condition variable that every change signals.
 * deliver appends a message and wakes waiters; release, releaseAll and poke wake them too, and
 * waitUntil re-tests its predicate on each wake. A sender whose message matches a hold stays
 * inside deliver, with its message already recorded, until the hold is released, which lets a test
 * freeze a job at a chosen point. The free functions are read-only queries over a copied list of
 * messages.
 */
#include "tests/component/QueueRecorder.h"

#include <algorithm>
#include <set>

namespace queue_test {

void QueueRecorder::deliver(const Json::Value& message) {
    std::unique_lock lock(mutex_);
    messages_.push_back(message);
    changed_.notify_all();
    const Key key{message["name"].asString(), idOf(message)};
    // The wait releases the mutex, so other senders and the test's release can proceed while this
    // sender is held. Holds are keyed by name and id, with kNoId for messages that carry no id.
    changed_.wait(lock, [&] { return !holds_.contains(key); });
}

void QueueRecorder::hold(const std::string& name, int id) {
    const std::lock_guard lock(mutex_);
    // A hold placed after a message was delivered does not hold that message's sender.
    holds_.emplace(name, id);
}

void QueueRecorder::release(const std::string& name, int id) {
    const std::lock_guard lock(mutex_);
    holds_.erase(Key{name, id});
    changed_.notify_all();
}

void QueueRecorder::releaseAll() {
    const std::lock_guard lock(mutex_);
    holds_.clear();
    changed_.notify_all();
}

void QueueRecorder::poke() {
    const std::lock_guard lock(mutex_);
    changed_.notify_all();
}

bool QueueRecorder::waitUntil(const std::function<bool(const Messages&)>& ready) {
    std::unique_lock lock(mutex_);
    // wait_for returns the predicate's final value, so false means kTimeout passed without ready
    // holding.
    return changed_.wait_for(lock, kTimeout, [&] { return ready(messages_); });
}

bool QueueRecorder::waitFor(const std::string& name, int id) {
    return waitUntil([&](const Messages& messages) { return indexOf(messages, name, id) >= 0; });
}

Messages QueueRecorder::messages() const {
    const std::lock_guard lock(mutex_);
    return messages_;
}

int idOf(const Json::Value& message) {
    return message.isMember("id") ? message["id"].asInt() : kNoId;
}

bool isEnd(const Json::Value& message) {
    const std::string name = message["name"].asString();
    return name == "down_complete" || name == "down_error" || name == "down_stoped";
}

namespace {

int firstWhere(const Messages& messages, const std::function<bool(const Json::Value&)>& match) {
    const auto found = std::find_if(messages.begin(), messages.end(), match);
    return found == messages.end() ? -1 : static_cast<int>(found - messages.begin());
}

}  // namespace

int indexOf(const Messages& messages, const std::string& name, int id) {
    return firstWhere(messages, [&](const Json::Value& message) {
        return message["name"].asString() == name && idOf(message) == id;
    });
}

int firstOf(const Messages& messages, int id) {
    return firstWhere(messages, [&](const Json::Value& message) { return idOf(message) == id; });
}

int endOf(const Messages& messages, int id) {
    return firstWhere(messages, [&](const Json::Value& message) {
        return idOf(message) == id && isEnd(message);
    });
}

int countOf(const Messages& messages, const std::string& name, int id) {
    return static_cast<int>(
        std::count_if(messages.begin(), messages.end(), [&](const Json::Value& message) {
            return message["name"].asString() == name && idOf(message) == id;
        }));
}

int countNamed(const Messages& messages, const std::string& name) {
    return static_cast<int>(std::count_if(
        messages.begin(), messages.end(),
        [&](const Json::Value& message) { return message["name"].asString() == name; }));
}

int endsOf(const Messages& messages, int id) {
    return static_cast<int>(std::count_if(
        messages.begin(), messages.end(),
        [&](const Json::Value& message) { return idOf(message) == id && isEnd(message); }));
}

std::vector<std::string> queueNames(const Messages& messages) {
    std::vector<std::string> names;
    for (const Json::Value& message : messages) {
        const std::string name = message["name"].asString();
        if (name.starts_with("queue_")) {
            names.push_back(name);
        }
    }
    return names;
}

// Each id counts as running from its first message, and a closing message lowers the count. For
// the sequence begin 1, begin 2, end 1, begin 3, end 2, the counts run 1, 2, 1, 2, 1, so the peak
// is 2. An id seen again after closing is not counted again.
int peakOf(const Messages& messages) {
    std::set<int> seen;
    int running = 0;
    int peak = 0;
    for (const Json::Value& message : messages) {
        const int id = idOf(message);
        if (id == kNoId) {
            continue;
        }
        if (seen.insert(id).second) {
            peak = std::max(peak, ++running);
        }
        if (isEnd(message)) {
            --running;
        }
    }
    return peak;
}

}  // namespace queue_test
