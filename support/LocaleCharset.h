#pragma once
// The narrow character set of the user's locale, and conversions between it and UTF-8. Log lines
// are written in it, as other programs of the same user read their text.
#include <string>

namespace Korbex {

// The character set of the locale that the environment names (LC_ALL, LC_CTYPE, LANG), read once
// per process without touching the process's own locale. Empty when that locale is not installed.
const std::string& localeCharset();

// The character set of the named locale ("" for the environment's); empty when it is not installed.
std::string charsetOfLocale(const char* localeName);

// True when narrow text in `charset` is taken as UTF-8: UTF-8 itself, and the plain ASCII of the C
// locale (or an unknown set), which could hold nothing beyond ASCII and would lose every other
// character of a path to '?'.
bool narrowIsUtf8(const std::string& charset);

// UTF-8 to `charset`; a character the set cannot hold becomes '?'. Unknown sets give the input.
std::string utf8ToCharset(const std::string& utf8, const std::string& charset);

// `charset` to UTF-8; a byte sequence that is not valid there becomes U+FFFD. Unknown sets give
// the input.
std::string charsetToUtf8(const std::string& text, const std::string& charset);

}  // namespace Korbex
