/*
 * Checks how HttpDowner verifies TLS server certificates against real servers on the loopback
 * address. Certificates uses the openssl command-line tool to build one temporary folder of keys
 * and certificates. TlsServer spawns an openssl s_server for one of those certificates on a free
 * port and waits until the server accepts connections. TlsServers holds the certificates and three
 * servers as static members for a whole suite, skips a test when any server failed to start, and
 * resets the process-wide insecure and CA-file defaults after each test. Two parameterized suites
 * download through expectDownload: one covers the insecure choices, the other covers authority
 * trust and host-name matching.
 */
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

// The spawned shell gets the test process's environment, so the openssl tool is looked up on the
// same PATH.
extern char** environ;

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// A complete HTTP/1.0 response with a five-byte body. It is written to the file "reply" so that
// s_server with -HTTP, started in that folder, answers the path /reply with it.
constexpr const char* kReply =
    "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello";

// Binds port 0 so the system picks an unused loopback port, then reads the chosen number back. The
// acceptor closes on return, which leaves the port for the openssl server to take.
std::uint16_t freePort() {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

// Serves as the readiness probe. It is true only when a TCP connect to the loopback port succeeds,
// and failures come back through the error code instead of being thrown.
bool accepts(std::uint16_t port) {
    asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code error;
    socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port), error);
    return !error;
}

// Runs the openssl tool in `folder`; true when it succeeded.
bool openssl(const std::string& folder, const std::string& arguments) {
    return std::system(
               ("cd '" + folder + "' && openssl " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// Every certificate gets a fresh P-256 EC key, written without a passphrase (-nodes) so that
// s_server can load it without a prompt.
const std::string kNewKey = "-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";

// Made at start with the openssl tool: a self-signed certificate for 127.0.0.1 ("self"), and an
// authority of the tests' own ("ca.pem") that issues one for 127.0.0.1 ("right") and one for
// another host name ("other"). Each certificate <name>.pem has its key in <name>-key.pem.
class Certificates {
public:
    // The && chain stops at the first failed step, so made_ is true only when the reply file and
    // all four certificates exist. The authority must exist before issue signs with it.
    Certificates() {
        made_ = vantrel::test::writeFile(dir_.file("reply"), kReply) &&
                openssl(dir_.path(), "req -x509 -days 1 " + kNewKey +
                                         " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1"
                                         " -keyout self-key.pem -out self.pem") &&
                openssl(dir_.path(), "req -x509 -days 1 " + kNewKey +
                                         " -subj /CN=Vantrel-Test-Authority"
                                         " -keyout ca-key.pem -out ca.pem") &&
                issue("right", "127.0.0.1", "IP:127.0.0.1") &&
                issue("other", "other.invalid", "DNS:other.invalid");
    }

    bool made() const { return made_; }
    const std::string& folder() const { return dir_.path(); }
    std::string authorities() const { return dir_.file("ca.pem"); }

private:
    // Writes an extension file that marks the certificate as no authority and sets its alternative
    // name. It then makes a key and a signing request under commonName and has ca.pem sign that
    // request. -CAcreateserial creates the serial file on the first signing.
    bool issue(const std::string& name, const std::string& commonName, const std::string& altName) {
        return vantrel::test::writeFile(
                   dir_.file(name + ".ext"),
                   "basicConstraints=CA:FALSE\nsubjectAltName=" + altName + "\n") &&
               openssl(dir_.path(), "req -new " + kNewKey + " -subj /CN=" + commonName +
                                        " -keyout " + name + "-key.pem -out " + name + ".csr") &&
               openssl(dir_.path(), "x509 -req -in " + name +
                                        ".csr -CA ca.pem -CAkey ca-key.pem -CAcreateserial"
                                        " -days 1 -extfile " +
                                        name + ".ext -out " + name + ".pem");
    }

    // Every openssl command runs with this folder as its working directory, so all file names
    // passed to them are relative.
    vantrel::test::TempDir dir_;
    bool made_ = false;
};

// The openssl tool's TLS server with the certificate `name` of `certificates`, answering every
// request with kReply.
class TlsServer {
public:
    // When the certificates were not made or the spawn fails, ready_ stays false and pid_ stays 0,
    // so the fixture skips the test instead of failing it.
    TlsServer(const Certificates& certificates, const std::string& name) {
        if (!certificates.made()) {
            return;
        }
        port_ = freePort();
        // exec replaces the shell with openssl, so pid_ is the server itself and the destructor's
        // SIGTERM reaches the server rather than only the shell.
        const std::string command = "cd '" + certificates.folder() +
                                    "' && exec openssl s_server -quiet -HTTP" +
                                    " -accept 127.0.0.1:" + std::to_string(port_) + " -cert " +
                                    name + ".pem -key " + name + "-key.pem >/dev/null 2>&1";
        // posix_spawn takes a null-terminated char* array. command must stay alive until the call
        // returns.
        std::vector<char*> argv{const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                                const_cast<char*>(command.c_str()), nullptr};
        if (posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0) {
            pid_ = 0;
            return;
        }
        waitUntilListening();
    }

    // Stops the server and reaps it with waitpid. This is skipped when nothing was spawned.
    ~TlsServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    bool ready() const { return ready_; }
    std::u16string url() const {
        return Korbex::utf8ToWide("https://127.0.0.1:" + std::to_string(port_) + "/reply");
    }

private:
    // Probes every 20 ms for at most 20 s. It stops as soon as a connection succeeds or as soon as
    // waitpid reports that the child has exited, and in that case ready_ stays false.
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

    std::uint16_t port_ = 0;
    pid_t pid_ = 0;
    bool ready_ = false;
};

// Downloads kReply, which must come whole when `accepted` and be refused before any byte if not.
void expectDownload(HttpDowner& engine, const std::u16string& url, bool accepted) {
    std::string body;
    // Gathers every chunk passed to sigData, so the body check sees exactly the bytes that were
    // delivered.
    engine.sigData.connect(
        [&](const char* data, std::uint32_t length) { body.append(data, length); });
    EXPECT_EQ(engine.download(url, u""), accepted);
    // A refused handshake reads no HTTP response, so the status is expected to stay 0.
    EXPECT_EQ(engine.status(), accepted ? 200 : 0);
    EXPECT_EQ(body, accepted ? "hello" : "");
}

// The servers of one test suite, on certificates made for it. Every test leaves the process-wide
// TLS choices as it found them, whatever order the tests run in.
class TlsServers : public testing::Test {
protected:
    // Certificates and servers are made once for all tests of a suite. A server built on
    // certificates that were not made simply reports not ready.
    static void SetUpTestSuite() {
        certificates = new Certificates();
        selfSigned = new TlsServer(*certificates, "self");
        rightName = new TlsServer(*certificates, "right");
        otherName = new TlsServer(*certificates, "other");
    }
    // Deletes the servers, which stops their processes, before the certificates they read from,
    // and sets every pointer back to null.
    static void TearDownTestSuite() {
        for (TlsServer** server : {&selfSigned, &rightName, &otherName}) {
            delete *server;
            *server = nullptr;
        }
        delete certificates;
        certificates = nullptr;
    }
    // Any one server being down skips the test, for example when the openssl tool is not
    // installed.
    void SetUp() override {
        if (!selfSigned->ready() || !rightName->ready() || !otherName->ready()) {
            GTEST_SKIP() << "the openssl tool is not at hand";
        }
    }
    // Resets both process-wide defaults after every test, so a row that changed them cannot affect
    // any later row, whatever the order.
    void TearDown() override {
        HttpDowner::setDefaultInsecureTls(false);
        HttpDowner::setDefaultCaFile("");
    }

    static Certificates* certificates;
    static TlsServer* selfSigned;
    static TlsServer* rightName;
    static TlsServer* otherName;
};

Certificates* TlsServers::certificates = nullptr;
TlsServer* TlsServers::selfSigned = nullptr;
TlsServer* TlsServers::rightName = nullptr;
TlsServer* TlsServers::otherName = nullptr;

// One row of the self-signed suite: an optional process-wide insecure choice, an optional
// per-engine choice, and whether the reply must be accepted.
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

class HttpDownerTls : public TlsServers, public testing::WithParamInterface<TlsCase> {};

// No configured authority signed the self-signed certificate, so only an insecure choice lets it
// through. EngineOverridesProcess sets the process default to true and the engine to false, and it
// expects refusal, so the engine's own choice outweighs the default.
TEST_P(HttpDownerTls, AcceptsAnUnverifiableCertificateOnlyWhenAskedTo) {
    const TlsCase& c = GetParam();
    if (c.processDefault) {
        HttpDowner::setDefaultInsecureTls(*c.processDefault);
    }
    HttpDowner engine;
    if (c.engineChoice) {
        engine.setInsecureTls(*c.engineChoice);
    }
    expectDownload(engine, selfSigned->url(), c.accepted);
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpDownerTls,
                         testing::Values(TlsCase{"VerifiedByDefault", std::nullopt, std::nullopt,
                                                 false},
                                         TlsCase{"EngineOptsOut", std::nullopt, true, true},
                                         TlsCase{"ProcessOptsOut", true, std::nullopt, true},
                                         TlsCase{"EngineOverridesProcess", true, false, false}),
                         [](const testing::TestParamInfo<TlsCase>& row) { return row.param.name; });

struct AuthorityCase {
    const char* name;
    bool trusted;                  // the tests' authority is the process-wide one
    bool certificateForOtherName;  // the server's certificate names another host
    bool accepted;
};

void PrintTo(const AuthorityCase& row, std::ostream* out) {
    *out << row.name;
}

class HttpDownerAuthority : public TlsServers, public testing::WithParamInterface<AuthorityCase> {};

// A trusted chain is not enough: the certificate must also name the host that was asked for.
TEST_P(HttpDownerAuthority, AcceptsACertificateOnlyFromATrustedIssuerForTheHostAsked) {
    const AuthorityCase& c = GetParam();
    // Without this line no CA file is set, so the tests' authority is unknown and even the
    // certificate for the right name is refused.
    if (c.trusted) {
        HttpDowner::setDefaultCaFile(certificates->authorities());
    }
    HttpDowner engine;
    // otherName's certificate is validly issued but names other.invalid, so it fails the host
    // check for 127.0.0.1.
    expectDownload(engine, (c.certificateForOtherName ? otherName : rightName)->url(), c.accepted);
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpDownerAuthority,
                         testing::Values(AuthorityCase{"TrustedForThisHost", true, false, true},
                                         AuthorityCase{"TrustedForAnotherHost", true, true, false},
                                         AuthorityCase{"UntrustedIssuer", false, false, false}),
                         [](const testing::TestParamInfo<AuthorityCase>& row) {
                             return row.param.name;
                         });

}  // namespace
