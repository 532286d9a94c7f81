#include "src/Network/down/CurlHandles.h"

#include <mutex>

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

}  // namespace

CurlEasy newCurlEasy() {
    if (!initialiseOnce()) {
        return CurlEasy();
    }
    return CurlEasy(curl_easy_init());
}

}  // namespace Network
