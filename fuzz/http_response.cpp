// The engine against a server whose whole response, status line, header fields (Content-Length,
// Content-Range, Content-Disposition, redirects) and body, is the fuzzer's input. Every address
// goes through a proxy on a loopback port that answers each request with that input and closes,
// so redirects stay on this machine too.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "src/Network/down/HttpDowner.h"

namespace {

// Aborting makes libFuzzer record the input as a crash.
void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

// Owns one socket.
class Socket {
public:
    // A negative descriptor (failed socket or accept) is held but never closed; copying is
    // deleted, so each descriptor is closed once.
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Waits at most 2000 ms; a timeout or error gives false, so a silent client cannot hold the
// serving thread forever.
bool readable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, 2000) == 1;
}

// Answers every connection with the current reply, then closes it.
class ReplyServer {
public:
    // Port 0 in the zeroed address lets the system pick a free loopback port, which getsockname
    // reads back. The detached thread keeps `this`, so the object must never be destroyed.
    ReplyServer() : listener_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        auto* generic = reinterpret_cast<sockaddr*>(&address);
        check(bind(listener_.fd(), generic, length) == 0 && listen(listener_.fd(), 16) == 0 &&
              getsockname(listener_.fd(), generic, &length) == 0);
        port_ = ntohs(address.sin_port);
        std::thread([this] { serve(); }).detach();
    }

    int port() const { return port_; }

    void setReply(std::string reply) {
        // The serving thread reads reply_ at the same time, hence the lock.
        const std::lock_guard lock(lock_);
        reply_ = std::move(reply);
    }

private:
    void serve() {
        for (;;) {
            const Socket client(accept(listener_.fd(), nullptr, nullptr));
            if (client.fd() >= 0) {
                answer(client.fd());
            }
        }
    }

    void answer(int fd) {
        std::string request;
        char buffer[4096];
        // Reads only up to the end of the request headers, or until 2 s of silence; a client that
        // closes or errors gets no reply.
        while (request.find("\r\n\r\n") == std::string::npos && readable(fd)) {
            const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                return;
            }
            request.append(buffer, static_cast<std::size_t>(got));
        }
        std::string reply;
        {
            const std::lock_guard lock(lock_);
            // Copied under the lock so that the send runs unlocked and a concurrent setReply
            // cannot change the bytes being sent.
            reply = reply_;
        }
        // MSG_NOSIGNAL keeps a client that has already closed from raising SIGPIPE in the fuzzer.
        send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        // Closing the write half ends the response for a client reading to end of stream; the
        // drain then waits for the client to finish or go quiet before the Socket closes.
        shutdown(fd, SHUT_WR);
        while (readable(fd) && recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
    }

    Socket listener_;
    int port_ = 0;
    std::mutex lock_;
    std::string reply_;
};

ReplyServer& server() {
    // Created once and never freed, because its detached thread runs for the life of the process.
    // Every proxy variable points at it and no_proxy is cleared, so no address bypasses it.
    static ReplyServer* instance = [] {
        auto* created = new ReplyServer;
        const std::string proxy = "http://127.0.0.1:" + std::to_string(created->port());
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY"}) {
            setenv(name, proxy.c_str(), 1);
        }
        unsetenv("no_proxy");
        unsetenv("NO_PROXY");
        return created;
    }();
    return *instance;
}

// What one download told its job.
struct Observed {
    bool begun = false;
    bool dataBeforeBegin = false;
    // -1 stays when no size was announced.
    std::int64_t length = -1;
    std::int64_t received = 0;
    bool nameWithNul = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    server().setReply(std::string(reinterpret_cast<const char*>(data), size));
    HttpDowner engine;
    engine.setStallTimeout(std::chrono::seconds(5));
    // A ranged request allows a 206 answer as well as 200.
    engine.setHeaders("Range: bytes=0-\r\n");
    Observed seen;
    engine.sigBegin.connect([&] { seen.begun = true; });
    engine.sigRecvSize.connect([&](std::int64_t length) { seen.length = length; });
    engine.sigData.connect([&](const char*, std::uint32_t length) {
        // Sticky: any chunk seen before sigBegin marks the whole run.
        seen.dataBeforeBegin = seen.dataBeforeBegin || !seen.begun;
        seen.received += length;
    });
    engine.sigRecvName.connect([&](const std::u16string& name) {
        seen.nameWithNul = seen.nameWithNul || name.find(u'\0') != std::u16string::npos;
    });
    // The .invalid domain never resolves, so only the proxy can answer.
    const bool whole = engine.download(u"http://origin.invalid/dir/file.bin", u"");
    check(!seen.dataBeforeBegin && !seen.nameWithNul);
    if (whole) {
        // Success means an accepted response whose body arrived exactly as long as announced.
        check(engine.status() == 200 || engine.status() == 206);
        check(seen.begun && seen.length == seen.received);
    }
    return 0;
}
