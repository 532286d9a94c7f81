#pragma once
// Owners of libcurl handles, so that every handle is released on every path out of a transfer.
#include <curl/curl.h>

#include <memory>

namespace Network {

struct CurlEasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlUrlCleanup {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
struct CurlListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlCleanup>;
using CurlList = std::unique_ptr<curl_slist, CurlListFree>;

// A fresh easy handle, or none when libcurl cannot be initialised or has no memory.
CurlEasy newCurlEasy();

// An easy handle lent for one transfer. A handle whose transfer ended cleanly goes back to a
// process-wide pool with its options reset and the connections it left open, so that the next
// request to the same server (the next file of a queue or a folder) skips the connect. Any other
// handle is destroyed: a transfer that failed or was stopped can leave state behind that a reset
// does not clear (libcurl keeps the receive buffer of a transfer that failed before its end, and
// then refuses the buffer size of every later one). A handle serves one transfer at a time.
class LentEasy {
public:
    // Takes an idle handle, or makes one; empty when none can be made.
    LentEasy();
    ~LentEasy();
    LentEasy(const LentEasy&) = delete;
    LentEasy& operator=(const LentEasy&) = delete;

    CURL* get() const { return easy_.get(); }
    explicit operator bool() const { return easy_ != nullptr; }

    // The transfer ended cleanly: the handle may serve another one.
    void endedCleanly() { reusable_ = true; }

private:
    CurlEasy easy_;
    bool reusable_ = false;
};

}  // namespace Network
