#include "src/Network/down/FailureReason.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

struct CurlCase {
    CURLcode code;
    long osErrno;
    std::string reason;
};

TEST(CurlReason, NamesTheCauseAndUsesTheSystemErrorWhereItTellsMore) {
    const CurlCase cases[] = {
        {CURLE_COULDNT_CONNECT, ECONNREFUSED, "connection refused"},
        {CURLE_COULDNT_CONNECT, ENETUNREACH, "network unreachable"},
        {CURLE_COULDNT_CONNECT, EHOSTUNREACH, "host unreachable"},
        {CURLE_COULDNT_CONNECT, ETIMEDOUT, "connection timed out"},
        {CURLE_COULDNT_CONNECT, 0, "could not connect"},
        {CURLE_COULDNT_CONNECT, EACCES, "could not connect"},
        {CURLE_RECV_ERROR, ECONNRESET, "connection reset"},
        {CURLE_RECV_ERROR, 0, "the connection broke while receiving"},
        {CURLE_SEND_ERROR, EPIPE, "connection reset"},
        {CURLE_SEND_ERROR, 0, "could not send the request"},
        {CURLE_COULDNT_RESOLVE_HOST, 0, "could not resolve host"},
        // The system error of an earlier step must not colour a code it does not belong to.
        {CURLE_COULDNT_RESOLVE_HOST, ECONNREFUSED, "could not resolve host"},
        {CURLE_TOO_MANY_REDIRECTS, 0, "too many redirects"},
        {CURLE_PEER_FAILED_VERIFICATION, 0, "certificate verification failed"},
        {CURLE_SSL_PINNEDPUBKEYNOTMATCH, 0, "certificate verification failed"},
        {CURLE_SSL_CONNECT_ERROR, 0, "TLS handshake failed"},
        {CURLE_OPERATION_TIMEDOUT, 0, "timed out waiting for the server"},
        {CURLE_PARTIAL_FILE, 0, "the server closed the connection before the end"},
        {CURLE_GOT_NOTHING, 0, "the server closed the connection without a response"},
        {CURLE_UNSUPPORTED_PROTOCOL, 0, "unsupported address scheme"},
        {CURLE_URL_MALFORMAT, 0, "malformed address"},
        {CURLE_WEIRD_SERVER_REPLY, 0, "invalid response from the server"},
        {CURLE_BAD_CONTENT_ENCODING, 0, "unreadable content encoding"},
        {CURLE_OUT_OF_MEMORY, 0, "out of memory"},
        {CURLE_OK, 0, ""},
    };
    for (const CurlCase& c : cases) {
        EXPECT_EQ(Network::curlReason(c.code, c.osErrno), c.reason)
            << "code " << c.code << ", errno " << c.osErrno;
    }
}

TEST(CurlReason, GivesEveryOtherCodeATextOfItsOwn) {
    for (int code = 1; code < CURL_LAST; ++code) {
        const std::string reason = Network::curlReason(static_cast<CURLcode>(code), 0);
        EXPECT_FALSE(reason.empty()) << code;
        EXPECT_FALSE(reason[0] >= 'A' && reason[0] <= 'Z' && reason.rfind("TLS", 0) != 0 &&
                     reason.rfind("HTTP", 0) != 0)
            << reason;
    }
}

TEST(HttpStatusReason, IsTheStatusWithItsStandardPhrase) {
    const std::pair<long, std::string> cases[] = {
        {404, "HTTP 404 Not Found"},
        {403, "HTTP 403 Forbidden"},
        {416, "HTTP 416 Range Not Satisfiable"},
        {500, "HTTP 500 Internal Server Error"},
        {503, "HTTP 503 Service Unavailable"},
        {200, "HTTP 200 OK"},
        {206, "HTTP 206 Partial Content"},
        {301, "HTTP 301 Moved Permanently"},
        {599, "HTTP 599"},
        {299, "HTTP 299"},
        {0, "HTTP 0"},
    };
    for (const auto& [status, reason] : cases) {
        EXPECT_EQ(Network::httpStatusReason(status), reason);
    }
}

}  // namespace
