#pragma once
// Cuts a byte stream into lines: "\n" ends a line, a "\r" before it is dropped, and what is left
// at the end of the stream is the last line. Every reader of lines cuts them here, so that a line
// too long is handled alike everywhere (see InputSplitter.h).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/common/InputSplitter.h"

class LineSplitter : public InputSplitter {
public:
    // A line longer than `maxLength` bytes is given as too long as soon as it passes the limit.
    explicit LineSplitter(std::size_t maxLength = kDefaultMaxLength) : maxLength_(maxLength) {}

    static constexpr std::size_t kDefaultMaxLength = 16 * 1024 * 1024;

    std::vector<InputMessage> feed(std::string_view bytes) override;
    // The unterminated rest at the end of the stream, if any.
    std::vector<InputMessage> finish() override;

    std::string_view unit() const override { return "line"; }
    std::size_t limit() const override { return maxLength_; }

private:
    void take(std::string_view piece, std::vector<InputMessage>& lines);
    void endLine(std::vector<InputMessage>& lines);

    std::size_t maxLength_;
    std::string partial_;
    std::size_t number_ = 0;  // lines begun so far
    bool begun_ = false;      // whether the current line has its number
    bool tooLong_ = false;    // the current line was given as too long already
};
