#pragma once
// A byte count as short text for people: "512 bytes", "1.50 KB", "10.0 KB", "100 KB", "1.00 MB".
#include <cstdint>
#include <string>

namespace platform {

// Below 1024 (negative counts included) the count and " bytes". From 1024 on, three significant
// digits, cut rather than rounded, in the smallest of KB, MB, GB, TB, PB, EB (powers of 1024) that
// keeps the value below 1000; so 1000..1023 of a unit are written as a fraction of the next unit
// ("0.97 MB"), which keeps the text as short as every other size.
std::u16string formatByteSize(std::int64_t count);

}  // namespace platform
