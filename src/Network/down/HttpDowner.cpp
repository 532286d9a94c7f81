#include "src/Network/down/HttpDowner.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <string_view>
#include <thread>

#include "src/Biz/Log.h"
#include "src/Network/down/CurlHandles.h"
#include "src/Network/down/FailureReason.h"
#include "src/Network/down/HeaderValues.h"
#include "src/Network/down/RequestParts.h"
#include "support/Text.h"

namespace {

constexpr long kMaxRedirects = 10;
// libcurl reads the socket in chunks of this size; larger reads mean fewer, larger blocks.
constexpr long kReadBufferSize = 1024 * 1024;

std::atomic<bool> defaultInsecureTls{false};

constexpr const char* kPastRange = "the server sent more than the range it announced";

void logThrow(const char* what) noexcept {
    try {
        VLOG_DEBUG("传输回调异常:" << what);
    } catch (...) {
        // Nothing may leave a libcurl callback, not even a failed log line.
    }
}

std::mutex caFileLock;
std::string& defaultCaFile() {
    static auto* path = new std::string();  // never destroyed: detached jobs may read it at exit
    return *path;
}

std::string caFile() {
    const std::lock_guard lock(caFileLock);
    return defaultCaFile();
}

}  // namespace

struct HttpDowner::Transfer {
    // Where the request stands, which decides how a failure of libcurl is reported.
    enum class Phase {
        Connecting,  // no connection for the current request yet
        Requesting,  // connected; the final response's headers are not complete
        Refused,     // a check of the final response failed and has reported itself
        Body,        // the response was accepted; its body flows
    };

    Transfer(HttpDowner& owner, CURL* handle) : engine(owner), easy(handle) {}

    HttpDowner& engine;
    CURL* easy;
    Phase phase = Phase::Connecting;
    bool sentReported = false;
    Network::ResponseHeaders headers;
    // For the speed limit: when the body began and how much of it has come since.
    std::chrono::steady_clock::time_point bodyStart;
    std::uint64_t bodyBytes = 0;

    // Holds the transfer back until `length` more bytes are due at the limit. The socket is not
    // read meanwhile, so the server slows down with it; libcurl's own limit lets whatever the
    // socket's buffers hold through at once. Blocks still end and a stop still ends the wait.
    void holdToLimit(std::size_t length);

    CURLcode configure(CURLU* target, curl_slist* headerList);
    bool outcome(CURLcode result);
    void reportSent();
    bool endOfHeaders();

    std::size_t takeLine(std::string_view line);
    // Runs a callback's work so that nothing unwinds through libcurl: a throw ends the transfer
    // as failed, with `failure` as the callback's answer, and is logged.
    template <typename Work>
    auto guarded(decltype(std::declval<Work>()()) failure, Work work) noexcept {
        try {
            return work();
        } catch (const std::exception& error) {
            logThrow(error.what());
        } catch (...) {
            logThrow("?");
        }
        phase = Phase::Refused;
        return failure;
    }

    static int onPrerequest(void* context, char*, char*, int, int);
    static std::size_t onHeaderLine(char* data, std::size_t size, std::size_t count, void* context);
    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context);
    static int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
};

CURLcode HttpDowner::Transfer::configure(CURLU* target, curl_slist* headerList) {
    const std::string method = Korbex::wideToUtf8(engine.verb);
    const bool insecure = engine.insecureTls();
    const std::string authorities = caFile();
    const CURLcode codes[] = {
        curl_easy_setopt(easy, CURLOPT_CURLU, target),
        curl_easy_setopt(easy, CURLOPT_USERAGENT, "Vantrel"),
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList),
        method.empty() || method == "GET"
            ? curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L)
            : (engine.headOnly() ? curl_easy_setopt(easy, CURLOPT_NOBODY, 1L)
                                 : curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str())),
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"),
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"),
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L),
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects),
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, insecure ? 0L : 1L),
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, insecure ? 0L : 2L),
        authorities.empty() ? CURLE_OK
                            : curl_easy_setopt(easy, CURLOPT_CAINFO, authorities.c_str()),
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L),
        // A proxy's answer to CONNECT must not pass for the server's response.
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L),
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L),
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(engine.stallTimeout_.count())),
        // Under a limit, reads of about a tenth of a second's worth keep the pace smooth.
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE,
                         engine.maxSpeed_ > 0
                             ? std::clamp<long>(static_cast<long>(engine.maxSpeed_ / 10),
                                                CURL_MAX_WRITE_SIZE, kReadBufferSize)
                             : kReadBufferSize),
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Transfer::onPrerequest),
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, this),
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeaderLine),
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this),
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody),
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this),
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress),
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this),
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L),
    };
    for (const CURLcode code : codes) {
        if (code != CURLE_OK) {
            return code;
        }
    }
    return CURLE_OK;
}

bool HttpDowner::Transfer::outcome(CURLcode result) {
    // A block held when the transfer ends is closed whatever the end.
    engine.pacer_.flush();
    if (engine.stopRequested()) {
        engine.failure_ = {};
        return false;
    }
    if (result != CURLE_OK && engine.failure_.reason.empty()) {
        long osErrno = 0;
        curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
        // Past the connection libcurl says the same of an answer without an HTTP status line.
        engine.failure_ = result == CURLE_UNSUPPORTED_PROTOCOL && phase == Phase::Requesting
                              ? Network::Failure{Network::FailureKind::Transfer,
                                                 "the server's answer is not HTTP"}
                              : Network::curlFailure(result, osErrno);
    }
    switch (phase) {
        case Phase::Connecting:
            VLOG_DEBUG("连接服务器错误" << static_cast<int>(result));
            return false;
        case Phase::Requesting:
            VLOG_DEBUG("发送HTTP请求头失败，错误码:" << static_cast<int>(result));
            return false;
        case Phase::Refused:
            return false;
        case Phase::Body:
            // A body cut short of its Content-Length, or of its range, is a failure, not a quiet
            // success.
            return result == CURLE_OK && !engine.partCutShort();
    }
    return false;
}

void HttpDowner::Transfer::reportSent() {
    if (sentReported) {
        return;
    }
    sentReported = true;
    // The request's size is known only once it is out; its extra headers stand for it here, and
    // the count is never 0, which ends a block.
    engine.sigProgress(
        static_cast<std::uint32_t>(std::max<std::size_t>(engine.headers_.size(), 1)));
}

bool HttpDowner::Transfer::endOfHeaders() {
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    if (code / 100 == 1) {
        return true;  // an interim response; the real one follows
    }
    if (code / 100 == 3 && headers.find("location") != nullptr) {
        phase = Phase::Connecting;  // libcurl follows it, or fails on too many redirects
        return true;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (!engine.acceptResponse(code, length, headers)) {
        phase = Phase::Refused;
        return false;
    }
    phase = Phase::Body;
    return true;
}

void HttpDowner::Transfer::holdToLimit(std::size_t length) {
    using namespace std::chrono;
    if (engine.maxSpeed_ <= 0) {
        return;
    }
    const steady_clock::time_point now = steady_clock::now();
    if (bodyBytes == 0) {
        bodyStart = now;
    }
    bodyBytes += length;
    const auto due =
        bodyStart + duration_cast<steady_clock::duration>(duration<double>(
                        static_cast<double>(bodyBytes) / static_cast<double>(engine.maxSpeed_)));
    constexpr milliseconds kSlice{50};
    while (steady_clock::now() < due && !engine.stopRequested()) {
        std::this_thread::sleep_for(
            std::min<steady_clock::duration>(due - steady_clock::now(), kSlice));
        engine.pacer_.tick();
    }
}

int HttpDowner::Transfer::onPrerequest(void* context, char*, char*, int, int) {
    auto& transfer = *static_cast<Transfer*>(context);
    return transfer.guarded(CURL_PREREQFUNC_ABORT, [&transfer] {
        transfer.phase = Phase::Requesting;
        if (transfer.engine.stopRequested()) {
            return CURL_PREREQFUNC_ABORT;
        }
        // The page hears of the request as it goes out, not only once an answer comes.
        transfer.reportSent();
        return CURL_PREREQFUNC_OK;
    });
}

std::size_t HttpDowner::Transfer::onHeaderLine(char* data, std::size_t size, std::size_t count,
                                               void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const std::string_view line(data, size * count);
    return transfer.guarded(std::size_t{0}, [&transfer, line] { return transfer.takeLine(line); });
}

std::size_t HttpDowner::Transfer::takeLine(std::string_view line) {
    if (phase == Phase::Body) {
        return line.size();  // trailers of a chunked body
    }
    if (line.starts_with("HTTP/")) {
        headers.clear();
    } else if (line == "\r\n" || line == "\n") {
        return endOfHeaders() ? line.size() : 0;
    } else {
        headers.addLine(line);
    }
    return line.size();
}

std::size_t HttpDowner::Transfer::onBody(char* data, std::size_t size, std::size_t count,
                                         void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const std::size_t length = size * count;
    return transfer.guarded(std::size_t{0}, [&transfer, data, length] {
        // No byte of a response that was not accepted reaches the job.
        if (transfer.phase != Phase::Body || transfer.engine.stopRequested()) {
            return std::size_t{0};
        }
        if (!transfer.engine.withinPart(length)) {
            transfer.phase = Phase::Refused;
            return std::size_t{0};
        }
        transfer.engine.sigData(data, static_cast<std::uint32_t>(length));
        transfer.engine.pacer_.add(length);
        transfer.holdToLimit(length);
        return length;
    });
}

int HttpDowner::Transfer::onProgress(void* context, curl_off_t, curl_off_t, curl_off_t,
                                     curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(context);
    return transfer.guarded(1, [&transfer] {
        if (transfer.engine.stopRequested()) {
            return 1;
        }
        // libcurl reports progress after each pass over the socket and while it waits for data.
        transfer.engine.pacer_.tick();
        return 0;
    });
}

HttpDowner::HttpDowner() : pacer_(CURL_MAX_WRITE_SIZE, [this](std::uint64_t) { sigProgress(0); }) {}

HttpDowner::~HttpDowner() = default;

void HttpDowner::setHeaders(const std::string& text) {
    headers_ = text;
}

bool HttpDowner::download(const std::u16string& url, const std::u16string& objectPath) {
    if (stopRequested()) {
        return false;
    }
    const Network::CurlUrl target =
        Network::parseTarget(Korbex::wideToUtf8(url), Korbex::wideToUtf8(objectPath));
    urlName_ = Network::lastSegment(url);
    partLeft_.reset();
    partCut_ = false;
    pastRange_ = false;
    // Declared before the handle that refers to it, so that it outlives the handle's loan.
    Network::CurlList headerList;
    Network::LentEasy easy;
    if (!easy) {
        failure_ = Network::curlFailure(CURLE_OUT_OF_MEMORY, 0);
        return false;
    }
    if (!target) {
        VLOG_DEBUG("连接服务器错误" << static_cast<int>(CURLE_URL_MALFORMAT));
        failure_ = Network::curlFailure(CURLE_URL_MALFORMAT, 0);
        return false;
    }
    Transfer transfer(*this, easy.get());
    CURLcode setup = Network::headerList(headers_, headerList);
    if (setup == CURLE_OK) {
        setup = transfer.configure(target.get(), headerList.get());
    }
    if (setup != CURLE_OK) {
        VLOG_DEBUG("创建请求失败，错误码：" << static_cast<int>(setup));
        failure_ = Network::curlFailure(setup, 0);
        return false;
    }
    if (stopRequested()) {
        return false;
    }
    const CURLcode result = curl_easy_perform(easy.get());
    result_ = result;
    if (result == CURLE_OK) {
        easy.endedCleanly();
    }
    return transfer.outcome(result);
}

std::int32_t HttpDowner::status() const {
    return status_;
}

bool HttpDowner::failedTransiently() const {
    if (partCut_ || status_ >= 500 || status_ == 408 || status_ == 429) {
        return true;
    }
    switch (static_cast<CURLcode>(result_)) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            return true;
        default:
            return false;
    }
}

void HttpDowner::cancel() {
    cancelled_ = true;
}

void HttpDowner::setDefaultInsecureTls(bool insecure) {
    defaultInsecureTls = insecure;
}

void HttpDowner::setDefaultCaFile(const std::string& path) {
    const std::lock_guard lock(caFileLock);
    defaultCaFile() = path;
}

void HttpDowner::setInsecureTls(bool insecure) {
    insecureTls_ = insecure;
}

void HttpDowner::setStallTimeout(std::chrono::seconds timeout) {
    stallTimeout_ = timeout;
}

bool HttpDowner::stopRequested() const {
    return cancelled_ || (stopFlag && stopFlag->load());
}

bool HttpDowner::headOnly() const {
    return verb == u"HEAD";
}

bool HttpDowner::insecureTls() const {
    return insecureTls_.value_or(defaultInsecureTls.load());
}

bool HttpDowner::acceptResponse(long code, std::int64_t length,
                                const Network::ResponseHeaders& headers) {
    if (!readStatus(code) || !readLength(length, headers) || !readRange(length, headers)) {
        return false;
    }
    readValidator(headers);
    return readDisposition(headers) && beginBody();
}

bool HttpDowner::readStatus(long code) {
    if (stopRequested()) {
        return false;
    }
    status_ = static_cast<std::int32_t>(code);
    if (code == 200 || code == 206) {
        return true;
    }
    failure_ = Network::httpStatusFailure(code);
    return false;
}

bool HttpDowner::readLength(std::int64_t length, const Network::ResponseHeaders& headers) {
    if (stopRequested()) {
        return false;
    }
    // libcurl reads the leading digits of a garbled value and takes one of several: a body cut to
    // such a length would pass for a whole file.
    const std::string* text = headers.find("content-length");
    // A chunked body ends with a last chunk, so its end is certain (libcurl then leaves the
    // length aside); one that ends only when the connection closes cannot be told from a cut one.
    const std::string* coding = headers.find("transfer-encoding");
    const bool chunked = coding != nullptr && coding->find("chunked") != std::string::npos;
    // Digits beyond 64 bits read as no length at all.
    const bool garbled =
        text != nullptr && (!Network::isPlainLength(*text) || (length < 0 && !chunked) ||
                            headers.conflicts("content-length"));
    if (garbled) {
        failure_.reason = "the server's Content-Length cannot be read";
        return false;
    }
    if (length < 0) {
        if (!chunked) {
            failure_.reason = "the server sent no length";
            return false;
        }
        length = kUnknownLength;
    }
    sigRecvSize(length);
    return true;
}

bool HttpDowner::readRange(std::int64_t length, const Network::ResponseHeaders& headers) {
    if (stopRequested()) {
        return false;
    }
    const std::string* value = headers.find("content-range");
    if (value == nullptr) {
        return true;
    }
    const Network::ContentRange range = Network::parseContentRange(*value);
    if (status_ == 206 && !headOnly()) {
        // The range tells where the part ends; a body may never run past it.
        if (range.last < range.first || range.last >= range.total) {
            failure_.reason = "the server's Content-Range cannot be read";
            return false;
        }
        partLeft_ = range.last - range.first + 1;
        if (length > *partLeft_) {
            failure_.reason = kPastRange;
            return false;
        }
    }
    sigRange(range.first, range.last, range.total);
    return true;
}

bool HttpDowner::withinPart(std::size_t length) {
    if (!partLeft_) {
        return true;
    }
    if (static_cast<std::uint64_t>(*partLeft_) < length) {
        failure_.reason = kPastRange;
        pastRange_ = true;
        return false;
    }
    *partLeft_ -= static_cast<std::int64_t>(length);
    return true;
}

bool HttpDowner::partCutShort() {
    if (!partLeft_ || *partLeft_ == 0) {
        return false;
    }
    partCut_ = true;
    failure_.reason = "the server's part ended before the end of its range";
    return true;
}

void HttpDowner::readValidator(const Network::ResponseHeaders& headers) {
    // A weak tag vouches for the meaning, not for the bytes, so it cannot join two parts.
    const std::string* tag = headers.find("etag");
    const std::string* modified = headers.find("last-modified");
    if (tag != nullptr && !tag->empty() && !tag->starts_with("W/")) {
        validator_ = *tag;
    } else if (modified != nullptr) {
        validator_ = *modified;
    }
    if (modified != nullptr) {
        serverTime_ = Network::parseHttpDate(*modified);
    }
}

bool HttpDowner::readDisposition(const Network::ResponseHeaders& headers) {
    if (stopRequested()) {
        return false;
    }
    const std::string* value = headers.find("content-disposition");
    if (value == nullptr) {
        sigRecvName(urlName_);
    } else if (!value->empty()) {
        sigRecvName(Network::dispositionName(*value));
    }
    return true;
}

bool HttpDowner::beginBody() {
    if (stopRequested()) {
        return false;
    }
    sigBegin();
    return true;
}
