/*
 * Runs a one-shot HTTP server on a loopback port with its own thread. The thread accepts one
 * client and reads up to the blank line ending the headers. It then calls onRequest and blocks on
 * the condition variable until release_ is set, and only then writes a 200 with the body. The
 * destructor sets release_ and, if no client was accepted, connects to the port itself so the
 * blocking accept returns before the join.
 */
#include "tests/control/HeldAnswer.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <utility>

#include "tests/fixtures/LoopbackListen.h"

using boost::asio::ip::tcp;

HeldAnswer::HeldAnswer(std::string body, std::function<void()> onRequest)
    : body_(std::move(body)), onRequest_(std::move(onRequest)) {
    boost::system::error_code ec;
    // A port of 0 means listening failed, so no thread is started and url() carries port 0.
    port_ = vantrel::test::listenOnLoopback(acceptor_, ec);
    if (port_ != 0) {
        thread_ = std::thread([this] { serve(); });
    }
}

HeldAnswer::~HeldAnswer() {
    bool accepted = false;
    {
        const std::lock_guard lock(lock_);
        release_ = true;
        accepted = accepted_;
    }
    released_.notify_all();
    // The wake socket closes when its block ends, before the join, so serve's read sees the end of
    // the stream and returns without calling onRequest.
    if (!accepted && port_ != 0) {
        // A connection of its own ends an accept that no client came to.
        boost::system::error_code ignored;
        tcp::socket wake(io_);
        wake.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), port_), ignored);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::string HeldAnswer::url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(port_) + target;
}

void HeldAnswer::release() {
    {
        const std::lock_guard lock(lock_);
        release_ = true;
    }
    released_.notify_all();
}

void HeldAnswer::serve() {
    boost::system::error_code ec;
    tcp::socket client(io_);
    acceptor_.accept(client, ec);
    {
        const std::lock_guard lock(lock_);
        accepted_ = true;
    }
    boost::asio::streambuf request;
    // onRequest runs only after a full header has arrived; an accept error, an empty read or a
    // read error ends the thread.
    if (ec || boost::asio::read_until(client, request, "\r\n\r\n", ec) == 0 || ec) {
        return;
    }
    onRequest_();
    {
        std::unique_lock lock(lock_);
        // The predicate makes a release() that came before this wait still count.
        released_.wait(lock, [this] { return release_; });
    }
    // For a 3000-byte body the header reads "Content-Length: 3000", and "Connection: close" tells
    // the client that no more answers follow on this socket.
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
        "Content-Length: " +
        std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
    boost::asio::write(client, boost::asio::buffer(answer), ec);
    client.shutdown(tcp::socket::shutdown_both, ec);
}
