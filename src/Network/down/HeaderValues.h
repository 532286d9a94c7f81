#pragma once
// Readings of the response header values that the transfer reports to its job.
#include <cstdint>
#include <string>

namespace Network {

struct ContentRange {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::int64_t total = 0;
};

// The figures of the last "first-last/total" in a Content-Range value (after its first "bytes "),
// all 0 when there is none; a figure too large for 64 bits reads as the largest one.
ContentRange parseContentRange(const std::string& value);

// The file name of a Content-Disposition value (see dispositionFileName) as UTF-16; empty when the
// value names none.
std::u16string dispositionName(const std::string& value);

// True when a Content-Length value is a plain decimal number: digits only, at least one, nothing
// else (a sign, a blank inside, a list or a unit make the body's end unknowable).
bool isPlainLength(const std::string& value);

// The text after the last '/' of an address, its query included and its "#fragment" left out:
// the fragment never reaches the server and is no part of the file's name.
std::u16string lastSegment(const std::u16string& url);

// Seconds since 1970 as an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"), in English whatever the
// locale, as If-Modified-Since wants it.
std::string httpDate(std::int64_t seconds);
// The seconds since 1970 of an HTTP date in any of its three forms; -1 when it cannot be read.
std::int64_t parseHttpDate(const std::string& text);

}  // namespace Network
