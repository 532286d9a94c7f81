#pragma once
// Conversions between the two text forms of the system: UTF-16 (paths, names, the page's text)
// and byte strings (UTF-8 for JSON, URLs and headers; the locale's narrow set for log lines).
// Each conversion stops at the first NUL; invalid input becomes U+FFFD, never an error.
#include <cstdint>
#include <string>

namespace Korbex {

std::u16string toWide(const std::string& text, bool utf8);
std::u16string utf8ToWide(const std::string& text);
std::string wideToUtf8(const std::u16string& text);
std::string wideToAnsi(const std::u16string& text);

// Decodes %XX escapes and '+' over all bytes, NULs included; a bad escape drops its '%'.
std::string urlDecode(const std::string& text);

std::string intToText(std::int32_t value);

}  // namespace Korbex
