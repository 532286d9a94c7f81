#pragma once
// A blocking HTTP/1.1 client on a plain socket that shows the server's bytes as they are:
// framing, early closes and silence included. Every receive gives up after 30 s, so a server
// fault fails the test instead of hanging it.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::test {

struct RawResponse {
    unsigned status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;

    bool has(const std::string& name) const { return headers.count(name) > 0; }
    std::string header(const std::string& name) const;
};

class RawHttpClient {
public:
    explicit RawHttpClient(std::uint16_t port);
    ~RawHttpClient();
    RawHttpClient(const RawHttpClient&) = delete;
    RawHttpClient& operator=(const RawHttpClient&) = delete;

    bool send(std::string_view bytes);
    // Sends "<method> <target> HTTP/1.1" with a Host header and `extraHeaders` ("Name: v\r\n"...).
    bool request(const std::string& target, const std::string& extraHeaders = "",
                 const std::string& method = "GET");
    // Status line and headers; nullopt when the connection ends first.
    std::optional<RawResponse> readHead();
    // `count` bytes, fewer only when the connection ends.
    std::string read(std::size_t count);
    // Everything until the server closes.
    std::string readToEnd();
    // A chunked body, decoded; nullopt when the framing is broken or cut off.
    std::optional<std::string> readChunked();
    // Request, head and the body its framing announces (none for HEAD).
    std::optional<RawResponse> fetch(const std::string& target,
                                     const std::string& extraHeaders = "",
                                     const std::string& method = "GET");
    // True when the server has ended the connection (end of stream or reset), false on data or
    // on the 30 s guard.
    bool peerClosed();

private:
    bool fill();
    std::optional<std::string> readLine();

    int fd_ = -1;
    std::string pending_;
};

}  // namespace vantrel::test
