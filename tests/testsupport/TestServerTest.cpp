/*
 * Exercises the local test server through RawHttpClient, which shows the server's raw bytes. The
 * generated file content is first checked against contentByte and its period. A table of routes is
 * then replayed one case at a time, each on a new connection, checking the status, the headers
 * that must or must not be present, and the body. Further tests use the client's separate request,
 * readHead, read and readToEnd steps to observe cut-off bodies, silent and slow connections,
 * redirect chains, keep-alive and the request log the server records.
 */
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/testsupport/RawHttpClient.h"

namespace vantrel::test {
namespace {

// 5 << 30 is 5368709120, the size used by the large-file targets. It is larger than any 32-bit
// count.
constexpr std::uint64_t kFiveGiB = 5ULL << 30;

TEST(GeneratedContent, ContentMatchesContentByteAcrossThePeriod) {
    // Each offset reads 3000 bytes. kContentPeriod - 1 crosses the period boundary. 4294967000
    // crosses 2^32, which is 296 bytes further on. kFiveGiB - 3000 ends on the last byte of a 5
    // GiB file.
    for (const std::uint64_t offset :
         std::vector<std::uint64_t>{0, 65000, kContentPeriod - 1, 4294967000, kFiveGiB - 3000}) {
        const std::string bytes = content(offset, 3000);
        ASSERT_EQ(bytes.size(), 3000u);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // The cast compares the byte as unsigned, since char may be signed.
            ASSERT_EQ(static_cast<std::uint8_t>(bytes[i]), contentByte(offset + i))
                << "offset " << offset + i;
        }
    }
}

TEST(GeneratedContent, RepeatsWithThePeriodAndNeverMatchesItselfShifted) {
    EXPECT_EQ(content(0, 1000), content(kContentPeriod, 1000));
    // A shift of 65536 whole periods shows that the repetition holds far into the data, not only
    // next door.
    EXPECT_EQ(content(17, 1000), content(17 + 65536 * kContentPeriod, 1000));
    // Moving by one byte must change the data, so a client that drops or repeats a byte is caught.
    EXPECT_NE(content(0, 1000), content(1, 1000));
    EXPECT_EQ(content(5, 1 << 20).size(), 1u << 20);
}

// present entries are compared by exact value through header(). absent names must fail has().
// headers holds raw lines, each ending in CRLF.
struct Case {
    const char* name;
    std::string target;
    std::string headers;  // extra request headers
    unsigned status;
    std::vector<std::pair<std::string, std::string>> present;
    std::vector<std::string> absent;
    std::string body;
};

// Both ends are inclusive, so this asks for 100 bytes: 100 through 199.
const std::string kAsked = "Range: bytes=100-199\r\n";

// Ranges follow the inclusive form. "500-1000" is clamped to 999 and gives 500 bytes. "-10" on
// 1000 bytes gives 990-999. A reversed "5-2" is ignored and gets a plain 200. badrange answers one
// byte late: 100-199 becomes 101-200, still 100 bytes, and "900-" becomes 901-999, which is 99
// bytes. The cd query value is decoded once, so "%25E4" arrives as the literal "%E4" and "+" stays
// "+".
std::vector<Case> routeCases() {
    const std::string octets = "application/octet-stream";
    return {
        {"whole file",
         "/file/1000",
         "",
         200,
         {{"content-length", "1000"}, {"content-type", octets}},
         {"content-range"},
         content(0, 1000)},
        {"named file",
         "/file/10/a%20b.bin",
         "",
         200,
         {{"content-length", "10"}},
         {},
         content(0, 10)},
        {"zero length", "/file/0", "", 200, {{"content-length", "0"}}, {}, ""},
        {"range a-b",
         "/file/1000",
         kAsked,
         206,
         {{"content-range", "bytes 100-199/1000"}, {"content-length", "100"}},
         {},
         content(100, 100)},
        {"range a-",
         "/file/1000",
         "Range: bytes=990-\r\n",
         206,
         {{"content-range", "bytes 990-999/1000"}},
         {},
         content(990, 10)},
        {"range up to the length",
         "/file/1000",
         "Range: bytes=500-1000\r\n",
         206,
         {{"content-range", "bytes 500-999/1000"}},
         {},
         content(500, 500)},
        {"suffix range",
         "/file/1000",
         "Range: bytes=-10\r\n",
         206,
         {{"content-range", "bytes 990-999/1000"}},
         {},
         content(990, 10)},
        {"range past the end",
         "/file/1000",
         "Range: bytes=1000-\r\n",
         416,
         {{"content-range", "bytes */1000"}},
         {},
         "Range Not Satisfiable\n"},
        {"range of an empty file",
         "/file/0",
         "Range: bytes=0-\r\n",
         416,
         {{"content-range", "bytes */0"}},
         {},
         "Range Not Satisfiable\n"},
        {"reversed range ignored",
         "/file/1000",
         "Range: bytes=5-2\r\n",
         200,
         {},
         {"content-range"},
         content(0, 1000)},
        {"range beyond 4 GiB",
         "/file/5368709120",
         "Range: bytes=4294967000-4294968000\r\n",
         206,
         {{"content-range", "bytes 4294967000-4294968000/5368709120"}},
         {},
         content(4294967000ULL, 1001)},
        {"range at the end of 5 GiB",
         "/file/5368709120",
         "Range: bytes=5368709000-\r\n",
         206,
         {{"content-range", "bytes 5368709000-5368709119/5368709120"}},
         {},
         content(kFiveGiB - 120, 120)},
        {"ignorerange",
         "/file/1000?ignorerange=1",
         kAsked,
         200,
         {{"content-length", "1000"}},
         {"content-range"},
         content(0, 1000)},
        {"badrange",
         "/file/1000?badrange=1",
         kAsked,
         206,
         {{"content-range", "bytes 101-200/1000"}, {"content-length", "100"}},
         {},
         content(101, 100)},
        {"badrange to the end",
         "/file/1000?badrange=1",
         "Range: bytes=900-\r\n",
         206,
         {{"content-range", "bytes 901-999/1000"}, {"content-length", "99"}},
         {},
         content(901, 99)},
        {"badrange without a range",
         "/file/1000?badrange=1",
         "",
         200,
         {},
         {"content-range"},
         content(0, 1000)},
        {"status 404",
         "/file/1000?status=404",
         "",
         404,
         {{"content-type", "text/plain"}},
         {},
         "Not Found\n"},
        {"status 500",
         "/file/1000?status=500",
         kAsked,
         500,
         {},
         {"content-range"},
         "Internal Server Error\n"},
        {"notype",
         "/file/10?notype=1",
         "",
         200,
         {{"content-length", "10"}},
         {"content-type"},
         content(0, 10)},
        {"cd quoted",
         "/file/10?cd=attachment%3B%20filename%3D%22a%20b.txt%22",
         "",
         200,
         {{"content-disposition", "attachment; filename=\"a b.txt\""}},
         {},
         content(0, 10)},
        {"cd holding escapes",
         "/file/10?cd=attachment%3B%20filename%3D%25E4%25B8%25AD.txt",
         "",
         200,
         {{"content-disposition", "attachment; filename=%E4%B8%AD.txt"}},
         {},
         content(0, 10)},
        {"cd raw UTF-8 and plus",
         "/file/10?cd=inline%3B%20filename%3D%E4%B8%AD+1.txt",
         "",
         200,
         {{"content-disposition", "inline; filename=\xE4\xB8\xAD+1.txt"}},
         {},
         content(0, 10)},
        {"cd without filename",
         "/file/10?cd=attachment&notype=1",
         "",
         200,
         {{"content-disposition", "attachment"}},
         {"content-type"},
         content(0, 10)},
        {"chunked",
         "/file/300000?chunked=1",
         "",
         200,
         {{"transfer-encoding", "chunked"}},
         {"content-length"},
         content(0, 300000)},
        {"chunked range",
         "/file/300000?chunked=1",
         "Range: bytes=70000-\r\n",
         206,
         {{"content-range", "bytes 70000-299999/300000"}},
         {"content-length"},
         content(70000, 230000)},
        {"chunked empty", "/file/0?chunked=1", "", 200, {}, {"content-length"}, ""},
        {"slow small body",
         "/file/40000?slow=1",
         "",
         200,
         {{"content-length", "40000"}},
         {},
         content(0, 40000)},
        {"unknown route", "/nothing", "", 404, {}, {}, "Not Found\n"},
        {"file without a length", "/file/abc", "", 404, {}, {}, "Not Found\n"},
        {"redirect without to", "/redirect/2", "", 400, {}, {}, "Bad Request\n"},
    };
}

// One server answers every case. A fresh client per case keeps one case's framing from leaking
// into the next, and SCOPED_TRACE names the failing case.
TEST(TestServerRoutes, AnswerEachCaseWithItsStatusHeadersAndBody) {
    TestServer server;
    for (const Case& c : routeCases()) {
        SCOPED_TRACE(c.name);
        RawHttpClient client(server.port());
        const auto response = client.fetch(c.target, c.headers);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, c.status);
        for (const auto& [name, value] : c.present) {
            EXPECT_EQ(response->header(name), value) << name;
        }
        for (const auto& name : c.absent) {
            EXPECT_FALSE(response->has(name)) << name;
        }
        // Comparing inside EXPECT_TRUE keeps a mismatched body, up to 300000 bytes, out of the
        // failure output; only its size is printed.
        EXPECT_TRUE(response->body == c.body) << "body of " << response->body.size() << " bytes";
    }
}

TEST(TestServerRoutes, HeadDescribesTheBodyWithoutSendingIt) {
    TestServer server;
    RawHttpClient client(server.port());
    // fetch reads no body for HEAD, so the 5 GiB length is only announced here.
    const auto head = client.fetch("/file/5368709120", "", "HEAD");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->header("content-length"), "5368709120");
    // The next answer on the connection starts right away: no body bytes came in between.
    const auto next = client.fetch("/file/3");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, content(0, 3));
}

TEST(TestServerRoutes, StreamsALargeBodyInFull) {
    // 16 << 20 is 16 MiB, read by count instead of through fetch.
    constexpr std::size_t kSize = 16 << 20;
    TestServer server;
    RawHttpClient client(server.port());
    // The target ends with an empty query, which must still reach the file route.
    ASSERT_TRUE(client.request("/file/" + std::to_string(kSize) + "?"));
    const auto head = client.readHead();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->header("content-length"), std::to_string(kSize));
    EXPECT_TRUE(client.read(kSize) == content(0, kSize));
}

TEST(TestServerFaults, CloseSendsTheFullLengthThenOnlyKBytes) {
    TestServer server;
    RawHttpClient client(server.port());
    // close=5000 announces 100000 bytes but closes after 5000. readToEnd collects up to the close,
    // so the equality proves exactly 5000 bytes were sent.
    ASSERT_TRUE(client.request("/file/100000?close=5000"));
    const auto head = client.readHead();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->header("content-length"), "100000");
    EXPECT_EQ(client.readToEnd(), content(0, 5000));
}

TEST(TestServerFaults, ChunkedCloseEndsWithoutTheLastChunk) {
    TestServer server;
    RawHttpClient client(server.port());
    ASSERT_TRUE(client.request("/file/100000?chunked=1&close=5000"));
    ASSERT_TRUE(client.readHead());
    // 1388 is hexadecimal for 5000: one chunk of 5000 bytes and its CRLF, then the close, with no
    // zero-size last chunk.
    EXPECT_EQ(client.readToEnd(), "1388\r\n" + content(0, 5000) + "\r\n");
}

TEST(TestServerFaults, RedirectChainLeadsToTheTargetThroughEveryHop) {
    TestServer server;
    RawHttpClient client(server.port());
    std::vector<std::string> locations;
    // The to value is the percent-encoded "/file/10?notype=1". Each hop lowers the count and
    // passes the value on still encoded.
    std::string target = "/redirect/3?to=%2Ffile%2F10%3Fnotype%3D1";
    std::optional<RawResponse> response;
    // At most five hops, so a server that keeps redirecting cannot loop the test. Three 302s and
    // the final answer take four fetches.
    for (int hop = 0; hop < 5; ++hop) {
        response = client.fetch(target);
        ASSERT_TRUE(response);
        if (response->status != 302) {
            break;
        }
        target = response->header("location");
        locations.push_back(target);
    }
    EXPECT_EQ(locations, (std::vector<std::string>{"/redirect/2?to=%2Ffile%2F10%3Fnotype%3D1",
                                                   "/redirect/1?to=%2Ffile%2F10%3Fnotype%3D1",
                                                   "/file/10?notype=1"}));
    EXPECT_EQ(response->status, 200u);
    EXPECT_EQ(response->body, content(0, 10));
    // Four recorded requests, three redirects and the file, all carried on the single keep-alive
    // connection.
    EXPECT_EQ(server.requests().size(), 4u);
    EXPECT_EQ(server.connectionCount(), 1u);
}

TEST(TestServerFaults, RedirectMayLeadToAnAbsoluteAddress) {
    TestServer server;
    RawHttpClient client(server.port());
    // The decoded absolute address is expected verbatim in Location.
    const auto response = client.fetch("/redirect/1?to=http%3A%2F%2Fexample.test%2Fx%3Fa%3D1");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 302u);
    EXPECT_EQ(response->header("location"), "http://example.test/x?a=1");
}

TEST(TestServerFaults, LoopRedirectsToItselfForEver) {
    TestServer server;
    RawHttpClient client(server.port());
    // Every one of 20 requests on the same connection must get a 302 that points back to /loop.
    for (int hop = 0; hop < 20; ++hop) {
        const auto response = client.fetch("/loop");
        ASSERT_TRUE(response);
        ASSERT_EQ(response->status, 302u);
        ASSERT_EQ(response->header("location"), "/loop");
    }
}

TEST(TestServerFaults, SilentSendsHeadersThenNothingAndStopsWithTheServer) {
    // Held by unique_ptr so the server can be destroyed with reset() while the clients still live.
    auto server = std::make_unique<TestServer>();
    RawHttpClient silent(server->port());
    // silent=1 sends the head announcing 1000 bytes, then no body.
    ASSERT_TRUE(silent.request("/file/1000?silent=1"));
    const auto head = silent.readHead();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200u);
    EXPECT_EQ(head->header("content-length"), "1000");

    // The silent connection holds no thread: another one is served meanwhile.
    RawHttpClient other(server->port());
    // Served while the silent connection is still open.
    const auto response = other.fetch("/file/10");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, content(0, 10));

    server.reset();
    // peerClosed returns false after its 30 s guard, so a server that left this socket open fails
    // here instead of hanging.
    EXPECT_TRUE(silent.peerClosed());
}

TEST(TestServerFaults, SlowBodyKeepsItsPaceWithoutHoldingTheServer) {
    auto server = std::make_unique<TestServer>();
    RawHttpClient slow(server->port());
    ASSERT_TRUE(slow.request("/file/100000?slow=600000"));
    ASSERT_TRUE(slow.readHead());
    // The first 16384 bytes must arrive before the second client is served.
    EXPECT_EQ(slow.read(16384), content(0, 16384));

    RawHttpClient other(server->port());
    const auto response = other.fetch("/file/10");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, content(0, 10));

    server.reset();
    EXPECT_TRUE(slow.peerClosed());
}

TEST(TestServerConnections, KeepAliveServesRequestsInTurnOnOneConnection) {
    TestServer server;
    RawHttpClient client(server.port());
    for (const char* target :
         {"/file/10", "/file/10?status=404", "/loop", "/file/0?chunked=1", "/file/20"}) {
        SCOPED_TRACE(target);
        const auto response = client.fetch(target);
        ASSERT_TRUE(response);
        // Keep-alive replies carry no Connection header. A 404, a redirect and an empty chunked
        // body are included to show each kind of framing leaves the connection usable.
        EXPECT_FALSE(response->has("connection"));
    }
    EXPECT_EQ(server.connectionCount(), 1u);
}

TEST(TestServerConnections, ConnectionCloseEndsTheConnectionAfterTheReply) {
    TestServer server;
    RawHttpClient client(server.port());
    const auto response = client.fetch("/file/10", "Connection: close\r\n");
    ASSERT_TRUE(response);
    // A request with Connection: close gets the header echoed and the socket ended after the body.
    EXPECT_EQ(response->header("connection"), "close");
    EXPECT_EQ(response->body, content(0, 10));
    EXPECT_TRUE(client.peerClosed());
}

TEST(TestServerConnections, AClientLeavingMidBodyDisturbsNothing) {
    TestServer server;
    {
        // The scope ends the client after reading 100000 bytes of a 5 GiB body. The server must
        // then still serve the next client.
        RawHttpClient leaving(server.port());
        ASSERT_TRUE(leaving.request("/file/5368709120"));
        ASSERT_TRUE(leaving.readHead());
        EXPECT_EQ(leaving.read(100000), content(0, 100000));
    }
    RawHttpClient next(server.port());
    const auto response = next.fetch("/file/10");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, content(0, 10));
}

TEST(TestServerConnections, ServesFiveDownloadsSideBySide) {
    // 3 << 20 is 3 MiB for each of the five downloads.
    constexpr std::size_t kSize = 3 << 20;
    TestServer server;
    std::vector<std::unique_ptr<RawHttpClient>> clients;
    for (int i = 0; i < 5; ++i) {
        clients.push_back(std::make_unique<RawHttpClient>(server.port()));
        ASSERT_TRUE(
            clients.back()->request("/file/" + std::to_string(kSize) + "?n=" + std::to_string(i)));
    }
    // Every head arrives before any body is read: no connection waits for another.
    for (auto& client : clients) {
        ASSERT_TRUE(client->readHead());
    }
    for (auto& client : clients) {
        EXPECT_TRUE(client->read(kSize) == content(0, kSize));
    }
    // Each client holds its own connection, so there are five.
    EXPECT_EQ(server.connectionCount(), 5u);
}

TEST(TestServerRecording, RecordsMethodTargetAndLowerCaseHeadersInOrder) {
    TestServer server;
    RawHttpClient client(server.port());
    // The recorded target stays percent-encoded ("%41" is not decoded). Header names are
    // lower-cased while values are kept as sent.
    ASSERT_TRUE(client.fetch("/file/10?x=%41",
                             "Range: bytes=0-\r\nCookie: a=b; c=d\r\nUser-Agent: Vantrel\r\n"
                             "X-Mixed-Case: Value\r\n"));
    ASSERT_TRUE(client.fetch("/file/10", "", "HEAD"));
    // Waits up to 30 s for both requests to be recorded before reading the log.
    ASSERT_TRUE(server.waitForRequests(2, std::chrono::seconds(30)));

    const std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/file/10?x=%41");
    // The Host value has no port. std::map sorts by name, so this comparison does not check the
    // order of the headers.
    EXPECT_EQ(requests[0].headers, (std::map<std::string, std::string>{{"host", "127.0.0.1"},
                                                                       {"range", "bytes=0-"},
                                                                       {"cookie", "a=b; c=d"},
                                                                       {"user-agent", "Vantrel"},
                                                                       {"x-mixed-case", "Value"}}));
    EXPECT_EQ(requests[1].method, "HEAD");
    EXPECT_EQ(requests[1].target, "/file/10");

    // Clearing empties the log; later requests are recorded from an empty list.
    server.clearRequests();
    EXPECT_TRUE(server.requests().empty());
    ASSERT_TRUE(client.fetch("/loop"));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/loop");
}

TEST(TestServerRecording, UrlNamesTheLoopbackPort) {
    TestServer server;
    // A nonzero port shows the server is bound and listening.
    ASSERT_NE(server.port(), 0);
    EXPECT_EQ(server.url("/file/1"),
              "http://127.0.0.1:" + std::to_string(server.port()) + "/file/1");
}

}  // namespace
}  // namespace vantrel::test
