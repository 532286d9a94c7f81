/*
 * Builds the text of the totals line and the summary line from a board's counts. Sizes go through
 * byteSize and durations through formatDuration. The rate and the time left wait for a second of
 * run time before they show.
 */
#include "hosts/get/BoardSummary.h"

#include <cmath>

#include "component/ByteText.h"
#include "hosts/get/ProgressLine.h"
#include "platform/Utf.h"

namespace {

// A speed measured over less than this is too rough to show while the run goes on.
constexpr double kSteadySeconds = 1;

// The rest is assumed to come at this run's average rate. For example, 1,000,000 bytes received in
// 2 s gives 500,000/s; with total 3,000,000 and onDisk 1,000,000, the remaining 2,000,000 take 4
// s. The rate uses received, while the remainder uses onDisk, so a resumed file's earlier bytes
// shorten the wait without raising the rate.
std::string timeLeft(const BoardCounts& counts, double seconds) {
    if (!counts.totalKnown() || seconds < kSteadySeconds || counts.received <= 0) {
        return "--";
    }
    const double rate = static_cast<double>(counts.received) / seconds;
    const double left = static_cast<double>(counts.total - counts.onDisk) / rate;
    // A negative remainder, with more on disk than the known total, is clamped to 0, and a
    // fraction of a second rounds up.
    return formatDuration(static_cast<std::int32_t>(std::ceil(std::max(left, 0.0))));
}

}  // namespace

std::string rateText(std::int64_t bytes, double seconds) {
    if (seconds <= 0 || bytes <= 0) {
        return "--";
    }
    return byteSize(static_cast<std::int64_t>(static_cast<double>(bytes) / seconds)) + "/s";
}

std::string totalsLine(const DownloadBoard& board, double seconds, std::size_t width) {
    const BoardCounts& counts = board.counts();
    const std::string size = counts.totalKnown()
                                 ? byteSize(counts.onDisk) + " / " + byteSize(counts.total)
                                 : byteSize(counts.onDisk) + " / --";
    const std::string figures =
        "  " + size + "  " +
        (seconds < kSteadySeconds ? "--" : rateText(counts.received, seconds)) + "  " +
        timeLeft(counts, seconds) + " left";
    const std::string full = "total: " + std::to_string(counts.done) + " done, " +
                             std::to_string(counts.running) + " running, " +
                             std::to_string(counts.waiting) + " waiting, " +
                             std::to_string(counts.failed) + " failed" + figures;
    if (full.size() <= width) {
        return full;
    }
    // A narrow terminal keeps the figures and loses words: "3/7 done, 1 failed  ...".
    std::string counted =
        std::to_string(counts.done) + "/" + std::to_string(board.entries().size()) + " done";
    if (counts.failed > 0) {
        counted += ", " + std::to_string(counts.failed) + " failed";
    }
    // The narrow form counts out of every listed entry, so skipped and stopped entries are in the
    // denominator. The figures are not shortened, so the line can still be wider than `width`.
    return counted + figures;
}

std::string summaryLine(const DownloadBoard& board, double seconds) {
    const BoardCounts& counts = board.counts();
    // Rounded to the nearest whole second, so 2.5 s becomes 3.
    const auto whole = static_cast<std::int32_t>(std::lround(seconds));
    const std::size_t files = board.entries().size();
    std::string line = std::to_string(files) + (files == 1 ? " file: " : " files: ") +
                       std::to_string(counts.done) + " complete, " + std::to_string(counts.failed) +
                       " failed";
    if (counts.stopped > 0) {
        line += ", " + std::to_string(counts.stopped) + " stopped";
    }
    line += "; " + byteSize(counts.received) + " in " + formatDuration(whole) + " (" +
            rateText(counts.received, seconds) + ")";
    return line;
}
