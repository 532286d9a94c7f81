#pragma once
// A TLS port on 127.0.0.1 in front of the test server: every connection is decrypted and passed on
// to the server's plain port, so that each route also answers over HTTPS. Its certificate is
// self-signed for 127.0.0.1 and made at start with the openssl tool, so a client that verifies
// certificates refuses it.
#include <cstdint>
#include <memory>
#include <string>

namespace vantrel::test {

class TlsFront {
public:
    explicit TlsFront(std::uint16_t backendPort);
    ~TlsFront();
    TlsFront(const TlsFront&) = delete;
    TlsFront& operator=(const TlsFront&) = delete;

    // False when the certificate could not be made or the port not opened.
    bool ready() const;
    // "https://127.0.0.1:<port>" + target
    std::string url(const std::string& target) const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel::test
