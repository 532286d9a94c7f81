/*
 * Shows downloads to a person on standard output in one of two ways. On a terminal it keeps a live
 * block at the bottom, one line per running entry plus a totals line. Each message first erases
 * that block, prints above it, and draws it again; liveColumns_ keeps the width of each drawn line
 * so that eraseLive knows how many rows to clear. Other output gets time-stamped lines at events
 * and at each new tenth of a download. Failures go to the error stream through tell, which ignores
 * silent_; everything else on out is held back by silent_.
 */
#include "hosts/get/ProgressView.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>

#include "hosts/get/BoardSummary.h"
#include "hosts/get/ProgressLine.h"

namespace {

// Redraws for progress alone come no closer than this; other events redraw at once.
constexpr std::chrono::milliseconds kRedrawInterval{100};
// Used when no terminal size is known.
constexpr std::size_t kDefaultWidth = 80;

int tenthOf(const DownloadEntry& entry) {
    // Integer division gives 0 to 10: 3 MB of 10 MB gives 3. An unknown total gives 0.
    return entry.lenSvr > 0 ? static_cast<int>(entry.lenLoc * 10 / entry.lenSvr) : 0;
}

std::string endedLine(const DownloadEntry& entry) {
    switch (entry.state) {
        case EntryState::Skipped:
            return skippedLine(entry);
        case EntryState::Complete:
            return eventLine(BoardEvent::Completed, entry);
        default:
            // Any state but Skipped or Complete is told as stopped; showEnded keeps failed entries
            // out.
            return eventLine(BoardEvent::Stopped, entry);
    }
}

std::string localTimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[16] = {};
    // If the local time or its formatting fails, the line goes out unstamped. "HH:MM:SS " takes 9
    // bytes plus the terminator, within the 16-byte buffer.
    if (::localtime_r(&now, &local) == nullptr ||
        std::strftime(text, sizeof text, "%H:%M:%S ", &local) == 0) {
        return std::string();
    }
    return text;
}

std::size_t stdoutColumns() {
    winsize size{};
    // A failed ioctl gives 0, which terminalColumns and drawLive read as unknown.
    return ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

std::size_t stdoutRows() {
    winsize size{};
    return ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_row : 0;
}

}  // namespace

std::string eraseRows(std::size_t rows) {
    if (rows == 0) {
        return std::string();
    }
    // With ANSI sequences, "n F" moves up n rows to the block's first row. Each row is then
    // cleared, moving down with "1E", and the cursor goes back up rows - 1. For 3 rows: up 3,
    // clear, down, clear, down, clear, up 2, so the next output starts where the block began.
    std::string sequence = "\x1b[" + std::to_string(rows) + "F";
    for (std::size_t row = 1; row < rows; ++row) {
        sequence += "\x1b[2K\x1b[1E";
    }
    sequence += "\x1b[2K";
    if (rows > 1) {
        sequence += "\x1b[" + std::to_string(rows - 1) + "F";
    }
    return sequence;
}

ProgressView::ProgressView(std::FILE* out, bool terminal, std::size_t width, std::FILE* errors)
    : out_(out), errors_(errors), terminal_(terminal), width_(width), stamp_(localTimeStamp) {}

ProgressView ProgressView::forStdout() {
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    ProgressView view(stdout, terminal, kDefaultWidth);
    if (terminal) {
        // The size is read from the terminal only here; other output keeps the default width.
        view.setColumns(stdoutColumns);
        view.setRows(stdoutRows);
    }
    return view;
}

double ProgressView::seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
}

void ProgressView::summarize(const std::string& line) {
    if (!silent_) {
        printLine(line);
    }
}

void ProgressView::show(BoardEvent event, const DownloadEntry& entry, const DownloadBoard& board) {
    // A failure is told once, by the session, through tell().
    if (silent_ || event == BoardEvent::Failed) {
        return;
    }
    if (terminal_) {
        showLive(event, entry, board);
    } else {
        showPlain(event, entry);
    }
}

void ProgressView::showEnded(const DownloadEntry& entry, const DownloadBoard& board) {
    // Failed entries were already told through tell.
    if (entry.state != EntryState::Failed) {
        note(endedLine(entry), board);
    }
}

void ProgressView::note(const std::string& line, const DownloadBoard& board) {
    if (silent_) {
        return;
    }
    eraseLive();
    printLine(terminal_ ? line : stamp_() + line);
    if (terminal_) {
        drawLive(board);
    }
}

void ProgressView::tell(const std::string& line, const DownloadBoard& board) {
    // The block is redrawn only if it was up. out is flushed before the error line so the two
    // streams appear in order.
    const bool live = !liveColumns_.empty();
    eraseLive();
    std::fflush(out_);
    std::fputs(line.c_str(), errors_);
    std::fputc('\n', errors_);
    std::fflush(errors_);
    if (live) {
        drawLive(board);
    }
}

void ProgressView::redraw(const DownloadBoard& board) {
    if (!liveColumns_.empty()) {
        eraseLive();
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
        // The first report of an entry records its tenth and prints nothing. Later reports print
        // only when the tenth rises and is below 10: from 0, 35% prints at tenth 3, 38% prints
        // nothing, and 100% is left to the completion line.
        auto [shown, fresh] = tenthShown_.try_emplace(entry.id, tenth);
        if (fresh || tenth <= shown->second || tenth >= 10) {
            return;
        }
        shown->second = tenth;
        printLine(stamp_() + plainProgressLine(entry));
        return;
    }
    if (event == BoardEvent::Began || event == BoardEvent::StartedOver) {
        // The baseline is reset, so after a start over the tenths print again from the new point.
        tenthShown_[entry.id] = tenthOf(entry);
    }
    const std::string line = eventLine(event, entry);
    if (!line.empty()) {
        printLine(stamp_() + line);
    }
}

void ProgressView::showLive(BoardEvent event, const DownloadEntry& entry,
                            const DownloadBoard& board) {
    const auto now = std::chrono::steady_clock::now();
    // Progress alone redraws at most every 100 ms; None never draws.
    if (event == BoardEvent::None ||
        (event == BoardEvent::Progress && now - lastDraw_ < kRedrawInterval)) {
        return;
    }
    eraseLive();
    const std::string line = eventLine(event, entry);
    // A fresh download shows as its live line; a resume says where it resumes.
    if ((event != BoardEvent::Began || entry.beganAt > 0) && !line.empty()) {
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
    if (liveColumns_.empty()) {
        return;
    }
    // A terminal made narrower since the lines were drawn wraps each of them onto more rows.
    const std::size_t columns = terminalColumns();
    std::size_t rows = 0;
    for (const std::size_t drawn : liveColumns_) {
        // A line wider than the terminal takes ceil(drawn / columns) rows: a 79-column line on 40
        // columns takes 2.
        rows += drawn > columns ? (drawn + columns - 1) / columns : 1;
    }
    std::fputs(eraseRows(rows).c_str(), out_);
    liveColumns_.clear();
}

void ProgressView::drawLive(const DownloadBoard& board) {
    if (columns_) {
        // One column less than the terminal, so a full line never fills the last column.
        width_ = terminalColumns() - 1;
    }
    // One row stays for the cursor below the lines, one for the totals, which count the rest.
    const std::size_t rows = rows_ ? rows_() : 0;
    // Unknown rows mean no limit; 10 rows leave 8 entry lines, and 2 or fewer leave none.
    std::size_t room = rows == 0 ? SIZE_MAX : rows > 2 ? rows - 2 : 0;
    for (const DownloadEntry* entry : board.running()) {
        if (room == 0) {
            break;
        }
        drawLiveLine(progressLine(*entry, width_));
        --room;
    }
    // The totals line is drawn only while entries are open and the terminal has more than one row.
    if (board.counts().open() > 0 && (rows == 0 || rows > 1)) {
        drawLiveLine(fitColumns(totalsLine(board, seconds(), width_), width_));
    }
    std::fflush(out_);
}

void ProgressView::drawLiveLine(const std::string& line) {
    std::fputs(line.c_str(), out_);
    // "ESC [K" clears what a longer earlier line left on this row.
    std::fputs("\x1b[K\n", out_);
    liveColumns_.push_back(displayColumns(line));
}

std::size_t ProgressView::terminalColumns() const {
    const std::size_t columns = columns_ ? columns_() : 0;
    // Too narrow a terminal is drawn as if it had the fewest columns a line can use.
    constexpr std::size_t kFewest = 20;
    // An unknown width falls back to width_ + 1, matching drawLive's width_ = columns - 1;
    // anything narrower is counted as 20 columns.
    return columns == 0 ? width_ + 1 : std::max(columns, kFewest);
}
