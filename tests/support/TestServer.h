#pragma once
// An in-process HTTP/1.1 server on 127.0.0.1 (ephemeral port) for transfer tests: generated
// content of any length with Range support, and one route per fault. Keep-alive as HTTP/1.1 wants.
//
// GET /file/<N>[/<name>]  N bytes of generated content (contentByte), Content-Length N,
//     Content-Type application/octet-stream; "Range: bytes=a-b", "bytes=a-" and "bytes=-n" give 206
//     with "Content-Range: bytes a-b/N", an unsatisfiable range 416. Query options, combinable:
//     status=<code>   that status with a short text body
//     chunked=1       chunked transfer encoding, no Content-Length
//     notype=1        no Content-Type
//     cd=<escaped>    Content-Disposition with the %-decoded value, exactly as given
//     close=<K>       full Content-Length, then K body bytes, then the connection closes
//     slow=<ms>       the body in 16 KiB pieces with <ms> between them
//     silent=1        the headers, then nothing until the client closes or the server stops
//     ignorerange=1   a ranged request gets 200 and the whole body
//     badrange=1      a ranged request for a-b gets 206 with Content-Range and body for a+1-b+1
//                     (the end kept inside the file where it can)
//     length=<escaped>, length2=<escaped>  Content-Length lines with these values instead of the
//                     true one (the body is still sent whole); two lines when both are given
// GET /hangup                    no reply: the connection closes once the request is read
// GET /redirect/<k>?to=<escaped>  302 to /redirect/<k-1>?to=..., and at k = 1 to the decoded `to`
// GET /loop                      302 to /loop
// HEAD on any route: the same headers, no body.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/GeneratedContent.h"
#include "tests/support/RecordedRequest.h"

namespace vantrel::test {

class TestServer {
public:
    // Listens at once and serves many connections side by side on its own threads.
    TestServer();
    // Stops promptly, closing every connection, silent and slow ones included.
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    std::uint16_t port() const;
    // "http://127.0.0.1:<port>" + target
    std::string url(const std::string& target) const;
    // Every request seen since the start or the last clearRequests, in arrival order.
    std::vector<RecordedRequest> requests() const;
    void clearRequests();
    // Waits until `count` requests are recorded; false when `timeout` passes first.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    // Connections accepted since the start (a keep-alive connection counts once).
    std::size_t connectionCount() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel::test
