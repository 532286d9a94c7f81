#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "src/Network/down/HttpDowner.h"
#include "support/Text.h"
#include "tests/fixtures/Files.h"
#include "tests/fixtures/TempDir.h"

extern char** environ;

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

constexpr const char* kReply =
    "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello";

std::uint16_t freePort() {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

bool accepts(std::uint16_t port) {
    asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code error;
    socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port), error);
    return !error;
}

// The openssl tool's TLS server with a fresh self-signed certificate for 127.0.0.1, answering
// every request with kReply; one per test suite.
class TlsServer {
public:
    TlsServer() {
        const std::string folder = dir_.path();
        if (!vantrel::test::writeFile(dir_.file("reply"), kReply) ||
            std::system(("cd " + folder +
                         " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256"
                         " -nodes -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1"
                         " -keyout key.pem -out cert.pem >/dev/null 2>&1")
                            .c_str()) != 0) {
            return;
        }
        port_ = freePort();
        const std::string command = "cd " + folder + " && exec openssl s_server -quiet -HTTP" +
                                    " -accept 127.0.0.1:" + std::to_string(port_) +
                                    " -cert cert.pem -key key.pem >/dev/null 2>&1";
        std::vector<char*> argv{const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                                const_cast<char*>(command.c_str()), nullptr};
        if (posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0) {
            pid_ = 0;
            return;
        }
        waitUntilListening();
    }

    ~TlsServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

    bool ready() const { return ready_; }
    std::u16string url() const {
        return Korbex::utf8ToWide("https://127.0.0.1:" + std::to_string(port_) + "/reply");
    }

private:
    void waitUntilListening() {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!ready_ && std::chrono::steady_clock::now() < deadline &&
               waitpid(pid_, nullptr, WNOHANG) == 0) {
            ready_ = accepts(port_);
            if (!ready_) {
                std::this_thread::sleep_for(20ms);
            }
        }
    }

    vantrel::test::TempDir dir_;
    std::uint16_t port_ = 0;
    pid_t pid_ = 0;
    bool ready_ = false;
};

struct TlsCase {
    const char* name;
    std::optional<bool> processDefault;  // setDefaultInsecureTls, when given
    std::optional<bool> engineChoice;    // setInsecureTls, when given
    bool accepted;
};

// Test listings show the row's name, not its bytes.
void PrintTo(const TlsCase& row, std::ostream* out) {
    *out << row.name;
}

class HttpDownerTls : public testing::TestWithParam<TlsCase> {
protected:
    static void SetUpTestSuite() { server = new TlsServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void TearDown() override { HttpDowner::setDefaultInsecureTls(false); }

    static TlsServer* server;
};

TlsServer* HttpDownerTls::server = nullptr;

TEST_P(HttpDownerTls, AcceptsAnUnverifiableCertificateOnlyWhenAskedTo) {
    if (!server->ready()) {
        GTEST_SKIP() << "the openssl tool is not at hand";
    }
    const TlsCase& c = GetParam();
    if (c.processDefault) {
        HttpDowner::setDefaultInsecureTls(*c.processDefault);
    }
    HttpDowner engine;
    if (c.engineChoice) {
        engine.setInsecureTls(*c.engineChoice);
    }
    std::string body;
    engine.sigData.connect(
        [&](const char* data, std::uint32_t length) { body.append(data, length); });

    EXPECT_EQ(engine.download(server->url(), u""), c.accepted ? 1u : 0u);

    EXPECT_EQ(engine.status(), c.accepted ? 200 : 0);
    EXPECT_EQ(body, c.accepted ? "hello" : "");
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpDownerTls,
                         testing::Values(TlsCase{"VerifiedByDefault", std::nullopt, std::nullopt,
                                                 false},
                                         TlsCase{"EngineOptsOut", std::nullopt, true, true},
                                         TlsCase{"ProcessOptsOut", true, std::nullopt, true},
                                         TlsCase{"EngineOverridesProcess", true, false, false}),
                         [](const testing::TestParamInfo<TlsCase>& row) { return row.param.name; });

}  // namespace
