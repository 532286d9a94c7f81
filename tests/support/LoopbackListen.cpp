#include "tests/support/LoopbackListen.h"

namespace vantrel::test {

std::uint16_t listenOnLoopback(boost::asio::ip::tcp::acceptor& acceptor,
                               boost::system::error_code& ec) {
    const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::address_v4::loopback(), 0);
    acceptor.open(endpoint.protocol(), ec);
    // Each step runs only while `ec` is clear, so `ec` ends up holding the first failure.
    if (!ec) {
        acceptor.bind(endpoint, ec);
    }
    if (!ec) {
        acceptor.listen(boost::asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        return 0;
    }
    const std::uint16_t port = acceptor.local_endpoint(ec).port();
    return ec ? 0 : port;
}

}  // namespace vantrel::test
