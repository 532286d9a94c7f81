#pragma once
// The page's messages as a host's input carries them: lines from a shell, frames from a browser.
// Whatever cuts them, one rule holds: a message too long to keep is dropped whole and given at
// once, as soon as it passes the limit, with its number; the numbers count it, so every later
// message keeps its own.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct InputMessage {
    std::size_t number = 0;  // from 1, in the order of the input
    std::string text;
    bool tooLong = false;  // dropped whole; the text is empty

    bool operator==(const InputMessage&) const = default;
};

class InputSplitter {
public:
    virtual ~InputSplitter() = default;

    // The messages that `bytes` complete or that pass the limit, in order.
    virtual std::vector<InputMessage> feed(std::string_view bytes) = 0;
    // What is left at the end of the input.
    virtual std::vector<InputMessage> finish() = 0;

    // What one message is called in a diagnostic: "line", "message".
    virtual std::string_view unit() const = 0;
    // The longest message kept, in bytes.
    virtual std::size_t limit() const = 0;
};

// Why a message of `splitter` that is too long was dropped: "longer than 16 MiB".
std::string tooLongReason(const InputSplitter& splitter);

// Tells on standard error that message `number` of the input is passed over and why, as
// "<program>: line 5 ignored: <why>". Standard output stays the page's alone.
void tellIgnored(std::string_view unit, std::size_t number, const std::string& why);
