// vantrel-host get run to its end: each common cause of a failure gives its own exit status and
// is told once, with its address and reason.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "hosts/common/SessionOutcome.h"
#include "tests/e2e/HostMessages.h"
#include "tests/e2e/HostProcess.h"
#include "tests/e2e/HostRun.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TestServer.h"
#include "tests/fixtures/TlsFront.h"

namespace vantrel::test {
namespace {

// Runs vantrel-host get once per failure cause against a local plain server, a TLS front on that
// server, a closed port or an unresolvable name, then checks the exit status, that standard error
// names the address in "(address): " form exactly once and carries the reason, and that no
// standard output line holds the address. Servers owns the plain server and builds the TLS front
// only when a row's address function asks for it. That function runs before the host starts, so
// any server it needs is already up.
struct Servers {
    TestServer plain;
    std::unique_ptr<TlsFront> tls;

    std::string tlsUrl(const std::string& target) {
        // The front sits on the plain server's port, and each call replaces the previous front.
        tls = std::make_unique<TlsFront>(plain.port());
        EXPECT_TRUE(tls->ready());
        return tls->url(target);
    }
};

struct ExitRow {
    std::string name;
    std::function<std::string(Servers&)> address;
    std::vector<std::string> args;
    int exitCode;
    std::string told;  // the reason on standard error
};

// Its name, so that the test's name stays the same from build to build.
void PrintTo(const ExitRow& row, std::ostream* out) {
    *out << row.name;
}

// Searching again from one past each hit counts overlapping matches, so "aa" in "aaa" gives 2.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class HostGetExitTest : public ::testing::TestWithParam<ExitRow> {};

TEST_P(HostGetExitTest, GivesTheCausesStatusAndTellsTheFailureOnce) {
    const ExitRow& row = GetParam();
    Servers servers;
    TempDir dir;
    const std::string url = row.address(servers);
    std::vector<std::string> args{"get", url, "--folder", dir.path()};
    // Row arguments go after the defaults, so a row's own --folder follows the temporary one.
    args.insert(args.end(), row.args.begin(), row.args.end());
    HostProcess host(args);
    // A wrong status stops this row here, so the checks on the message only run once the cause is
    // right.
    ASSERT_EQ(host.finish(), row.exitCode) << host.errors();
    EXPECT_EQ(occurrences(host.errors(), "(" + url + "): "), 1u) << host.errors();
    EXPECT_NE(host.errors().find(row.told), std::string::npos) << host.errors();
    for (const std::string& out : host.output()) {
        EXPECT_EQ(out.find(url), std::string::npos) << "told on standard output: " << out;
    }
}

// Both CannotConnect and CannotResolve expect kExitCannotConnect, and only their reasons tell them
// apart.
std::vector<ExitRow> exitRows() {
    return {
        {"HttpError",
         [](Servers& s) { return s.plain.url("/file/10/gone.bin?status=404"); },
         {},
         kExitHttpError,
         "HTTP 404 Not Found"},
        {"CannotConnect",
         [](Servers&) { return closedPortUrl("/file/1000"); },
         {"--retry", "0"},
         kExitCannotConnect,
         "connection refused"},
        {"CannotResolve",
         [](Servers&) { return std::string("http://no-such-host.invalid/a"); },
         {"--retry", "0"},
         kExitCannotConnect,
         "could not resolve host"},
        {"Certificate",
         [](Servers& s) { return s.tlsUrl("/file/1000"); },
         {},
         kExitTls,
         "certificate"},
        {"LocalFile",
         [](Servers& s) { return s.plain.url("/file/1000"); },
         {"--folder", "/proc/self", "--retry", "0"},
         kExitLocalFile,
         "cannot be written"},
        {"ChecksumMismatch",
         [](Servers& s) { return s.plain.url("/file/1000"); },
         {"--checksum", "md5=00000000000000000000000000000000"},
         kExitFailed,
         "checksum mismatch"},
    };
}

INSTANTIATE_TEST_SUITE_P(Causes, HostGetExitTest, ::testing::ValuesIn(exitRows()), RowName());

}  // namespace
}  // namespace vantrel::test
