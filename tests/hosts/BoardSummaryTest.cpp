/*
 * Tests how a DownloadBoard's entries add up to totals and summary lines, and how an entry's speed
 * and time left are shown. The fixture adds entries and sets their state and figures directly. The
 * speed counts only the bytes that came in this run, and unknown or too-early figures read as
 * dashes.
 */
#include "hosts/get/BoardSummary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/get/ProgressLine.h"

namespace {

class BoardSummaryTest : public ::testing::Test {
protected:
    DownloadEntry& entry(EntryState state, std::int64_t lenLoc, std::int64_t lenSvr,
                         std::int64_t beganAt = 0) {
        // Ids count up from 1 with the entries, and each entry gets an address made from its id.
        const auto id = static_cast<std::int32_t>(board.entries().size() + 1);
        DownloadEntry& added =
            board.add(id, "http://h/" + std::to_string(id) + ".bin", ResumeFigures());
        added.state = state;
        added.lenLoc = lenLoc;
        added.lenSvr = lenSvr;
        added.beganAt = beganAt;
        return added;
    }

    DownloadBoard board;
};

TEST_F(BoardSummaryTest, ARateNeedsTimeAndAByte) {
    EXPECT_EQ(rateText(0, 5), "--");
    EXPECT_EQ(rateText(1000, 0), "--");
    EXPECT_EQ(rateText(1000, 0.5), "1.95 KB/s");
    EXPECT_EQ(rateText(2097152, 2), "1.00 MB/s");
}

TEST_F(BoardSummaryTest, TotalsCountOnlyThisRunsBytesForTheSpeed) {
    entry(EntryState::Skipped, 1000, 1000);
    entry(EntryState::Complete, 1000, 1000, 400);  // resumed: 600 bytes came in this run
    entry(EntryState::Running, 400, 1000);
    entry(EntryState::Failed, 10, 0);  // its 10 bytes came too, though the file failed
    entry(EntryState::Waiting, 0, 1000);
    // Bytes are 2400 of 4000, since the failed entry's 10 are left out (2400 / 1024 = 2.34). The
    // speed of 1010 is 600 resumed, 400 running and the failed entry's 10, without the skipped
    // entry's 1000. The 1600 bytes left at 1010 bytes/s read 00:00:02.
    EXPECT_EQ(totalsLine(board, 1.0),
              "total: 2 done, 1 running, 1 waiting, 1 failed  2.34 KB / 3.90 KB  1010 bytes/s  "
              "00:00:02 left");
    EXPECT_EQ(totalsLine(board, 0.2),
              "total: 2 done, 1 running, 1 waiting, 1 failed  2.34 KB / "
              "3.90 KB  --  -- left")
        << "too early to tell a speed";
    entry(EntryState::Waiting, 0, 0);
    EXPECT_NE(totalsLine(board, 1.0).find("2.34 KB / --  1010 bytes/s  -- left"), std::string::npos)
        << "a length still unknown leaves the time left unknown";
}

TEST_F(BoardSummaryTest, ANarrowTerminalKeepsTheFiguresOfTheTotals) {
    entry(EntryState::Complete, 1000, 1000);
    entry(EntryState::Running, 400, 1000);
    entry(EntryState::Failed, 10, 0);
    entry(EntryState::Waiting, 0, 1000);
    // At 70 columns the words shrink to "1/4 done". The 1400 of 3000 bytes show as 2.92 KB, cut
    // rather than rounded from 2.93, and 1410 bytes/s shows as 1.37 KB/s.
    EXPECT_EQ(totalsLine(board, 1.0, 70),
              "1/4 done, 1 failed  1.36 KB / 2.92 KB  1.37 KB/s  00:00:02 left");
    EXPECT_EQ(totalsLine(board, 1.0, 100).substr(0, 17), "total: 1 done, 1 ") << "room for words";
}

TEST_F(BoardSummaryTest, TheSummaryTellsFilesBytesTimeAndSpeed) {
    entry(EntryState::Complete, 2097152, 2097152);
    entry(EntryState::Stopped, 1048576, 4194304);
    entry(EntryState::Failed, 0, 0);
    // 3 MB over 1.6 seconds is 1.875 MB/s, shown cut to 1.87.
    EXPECT_EQ(summaryLine(board, 1.6),
              "3 files: 1 complete, 1 failed, 1 stopped; 3.00 MB in 00:00:02 (1.87 MB/s)");
    DownloadBoard one;
    one.add(1, "http://h/a", ResumeFigures()).state = EntryState::Skipped;
    EXPECT_EQ(summaryLine(one, 0.1), "1 file: 1 complete, 0 failed; 0 bytes in 00:00:00 (--)")
        << "nothing came in this run";
}

TEST(ShownFiguresTest, UnknownSpeedAndTimeReadAsDashes) {
    DownloadEntry entry;
    entry.lenSvr = 1000;
    entry.speed = "0byte/s";
    entry.remaining = "00:00:00";
    // "0byte/s" and "00:00:00" read as unknown, not as zero.
    EXPECT_EQ(shownSpeed(entry), "--");
    EXPECT_EQ(shownRemaining(entry), "--");
    entry.speed = "1.00 MB/s";
    entry.remaining = "00:00:07";
    EXPECT_EQ(shownSpeed(entry), "1.00 MB/s");
    EXPECT_EQ(shownRemaining(entry), "00:00:07");
    entry.lenSvr = 0;
    EXPECT_EQ(shownRemaining(entry), "--") << "no time left without a length";
}

}  // namespace
