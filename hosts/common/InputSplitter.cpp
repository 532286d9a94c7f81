/*
 * Formats and prints the diagnostic for an input message that was dropped.
 */
#include "hosts/common/InputSplitter.h"

#include <cerrno>
#include <cstdio>

std::string tooLongReason(const InputSplitter& splitter) {
    constexpr std::size_t kMiB = 1024 * 1024;
    const std::size_t limit = splitter.limit();
    // A limit of 16777216 gives "longer than 16 MiB"; 1000 gives "longer than 1000 bytes".
    return "longer than " + (limit % kMiB == 0 ? std::to_string(limit / kMiB) + " MiB"
                                               : std::to_string(limit) + " bytes");
}

void tellIgnored(std::string_view unit, std::size_t number, const std::string& why) {
    std::fprintf(stderr, "%s: %.*s %zu ignored: %s\n", program_invocation_short_name,
                 static_cast<int>(unit.size()), unit.data(), number, why.c_str());
}
