#pragma once
// The figures of get's downloads taken together: the totals line under the live lines and the
// summary at the end. A figure that is not known yet reads "--".
#include <cstdint>
#include <string>

#include "hosts/get/DownloadBoard.h"

struct BoardCounts {
    int done = 0;  // complete, in this run or before it
    int running = 0;
    int waiting = 0;
    int failed = 0;
    int stopped = 0;
    std::int64_t received = 0;  // bytes that arrived in this run
    std::int64_t onDisk = 0;    // bytes of the files so far
    std::int64_t total = 0;     // the files' lengths, when every one is known
    bool totalKnown = true;
};

BoardCounts countBoard(const DownloadBoard& board);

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
