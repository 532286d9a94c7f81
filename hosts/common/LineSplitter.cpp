/*
 * Cuts the input into lines ended by "\n" across feed calls. partial_ holds the current line,
 * begun_ marks that bytes of it came, and tooLong_ marks that it was already dropped and reported.
 * finish returns a final line that has no line feed.
 */
#include "hosts/common/LineSplitter.h"

std::vector<InputMessage> LineSplitter::feed(std::string_view bytes) {
    std::vector<InputMessage> lines;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        take(bytes.substr(0, end), lines);
        // With no "\n", the rest is kept and the line stays open for the next feed.
        if (end == std::string_view::npos) {
            break;
        }
        endLine(lines);
        bytes.remove_prefix(end + 1);
    }
    return lines;
}

std::vector<InputMessage> LineSplitter::finish() {
    std::vector<InputMessage> lines;
    // Input ending in "\n" leaves begun_ false, so no empty extra line appears.
    if (begun_) {
        endLine(lines);
    }
    return lines;
}

void LineSplitter::take(std::string_view piece, std::vector<InputMessage>& lines) {
    if (!begun_) {
        begun_ = true;
        ++number_;
    }
    if (tooLong_) {
        return;
    }
    // One byte of slack for the "\r" that a CRLF line carries before its "\n".
    if (partial_.size() + piece.size() > maxLength_ + 1) {
        tooLong_ = true;
        partial_.clear();
        lines.push_back({number_, std::string(), true});
        return;
    }
    partial_.append(piece);
}

void LineSplitter::endLine(std::vector<InputMessage>& lines) {
    if (!partial_.empty() && partial_.back() == '\r') {
        partial_.pop_back();
    }
    if (!tooLong_) {
        // A line of 11 bytes without "\r" passes the slack test but is dropped here, reported at
        // its end.
        const bool over = partial_.size() > maxLength_;
        lines.push_back({number_, over ? std::string() : std::move(partial_), over});
    }
    partial_.clear();
    begun_ = false;
    tooLong_ = false;
}
