/*
 * A TLS terminator for tests that decrypts each connection and passes it to a plain backend port.
 * At construction the openssl tool writes a self-signed certificate and key into a temporary
 * directory, the server context loads them, and a loopback acceptor hands each connection to a
 * Tunnel. A Tunnel finishes the TLS handshake, opens a plain connection to the backend port, and
 * copies bytes both ways until either side fails, then closes both sockets. All I/O runs on one
 * io_context thread, and each Tunnel lives only as long as a pending handler holds its shared
 * pointer.
 */
#include "tests/support/TlsFront.h"

#include <array>
#include <cstdlib>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>

#include "tests/support/LoopbackListen.h"
#include "tests/support/TempDir.h"

namespace vantrel::test {

namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using boost::system::error_code;
using tcp = asio::ip::tcp;

// The key is written without a passphrase (-nodes) so the context can load it without a prompt.
// The tool's output is discarded, and success is judged only by the exit status the shell returns.
bool makeCertificate(const TempDir& dir) {
    const std::string command =
        "cd '" + dir.path() +
        "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1"
        " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout key.pem -out cert.pem"
        " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// One client connection and its plain twin to the server; either side's end closes both.
class Tunnel : public std::enable_shared_from_this<Tunnel> {
public:
    // server_ is built from client_'s executor, so client_ must stay declared before server_ in
    // order to be constructed first.
    Tunnel(tcp::socket socket, ssl::context& context, tcp::endpoint backend)
        : client_(std::move(socket), context), server_(client_.get_executor()), backend_(backend) {}

    void start() {
        client_.async_handshake(ssl::stream_base::server,
                                [self = shared_from_this()](error_code ec) {
                                    if (!ec) {
                                        self->connect();
                                    }
                                });
    }

private:
    void connect() {
        server_.async_connect(backend_, [self = shared_from_this()](error_code ec) {
            if (ec) {
                self->close();
                return;
            }
            self->fromClient();
            self->fromServer();
        });
    }

    // Each direction reads into its own buffer and reads again only after its write has completed,
    // so a buffer is never refilled while its bytes are still being sent.
    void fromClient() {
        client_.async_read_some(
            asio::buffer(up_), [self = shared_from_this()](error_code ec, std::size_t got) {
                if (ec) {
                    self->close();
                    return;
                }
                asio::async_write(self->server_, asio::buffer(self->up_.data(), got),
                                  [self](error_code error, std::size_t) {
                                      error ? self->close() : self->fromClient();
                                  });
            });
    }

    void fromServer() {
        server_.async_read_some(
            asio::buffer(down_), [self = shared_from_this()](error_code ec, std::size_t got) {
                if (ec) {
                    self->close();
                    return;
                }
                asio::async_write(self->client_, asio::buffer(self->down_.data(), got),
                                  [self](error_code error, std::size_t) {
                                      error ? self->close() : self->fromServer();
                                  });
            });
    }

    // Closing both sockets fails the other direction's pending operation, whose handler calls
    // close again. The ignored error codes make that repeat harmless.
    void close() {
        error_code ignored;
        server_.close(ignored);
        client_.lowest_layer().close(ignored);
    }

    ssl::stream<tcp::socket> client_;
    tcp::socket server_;
    tcp::endpoint backend_;
    std::array<char, 16 * 1024> up_{};
    std::array<char, 16 * 1024> down_{};
};

}  // namespace

class TlsFront::Impl {
public:
    explicit Impl(std::uint16_t backendPort)
        : context_(ssl::context::tls_server),
          acceptor_(ioc_),
          backend_(asio::ip::address_v4::loopback(), backendPort) {
        // If the certificate cannot be made, port_ stays 0 and no thread starts, which ready()
        // reports as false.
        if (!makeCertificate(dir_) || !listen()) {
            return;
        }
        accept();
        thread_ = std::thread([this] { ioc_.run(); });
    }

    // Stopping the context drops every pending operation; their handlers release the tunnels.
    ~Impl() {
        ioc_.stop();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    bool ready() const { return port_ != 0; }
    std::uint16_t port() const { return port_; }

private:
    bool listen() {
        error_code ec;
        context_.use_certificate_chain_file(dir_.file("cert.pem"), ec);
        if (!ec) {
            context_.use_private_key_file(dir_.file("key.pem"), ssl::context::pem, ec);
        }
        if (!ec) {
            port_ = listenOnLoopback(acceptor_, ec);
        }
        return !ec;
    }

    void accept() {
        acceptor_.async_accept([this](error_code ec, tcp::socket socket) {
            // operation_aborted means the accept was cancelled, and it ends the accept loop. Any
            // other error drops only that connection, and accepting continues.
            if (ec == asio::error::operation_aborted) {
                return;
            }
            if (!ec) {
                std::make_shared<Tunnel>(std::move(socket), context_, backend_)->start();
            }
            accept();
        });
    }

    TempDir dir_;
    asio::io_context ioc_;
    ssl::context context_;
    tcp::acceptor acceptor_;
    tcp::endpoint backend_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

TlsFront::TlsFront(std::uint16_t backendPort) : impl_(std::make_unique<Impl>(backendPort)) {}

TlsFront::~TlsFront() = default;

bool TlsFront::ready() const {
    return impl_->ready();
}

std::string TlsFront::url(const std::string& target) const {
    return "https://127.0.0.1:" + std::to_string(impl_->port()) + target;
}

}  // namespace vantrel::test
