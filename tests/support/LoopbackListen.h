#pragma once
// Opens an acceptor on a free port of the loopback address, for the test servers.
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>

namespace vantrel::test {

// The port the acceptor listens on, 0 with `ec` set when it cannot.
std::uint16_t listenOnLoopback(boost::asio::ip::tcp::acceptor& acceptor,
                               boost::system::error_code& ec);

}  // namespace vantrel::test
