/*
 * Drives HttpDowner end to end against local servers and checks the order of the signals it fires,
 * the bytes it delivers, the status and reason it ends with, and the request that reaches the
 * server. Recorder subscribes to every signal of one engine, and outline() folds each block of
 * data into one "body" entry so rows can compare short event lists. The suites cover whole
 * transfers, ranged parts, refused addresses counted through the shared log file, stops and
 * cancels at each step or while the server stalls, connection reuse and a 5 GiB body. Running and
 * Signal let a test wait, bounded by kSafety, for an event on the engine's thread before it ends
 * the transfer.
 */
#include "src/Network/down/HttpDowner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>

#include "src/Biz/Log.h"
#include "support/Text.h"
#include "tests/fixtures/Files.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TestServer.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using vantrel::test::TestServer;

// Far longer than any step needs; only a hung transfer reaches it.
constexpr auto kSafety = 20s;

// Test addresses are built as UTF-8, and the engine takes them as UTF-16.
std::u16string wide(const std::string& text) {
    return Korbex::utf8ToWide(text);
}

// Everything one engine reports, in firing order, with the body's bytes kept apart.
class Recorder {
public:
    // Every handler records its event name. sigData also keeps the bytes and adds them to the open
    // block's length, so the body and the block sizes can both be checked.
    explicit Recorder(HttpDowner& engine) {
        engine.sigBegin.connect([this] { add("begin"); });
        engine.sigData.connect([this](const char* data, std::uint32_t length) {
            add("data");
            body.append(data, length);
            blockLength += length;
        });
        engine.sigProgress.connect([this](std::uint32_t bytes) {
            // A progress of 0 closes a block: its length goes to blocks and the count restarts. A
            // nonzero progress is recorded as "sent" instead.
            if (bytes == 0) {
                blocks.push_back(blockLength);
                blockLength = 0;
            }
            add(bytes > 0 ? "sent" : "progress 0");
        });
        engine.sigRecvSize.connect(
            [this](std::int64_t length) { add("size " + std::to_string(length)); });
        engine.sigRange.connect([this](std::int64_t first, std::int64_t last, std::int64_t total) {
            add("range " + std::to_string(first) + " " + std::to_string(last) + " " +
                std::to_string(total));
        });
        engine.sigRecvName.connect(
            [this](std::u16string name) { add("name " + Korbex::wideToUtf8(name)); });
    }

    // The events with every block (its pieces' sigData, then sigProgress(0)) and its followers
    // folded into one "body", so that a stray or missing progress after a block shows.
    std::vector<std::string> outline() const {
        // Example: {sent, data, data, progress 0, data, progress 0, begin} folds to {sent, body,
        // begin}. A data run with no "progress 0" right after it, or a lone "progress 0", stays in
        // the outline entry by entry and so shows as a mismatch.
        std::vector<std::string> folded;
        for (std::size_t i = 0; i < events.size(); ++i) {
            std::size_t end = i;
            while (end < events.size() && events[end] == "data") {
                ++end;
            }
            // A block needs at least one data event followed immediately by "progress 0".
            const bool block = end > i && end < events.size() && events[end] == "progress 0";
            if (!block) {
                folded.push_back(events[i]);
                continue;
            }
            // The loop's increment then steps past the block's "progress 0".
            i = end;
            // Back-to-back blocks merge into a single "body", so rows need not know how many
            // blocks a body took.
            if (folded.empty() || folded.back() != "body") {
                folded.push_back("body");
            }
        }
        return folded;
    }

    // Called when an event of this name fires; runs on the engine's thread.
    std::function<void(const std::string&)> onEvent;
    // Event names in firing order, with numbers included, such as "size 1000".
    std::vector<std::string> events;
    // Every byte sigData delivered, in order.
    std::string body;
    // The length of each closed block.
    std::vector<std::uint64_t> blocks;

private:
    // Bytes delivered since the last progress 0.
    std::uint64_t blockLength = 0;

    // The event is recorded before onEvent runs, so a handler that sets the stop flag sees its own
    // event already counted.
    void add(const std::string& event) {
        events.push_back(event);
        if (onEvent) {
            onEvent(event);
        }
    }
};

using Outline = std::vector<std::string>;

// Names each generated test after its row.
template <typename Row>
std::string rowName(const testing::TestParamInfo<Row>& row) {
    return row.param.name;
}

// The header lines of a block as name (lower case) and value.
std::vector<std::pair<std::string, std::string>> blockLines(const std::string& block) {
    // Each line must end with CRLF and hold ": ", and names are lowercased to match the server's
    // header map. Example: "Cookie: sid=7; lang=zh\r\nRange: bytes=100-\r\n" gives ("cookie",
    // "sid=7; lang=zh") and ("range", "bytes=100-"). An empty block gives no lines.
    std::vector<std::pair<std::string, std::string>> lines;
    std::size_t start = 0;
    while (start < block.size()) {
        const auto end = block.find("\r\n", start);
        const std::string line = block.substr(start, end - start);
        const auto colon = line.find(": ");
        std::string name = line.substr(0, colon);
        for (char& c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        lines.emplace_back(name, line.substr(colon + 2));
        start = end + 2;
    }
    return lines;
}

// whole is download()'s expected result, and bodyOffset and bodyLength pick the slice of the
// server's content that must arrive.
struct TransferCase {
    const char* name;
    std::string target;
    std::string headerBlock;
    Outline outline;
    bool whole;
    std::int32_t status;
    std::uint64_t bodyOffset;
    std::uint64_t bodyLength;
};

// Test listings show the row's name, not its bytes.
void PrintTo(const TransferCase& row, std::ostream* out) {
    *out << row.name;
}

// The members are built in declaration order, so the engine exists before recorder connects to its
// signals.
class HttpDownerTransfer : public testing::TestWithParam<TransferCase> {
protected:
    TestServer server;
    HttpDowner engine;
    Recorder recorder{engine};
};

// Events come in the order sent, size, range (for a 206 only), name, begin, then the body. An
// error status, an unsatisfiable range, a body ending at close and a redirect chain past ten all
// stop after "sent". A chunked body reports size -1. An ignored Range (a 200) and a shifted one
// (range 501 999 1000) are both accepted as whole.
TEST_P(HttpDownerTransfer, ReportsAndDeliversAsTheResponseWarrants) {
    const TransferCase& c = GetParam();
    engine.verb = u"GET";
    // The row's extra request headers, possibly none.
    engine.setHeaders(c.headerBlock);

    // An empty second argument sends the address's own path and query. After redirects, the name
    // still comes from the first address's last segment, as in "2?to=%2Ffile%2F10".
    EXPECT_EQ(engine.download(wide(server.url(c.target)), u""), c.whole);

    // An empty Content-Disposition (EmptyDisposition) fires no name event, while one without a
    // filename (NoFilename) fires a name that is empty.
    EXPECT_EQ(recorder.outline(), c.outline);
    // The redirect-limit and loop rows expect status 0: a transfer that ends by redirecting has no
    // final status.
    EXPECT_EQ(engine.status(), c.status);
    // The body is compared in one check that prints only sizes on failure, so a mismatch of
    // megabytes is not dumped into the log.
    EXPECT_TRUE(recorder.body == vantrel::test::content(c.bodyOffset, c.bodyLength))
        << "delivered " << recorder.body.size() << " bytes, expected " << c.bodyLength;
    // Every closed block holds at least one byte and at most BlockPacer::kMostBytes. ManyBlocks,
    // at 3000000 bytes, is the row that spans several blocks.
    for (const std::uint64_t block : recorder.blocks) {
        EXPECT_GT(block, 0u);
        EXPECT_LE(block, Network::BlockPacer::kMostBytes);
    }
    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    const auto& headers = requests.front().headers;
    EXPECT_EQ(requests.front().method, "GET");
    // An absent user-agent reads as empty, so its absence fails the same way as a wrong value.
    EXPECT_EQ(headers.count("user-agent") ? headers.at("user-agent") : "", "Vantrel");
    EXPECT_EQ(headers.count("accept"), 0u) << "only the headers the job built go out";
    // Each header of the row's block must arrive with its value unchanged.
    for (const auto& [name, value] : blockLines(c.headerBlock)) {
        EXPECT_EQ(headers.count(name) ? headers.at(name) : "(absent)", value) << name;
    }
}

// 5368709120 is 5 × 1024³ bytes, beyond the 32-bit range, so sizes and range offsets must travel
// as 64-bit values.
const std::string kPast4GiB = "5368709120";

// Values of the cd option: the Content-Disposition header as the server is to send it, escaped.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpDownerTransfer,
    testing::Values(
        TransferCase{"WholeFile",
                     "/file/1000",
                     "",
                     {"sent", "size 1000", "name 1000", "begin", "body"},
                     true,
                     200,
                     0,
                     1000},
        TransferCase{"ManyBlocks",
                     "/file/3000000",
                     "",
                     {"sent", "size 3000000", "name 3000000", "begin", "body"},
                     true,
                     200,
                     0,
                     3000000},
        TransferCase{"NameFromLastSegment",
                     "/file/10/report.bin",
                     "",
                     {"sent", "size 10", "name report.bin", "begin", "body"},
                     true,
                     200,
                     0,
                     10},
        TransferCase{"AddressWithSpaceAndUtf8",
                     "/file/10/中 文.bin",
                     "",
                     {"sent", "size 10", "name 中 文.bin", "begin", "body"},
                     true,
                     200,
                     0,
                     10},
        TransferCase{"NameKeepsTheQuery",
                     "/file/10?x=1",
                     "",
                     {"sent", "size 10", "name 10?x=1", "begin", "body"},
                     true,
                     200,
                     0,
                     10},
        TransferCase{"ClosedRange",
                     "/file/1000",
                     "Range: bytes=500-999\r\n",
                     {"sent", "size 500", "range 500 999 1000", "name 1000", "begin", "body"},
                     true,
                     206,
                     500,
                     500},
        TransferCase{"OpenRangeWithCookie",
                     "/file/1000",
                     "Cookie: sid=7; lang=zh\r\nRange: bytes=100-\r\n",
                     {"sent", "size 900", "range 100 999 1000", "name 1000", "begin", "body"},
                     true,
                     206,
                     100,
                     900},
        TransferCase{"RangePast4GiB",
                     "/file/" + kPast4GiB,
                     "Range: bytes=5368709000-\r\n",
                     {"sent", "size 120", "range 5368709000 5368709119 " + kPast4GiB,
                      "name " + kPast4GiB, "begin", "body"},
                     true,
                     206,
                     5368709000,
                     120},
        TransferCase{
            "ZeroLength", "/file/0", "", {"sent", "size 0", "name 0", "begin"}, true, 200, 0, 0},
        TransferCase{"NotFound", "/file/10?status=404", "", {"sent"}, false, 404, 0, 0},
        TransferCase{"ServerError", "/file/10?status=500", "", {"sent"}, false, 500, 0, 0},
        TransferCase{"RangeNotSatisfiable",
                     "/file/1000",
                     "Range: bytes=2000-\r\n",
                     {"sent"},
                     false,
                     416,
                     0,
                     0},
        // A chunked body's end is certain without a length; one that ends when the connection
        // closes cannot be told from a cut one.
        TransferCase{"Chunked",
                     "/file/1000?chunked=1",
                     "",
                     {"sent", "size -1", "name 1000?chunked=1", "begin", "body"},
                     true,
                     200,
                     0,
                     1000},
        TransferCase{"EndsAtClose", "/file/1000?eof=1", "", {"sent"}, false, 200, 0, 0},
        TransferCase{"NoTypeIsAccepted",
                     "/file/1000?notype=1",
                     "",
                     {"sent", "size 1000", "name 1000?notype=1", "begin", "body"},
                     true,
                     200,
                     0,
                     1000},
        TransferCase{"QuotedName",
                     "/file/10?cd=attachment%3B%20filename%3D%22a%20b.zip%22",
                     "",
                     {"sent", "size 10", "name a b.zip", "begin", "body"},
                     true,
                     200,
                     0,
                     10},
        TransferCase{"EncodedUtf8Name",
                     "/file/10?cd=attachment%3B%20filename%3D%25E4%25B8%25AD.txt",
                     "",
                     {"sent", "size 10", "name 中.txt", "begin", "body"},
                     true,
                     200,
                     0,
                     10},
        TransferCase{"NameEndsAtTheNextParameter",
                     "/file/10?cd=attachment%3B%20filename%3Dreport%25202.pdf%3B%20size%3D9",
                     "",
                     {"sent", "size 10", "name report 2.pdf", "begin", "body"},
                     true,
                     200,
                     0,
                     10},
        TransferCase{"NoFilename",
                     "/file/10?cd=attachment",
                     "",
                     {"sent", "size 10", "name ", "begin", "body"},
                     true,
                     200,
                     0,
                     10},
        TransferCase{"EmptyDisposition",
                     "/file/10?cd=",
                     "",
                     {"sent", "size 10", "begin", "body"},
                     true,
                     200,
                     0,
                     10},
        // The engine reports the name as sent; making it safe is the job's part.
        TransferCase{"PathLikeNameAsSent",
                     "/file/10?cd=attachment%3B%20filename%3D..%2Fa%5Cb.txt",
                     "",
                     {"sent", "size 10", "name ../a\\b.txt", "begin", "body"},
                     true,
                     200,
                     0,
                     10},
        TransferCase{"CutShort",
                     "/file/100000?close=5000",
                     "",
                     {"sent", "size 100000", "name 100000?close=5000", "begin", "body"},
                     false,
                     200,
                     0,
                     5000},
        TransferCase{"RangeIgnored",
                     "/file/1000?ignorerange=1",
                     "Range: bytes=500-\r\n",
                     {"sent", "size 1000", "name 1000?ignorerange=1", "begin", "body"},
                     true,
                     200,
                     0,
                     1000},
        TransferCase{
            "RangeShifted",
            "/file/1000?badrange=1",
            "Range: bytes=500-\r\n",
            {"sent", "size 499", "range 501 999 1000", "name 1000?badrange=1", "begin", "body"},
            true,
            206,
            501,
            499},
        TransferCase{"Redirected",
                     "/redirect/2?to=%2Ffile%2F10",
                     "",
                     {"sent", "size 10", "name 2?to=%2Ffile%2F10", "begin", "body"},
                     true,
                     200,
                     0,
                     10},
        TransferCase{"TenRedirects",
                     "/redirect/10?to=%2Ffile%2F10",
                     "",
                     {"sent", "size 10", "name 10?to=%2Ffile%2F10", "begin", "body"},
                     true,
                     200,
                     0,
                     10},
        TransferCase{"ElevenRedirects", "/redirect/11?to=%2Ffile%2F10", "", {"sent"}, 0, 0, 0, 0},
        TransferCase{"RedirectLoop", "/loop", "", {"sent"}, 0, 0, 0, 0}),
    rowName<TransferCase>);

// ---- a part against its range ----

// The Content-Range of a 206 tells where its body ends; a body that disagrees is a failure of the
// transfer: short of the range it can be resumed, past it nothing beyond the range is delivered.
struct PartCase {
    // The name that labels the generated test.
    const char* name;
    std::string target;  // asked for from byte 100 of a file of 1000000 bytes
    // The expected result of download().
    bool whole;
    std::uint64_t mostDelivered;  // the body's bytes from 100 on, at most
    // Differs from mostDelivered only in ChunkedPastItsRange, where any amount up to the range may
    // arrive before the excess shows.
    std::uint64_t leastDelivered;
    // engine.reason(), which is empty when the part succeeds.
    std::string reason;
    // engine.failedTransiently(): true only for parts that end short of their range and can be
    // resumed.
    bool transient;
    // engine.sentPastRange(): true only when the excess is found while the body is already coming.
    bool pastRange;
};

void PrintTo(const PartCase& row, std::ostream* out) {
    *out << row.name;
}

class HttpDownerPart : public testing::TestWithParam<PartCase> {
protected:
    TestServer server;
    HttpDowner engine;
    Recorder recorder{engine};
};

// "bytes=100-" of a 1000000-byte file asks for bytes 100 to 999999, which is 999900 bytes.
TEST_P(HttpDownerPart, DeliversNoMoreThanItsRangeAndFailsShortOfIt) {
    const PartCase& c = GetParam();
    engine.verb = u"GET";
    engine.setHeaders("Range: bytes=100-\r\n");

    EXPECT_EQ(engine.download(wide(server.url(c.target)), u""), c.whole);

    // Every row ends with 206, whether or not the part holds to its range.
    EXPECT_EQ(engine.status(), 206);
    EXPECT_LE(recorder.body.size(), c.mostDelivered);
    EXPECT_GE(recorder.body.size(), c.leastDelivered);
    // Whatever arrives, even from a failed part, is the content from byte 100 with no gap.
    EXPECT_TRUE(recorder.body == vantrel::test::content(100, recorder.body.size()))
        << "the body is delivered from where its range starts";
    EXPECT_EQ(engine.reason(), c.reason);
    EXPECT_EQ(engine.failedTransiently(), c.transient);
    EXPECT_EQ(engine.sentPastRange(), c.pastRange);
}

// The reason for a part that ends before its announced range does.
const std::string kCutShort = "the server's part ended before the end of its range";
// The reason for a part that carries more than its announced range.
const std::string kPastRange = "the server sent more than the range it announced";

// span=500 announces and sends a shorter range, which is accepted. partcut=300000 ends the body
// after 300000 bytes. partextra=50 adds 50 bytes: a declared length reveals the excess before any
// byte arrives, while chunking reveals it only as it arrives.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpDownerPart,
    testing::Values(
        PartCase{"WholeRange", "/file/1000000", true, 999900, 999900, "", false, false},
        PartCase{"ChunkedWholeRange", "/file/1000000?chunked=1", true, 999900, 999900, "", false,
                 false},
        // An honest shorter part is a whole answer; asking for the rest is the job's part.
        PartCase{"ShorterRange", "/file/1000000?span=500", true, 500, 500, "", false, false},
        // A chunked body's last chunk ends it cleanly, but short of what its range announced.
        PartCase{"ChunkedEndsBeforeItsRange", "/file/1000000?chunked=1&partcut=300000", false,
                 300000, 300000, kCutShort, true, false},
        PartCase{"LengthShortOfItsRange", "/file/1000000?partcut=300000", false, 300000, 300000,
                 kCutShort, true, false},
        // Known before any byte: nothing of it is delivered.
        PartCase{"LengthPastItsRange", "/file/1000000?partextra=50", false, 0, 0, kPastRange, false,
                 false},
        // Known only as the bytes come: none beyond the range is delivered.
        PartCase{"ChunkedPastItsRange", "/file/1000000?chunked=1&partextra=50", false, 999900, 0,
                 kPastRange, false, true}),
    rowName<PartCase>);

// A non-empty second argument replaces the path and query, and the fragment is not sent. The
// reported name still comes from the given address ("page.html?a=1"), not from the replacement.
TEST(HttpDownerObjectPath, ReplacesThePathAndQueryOfTheAddress) {
    TestServer server;
    HttpDowner engine;
    Recorder recorder(engine);

    EXPECT_EQ(engine.download(wide(server.url("/elsewhere/page.html?a=1#top")), u"/file/10?b=2"),
              true);

    // Exactly one request: the replacement is sent in place of the original address, not in
    // addition to it.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests().front().target, "/file/10?b=2");
    EXPECT_EQ(recorder.outline(),
              (Outline{"sent", "size 10", "name page.html?a=1", "begin", "body"}));
}

// A HEAD reports size and name and fires begin, but no body events follow.
TEST(HttpDownerVerb, HeadAsksForTheHeadersOnly) {
    TestServer server;
    HttpDowner engine;
    Recorder recorder(engine);
    engine.verb = u"HEAD";

    EXPECT_EQ(engine.download(wide(server.url("/file/10")), u""), true);

    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests().front().method, "HEAD");
    EXPECT_EQ(recorder.outline(), (Outline{"sent", "size 10", "name 10", "begin"}));
}

// The part a ranged HEAD describes does not come, and is not missed.
TEST(HttpDownerVerb, ARangedHeadAwaitsNoPart) {
    TestServer server;
    HttpDowner engine;
    Recorder recorder(engine);
    engine.verb = u"HEAD";
    engine.setHeaders("Range: bytes=3-\r\n");

    EXPECT_EQ(engine.download(wide(server.url("/file/10")), u""), true);

    EXPECT_EQ(engine.status(), 206);
    EXPECT_EQ(engine.reason(), "");
    EXPECT_EQ(recorder.outline(), (Outline{"sent", "size 7", "range 3 9 10", "name 10", "begin"}));
}

// The diagnostic log, switched on once for this program; tests count the lines they cause.
class LogFile {
public:
    // A function-local static, so logging is switched on once per process and every refused row
    // shares one file. Counting before and after a transfer isolates that transfer's lines.
    static LogFile& instance() {
        static LogFile log;
        return log;
    }
    // Only lines ending in the engine source's tag count. Searching again from at + 1 finds each
    // occurrence in turn.
    int count(const std::string& message) const {
        const std::string text = vantrel::test::readFile(path_);
        const std::string line = "- " + message + " [src/Network/down/HttpDowner:";
        int found = 0;
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
            ++found;
        }
        return found;
    }

private:
    // dir_ is declared before path_, so the temporary directory exists when path_ is built from
    // it.
    LogFile() : path_(dir_.file("engine.log")) { Biz::Log::instance().switchOn(true, wide(path_)); }
    vantrel::test::TempDir dir_;
    std::string path_;
};

// Reads one request and hangs up without an answer.
class HangUpServer {
public:
    // One accept and one read up to the blank line that ends the request, then a close. The engine
    // sees its request taken and the connection closed with no response. The handlers are queued
    // before io_.run starts on the thread.
    HangUpServer() {
        acceptor_.async_accept(socket_, [this](boost::system::error_code error) {
            if (!error) {
                asio::async_read_until(
                    socket_, request_, "\r\n\r\n",
                    [this](boost::system::error_code, std::size_t) { socket_.close(); });
            }
        });
        thread_ = std::thread([this] { io_.run(); });
    }
    // stop() ends io_.run even while the accept is still pending, so join() returns.
    ~HangUpServer() {
        io_.stop();
        thread_.join();
    }
    // The path is fixed; only the port varies.
    std::string url() const {
        return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/file/10";
    }

private:
    asio::io_context io_;
    // Port 0 lets the system pick a free loopback port.
    tcp::acceptor acceptor_{io_, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)};
    tcp::socket socket_{io_};
    asio::streambuf request_;
    std::thread thread_;
};

// A loopback port that nothing listens on (taken from the system, then given back).
std::uint16_t closedPort() {
    // The acceptor closes when the function returns, which leaves a port that nothing listens on.
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

// Lets a row's lambda build its address from servers that exist only inside the test.
struct Servers {
    const TestServer& http;
    const HangUpServer& hangUp;
};

// url is built per run because ports change each time. logLine must appear exactly once more, and
// outline lists the events fired before the failure.
struct RefusedCase {
    const char* name;
    std::function<std::string(const Servers&)> url;
    std::string logLine;
    Outline outline;
};

void PrintTo(const RefusedCase& row, std::ostream* out) {
    *out << row.name;
}

class HttpDownerRefused : public testing::TestWithParam<RefusedCase> {};

// Every refused row ends with status 0, since no response status was received. An empty outline
// means nothing was sent, so the server must have seen no request.
TEST_P(HttpDownerRefused, FailsWithItsLogLineAndNothingReachesTheServer) {
    const RefusedCase& c = GetParam();
    LogFile& log = LogFile::instance();
    TestServer server;
    HangUpServer hangUp;
    const std::string url = c.url(Servers{server, hangUp});
    // Taken before the engine exists, because the log file is shared across tests.
    const int before = log.count(c.logLine);
    HttpDowner engine;
    Recorder recorder(engine);

    EXPECT_EQ(engine.download(wide(url), u""), false);

    EXPECT_EQ(log.count(c.logLine), before + 1) << c.logLine;
    EXPECT_EQ(recorder.outline(), c.outline);
    EXPECT_EQ(engine.status(), 0);
    if (c.outline.empty()) {
        EXPECT_TRUE(server.requests().empty());
    }
}

// Turns a literal into std::string so every row's lambda returns the same type.
std::string fixed(const char* url) {
    return url;
}

// A malformed address, a missing host and a file address share one log line, while an ftp address,
// a closed port, a redirect loop and a hang-up each have their own. Only the loop and the hang-up
// get as far as sending a request.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpDownerRefused,
    testing::Values(
        RefusedCase{"ClosedPort",
                    [](const Servers&) {
                        return "http://127.0.0.1:" + std::to_string(closedPort()) + "/file/10";
                    },
                    "连接服务器错误7",
                    {}},
        RefusedCase{
            "NotAnAddress", [](const Servers&) { return fixed("file 10"); }, "连接服务器错误3", {}},
        RefusedCase{"NoHost",
                    [](const Servers&) { return fixed("http://:80/file/10"); },
                    "连接服务器错误3",
                    {}},
        RefusedCase{"FileScheme",
                    [](const Servers&) { return fixed("file:///etc/hosts"); },
                    "连接服务器错误3",
                    {}},
        RefusedCase{"FtpScheme",
                    [](const Servers& s) {
                        return "ftp://127.0.0.1:" + std::to_string(s.http.port()) + "/file/10";
                    },
                    "连接服务器错误1",
                    {}},
        RefusedCase{"RedirectLoop",
                    [](const Servers& s) { return s.http.url("/loop"); },
                    "连接服务器错误47",
                    {"sent"}},
        RefusedCase{"HangUp",
                    [](const Servers& s) { return s.hangUp.url(); },
                    "发送HTTP请求头失败，错误码:52",
                    {"sent"}}),
    rowName<RefusedCase>);

// A transfer run on a thread of its own, as a job runs it, so that the test can stop it.
class Running {
public:
    // The engine is captured by reference, so it must outlive the transfer. The future from
    // std::async waits for the task when it is destroyed, so a Running also waits for the transfer
    // to end.
    explicit Running(HttpDowner& engine, const std::string& url)
        : result_(std::async(std::launch::async,
                             [&engine, url] { return engine.download(wide(url), u""); })) {}
    // The result, or nullopt when the transfer still runs after the safety time.
    std::optional<bool> result() {
        // After kSafety the result is nullopt, which compares unequal to false and so fails the
        // test's check.
        if (result_.wait_for(kSafety) != std::future_status::ready) {
            return std::nullopt;
        }
        // A future's value can be taken only once, so result() is called at most once per Running.
        return result_.get();
    }

private:
    std::future<bool> result_;
};

// Set once when the first event of a name fires.
class Signal {
public:
    // exchange lets only the first caller set the promise; a second set_value would throw.
    void set() {
        if (!done_.exchange(true)) {
            promise_.set_value();
        }
    }
    // Returns false when the event has not come within kSafety.
    bool wait() { return future_.wait_for(kSafety) == std::future_status::ready; }

private:
    std::atomic<bool> done_{false};
    std::promise<void> promise_;
    // Declared after promise_, so the promise exists when its future is taken.
    std::future<void> future_ = promise_.get_future();
};

class HttpDownerStop : public testing::Test {
protected:
    // The engine holds the shared flag, and the test asks for a stop by setting it to true.
    HttpDownerStop() { engine.stopFlag = stop; }

    TestServer server;
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    HttpDowner engine;
    Recorder recorder{engine};
};

// A flag already set before download() makes it fail before any event or connection.
TEST_F(HttpDownerStop, StopBeforeDownloadTouchesNothing) {
    *stop = true;

    EXPECT_EQ(engine.download(wide(server.url("/file/10")), u""), false);

    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(server.connectionCount(), 0u);
    EXPECT_TRUE(server.requests().empty());
}

// cancel() before download() likewise ends the next transfer before it connects.
TEST_F(HttpDownerStop, CancelBeforeDownloadTouchesNothing) {
    engine.cancel();

    EXPECT_EQ(engine.download(wide(server.url("/file/10")), u""), false);

    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(server.connectionCount(), 0u);
}

// One point at which the handler stops the transfer, with the outline expected up to it.
struct StopPoint {
    const char* name;
    std::string event;  // the handler of this event sets the stop flag
    Outline outline;    // nothing after it
    // The expected status, which is 0 when the stop comes before the response headers.
    std::int32_t status;
};

void PrintTo(const StopPoint& row, std::ostream* out) {
    *out << row.name;
}

class HttpDownerStopAt : public HttpDownerStop, public testing::WithParamInterface<StopPoint> {};

// 50000000 bytes is large enough that the stop lands before the end. The body is then shorter than
// the file and a gap-free prefix of it.
TEST_P(HttpDownerStopAt, NoStepRunsAfterTheStop) {
    const StopPoint& p = GetParam();
    // This runs on the engine's thread. starts_with is needed because some events carry numbers,
    // such as "size 50000000".
    recorder.onEvent = [this, &p](const std::string& event) {
        if (event.starts_with(p.event)) {
            *stop = true;
        }
    };

    EXPECT_EQ(engine.download(wide(server.url("/file/50000000")), u""), false);

    EXPECT_EQ(recorder.outline(), p.outline);
    EXPECT_EQ(engine.status(), p.status);
    EXPECT_LT(recorder.body.size(), 50000000u);
    EXPECT_TRUE(recorder.body == vantrel::test::content(0, recorder.body.size()));
}

// Stopping at the first data event still ends with "body": the block under way is closed by its
// progress 0, and nothing follows it.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpDownerStopAt,
    testing::Values(StopPoint{"Sent", "sent", {"sent"}, 0},
                    StopPoint{"Size", "size", {"sent", "size 50000000"}, 200},
                    StopPoint{"Name", "name", {"sent", "size 50000000", "name 50000000"}, 200},
                    StopPoint{
                        "Begin", "begin", {"sent", "size 50000000", "name 50000000", "begin"}, 200},
                    StopPoint{"FirstBlock",
                              "data",
                              {"sent", "size 50000000", "name 50000000", "begin", "body"},
                              200}),
    rowName<StopPoint>);

// A stall to end the transfer in, and how to end it.
struct WaitCase {
    const char* name;
    std::string target;
    std::string waitFor;  // the event after which the test ends the transfer
    bool byCancel;        // cancel() instead of the stop flag
};

void PrintTo(const WaitCase& row, std::ostream* out) {
    *out << row.name;
}

class HttpDownerStopWhileWaiting : public HttpDownerStop,
                                   public testing::WithParamInterface<WaitCase> {};

// silent=1 sends headers and then no body, and slow spaces the body's pieces out. In either case a
// stop must end the wait without the engine's own timeout.
TEST_P(HttpDownerStopWhileWaiting, EndsTheTransferPromptly) {
    const WaitCase& c = GetParam();
    Signal reached;
    recorder.onEvent = [&](const std::string& event) {
        if (event == c.waitFor) {
            reached.set();
        }
    };
    Running running(engine, server.url(c.target));
    // Without the event, stopping the transfer would test nothing, so the test ends here.
    ASSERT_TRUE(reached.wait());

    if (c.byCancel) {
        engine.cancel();
    } else {
        *stop = true;
    }

    // nullopt, meaning still running after kSafety, fails this check as well.
    EXPECT_EQ(running.result(), false);
    EXPECT_TRUE(recorder.body == vantrel::test::content(0, recorder.body.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpDownerStopWhileWaiting,
    testing::Values(WaitCase{"SilentBody", "/file/100000?silent=1", "begin", false},
                    WaitCase{"SilentBodyCancelled", "/file/100000?silent=1", "begin", true},
                    WaitCase{"SlowBody", "/file/10000000?slow=50", "data", false},
                    WaitCase{"SlowBodyCancelled", "/file/10000000?slow=50", "data", true}),
    rowName<WaitCase>);

// 32768 bytes is two 16384-byte pieces. The body being exactly the first 16384 bytes shows the
// block was closed during the pause rather than held until more bytes came.
TEST_F(HttpDownerStop, ABlockIsHandedOverWhileTheServerPauses) {
    // Two 16 KiB pieces a minute apart: the first block must end without the second.
    Signal firstBlock;
    recorder.onEvent = [&](const std::string& event) {
        if (event == "progress 0") {
            firstBlock.set();
        }
    };
    Running running(engine, server.url("/file/32768?slow=60000"));

    EXPECT_TRUE(firstBlock.wait());
    *stop = true;

    EXPECT_EQ(running.result(), false);
    EXPECT_TRUE(recorder.body == vantrel::test::content(0, 16384));
}

// With a one-second stall timeout, the silent server makes the transfer fail on its own.
TEST_F(HttpDownerStop, ASilentServerFailsAfterTheStallTime) {
    engine.setStallTimeout(1s);

    EXPECT_EQ(Running(engine, server.url("/file/100000?silent=1")).result(), false);

    // The flag is still false, so the failure came from the timeout and not from a stop.
    EXPECT_FALSE(*stop);
    EXPECT_EQ(recorder.outline(),
              (Outline{"sent", "size 100000", "name 100000?silent=1", "begin"}));
}

// connections counts the TCP connections the server saw over both transfers.
struct ReuseCase {
    const char* name;
    std::u16string firstVerb;
    std::string firstTarget;
    std::size_t connections;  // for both transfers
};

void PrintTo(const ReuseCase& row, std::ostream* out) {
    *out << row.name;
}

class HttpDownerReuse : public testing::TestWithParam<ReuseCase> {};

// Each transfer borrows a handle that an earlier one gave back: the next request to the same
// server takes the connection left open, yet nothing else of the earlier transfer carries over.
TEST_P(HttpDownerReuse, TheNextTransferTakesTheOpenConnectionAndNothingElse) {
    // The first engine is destroyed at the end of the inner scope, before the second one is built.
    // After a whole body or a HEAD, one connection serves both transfers; after a cut body, a
    // second connection is opened.
    const ReuseCase& c = GetParam();
    TestServer server;
    {
        HttpDowner first;
        first.verb = c.firstVerb;
        // The result is ignored, since the cut row fails on purpose.
        first.download(wide(server.url(c.firstTarget)), u"");
    }
    HttpDowner second;
    Recorder recorder(second);
    second.verb = u"GET";

    EXPECT_EQ(second.download(wide(server.url("/file/1000")), u""), true);

    EXPECT_TRUE(recorder.body == vantrel::test::content(0, 1000));
    EXPECT_EQ(server.connectionCount(), c.connections);
    // Two requests in all. The second is a GET, so the first engine's HEAD verb did not carry
    // over.
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests().back().method, "GET");
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpDownerReuse,
                         testing::Values(ReuseCase{"AfterAWholeBody", u"GET", "/file/1000", 1},
                                         ReuseCase{"AfterAHead", u"HEAD", "/file/1000", 1},
                                         ReuseCase{"AfterACutBody", u"GET",
                                                   "/file/100000?close=500", 2}),
                         rowName<ReuseCase>);

TEST(HttpDownerLarge, DeliversABodyOf5GiBInFull) {
    // 5 × 1024³ bytes, beyond any 32-bit count.
    constexpr std::int64_t kLength = 5LL * 1024 * 1024 * 1024;
    TestServer server;
    HttpDowner engine;
    std::vector<std::string> events;
    // The content repeats with its period: one copy plus libcurl's read buffer covers every piece.
    constexpr std::size_t kLargestPiece = 1024 * 1024;
    // One period plus 1 MiB lets any piece up to 1 MiB be compared from offset received % period
    // without wrapping. For example, a piece starting at period − 10 ends within the pattern.
    const std::string pattern =
        vantrel::test::content(0, vantrel::test::kContentPeriod + kLargestPiece);
    std::uint64_t received = 0;
    std::uint64_t wrongBlocks = 0;
    // Only the size is recorded, and a range event would add "range" and fail the check.
    engine.sigRecvSize.connect(
        [&](std::int64_t length) { events.push_back(std::to_string(length)); });
    engine.sigRange.connect(
        [&](std::int64_t, std::int64_t, std::int64_t) { events.push_back("range"); });
    engine.sigData.connect([&](const char* data, std::uint32_t length) {
        // Pieces are checked as they arrive, so the 5 GiB are never held in memory.
        const char* expected = pattern.data() + received % vantrel::test::kContentPeriod;
        wrongBlocks += std::memcmp(data, expected, length) != 0 ? 1 : 0;
        received += length;
    });

    EXPECT_EQ(engine.download(wide(server.url("/file/" + std::to_string(kLength))), u""), true);

    // Exactly one size event, equal to the full length, and no range event.
    EXPECT_EQ(events, std::vector<std::string>{std::to_string(kLength)});
    EXPECT_EQ(received, static_cast<std::uint64_t>(kLength));
    EXPECT_EQ(wrongBlocks, 0u);
}

}  // namespace
