#pragma once
// What the test server answers to one request: status, headers, body and the fault to play.
// Pure logic, no sockets, so the routes can be read (and changed) apart from the networking.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/RecordedRequest.h"

namespace vantrel::test {

struct ReplyPlan {
    unsigned status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // all but the framing headers
    std::string text;                                          // the body unless it is generated
    bool generated = false;  // the body is generated content starting at bodyOffset
    std::uint64_t bodyOffset = 0;
    std::uint64_t bodyLength = 0;
    bool chunked = false;
    bool headOnly = false;  // a HEAD request: the headers describe a body that is not sent
    bool keepAlive = true;  // what the request asked for
    bool silent = false;    // after the headers, nothing until the client closes
    bool hangUp = false;    // no reply at all: the connection closes once the request is read
    // Content-Length lines written as given instead of the body's length (garbage, conflicts).
    std::vector<std::string> lengthLines;
    std::optional<std::uint64_t> closeAfter;         // body bytes sent before the connection closes
    std::optional<std::chrono::milliseconds> pause;  // slow: the wait between 16 KiB pieces

    bool hasBody() const;
    // The status line and headers, up to and including the empty line.
    std::string head() const;
    // Body bytes that go out (fewer than bodyLength when the connection is cut early).
    std::uint64_t bytesToSend() const;
    // close=K with K short of the body.
    bool truncated() const;
    bool endsConnection() const { return !keepAlive || closeAfter.has_value(); }
    // The body bytes from `position` on, at most one piece (16 KiB when slow).
    std::string_view piece(std::uint64_t position) const;
    // What ends a complete chunked body; empty when nothing follows the last piece.
    std::string_view trailer() const;
};

// Routes one request; `keepAlive` is whether the request lets the connection stay open.
ReplyPlan planReply(const RecordedRequest& request, bool keepAlive);

}  // namespace vantrel::test
