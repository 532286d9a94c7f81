#pragma once
// The browser's side of native messaging, written here apart from the host's own code so that a
// test reads the host as a browser would: each message is a 4-byte length in the machine's byte
// order, then that many bytes of UTF-8 JSON.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::test {

// `json` with its length in front.
std::string nmFrameOf(std::string_view json);
// Only the length: a frame's header that claims `length` bytes.
std::string nmHeaderOf(std::uint32_t length);

// Cuts the bytes a host writes into the messages of its frames.
class NmFrameSplitter {
public:
    std::vector<std::string> feed(std::string_view bytes);

private:
    std::string pending_;
};

}  // namespace vantrel::test
