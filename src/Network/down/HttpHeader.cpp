/*
 * Keeps the request's extra headers in a name-ordered map and writes them out as one block of
 * "Name: value\r\n" lines. Every entry passes through set(), so cookie() and range() get the same
 * empty-value and line-break checks.
 */
#include "src/Network/down/HttpHeader.h"

#include "src/Biz/Log.h"

namespace {

bool holdsLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

}  // namespace

HttpHeader::HttpHeader()
    : boundary_("---------------------------7da1d41060a1a"), formType_("multipart/form-data") {
    set("Content-Type", formType_ + "; boundary=" + boundary_);
    set("Accept", "*/*");
}

HttpHeader::~HttpHeader() = default;

void HttpHeader::set(const std::string& name, const std::string& value) {
    if (value.empty()) {
        return;
    }
    if (holdsLineBreak(name)) {
        VLOG_DEBUG("header refused, its name holds a line break");
        return;
    }
    if (holdsLineBreak(value)) {
        // The value may be a secret such as a cookie: log the name only.
        VLOG_DEBUG("header refused, its value holds a line break: " << name);
        return;
    }
    // Names match exactly, so "Accept" and "accept" become two entries and both are written.
    headers_[name] = value;
}

void HttpHeader::remove(const std::string& name) {
    headers_.erase(name);
}

void HttpHeader::cookie(const std::string& value) {
    set("Cookie", value);
}

void HttpHeader::range(std::int64_t first) {
    // A first of 0 asks for the whole file, so no Range is sent; a first of 1024 gives
    // "bytes=1024-".
    if (first > 0) {
        set("Range", "bytes=" + std::to_string(first) + "-");
    }
}

std::string HttpHeader::build() const {
    std::string block;
    for (const auto& [name, value] : headers_) {
        block += name + ": " + value + "\r\n";
    }
    return block;
}
