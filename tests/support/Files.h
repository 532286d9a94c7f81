#pragma once
// Whole-file helpers for tests that prepare or check files on disk.
#include <string>
#include <string_view>

namespace vantrel::test {

// The file's bytes; empty when it cannot be read.
std::string readFile(const std::string& path);
// Replaces the file with `bytes`; false when it cannot be written in full.
bool writeFile(const std::string& path, std::string_view bytes);

}  // namespace vantrel::test
