/*
 * Builds native-messaging frames for a test to send and cuts a host's output back into message
 * bodies. NmFrameSplitter::feed keeps an unfinished frame in pending_ across calls, so bytes may
 * arrive split at any point.
 */
#include "tests/e2e/NmFrames.h"

#include <cstring>

namespace vantrel::test {

std::string nmHeaderOf(std::uint32_t length) {
    std::string header(sizeof length, '\0');
    std::memcpy(header.data(), &length, sizeof length);
    return header;
}

std::string nmFrameOf(std::string_view json) {
    return nmHeaderOf(static_cast<std::uint32_t>(json.size())) + std::string(json);
}

std::vector<std::string> NmFrameSplitter::feed(std::string_view bytes) {
    pending_.append(bytes);
    std::vector<std::string> messages;
    std::size_t at = 0;
    std::uint32_t length = 0;
    while (pending_.size() - at >= sizeof length) {
        std::memcpy(&length, pending_.data() + at, sizeof length);
        // A body that has not fully arrived stops the loop, and its header stays pending for the
        // next feed.
        if (pending_.size() - at - sizeof length < length) {
            break;
        }
        messages.push_back(pending_.substr(at + sizeof length, length));
        at += sizeof length + length;
    }
    pending_.erase(0, at);
    return messages;
}

}  // namespace vantrel::test
