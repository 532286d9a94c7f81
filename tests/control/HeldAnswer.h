#pragma once
// A server of one answer that it holds back until the test releases it: the request is in, the
// answer is not, for as long as the test needs to change something in between.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class HeldAnswer {
public:
    // `onRequest` runs on the server's thread once a whole request has come in; the answer, a 200
    // with `body`, waits for release().
    HeldAnswer(std::string body, std::function<void()> onRequest);
    // Releases the answer and ends the server.
    ~HeldAnswer();
    HeldAnswer(const HeldAnswer&) = delete;
    HeldAnswer& operator=(const HeldAnswer&) = delete;

    // "http://127.0.0.1:<port>" + target
    std::string url(const std::string& target) const;
    void release();

private:
    void serve();

    const std::string body_;
    const std::function<void()> onRequest_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_{io_};
    std::uint16_t port_ = 0;
    std::mutex lock_;
    std::condition_variable released_;
    bool release_ = false;
    bool accepted_ = false;
    std::thread thread_;
};
