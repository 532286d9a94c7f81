/*
 * Prints the progress of get's downloads in one of two ways. On a terminal, finished events are
 * printed as lines above a block of live lines, one per running entry; the block is erased with
 * escape codes and redrawn after each event, and pure progress redraws are throttled. Elsewhere,
 * each event gives a line, and progress gives a line only when an entry reaches a new tenth.
 * showEnded prints entries that end without an event, and finish removes the live block.
 */
#include "hosts/ProgressView.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "hosts/ProgressLine.h"

namespace {

// Redraws for progress alone come no closer than this; other events redraw at once.
constexpr std::chrono::milliseconds kRedrawInterval{100};
constexpr std::size_t kDefaultWidth = 80;

// 450 of 1000 bytes gives 4; an unknown server length gives 0.
int tenthOf(const DownloadEntry& entry) {
    return entry.lenSvr > 0 ? static_cast<int>(entry.lenLoc * 10 / entry.lenSvr) : 0;
}

// Any state other than the three named ones is told as a stop.
std::string endedLine(const DownloadEntry& entry) {
    switch (entry.state) {
        case EntryState::Skipped:
            return skippedLine(entry);
        case EntryState::Complete:
            return eventLine(BoardEvent::Completed, entry);
        case EntryState::Failed:
            return eventLine(BoardEvent::Failed, entry);
        default:
            return eventLine(BoardEvent::Stopped, entry);
    }
}

}  // namespace

ProgressView::ProgressView(std::FILE* out, bool terminal, std::size_t width)
    : out_(out), terminal_(terminal), width_(width) {}

ProgressView ProgressView::forStdout() {
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    winsize size{};
    const bool sized =
        terminal && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0;
    return ProgressView(stdout, terminal, sized ? size.ws_col - 1 : kDefaultWidth);
}

void ProgressView::show(BoardEvent event, const DownloadEntry& entry, const DownloadBoard& board) {
    if (terminal_) {
        showLive(event, entry, board);
    } else {
        showPlain(event, entry);
    }
}

void ProgressView::showEnded(const DownloadEntry& entry, const DownloadBoard& board) {
    eraseLive();
    printLine(endedLine(entry));
    if (terminal_) {
        drawLive(board);
    }
}

void ProgressView::finish() {
    eraseLive();
    std::fflush(out_);
}

void ProgressView::showPlain(BoardEvent event, const DownloadEntry& entry) {
    if (event == BoardEvent::Progress || event == BoardEvent::Checkpoint) {
        // A line per tenth, so that a log of a long download stays short; the whole is told by
        // the completion line.
        const int tenth = tenthOf(entry);
        // An entry seen first through progress, without Began, only records its tenth. A line
        // follows only when the tenth rises and stays below 10: recorded 3, now 4, prints; now 10
        // does not.
        auto [shown, fresh] = tenthShown_.try_emplace(entry.id, tenth);
        if (fresh || tenth <= shown->second || tenth >= 10) {
            return;
        }
        shown->second = tenth;
        printLine(plainProgressLine(entry));
        return;
    }
    if (event == BoardEvent::Began) {
        // Resets the count for an entry that begins again, so the next line comes at the next new
        // tenth.
        tenthShown_[entry.id] = tenthOf(entry);
    }
    const std::string line = eventLine(event, entry);
    if (!line.empty()) {
        printLine(line);
    }
}

void ProgressView::showLive(BoardEvent event, const DownloadEntry& entry,
                            const DownloadBoard& board) {
    const auto now = std::chrono::steady_clock::now();
    // Only plain progress is held back; a checkpoint or end still redraws within the interval.
    if (event == BoardEvent::None ||
        (event == BoardEvent::Progress && now - lastDraw_ < kRedrawInterval)) {
        return;
    }
    eraseLive();
    const std::string line = eventLine(event, entry);
    // A beginning has no line of its own; its live line, drawn below, shows it.
    if (event != BoardEvent::Began && !line.empty()) {
        printLine(line);
    }
    drawLive(board);
    lastDraw_ = now;
}

void ProgressView::printLine(const std::string& line) {
    std::fputs(line.c_str(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

void ProgressView::eraseLive() {
    if (liveLines_ > 0) {
        // To the start of the first live line, then clear to the end of the screen.
        std::fprintf(out_, "\x1b[%zuF\x1b[J", liveLines_);
        liveLines_ = 0;
    }
}

void ProgressView::drawLive(const DownloadBoard& board) {
    for (const DownloadEntry& entry : board.entries()) {
        if (entry.state == EntryState::Running) {
            std::fputs(progressLine(entry, width_).c_str(), out_);
            // Clears what a longer earlier line left to the right on the same row.
            std::fputs("\x1b[K\n", out_);
            // Counts the drawn rows so that eraseLive can move back over exactly this many.
            ++liveLines_;
        }
    }
    std::fflush(out_);
}
