/*
 * Checks the text helpers behind download progress output: counting terminal columns, cutting text
 * to a column budget, drawing a proportional bar, and composing the live and plain lines for a
 * download entry. Widths of finished lines are measured with displayColumns, so the later tests
 * rely on the first.
 */
#include "hosts/get/ProgressLine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Builds an entry halfway through, with fixed percent, speed and remaining strings, so only the
// name and the lengths vary between cases.
DownloadEntry runningEntry(std::string name, std::int64_t lenLoc, std::int64_t lenSvr) {
    DownloadEntry entry;
    entry.id = 1;
    entry.name = std::move(name);
    entry.lenLoc = lenLoc;
    entry.lenSvr = lenSvr;
    entry.percent = "50%";
    entry.speed = "512 KB/s";
    entry.remaining = "00:00:03";
    entry.state = EntryState::Running;
    return entry;
}

TEST(ProgressLineTest, CountsColumnsAsATerminalShowsThem) {
    // A wide character takes two columns, so "中文.bin" counts 8; the last three cases pin down byte
    // sequences that do not map to one column per byte.
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"", 0}, {"abc", 3}, {"中文.bin", 8}, {"e\xCC\x81", 1}, {"\xFF", 1}, {"\xE4\xB8", 2},
    };
    for (const auto& [text, columns] : cases) {
        EXPECT_EQ(displayColumns(text), columns) << text;
    }
}

TEST(ProgressLineTest, CutsTextToColumnsOnWholeCharacters) {
    // The ellipsis uses one column of the budget: "abcdef" in 4 keeps three letters, and "中文中文" in
    // 4 keeps one wide character, because a second one would need 2+2+1 = 5 columns.
    const std::vector<std::tuple<std::string, std::size_t, std::string>> cases = {
        {"abcdef", 6, "abcdef"}, {"abcdef", 4, "abc…"}, {"中文中文", 5, "中文…"},
        {"中文中文", 4, "中…"},  {"abc", 0, ""},        {"abc", 1, "…"},
    };
    for (const auto& [text, columns, expected] : cases) {
        const std::string fitted = fitColumns(text, columns);
        EXPECT_EQ(fitted, expected) << text << " in " << columns;
        EXPECT_LE(displayColumns(fitted), columns);
    }
}

TEST(ProgressLineTest, FillsTheBarInProportion) {
    // With 10 cells the filled count is rounded down (99/100 gives 9), a zero total gives an empty
    // bar, and lengths outside 0..total are clamped.
    const std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> cases = {
        {0, 100, "[----------]"},  {50, 100, "[#####-----]"}, {100, 100, "[##########]"},
        {99, 100, "[#########-]"}, {5, 0, "[----------]"},    {150, 100, "[##########]"},
        {-5, 100, "[----------]"},
    };
    for (const auto& [done, total, bar] : cases) {
        EXPECT_EQ(progressBar(done, total, 10), bar) << done << "/" << total;
    }
}

TEST(ProgressLineTest, ShowsEveryFigureOfARunningEntryWithinTheWidth) {
    // 1572864 and 3145728 bytes are exactly 1.5 and 3 times 1048576, hence "1.50 MB / 3.00 MB"; at
    // 120 columns the bar has 20 cells.
    const DownloadEntry entry = runningEntry("big.iso", 1572864, 3145728);
    const std::string line = progressLine(entry, 120);
    for (const char* part : {"big.iso", "[##########----------]", "50%", "1.50 MB / 3.00 MB",
                             "512 KB/s", "00:00:03"}) {
        EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
    }
    // A narrower terminal gets a shorter bar, and the name keeps its room.
    const std::string narrow = progressLine(runningEntry("sample-disk.img", 1, 2), 79);
    EXPECT_TRUE(narrow.starts_with("sample-disk.img ")) << narrow;
    EXPECT_NE(narrow.find("[#####-----]"), std::string::npos) << narrow;
    // A 100-character name has to be cut so that the whole line stays within the width.
    for (const std::size_t width : {120u, 80u, 40u}) {
        EXPECT_LE(displayColumns(progressLine(runningEntry(std::string(100, 'n'), 1, 2), width)),
                  width);
    }
}

TEST(ProgressLineTest, TellsEachEventInAPlainLine) {
    DownloadEntry entry = runningEntry("a.bin", 1048576, 3145728);
    EXPECT_EQ(eventLine(BoardEvent::Began, entry), "a.bin: downloading");
    // A nonzero beganAt turns the start message into a resume message that gives that offset.
    entry.beganAt = 1048576;
    EXPECT_EQ(eventLine(BoardEvent::Began, entry), "a.bin: resuming at 1.00 MB");
    EXPECT_EQ(eventLine(BoardEvent::Stopped, entry), "a.bin: stopped at 1.00 MB / 3.00 MB");
    EXPECT_EQ(plainProgressLine(entry), "a.bin: 50% (1.00 MB / 3.00 MB, 512 KB/s, 00:00:03 left)");
    entry.reason = "why";
    entry.url = "http://h/a?x";
    EXPECT_EQ(eventLine(BoardEvent::Failed, entry), "failed: a.bin (http://h/a?x): why");
    entry.lenLoc = entry.lenSvr;
    entry.elapsed = "00:00:02";
    EXPECT_EQ(eventLine(BoardEvent::Completed, entry), "a.bin: complete, 3.00 MB in 00:00:02");
    EXPECT_EQ(skippedLine(entry), "a.bin: already complete (3.00 MB)");
    // A progress event yields an empty event line.
    EXPECT_EQ(eventLine(BoardEvent::Progress, entry), "");
}

}  // namespace
