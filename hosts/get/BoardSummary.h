#pragma once
// The figures of get's downloads taken together: the totals line under the live lines and the
// summary at the end. A figure that is not known yet reads "--".
#include <cstdint>
#include <string>

#include "hosts/get/DownloadBoard.h"

// "1.20 MB/s" for `bytes` in `seconds`; "--" before any time has passed or a byte has come.
std::string rateText(std::int64_t bytes, double seconds);

// "total: 1 done, 2 running, 2 waiting, 0 failed  1.20 MB / 3.00 MB  512 KB/s  00:00:03 left",
// `seconds` after the run began; the speed and time left read "--" in the first second. When that
// is wider than `width` columns: "1/5 done, 1 failed  1.20 MB / 3.00 MB  512 KB/s  00:00:03 left".
std::string totalsLine(const DownloadBoard& board, double seconds,
                       std::size_t width = std::string::npos);

// The line that ends a run: "5 files: 4 complete, 1 failed; 3.00 MB in 00:00:02 (1.50 MB/s)".
// The failures themselves are told apart, each with its reason.
std::string summaryLine(const DownloadBoard& board, double seconds);
