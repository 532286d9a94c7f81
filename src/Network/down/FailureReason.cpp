#include "src/Network/down/FailureReason.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>


namespace Network {

namespace {

// Codes whose reason needs nothing but the code. Several certificate codes share one text: for
// the user they are all a certificate that was not accepted.
constexpr std::pair<CURLcode, const char*> kCurlReasons[] = {
    {CURLE_UNSUPPORTED_PROTOCOL, "unsupported address scheme"},
    {CURLE_URL_MALFORMAT, "malformed address"},
    {CURLE_COULDNT_RESOLVE_PROXY, "could not resolve proxy"},
    {CURLE_COULDNT_RESOLVE_HOST, "could not resolve host"},
    {CURLE_WEIRD_SERVER_REPLY, "invalid response from the server"},
    {CURLE_REMOTE_ACCESS_DENIED, "access denied"},
    {CURLE_HTTP2, "HTTP/2 protocol error"},
    {CURLE_HTTP2_STREAM, "HTTP/2 stream error"},
    {CURLE_HTTP3, "HTTP/3 protocol error"},
    {CURLE_PARTIAL_FILE, "the server closed the connection before the end"},
    {CURLE_WRITE_ERROR, "the received data could not be written"},
    {CURLE_OUT_OF_MEMORY, "out of memory"},
    {CURLE_OPERATION_TIMEDOUT, "timed out waiting for the server"},
    {CURLE_RANGE_ERROR, "the server did not honour the range"},
    {CURLE_SSL_CONNECT_ERROR, "TLS handshake failed"},
    {CURLE_ABORTED_BY_CALLBACK, "stopped"},
    {CURLE_INTERFACE_FAILED, "network interface unusable"},
    {CURLE_TOO_MANY_REDIRECTS, "too many redirects"},
    {CURLE_GOT_NOTHING, "the server closed the connection without a response"},
    {CURLE_SSL_CERTPROBLEM, "client certificate problem"},
    {CURLE_SSL_CLIENTCERT, "client certificate problem"},
    {CURLE_SSL_CIPHER, "no shared TLS cipher"},
    {CURLE_PEER_FAILED_VERIFICATION, "certificate verification failed"},
    {CURLE_SSL_ISSUER_ERROR, "certificate verification failed"},
    {CURLE_SSL_PINNEDPUBKEYNOTMATCH, "certificate verification failed"},
    {CURLE_SSL_INVALIDCERTSTATUS, "certificate verification failed"},
    {CURLE_SSL_CACERT_BADFILE, "certificate authorities could not be loaded"},
    {CURLE_SSL_CRL_BADFILE, "certificate revocation list could not be loaded"},
    {CURLE_USE_SSL_FAILED, "TLS required but not available"},
    {CURLE_SSL_SHUTDOWN_FAILED, "TLS shutdown failed"},
    {CURLE_BAD_CONTENT_ENCODING, "unreadable content encoding"},
    {CURLE_FILESIZE_EXCEEDED, "file too large"},
    {CURLE_SEND_FAIL_REWIND, "could not resend the request"},
    {CURLE_LOGIN_DENIED, "login denied"},
    {CURLE_REMOTE_FILE_NOT_FOUND, "file not found on the server"},
    {CURLE_NO_CONNECTION_AVAILABLE, "no connection available"},
    {CURLE_AUTH_ERROR, "authentication failed"},
    {CURLE_QUIC_CONNECT_ERROR, "could not connect"},
    {CURLE_PROXY, "proxy error"},
    {CURLE_UNRECOVERABLE_POLL, "waiting for the network failed"},
};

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

template <typename Key, std::size_t N>
const char* lookUp(const std::pair<Key, const char*> (&table)[N], Key key) {
    const auto found = std::find_if(std::begin(table), std::end(table),
                                    [key](const auto& entry) { return entry.first == key; });
    return found == std::end(table) ? nullptr : found->second;
}

// The system error names the cause better than the code for these.
const char* socketReason(long osErrno) {
    switch (osErrno) {
        case ECONNREFUSED:
            return "connection refused";
        case ECONNRESET:
        case EPIPE:
            return "connection reset";
        case ETIMEDOUT:
            return "connection timed out";
        case ENETUNREACH:
            return "network unreachable";
        case EHOSTUNREACH:
            return "host unreachable";
        default:
            return nullptr;
    }
}

const char* connectionReason(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_CONNECT:
            return "could not connect";
        case CURLE_SEND_ERROR:
            return "could not send the request";
        case CURLE_RECV_ERROR:
            return "the connection broke while receiving";
        default:
            return nullptr;
    }
}

std::string lowerFirst(std::string text) {
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') {
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    }
    return text;
}

}  // namespace

std::string curlReason(CURLcode code, long osErrno) {
    if (code == CURLE_OK) {
        return {};
    }
    if (const char* general = connectionReason(code)) {
        const char* precise = socketReason(osErrno);
        return precise != nullptr ? precise : general;
    }
    if (const char* reason = lookUp(kCurlReasons, code)) {
        return reason;
    }
    // Codes a web download does not meet; libcurl's own text is English and fixed per version.
    return lowerFirst(curl_easy_strerror(code));
}

std::string httpStatusReason(long status) {
    std::string reason = "HTTP " + std::to_string(status);
    if (const char* phrase = lookUp(kStatusPhrases, status)) {
        reason += ' ';
        reason += phrase;
    }
    return reason;
}

}  // namespace Network
