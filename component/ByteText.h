#pragma once
// The texts of sizes and durations that the page shows.
#include <cstdint>
#include <string>

// "0byte", "512bytes" below 1024 (negative counts too), else three significant digits with a
// unit: "1.50 KB", "1.00 MB".
std::u16string formatByteSize(std::int64_t count);

// Hours, minutes and seconds, each at least two digits: "00:00:07", "100:00:00", "-00:00:07".
std::string formatDuration(std::int32_t seconds);
