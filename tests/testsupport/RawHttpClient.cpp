/*
 * A blocking HTTP/1.1 client over a plain loopback socket, so tests can send exact request bytes
 * and read replies field by field. Received bytes accumulate in pending_, and readLine, read,
 * readHead and readChunked consume them from the front. Calls must therefore follow the order of
 * the reply. fetch sends a request and then reads the head and body in that order, while
 * peerClosed checks whether the server has ended the connection.
 */
#include "tests/testsupport/RawHttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <utility>

namespace vantrel::test {

namespace {

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

int connectTo(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return -1;
    }
    // The 30-second receive timeout makes a recv on a silent server fail instead of blocking
    // forever, and fill treats that the same as the end of the connection.
    const timeval guard{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string RawResponse::header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

RawHttpClient::RawHttpClient(std::uint16_t port) : fd_(connectTo(port)) {}

RawHttpClient::~RawHttpClient() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool RawHttpClient::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error, instead of a SIGPIPE that
        // would end the test process.
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

bool RawHttpClient::request(const std::string& target, const std::string& extraHeaders,
                            const std::string& method) {
    // Each header in extraHeaders must end with CRLF, since the final CRLF ends the header block,
    // for example "Range: bytes=0-9\r\n".
    return send(method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n");
}

bool RawHttpClient::fill() {
    std::array<char, 256 * 1024> buffer;
    const ssize_t got = fd_ < 0 ? -1 : ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (got <= 0) {
        return false;
    }
    pending_.append(buffer.data(), static_cast<std::size_t>(got));
    return true;
}

std::optional<std::string> RawHttpClient::readLine() {
    std::size_t end = pending_.find("\r\n");
    while (end == std::string::npos) {
        if (!fill()) {
            return std::nullopt;
        }
        end = pending_.find("\r\n");
    }
    std::string line = pending_.substr(0, end);
    pending_.erase(0, end + 2);
    return line;
}

std::optional<RawResponse> RawHttpClient::readHead() {
    const auto statusLine = readLine();
    if (!statusLine || !statusLine->starts_with("HTTP/1.1 ")) {
        return std::nullopt;
    }
    RawResponse response;
    // atoi stops at the space after the code, so "HTTP/1.1 206 Partial Content" gives 206.
    response.status = static_cast<unsigned>(std::atoi(statusLine->c_str() + 9));
    for (auto line = readLine(); line; line = readLine()) {
        if (line->empty()) {
            return response;
        }
        const std::size_t colon = line->find(": ");
        if (colon != std::string::npos) {
            // Names are stored in lower case, so header() must be asked in lower case, and a
            // repeated header keeps only its last value.
            response.headers[lowerCase(line->substr(0, colon))] = line->substr(colon + 2);
        }
    }
    return std::nullopt;
}

// Returns fewer than count bytes when the connection ends or times out first, so callers compare
// the size.
std::string RawHttpClient::read(std::size_t count) {
    while (pending_.size() < count && fill()) {
    }
    std::string out = pending_.substr(0, count);
    pending_.erase(0, out.size());
    return out;
}

std::string RawHttpClient::readToEnd() {
    while (fill()) {
    }
    return std::exchange(pending_, std::string());
}

std::optional<std::string> RawHttpClient::readChunked() {
    std::string body;
    for (;;) {
        const auto sizeLine = readLine();
        if (!sizeLine || sizeLine->empty()) {
            return std::nullopt;
        }
        // strtoull stops at the first non-hex character, so "a;x" gives 10. Trailers are refused,
        // because the line after a zero-size chunk must be empty.
        const std::size_t size = std::strtoull(sizeLine->c_str(), nullptr, 16);
        const std::string data = read(size);
        const auto end = readLine();
        if (data.size() != size || !end || !end->empty()) {
            return std::nullopt;
        }
        if (size == 0) {
            return body;
        }
        body += data;
    }
}

std::optional<RawResponse> RawHttpClient::fetch(const std::string& target,
                                                const std::string& extraHeaders,
                                                const std::string& method) {
    if (!request(target, extraHeaders, method)) {
        return std::nullopt;
    }
    auto response = readHead();
    if (!response || method == "HEAD") {
        return response;
    }
    if (response->header("transfer-encoding") == "chunked") {
        auto body = readChunked();
        if (!body) {
            return std::nullopt;
        }
        response->body = std::move(*body);
    } else {
        // Without Content-Length, strtoull of the empty string gives 0, and the body is left
        // empty.
        response->body =
            read(std::strtoull(response->header("content-length").c_str(), nullptr, 10));
    }
    return response;
}

bool RawHttpClient::peerClosed() {
    if (!pending_.empty()) {
        return false;
    }
    // Bytes that arrive here are read and dropped, and the call blocks until data arrives, the
    // peer closes or the receive timeout passes.
    std::array<char, 4096> buffer;
    const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
    return got == 0 || (got < 0 && errno == ECONNRESET);
}

}  // namespace vantrel::test
