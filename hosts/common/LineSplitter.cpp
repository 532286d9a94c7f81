#include "hosts/common/LineSplitter.h"

std::vector<std::string> LineSplitter::feed(std::string_view bytes) {
    std::vector<std::string> lines;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end);
        if (!overlong_) {
            if (partial_.size() + piece.size() > maxLength_ + 1) {
                // One byte of slack for the "\r" that a CRLF line carries before its "\n".
                overlong_ = true;
                partial_.clear();
            } else {
                partial_.append(piece);
            }
        }
        if (end == std::string_view::npos) {
            break;
        }
        endLine(lines);
        bytes.remove_prefix(end + 1);
    }
    return lines;
}

std::vector<std::string> LineSplitter::finish() {
    std::vector<std::string> lines;
    if (!partial_.empty() || overlong_) {
        endLine(lines);
    }
    return lines;
}

void LineSplitter::endLine(std::vector<std::string>& lines) {
    if (!partial_.empty() && partial_.back() == '\r') {
        partial_.pop_back();
    }
    if (overlong_ || partial_.size() > maxLength_) {
        ++dropped_;
    } else {
        lines.push_back(std::move(partial_));
    }
    partial_.clear();
    overlong_ = false;
}
