#pragma once
// Shows get's downloads: on a terminal a live line per running entry and a totals line, redrawn
// in place and fitted to the terminal's width as it changes; elsewhere plain lines with a time
// stamp, one per event and one per tenth of a file.
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "hosts/get/DownloadBoard.h"

// What takes the cursor up `rows` rows to the first live row, clearing each row on the way back
// down. A terminal that keeps a history (tmux) saves the whole screen into it when the screen is
// cleared from its top-left corner, so clearing to the end of the screen would leave a copy of
// the live lines there at each redraw when they start at the top row.
std::string eraseRows(std::size_t rows);

class ProgressView {
public:
    // `terminal` selects the live lines, drawn `width` columns wide; `errors` takes what tell()
    // writes.
    ProgressView(std::FILE* out, bool terminal, std::size_t width, std::FILE* errors = stderr);
    // The view for standard output, live when it is a terminal.
    static ProgressView forStdout();

    // Tells what `event` changed for `entry`.
    void show(BoardEvent event, const DownloadEntry& entry, const DownloadBoard& board);
    // Tells of an entry that ended without an event of its own (skipped, or closed at the end).
    void showEnded(const DownloadEntry& entry, const DownloadBoard& board);
    // Writes `line` among the ended entries' lines, above the live lines.
    void note(const std::string& line, const DownloadBoard& board);
    // Writes `line` to the error stream, between the lines of the view: the live lines are taken
    // away and drawn again below it. Told even when silenced.
    void tell(const std::string& line, const DownloadBoard& board);
    // From now on shows nothing but what tell() writes.
    void silence() { silent_ = true; }
    // Draws the live lines again, to the terminal's width now: after a resize.
    void redraw(const DownloadBoard& board);
    // Removes the live lines, leaving the lines of the ended entries.
    void finish();
    // Writes the closing line, unless silenced; after finish().
    void summarize(const std::string& line);

    // Seconds since the view was made: the run's time.
    double seconds() const;
    // Where the terminal's width comes from at each redraw; 0 keeps the width given.
    void setColumns(std::function<std::size_t()> columns) { columns_ = std::move(columns); }
    // Where the terminal's height comes from at each redraw; 0 for no bound. The live lines keep
    // within it: rows scrolled off the top could no longer be cleared.
    void setRows(std::function<std::size_t()> rows) { rows_ = std::move(rows); }
    // What begins each plain line: the local time by default.
    void setStamp(std::function<std::string()> stamp) { stamp_ = std::move(stamp); }

private:
    void showPlain(BoardEvent event, const DownloadEntry& entry);
    void showLive(BoardEvent event, const DownloadEntry& entry, const DownloadBoard& board);
    void printLine(const std::string& line);
    void eraseLive();
    void drawLive(const DownloadBoard& board);
    void drawLiveLine(const std::string& line);
    std::size_t terminalColumns() const;

    std::FILE* out_;
    std::FILE* errors_;
    bool terminal_;
    bool silent_ = false;
    std::size_t width_;
    std::vector<std::size_t> liveColumns_;  // the columns of each live line drawn
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastDraw_;
    std::function<std::size_t()> columns_;
    std::function<std::size_t()> rows_;
    std::function<std::string()> stamp_;
    std::map<std::int32_t, int> tenthShown_;  // plain output: the last tenth told per entry
};
