#pragma once
// UTF-16 <-> UTF-8 for the file-system calls of this layer. Invalid input (a lone surrogate, a
// malformed byte sequence) becomes U+FFFD; NULs are converted like any other character.
#include <string>

namespace platform {

std::string toUtf8(const std::u16string& text);
std::u16string fromUtf8(const std::string& text);

}  // namespace platform
