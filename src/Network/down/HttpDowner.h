#pragma once
// The transfer engine: one HTTP request for one address, run on the calling (job) thread. It checks
// the final response (status, length, range, type, file name), reports each finding, then hands
// the body over block by block. It knows nothing of files or of the page.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/signals2/signal.hpp>

#include "src/Network/down/BlockPacer.h"
#include "src/Network/down/Failure.h"
#include "src/Network/down/ResponseHeaders.h"

class HttpDowner {
public:
    static constexpr std::int64_t kUnknownLength = -1;

    HttpDowner();
    ~HttpDowner();
    HttpDowner(const HttpDowner&) = delete;
    HttpDowner& operator=(const HttpDowner&) = delete;

    boost::signals2::signal<void()> sigBegin;
    // One piece of the body as it arrives, in libcurl's buffer: consume it before returning.
    boost::signals2::signal<void(const char* data, std::uint32_t length)> sigData;
    // 0 at the end of every block of pieces; once, the size of the request when it has gone out.
    boost::signals2::signal<void(std::uint32_t bytes)> sigProgress;
    // The Content-Length; kUnknownLength for a chunked body, whose end is certain all the same.
    boost::signals2::signal<void(std::int64_t length)> sigRecvSize;
    boost::signals2::signal<void(std::int64_t first, std::int64_t last, std::int64_t total)>
        sigRange;
    boost::signals2::signal<void(std::u16string name)> sigRecvName;

    // The job's stop flag: while it holds true no step starts, and a running transfer ends within
    // about a second, even one waiting on a silent server.
    std::shared_ptr<std::atomic<bool>> stopFlag;
    // The request method; empty means "GET".
    std::u16string verb;

    // The extra request headers, one "Name: value\r\n" line each; sent unchanged.
    void setHeaders(const std::string& text);

    // Runs the whole transfer on this thread. `objectPath` (path and query), when not empty,
    // replaces those of `url`. True when the body arrived in full; false on any failure or a stop.
    bool download(const std::u16string& url, const std::u16string& objectPath);

    // The status code of the final response; 0 when none was read.
    std::int32_t status() const;
    // Why the last transfer failed, in a few English words ("HTTP 404 Not Found", "connection
    // refused"); empty when it did not fail or was stopped.
    const std::string& reason() const { return failure_.reason; }
    // The same with its kind.
    const Network::Failure& failure() const { return failure_; }
    // What identifies this version of the server's file: the response's strong ETag, else its
    // Last-Modified; empty when it has neither. Read once the response is accepted.
    const std::string& validator() const { return validator_; }
    // The response's Last-Modified in seconds since 1970; -1 when it has none that can be read.
    std::int64_t serverTime() const { return serverTime_; }
    // Whether the last transfer failed in a way that a later try may not: the connection broke,
    // timed out or was refused, a part ended before the end of its range, or the server answered
    // 5xx, 408 or 429.
    bool failedTransiently() const;

    // Whether a part's body went on past its range: nothing of such an answer can be trusted, not
    // even the bytes it sent within the range.
    bool sentPastRange() const { return pastRange_; }

    // Ends the transfer from any thread, as the stop flag does; a later download does nothing.
    void cancel();

    // Whether engines accept certificates that fail verification (off unless the host opts out).
    static void setDefaultInsecureTls(bool insecure);
    // This engine's own choice, over the process-wide one.
    void setInsecureTls(bool insecure);
    // Certificates of the authorities that engines trust instead of the system's, from a PEM file;
    // empty for the system's. Tests use it to stand up an authority of their own.
    static void setDefaultCaFile(const std::string& path);
    // A transfer that receives nothing for this long fails; libcurl has no such bound of its own.
    void setStallTimeout(std::chrono::seconds timeout);
    // The most bytes per second the transfer receives; 0 for no limit.
    void setMaxSpeed(std::int64_t bytesPerSecond) { maxSpeed_ = bytesPerSecond; }

private:
    // One run of download: the handle and what its callbacks have learnt.
    struct Transfer;

    bool stopRequested() const;
    bool insecureTls() const;
    // A HEAD request: the response's headers describe a body that does not come.
    bool headOnly() const;

    // The checks of the final response, in their order, each only while no stop is asked.
    bool acceptResponse(long code, std::int64_t length, const Network::ResponseHeaders& headers);
    bool readStatus(long code);
    bool readLength(std::int64_t length, const Network::ResponseHeaders& headers);
    bool readRange(std::int64_t length, const Network::ResponseHeaders& headers);
    // Takes a piece of a part's body against what is left of its range; false, with the failure
    // kept, for a piece that goes past the range.
    bool withinPart(std::size_t length);
    // True when a part's body ended before the end of its range, which is kept as the failure.
    bool partCutShort();
    void readValidator(const Network::ResponseHeaders& headers);
    bool readDisposition(const Network::ResponseHeaders& headers);
    bool beginBody();

    std::string headers_;
    std::atomic<bool> cancelled_{false};
    std::optional<bool> insecureTls_;
    std::chrono::seconds stallTimeout_{60};
    std::int64_t maxSpeed_ = 0;
    int result_ = 0;  // the CURLcode of the last transfer
    std::int32_t status_ = 0;
    // The bytes of a part's range that have not come yet; none for a whole body.
    std::optional<std::int64_t> partLeft_;
    bool partCut_ = false;    // the part's body ended before the end of its range
    bool pastRange_ = false;  // the part's body went on past its range
    Network::Failure failure_;
    std::string validator_;
    std::int64_t serverTime_ = -1;
    std::u16string urlName_;
    Network::BlockPacer pacer_;
};
