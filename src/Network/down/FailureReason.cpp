/*
 * Turns a libcurl result code, with the system error libcurl saw, or an HTTP status into a Failure
 * whose kind and English reason stay the same from run to run. curlFailure checks three connection
 * codes first, where the system error can give a sharper kind and text. It then checks the general
 * code table, and last falls back on libcurl's own description with its first letter lowered.
 * httpStatusFailure writes "HTTP <status>" and appends the standard phrase when the table has one.
 * Every table is a constant array scanned by the one lookUp template, so calls share no changing
 * state.
 */
#include "src/Network/down/FailureReason.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>

namespace Network {

namespace {

// The reason points at a string literal that lives as long as the program; it is copied into a
// std::string only when a Failure is built from it.
struct KnownFailure {
    FailureKind kind;
    const char* reason;
};

// Codes whose failure needs nothing but the code. Several certificate codes share one text: for
// the user they are all a certificate that was not accepted.
constexpr std::pair<CURLcode, KnownFailure> kCurlFailures[] = {
    {CURLE_UNSUPPORTED_PROTOCOL, {FailureKind::Transfer, "unsupported address scheme"}},
    {CURLE_URL_MALFORMAT, {FailureKind::Transfer, "malformed address"}},
    {CURLE_COULDNT_RESOLVE_PROXY, {FailureKind::Connect, "could not resolve proxy"}},
    {CURLE_COULDNT_RESOLVE_HOST, {FailureKind::Connect, "could not resolve host"}},
    {CURLE_WEIRD_SERVER_REPLY, {FailureKind::Transfer, "invalid response from the server"}},
    {CURLE_REMOTE_ACCESS_DENIED, {FailureKind::Transfer, "access denied"}},
    {CURLE_HTTP2, {FailureKind::Transfer, "HTTP/2 protocol error"}},
    {CURLE_HTTP2_STREAM, {FailureKind::Transfer, "HTTP/2 stream error"}},
    {CURLE_HTTP3, {FailureKind::Transfer, "HTTP/3 protocol error"}},
    {CURLE_PARTIAL_FILE,
     {FailureKind::Transfer, "the server closed the connection before the end"}},
    {CURLE_WRITE_ERROR, {FailureKind::LocalFile, "the received data could not be written"}},
    {CURLE_OUT_OF_MEMORY, {FailureKind::Transfer, "out of memory"}},
    {CURLE_OPERATION_TIMEDOUT, {FailureKind::Transfer, "timed out waiting for the server"}},
    {CURLE_RANGE_ERROR, {FailureKind::Transfer, "the server did not honour the range"}},
    {CURLE_SSL_CONNECT_ERROR, {FailureKind::Tls, "TLS handshake failed"}},
    {CURLE_ABORTED_BY_CALLBACK, {FailureKind::Transfer, "stopped"}},
    {CURLE_INTERFACE_FAILED, {FailureKind::Transfer, "network interface unusable"}},
    {CURLE_TOO_MANY_REDIRECTS, {FailureKind::Transfer, "too many redirects"}},
    {CURLE_GOT_NOTHING,
     {FailureKind::Transfer, "the server closed the connection without a response"}},
    {CURLE_SSL_CERTPROBLEM, {FailureKind::Tls, "client certificate problem"}},
    {CURLE_SSL_CLIENTCERT, {FailureKind::Tls, "client certificate problem"}},
    {CURLE_SSL_CIPHER, {FailureKind::Tls, "no shared TLS cipher"}},
    {CURLE_PEER_FAILED_VERIFICATION, {FailureKind::Tls, "certificate verification failed"}},
    {CURLE_SSL_ISSUER_ERROR, {FailureKind::Tls, "certificate verification failed"}},
    {CURLE_SSL_PINNEDPUBKEYNOTMATCH, {FailureKind::Tls, "certificate verification failed"}},
    {CURLE_SSL_INVALIDCERTSTATUS, {FailureKind::Tls, "certificate verification failed"}},
    {CURLE_SSL_CACERT_BADFILE, {FailureKind::Tls, "certificate authorities could not be loaded"}},
    {CURLE_SSL_CRL_BADFILE, {FailureKind::Tls, "certificate revocation list could not be loaded"}},
    {CURLE_USE_SSL_FAILED, {FailureKind::Tls, "TLS required but not available"}},
    {CURLE_SSL_SHUTDOWN_FAILED, {FailureKind::Tls, "TLS shutdown failed"}},
    {CURLE_BAD_CONTENT_ENCODING, {FailureKind::Transfer, "unreadable content encoding"}},
    {CURLE_FILESIZE_EXCEEDED, {FailureKind::Transfer, "file too large"}},
    {CURLE_SEND_FAIL_REWIND, {FailureKind::Transfer, "could not resend the request"}},
    {CURLE_LOGIN_DENIED, {FailureKind::Transfer, "login denied"}},
    {CURLE_REMOTE_FILE_NOT_FOUND, {FailureKind::Transfer, "file not found on the server"}},
    {CURLE_NO_CONNECTION_AVAILABLE, {FailureKind::Transfer, "no connection available"}},
    {CURLE_AUTH_ERROR, {FailureKind::Transfer, "authentication failed"}},
    {CURLE_QUIC_CONNECT_ERROR, {FailureKind::Connect, "could not connect"}},
    {CURLE_PROXY, {FailureKind::Transfer, "proxy error"}},
    {CURLE_UNRECOVERABLE_POLL, {FailureKind::Transfer, "waiting for the network failed"}},
};

// Only the statuses listed here get a phrase; any other status, such as 599 or 306, reads as the
// bare number.
constexpr std::pair<long, const char*> kStatusPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Content"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {511, "Network Authentication Required"},
};

// Key is deduced from both the table and the argument, so the two must have exactly the same type:
// passing an int to a long-keyed table would not compile. The scan is linear and the first equal
// key wins.
template <typename Key, typename Value, std::size_t N>
const Value* lookUp(const std::pair<Key, Value> (&table)[N], Key key) {
    const auto found = std::find_if(std::begin(table), std::end(table),
                                    [key](const auto& entry) { return entry.first == key; });
    // The pointer is into a static table, so it stays valid after the call; nullptr means the key
    // is not listed.
    return found == std::end(table) ? nullptr : &found->second;
}

// The system error names the cause better than the code for these.
const KnownFailure* socketFailure(long osErrno) {
    // Consulted only for the connection codes below. An osErrno of 0, or any error not listed,
    // matches nothing and leaves the general text. A reset and a broken pipe read the same to the
    // user.
    static constexpr std::pair<long, KnownFailure> kSocketFailures[] = {
        {ECONNREFUSED, {FailureKind::Connect, "connection refused"}},
        {ECONNRESET, {FailureKind::Transfer, "connection reset"}},
        {EPIPE, {FailureKind::Transfer, "connection reset"}},
        {ETIMEDOUT, {FailureKind::Connect, "connection timed out"}},
        {ENETUNREACH, {FailureKind::Connect, "network unreachable"}},
        {EHOSTUNREACH, {FailureKind::Connect, "host unreachable"}},
    };
    return lookUp(kSocketFailures, osErrno);
}

// These three codes are too general on their own, so the system error may replace them. For
// example, CURLE_RECV_ERROR with ECONNRESET gives Transfer "connection reset", while with osErrno
// 0 it gives "the connection broke while receiving". A matching system error replaces the kind as
// well as the text, so CURLE_COULDNT_CONNECT with ECONNRESET ends up as Transfer, not Connect.
const KnownFailure* connectionFailure(CURLcode code) {
    static constexpr std::pair<CURLcode, KnownFailure> kConnectionFailures[] = {
        {CURLE_COULDNT_CONNECT, {FailureKind::Connect, "could not connect"}},
        {CURLE_SEND_ERROR, {FailureKind::Transfer, "could not send the request"}},
        {CURLE_RECV_ERROR, {FailureKind::Transfer, "the connection broke while receiving"}},
    };
    return lookUp(kConnectionFailures, code);
}

// Codes a web download does not meet, beyond the table, that still belong to the secure layer.
bool isTlsCode(CURLcode code) {
    // Only these three get the Tls kind on the fallback path; any other unlisted code is a
    // Transfer failure.
    return code == CURLE_SSL_ENGINE_NOTFOUND || code == CURLE_SSL_ENGINE_SETFAILED ||
           code == CURLE_SSL_ENGINE_INITFAILED;
}

// Only an ASCII capital is changed, so the fallback text starts in lower case like the table's
// texts. An empty text comes back empty, and a first letter outside A to Z is kept as it is.
std::string lowerFirst(std::string text) {
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') {
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    }
    return text;
}

}  // namespace

// CURLE_OK gives the default Failure: the Transfer kind with an empty reason. That empty reason is
// how a caller tells that there was no failure. As an example, CURLE_COULDNT_CONNECT with
// ECONNREFUSED is found in the connection table, and the socket entry wins, giving Connect
// "connection refused".
Failure curlFailure(CURLcode code, long osErrno) {
    if (code == CURLE_OK) {
        return {};
    }
    if (const KnownFailure* general = connectionFailure(code)) {
        // When osErrno is not in the socket table, precise is null and the code's own entry is
        // used.
        const KnownFailure* precise = socketFailure(osErrno);
        const KnownFailure& known = precise != nullptr ? *precise : *general;
        return {known.kind, known.reason};
    }
    if (const KnownFailure* known = lookUp(kCurlFailures, code)) {
        return {known->kind, known->reason};
    }
    // libcurl's own text is English and fixed per version.
    return {isTlsCode(code) ? FailureKind::Tls : FailureKind::Transfer,
            lowerFirst(curl_easy_strerror(code))};
}

// Any status, even 200, gives the Http kind, so callers pass only statuses they refuse. For
// example, 404 gives "HTTP 404 Not Found", and 599 gives "HTTP 599".
Failure httpStatusFailure(long status) {
    std::string reason = "HTTP " + std::to_string(status);
    // A phrase is added only when the table has the status, after a single blank.
    if (const char* const* phrase = lookUp(kStatusPhrases, status)) {
        reason += ' ';
        reason += *phrase;
    }
    return {FailureKind::Http, std::move(reason)};
}

}  // namespace Network
