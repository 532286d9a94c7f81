/*
 * Native messaging frames are a 4-byte length in the host's byte order followed by that many bytes
 * of JSON. NmFrameReader::feed takes bytes in pieces of any size, keeping a partial header and
 * body between calls, and returns each whole message numbered in arrival order. A message longer
 * than maxLength_ is reported once as skipped, with no body, as soon as its header is complete,
 * and its bytes are then consumed unstored. nmFrame builds the outgoing frame.
 */
#include "hosts/nm/NmFraming.h"

#include <algorithm>
#include <cstring>

std::vector<InputMessage> NmFrameReader::feed(std::string_view bytes) {
    std::vector<InputMessage> messages;
    while (!bytes.empty()) {
        if (header_.size() < sizeof(std::uint32_t)) {
            const std::size_t take = std::min(sizeof(std::uint32_t) - header_.size(), bytes.size());
            header_.append(bytes.substr(0, take));
            bytes.remove_prefix(take);
            if (header_.size() < sizeof(std::uint32_t)) {
                break;
            }
            std::uint32_t length = 0;
            std::memcpy(&length, header_.data(), sizeof length);
            wanted_ = length;
            skipping_ = length > maxLength_;
            ++number_;
            if (skipping_) {
                messages.push_back({number_, std::string(), true});
            } else {
                body_.reserve(length);
            }
        }
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(wanted_, bytes.size()));
        if (!skipping_) {
            body_.append(bytes.substr(0, take));
        }
        bytes.remove_prefix(take);
        wanted_ -= take;
        // A length of 0 completes at once: the empty message is returned in the same pass.
        if (wanted_ == 0) {
            if (!skipping_) {
                messages.push_back({number_, std::move(body_), false});
            }
            body_.clear();
            header_.clear();
            skipping_ = false;
        }
    }
    return messages;
}

std::vector<InputMessage> NmFrameReader::finish() {
    body_.clear();
    header_.clear();
    wanted_ = 0;
    return {};
}

std::string nmFrame(std::string_view json) {
    const auto length = static_cast<std::uint32_t>(json.size());
    std::string frame(sizeof length, '\0');
    std::memcpy(frame.data(), &length, sizeof length);
    frame.append(json);
    return frame;
}
