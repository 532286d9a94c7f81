#pragma once
// Test support for the download queue: an outlet that records every message from any thread and
// can hold the thread that sends a chosen message, plus queries over the recorded messages.
#include <json/value.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace queue_test {

using Messages = std::vector<Json::Value>;

// Queue messages carry no "id"; they are looked up with this one.
constexpr int kNoId = -1;
constexpr std::chrono::seconds kTimeout{60};

class QueueRecorder {
public:
    // The outlet: records `message`, then blocks while a hold matches it.
    void deliver(const Json::Value& message);

    // Every message `name` for entry `id` holds its sender until release().
    void hold(const std::string& name, int id);
    void release(const std::string& name, int id);
    void releaseAll();

    // Wakes the waiters, e.g. when the queue became idle.
    void poke();

    // Waits until `ready` holds, re-tested after every message and poke; false after kTimeout.
    bool waitUntil(const std::function<bool(const Messages&)>& ready);
    bool waitFor(const std::string& name, int id);

    Messages messages() const;

private:
    using Key = std::pair<std::string, int>;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Messages messages_;
    std::set<Key> holds_;
};

int idOf(const Json::Value& message);
bool isEnd(const Json::Value& message);  // "down_complete", "down_error" or "down_stoped"

// Index of the first message `name` for `id`, or -1.
int indexOf(const Messages& messages, const std::string& name, int id);
// Index of the first message for `id`, or -1.
int firstOf(const Messages& messages, int id);
// Index of the first closing message for `id`, or -1.
int endOf(const Messages& messages, int id);
int countOf(const Messages& messages, const std::string& name, int id);
// Messages `name` for any id.
int countNamed(const Messages& messages, const std::string& name);
int endsOf(const Messages& messages, int id);
// The names of the queue's own messages, in order.
std::vector<std::string> queueNames(const Messages& messages);
// The most entries running at once, each entry run once: from its first message to its closing one.
int peakOf(const Messages& messages);

}  // namespace queue_test
