#pragma once
// Shows get's downloads: on a terminal a live line per running entry, redrawn in place; elsewhere
// plain lines, one per event and one per tenth of a file.
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <map>

#include "hosts/DownloadBoard.h"

class ProgressView {
public:
    // `terminal` selects the live lines, drawn `width` columns wide.
    ProgressView(std::FILE* out, bool terminal, std::size_t width);
    // The view for standard output, live when it is a terminal.
    static ProgressView forStdout();

    // Tells what `event` changed for `entry`.
    void show(BoardEvent event, const DownloadEntry& entry, const DownloadBoard& board);
    // Tells of an entry that ended without an event of its own (skipped, or closed at the end).
    void showEnded(const DownloadEntry& entry, const DownloadBoard& board);
    // Removes the live lines, leaving the lines of the ended entries.
    void finish();

private:
    void showPlain(BoardEvent event, const DownloadEntry& entry);
    void showLive(BoardEvent event, const DownloadEntry& entry, const DownloadBoard& board);
    void printLine(const std::string& line);
    void eraseLive();
    void drawLive(const DownloadBoard& board);

    std::FILE* out_;
    bool terminal_;
    std::size_t width_;
    std::size_t liveLines_ = 0;
    std::chrono::steady_clock::time_point lastDraw_;
    std::map<std::int32_t, int> tenthShown_;  // plain output: the last tenth told per entry
};
