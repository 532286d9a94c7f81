/*
 * Runs an HTTP/1.1 server on a loopback port with two threads driving one io_context. Each
 * accepted connection gets a Session on its own strand. The session reads a request, records it in
 * the shared RequestRecorder, asks planReply for the answer, then writes the head, the body pieces
 * (raw or chunked, paced by a timer when slow) and the trailer, and reads the next request while
 * the connection stays open. TestServer only forwards to Impl, which owns the context, acceptor,
 * threads and recorder.
 */
#include "tests/support/TestServer.h"

#include <array>
#include <cctype>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include "tests/support/LoopbackListen.h"
#include "tests/support/ReplyPlan.h"
#include "tests/support/RequestRecorder.h"

namespace vantrel::test {

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;
using tcp = asio::ip::tcp;

// Two threads let sessions on different strands make progress at the same time, for example a slow
// reply next to a fast one.
constexpr int kThreads = 2;

std::string lowerCase(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

RecordedRequest recordOf(const http::request<http::string_body>& message) {
    RecordedRequest request{
        std::string(message.method_string()), std::string(message.target()), {}};
    for (const auto& field : message) {
        // A repeated header name is merged under one lower-case key, its values joined with ", ".
        auto [it, fresh] = request.headers.emplace(lowerCase(std::string(field.name_string())),
                                                   std::string(field.value()));
        if (!fresh) {
            it->second += ", " + std::string(field.value());
        }
    }
    return request;
}

// The do-while makes 0 give "0"; 16384 gives "4000".
std::string hex(std::size_t value) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    do {
        out.insert(out.begin(), kDigits[value % 16]);
        value /= 16;
    } while (value > 0);
    return out;
}

// One connection: requests are read and answered one after another on the connection's strand;
// a pending operation or timer keeps the session alive, so closing the socket ends it.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, RequestRecorder& recorder)
        : socket_(std::move(socket)), timer_(socket_.get_executor()), recorder_(recorder) {}

    void start() {
        // Dispatching through the strand makes even the first read start on it.
        asio::dispatch(socket_.get_executor(),
                       [self = shared_from_this()] { self->readRequest(); });
    }

private:
    void readRequest() {
        // A beast parser handles one message, so each request gets a fresh parser. buffer_
        // persists across requests, so bytes read past the previous request are kept.
        parser_.emplace();
        // A header or body over these limits fails the read, which closes the connection.
        parser_->header_limit(64 * 1024);
        parser_->body_limit(1024 * 1024);
        http::async_read(
            socket_, buffer_, *parser_,
            [self = shared_from_this()](error_code ec, std::size_t) { self->onRequest(ec); });
    }

    void onRequest(error_code ec) {
        if (ec) {
            close();
            return;
        }
        RecordedRequest request = recordOf(parser_->get());
        plan_ = planReply(request, parser_->get().keep_alive());
        // The request is recorded before any reply goes out, so waitFor also sees requests that
        // are answered by a hangup.
        recorder_.record(std::move(request));
        if (plan_.hangUp) {
            close();
            return;
        }
        // head_ is a member so its bytes outlive the asynchronous write.
        head_ = plan_.head();
        sent_ = 0;
        asio::async_write(
            socket_, asio::buffer(head_),
            [self = shared_from_this()](error_code error, std::size_t) { self->onHead(error); });
    }

    void onHead(error_code ec) {
        if (ec) {
            close();
        } else if (plan_.silent) {
            drain();
        } else {
            writeBody();
        }
    }

    void writeBody() {
        // When nothing is to be sent (a HEAD request, a bodiless status, or close=0), the code
        // goes straight to finishBody.
        if (sent_ == plan_.bytesToSend()) {
            finishBody();
            return;
        }
        const std::string_view piece = plan_.piece(sent_);
        auto done = [self = shared_from_this(), size = piece.size()](error_code ec, std::size_t) {
            self->onPiece(ec, size);
        };
        if (!plan_.chunked) {
            asio::async_write(socket_, asio::buffer(piece.data(), piece.size()), std::move(done));
            return;
        }
        // Each chunk is the size in hex, CRLF, the data, then CRLF. chunkHead_ is a member so it
        // lives until the write completes.
        chunkHead_ = hex(piece.size()) + "\r\n";
        const std::array<asio::const_buffer, 3> chunk{asio::buffer(chunkHead_),
                                                      asio::buffer(piece.data(), piece.size()),
                                                      asio::buffer("\r\n", 2)};
        asio::async_write(socket_, chunk, std::move(done));
    }

    void onPiece(error_code ec, std::size_t size) {
        if (ec) {
            close();
            return;
        }
        sent_ += size;
        // The pause applies only between pieces, never after the last one.
        if (!plan_.pause || sent_ == plan_.bytesToSend()) {
            writeBody();
            return;
        }
        timer_.expires_after(*plan_.pause);
        timer_.async_wait([self = shared_from_this()](error_code error) {
            // A timer cancelled by close completes with an error, and then writing does not
            // resume.
            if (!error) {
                self->writeBody();
            }
        });
    }

    void finishBody() {
        // A truncated reply closes without a trailer, so the client receives a short body.
        if (plan_.truncated()) {
            close();
            return;
        }
        const std::string_view trailer = plan_.trailer();
        // An empty trailer still goes through async_write, so every reply continues in the same
        // handler.
        asio::async_write(socket_, asio::buffer(trailer.data(), trailer.size()),
                          [self = shared_from_this()](error_code ec, std::size_t) {
                              // The connection closes when the request did not allow keep-alive or
                              // when close= was given, even if the whole body was sent.
                              if (ec || self->plan_.endsConnection()) {
                                  self->close();
                              } else {
                                  self->readRequest();
                              }
                          });
    }

    // A silent reply waits here for the client to go away.
    void drain() {
        // Incoming bytes are read and thrown away until the client closes or an error occurs.
        socket_.async_read_some(asio::buffer(drainBuffer_),
                                [self = shared_from_this()](error_code ec, std::size_t) {
                                    if (ec) {
                                        self->close();
                                    } else {
                                        self->drain();
                                    }
                                });
    }

    void close() {
        error_code ignored;
        // Cancelling the timer ends a pending pause wait with an error. Errors are ignored because
        // the socket may already be shut down or closed.
        timer_.cancel();
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }

    tcp::socket socket_;
    asio::steady_timer timer_;
    RequestRecorder& recorder_;
    boost::beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    ReplyPlan plan_;
    std::string head_;
    std::string chunkHead_;
    std::uint64_t sent_ = 0;
    std::array<char, 4096> drainBuffer_{};
};

}  // namespace

class TestServer::Impl {
public:
    // The work guard keeps run() from returning while nothing is pending, for example before the
    // first connection.
    Impl() : work_(asio::make_work_guard(ioc_)), acceptor_(ioc_) {
        // If listening fails, no accept is queued and no thread starts; port() then returns 0.
        if (!listen()) {
            return;
        }
        accept();
        for (int i = 0; i < kThreads; ++i) {
            threads_.emplace_back([this] { ioc_.run(); });
        }
    }

    // Stopping the context abandons every pending read, write and timer; destroying it (last
    // member to go) destroys their handlers, which releases the sessions and closes their sockets.
    ~Impl() {
        // stop() makes every run() return so the joins finish.
        ioc_.stop();
        for (auto& thread : threads_) {
            thread.join();
        }
        error_code ignored;
        acceptor_.close(ignored);
    }

    std::uint16_t port() const { return port_; }
    RequestRecorder& recorder() { return recorder_; }
    const RequestRecorder& recorder() const { return recorder_; }

private:
    bool listen() {
        error_code ec;
        port_ = listenOnLoopback(acceptor_, ec);
        if (ec) {
            ADD_FAILURE() << "test server cannot listen: " << ec.message();
        }
        return !ec;
    }

    void accept() {
        // Each accepted socket gets its own strand, so the two threads never run one session's
        // handlers at once.
        acceptor_.async_accept(asio::make_strand(ioc_), [this](error_code ec, tcp::socket socket) {
            // operation_aborted ends the accept loop. Other errors skip the connection but accept
            // again.
            if (ec == asio::error::operation_aborted) {
                return;
            }
            if (!ec) {
                // Head and body go out as separate writes; Nagle would hold the second one back
                // until the client's delayed acknowledgement.
                error_code ignored;
                socket.set_option(tcp::no_delay(true), ignored);
                recorder_.countConnection();
                std::make_shared<Session>(std::move(socket), recorder_)->start();
            }
            accept();
        });
    }

    // recorder_ is declared before ioc_, so it outlives the sessions released when ioc_ is
    // destroyed.
    RequestRecorder recorder_;
    asio::io_context ioc_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;
    std::vector<std::thread> threads_;
};

// Construction already listens and starts the threads, so port() and url() are ready once the
// constructor returns.
TestServer::TestServer() : impl_(std::make_unique<Impl>()) {}

TestServer::~TestServer() = default;

std::uint16_t TestServer::port() const {
    return impl_->port();
}

std::string TestServer::url(const std::string& target) const {
    // `target` is appended as given, so it needs its leading "/".
    return "http://127.0.0.1:" + std::to_string(port()) + target;
}

std::vector<RecordedRequest> TestServer::requests() const {
    return impl_->recorder().requests();
}

void TestServer::clearRequests() {
    impl_->recorder().clear();
}

bool TestServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    return impl_->recorder().waitFor(count, timeout);
}

std::size_t TestServer::connectionCount() const {
    return impl_->recorder().connections();
}

}  // namespace vantrel::test
