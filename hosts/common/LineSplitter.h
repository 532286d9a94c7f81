#pragma once
// Cuts a byte stream into lines: "\n" ends a line, a "\r" before it is dropped, and what is left
// at the end of the stream is the last line.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class LineSplitter {
public:
    // A line longer than `maxLength` bytes is dropped whole; dropped() counts such lines.
    explicit LineSplitter(std::size_t maxLength = kDefaultMaxLength) : maxLength_(maxLength) {}

    static constexpr std::size_t kDefaultMaxLength = 16 * 1024 * 1024;

    // The lines that `bytes` completes, in order.
    std::vector<std::string> feed(std::string_view bytes);
    // The unterminated rest at the end of the stream, if any.
    std::vector<std::string> finish();

    std::size_t dropped() const { return dropped_; }

private:
    void endLine(std::vector<std::string>& lines);

    std::size_t maxLength_;
    std::string partial_;
    bool overlong_ = false;
    std::size_t dropped_ = 0;
};
