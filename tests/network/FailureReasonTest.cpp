/*
 * Tests how Network turns a finished transfer into a Failure with a reason text and a kind.
 * curlFailure takes a libcurl result code and the system errno, and httpStatusFailure takes an
 * HTTP status. The rows show the errno refining the text for connect, receive and send errors and
 * being ignored for the others. The rows also show every other libcurl code getting a non-empty
 * text that starts lower-case.
 */
#include "src/Network/down/FailureReason.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

using Network::FailureKind;

// One expected reading: the libcurl code, the errno beside it, and the reason and kind that must
// come back.
struct CurlCase {
    CURLcode code;
    long osErrno;
    std::string reason;
    FailureKind kind;
};

TEST(CurlFailure, NamesTheCauseAndItsKindAndUsesTheSystemErrorWhereItTellsMore) {
    // A receive error with ETIMEDOUT is reported as a connection timeout of kind Connect. A send
    // error with EPIPE reads as a reset, like ECONNRESET on receive. An errno that does not fit
    // the code, such as EACCES on connect, keeps the plain text, and CURLE_OK gives an empty
    // reason.
    const CurlCase cases[] = {
        {CURLE_COULDNT_CONNECT, ECONNREFUSED, "connection refused", FailureKind::Connect},
        {CURLE_COULDNT_CONNECT, ENETUNREACH, "network unreachable", FailureKind::Connect},
        {CURLE_COULDNT_CONNECT, EHOSTUNREACH, "host unreachable", FailureKind::Connect},
        {CURLE_COULDNT_CONNECT, ETIMEDOUT, "connection timed out", FailureKind::Connect},
        {CURLE_COULDNT_CONNECT, 0, "could not connect", FailureKind::Connect},
        {CURLE_COULDNT_CONNECT, EACCES, "could not connect", FailureKind::Connect},
        {CURLE_RECV_ERROR, ECONNRESET, "connection reset", FailureKind::Transfer},
        {CURLE_RECV_ERROR, 0, "the connection broke while receiving", FailureKind::Transfer},
        {CURLE_SEND_ERROR, EPIPE, "connection reset", FailureKind::Transfer},
        {CURLE_SEND_ERROR, 0, "could not send the request", FailureKind::Transfer},
        {CURLE_COULDNT_RESOLVE_HOST, 0, "could not resolve host", FailureKind::Connect},
        // The system error of an earlier step must not colour a code it does not belong to.
        {CURLE_COULDNT_RESOLVE_HOST, ECONNREFUSED, "could not resolve host", FailureKind::Connect},
        {CURLE_TOO_MANY_REDIRECTS, 0, "too many redirects", FailureKind::Transfer},
        {CURLE_PEER_FAILED_VERIFICATION, 0, "certificate verification failed", FailureKind::Tls},
        {CURLE_SSL_PINNEDPUBKEYNOTMATCH, 0, "certificate verification failed", FailureKind::Tls},
        {CURLE_SSL_CONNECT_ERROR, 0, "TLS handshake failed", FailureKind::Tls},
        {CURLE_OPERATION_TIMEDOUT, 0, "timed out waiting for the server", FailureKind::Transfer},
        {CURLE_PARTIAL_FILE, 0, "the server closed the connection before the end",
         FailureKind::Transfer},
        {CURLE_GOT_NOTHING, 0, "the server closed the connection without a response",
         FailureKind::Transfer},
        {CURLE_UNSUPPORTED_PROTOCOL, 0, "unsupported address scheme", FailureKind::Transfer},
        {CURLE_URL_MALFORMAT, 0, "malformed address", FailureKind::Transfer},
        {CURLE_WEIRD_SERVER_REPLY, 0, "invalid response from the server", FailureKind::Transfer},
        {CURLE_BAD_CONTENT_ENCODING, 0, "unreadable content encoding", FailureKind::Transfer},
        {CURLE_OUT_OF_MEMORY, 0, "out of memory", FailureKind::Transfer},
        {CURLE_RECV_ERROR, ETIMEDOUT, "connection timed out", FailureKind::Connect},
        {CURLE_WRITE_ERROR, 0, "the received data could not be written", FailureKind::LocalFile},
        {CURLE_SSL_CACERT_BADFILE, 0, "certificate authorities could not be loaded",
         FailureKind::Tls},
        {CURLE_OK, 0, "", FailureKind::Transfer},
    };
    // The streamed code and errno name the failing row, since the loop runs every row in one test.
    for (const CurlCase& c : cases) {
        const Network::Failure failure = Network::curlFailure(c.code, c.osErrno);
        EXPECT_EQ(failure.reason, c.reason) << "code " << c.code << ", errno " << c.osErrno;
        EXPECT_EQ(failure.kind, c.kind) << c.reason;
    }
}

TEST(CurlFailure, GivesEveryOtherCodeATextOfItsOwn) {
    // CURL_LAST marks the end of libcurl's code list. The loop starts at 1 because 0, CURLE_OK,
    // gives an empty reason.
    for (int code = 1; code < CURL_LAST; ++code) {
        const std::string reason = Network::curlFailure(static_cast<CURLcode>(code), 0).reason;
        EXPECT_FALSE(reason.empty()) << code;
        // A text must start lower-case unless it starts with TLS or HTTP. So "TLS handshake
        // failed" passes, while a text starting with "Could" would not.
        EXPECT_FALSE(reason[0] >= 'A' && reason[0] <= 'Z' && reason.rfind("TLS", 0) != 0 &&
                     reason.rfind("HTTP", 0) != 0)
            << reason;
    }
}

TEST(HttpStatusFailure, IsTheStatusWithItsStandardPhrase) {
    // A known status gets its standard phrase, while 599, 299 and 0 get the number alone. Every
    // status, 200 included, is of kind Http.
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
        const Network::Failure failure = Network::httpStatusFailure(status);
        EXPECT_EQ(failure.reason, reason);
        EXPECT_EQ(failure.kind, FailureKind::Http);
    }
}

}  // namespace
