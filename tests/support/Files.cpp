/*
 * Reads a whole file into a string and writes a string over a file, both in binary mode so line
 * endings pass through unchanged.
 */
#include "tests/support/Files.h"

#include <fstream>
#include <iterator>

namespace vantrel::test {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the stream buffer, so a write that fails only at flush still sets the fail
    // bit checked below.
    out.close();
    return !out.fail();
}

}  // namespace vantrel::test
