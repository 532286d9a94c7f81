#pragma once
// The browser's framing of native messages: each message is a 4-byte length in the machine's own
// byte order, then that many bytes of UTF-8 JSON.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/common/InputSplitter.h"

// The most a browser takes in one message from its host.
inline constexpr std::size_t kNmMaxToBrowser = 1024 * 1024;
// The most this host takes from the browser in one message: an "add_folder" of a large folder.
inline constexpr std::size_t kNmMaxFromBrowser = 64 * 1024 * 1024;

// Cuts the bytes from the browser into messages. A message longer than `maxLength` is given as
// too long as soon as its length is read, and its bytes are skipped; an unfinished message at the
// end of the input is dropped.
class NmFrameReader : public InputSplitter {
public:
    explicit NmFrameReader(std::size_t maxLength = kNmMaxFromBrowser) : maxLength_(maxLength) {}

    std::vector<InputMessage> feed(std::string_view bytes) override;
    std::vector<InputMessage> finish() override;

    std::string_view unit() const override { return "message"; }
    std::size_t limit() const override { return maxLength_; }

private:
    std::size_t maxLength_;
    std::string header_;
    std::string body_;
    std::uint64_t wanted_ = 0;  // bytes of the current message still to come
    bool skipping_ = false;
    std::size_t number_ = 0;  // messages begun so far
};

// One message with its length in front.
std::string nmFrame(std::string_view json);
