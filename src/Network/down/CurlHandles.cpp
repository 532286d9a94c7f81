#include "src/Network/down/CurlHandles.h"

#include <mutex>
#include <utility>
#include <vector>

namespace Network {

namespace {

// libcurl's process-wide set-up must run once, before any handle, and not on two threads at once.
// It is never undone: detached job threads may still be inside a transfer at process exit.
bool initialiseOnce() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ready;
}

// More idle handles than transfers run at once would only hold connections open.
constexpr std::size_t kMostIdle = 8;

std::mutex idleLock;
std::vector<CurlEasy>& idleHandles() {
    // Never destroyed: detached job threads may give a handle back at process exit.
    static auto* idle = new std::vector<CurlEasy>();
    return *idle;
}

}  // namespace

LentEasy::LentEasy() {
    {
        const std::lock_guard lock(idleLock);
        std::vector<CurlEasy>& idle = idleHandles();
        if (!idle.empty()) {
            easy_ = std::move(idle.back());
            idle.pop_back();
            return;
        }
    }
    easy_ = newCurlEasy();
}

LentEasy::~LentEasy() {
    if (!easy_ || !reusable_) {
        return;
    }
    // Forgets the options, whose strings and lists belonged to the transfer; keeps the connections.
    curl_easy_reset(easy_.get());
    const std::lock_guard lock(idleLock);
    std::vector<CurlEasy>& idle = idleHandles();
    if (idle.size() < kMostIdle) {
        idle.push_back(std::move(easy_));
    }
}

CurlEasy newCurlEasy() {
    if (!initialiseOnce()) {
        return CurlEasy();
    }
    return CurlEasy(curl_easy_init());
}

}  // namespace Network
