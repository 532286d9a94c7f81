/*
 * Feeds a DownloadBoard the JSON messages the control sends and checks what each returns: the
 * event, the entry it reached, and that entry's state, name, reason and resume figures. The
 * fixture's apply() parses the text, passes it to board.apply() and checks that the out-pointer
 * names the expected id, so every message must come after the add() of its entry. Messages for no
 * entry return None and leave the pointer null. The counts tests check that the board's running
 * tallies stay right when messages change entries, and also when the caller changes the entry
 * add() or apply() handed out last.
 */
#include "hosts/get/DownloadBoard.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hosts/get/ProgressLine.h"

namespace {

// A text that fails to parse fails the test and names the text, but whatever value the reader
// built is still returned so the test goes on.
Json::Value parse(const std::string& text) {
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text;
    return value;
}

// One board serves all the steps of a test, so each message sees the entry as earlier messages
// left it; loops that need an untouched entry per case build their own board.
class DownloadBoardTest : public ::testing::Test {
protected:
    // Applies the message and returns the event, checking that it concerns entry `id`.
    BoardEvent apply(const std::string& text, std::int32_t id = 1) {
        // Starts null so that a message that reaches no entry leaves it null and the check below
        // fails.
        DownloadEntry* entry = nullptr;
        const BoardEvent event = board.apply(parse(text), entry);
        EXPECT_TRUE(entry != nullptr && entry->id == id) << text;
        return event;
    }

    // The entry added first; every test that uses it has made an add() before.
    const DownloadEntry& first() const { return board.entries().front(); }

    DownloadBoard board;
};

TEST_F(DownloadBoardTest, FollowsANewDownloadToItsEnd) {
    // The name comes from the address before any message: "a%20b.bin?x=1" loses its query and has
    // %20 decoded, giving "a b.bin".
    board.add(1, "http://h/files/a%20b.bin?x=1", ResumeFigures());
    EXPECT_EQ(first().name, "a b.bin");

    // Even the all-zero report sent before anything arrives counts as Progress.
    EXPECT_EQ(apply(R"({"id":1,"lenLoc":0,"name":"down_process","percent":"0%","sizeLoc":"0byte",
                       "sizeRecv":"0byte","speed":"0byte/s","time":"00:00:00"})"),
              BoardEvent::Progress);
    // The server's length, 3000000, is taken in silently; it shows up later as the second figure.
    EXPECT_EQ(apply(R"({"id":1,"len":3000000,"name":"down_recv_size","size":"2.86 MB"})"),
              BoardEvent::None);
    EXPECT_EQ(
        apply(R"({"id":1,"name":"down_recv_name","nameSvr":"中文.bin","pathLoc":"/d/中文.bin"})"),
        BoardEvent::None);
    // Nothing was kept on disk, so the bytes held at the begin, beganAt, are 0.
    EXPECT_EQ(apply(R"({"id":1,"name":"down_begin"})"), BoardEvent::Began);
    EXPECT_EQ(first().state, EntryState::Running);
    EXPECT_EQ(first().beganAt, 0);
    // down_part yields Checkpoint and changes no figure that is checked.
    EXPECT_EQ(apply(R"({"id":1,"name":"down_part"})"), BoardEvent::Checkpoint);
    EXPECT_EQ(apply(R"({"id":1,"lenLoc":1048576,"name":"down_process","percent":"34%",
                       "speed":"1.00 MB/s","time":"00:00:02"})"),
              BoardEvent::Progress);
    // lenLoc comes from the last progress (1048576) and lenSvr from down_recv_size (3000000); the
    // entry is not yet complete.
    EXPECT_EQ(first().figures(), (ResumeFigures{"/d/中文.bin", 1048576, 3000000, false, {}, 0}));
    EXPECT_EQ(first().name, "中文.bin");
    EXPECT_EQ(first().percent, "34%");

    // Completion raises lenLoc from the last reported 1048576 to the full 3000000 and sets the
    // complete flag, without a final progress message.
    EXPECT_EQ(apply(R"({"id":1,"name":"down_complete","time":"00:00:03"})"), BoardEvent::Completed);
    EXPECT_EQ(first().state, EntryState::Complete);
    EXPECT_EQ(first().figures(), (ResumeFigures{"/d/中文.bin", 3000000, 3000000, true, {}, 0}));
}

// A chunked body has no length until it ends: complete, it is as long as what arrived, so that a
// rerun knows it whole.
TEST_F(DownloadBoardTest, AFileWithoutALengthIsKeptAtWhatArrived) {
    // A length of 0 from down_recv_size stands for no length known.
    board.add(1, "http://h/c", ResumeFigures());
    apply(R"({"id":1,"len":0,"name":"down_recv_size","size":"0byte"})");
    apply(R"({"id":1,"name":"down_recv_name","nameSvr":"c","pathLoc":"/d/c"})");
    apply(R"({"id":1,"lenLoc":100000,"name":"down_process","percent":"0%","speed":"--",)"
          R"("time":"00:00:00"})");
    // With no length known, completion sets both figures to the 100000 bytes that arrived, so the
    // kept figures read as whole.
    EXPECT_EQ(apply(R"({"id":1,"name":"down_complete","time":"00:00:01"})"), BoardEvent::Completed);
    EXPECT_EQ(first().figures(), (ResumeFigures{"/d/c", 100000, 100000, true, {}, 0}));
}

TEST_F(DownloadBoardTest, AResumedEntryStartsFromItsKeptFiguresAndGoesByItsNameOnDisk) {
    // The entry starts from kept figures: 500000 of 600000 bytes already on disk.
    board.add(1, "http://h/a?x=1", ResumeFigures{"/d/a", 500000, 600000, false, {}, 0});
    // The server's name carries "?x=1", yet the entry goes by the last segment of the path on
    // disk, "a".
    apply(R"({"id":1,"name":"down_recv_name","nameSvr":"a?x=1","pathLoc":"/d/a"})");
    EXPECT_EQ(first().name, "a");
    EXPECT_EQ(apply(R"({"id":1,"name":"down_begin"})"), BoardEvent::Began);
    // The begin records the 500000 bytes already held, not 0, and the kept figures stay as they
    // were.
    EXPECT_EQ(first().beganAt, 500000);
    EXPECT_EQ(first().figures(), (ResumeFigures{"/d/a", 500000, 600000, false, {}, 0}));
}

TEST_F(DownloadBoardTest, AResumedEntryWhoseBytesGoBackToTheStartHasStartedOver) {
    board.add(1, "http://h/a", ResumeFigures{"/d/a", 500000, 600000, false, {}, 0});
    // The figures the control tells before the body are the kept ones.
    EXPECT_EQ(apply(R"({"id":1,"lenLoc":500000,"name":"down_process","speed":"0byte/s"})"),
              BoardEvent::Progress);
    // After the begin, lenLoc falls from 500000 to 16384; with a "restart" cause this is
    // StartedOver and beganAt goes back to 0.
    apply(R"({"id":1,"name":"down_begin"})");
    EXPECT_EQ(apply(R"({"id":1,"lenLoc":16384,"name":"down_process",)"
                    R"("restart":"the server's file changed"})"),
              BoardEvent::StartedOver);
    EXPECT_EQ(first().beganAt, 0);
    // eventLine() joins the entry name, "starting over" and the cause the message gave.
    EXPECT_EQ(eventLine(BoardEvent::StartedOver, first()),
              "a: starting over: the server's file changed");
    // Once started over, growing byte counts are plain Progress again.
    EXPECT_EQ(apply(R"({"id":1,"lenLoc":32768,"name":"down_process"})"), BoardEvent::Progress);
}

// Each start-over says the cause the control gave; fewer bytes without one (a newer copy of -N
// that begins beside the complete file) are no start-over.
TEST_F(DownloadBoardTest, BytesGivenUpBeforeTheBodyBeginsSayWhy) {
    struct Case {
        const char* restart;  // null: none given
        BoardEvent event;
    };
    const Case cases[] = {
        {"the file on disk no longer holds the part to resume from", BoardEvent::StartedOver},
        {"the server sent the whole file instead of the rest", BoardEvent::StartedOver},
        {nullptr, BoardEvent::Progress},
    };
    for (const Case& c : cases) {
        // A fresh board per case, so each starts from the same kept figures 500000 of 600000.
        DownloadBoard fresh;
        fresh.add(1, "http://h/a", ResumeFigures{"/d/a", 500000, 600000, false, {}, 0});
        // lenLoc 0 before the begin is below the kept 500000 in every case; only the "restart"
        // field decides between StartedOver and Progress.
        Json::Value message = parse(R"({"id":1,"lenLoc":0,"name":"down_process"})");
        if (c.restart != nullptr) {
            message["restart"] = c.restart;
        }
        DownloadEntry* entry = nullptr;
        EXPECT_EQ(fresh.apply(message, entry), c.event);
        ASSERT_NE(entry, nullptr);
        if (c.restart != nullptr) {
            EXPECT_EQ(eventLine(c.event, *entry), std::string("a: starting over: ") + c.restart);
        }
        fresh.apply(parse(R"({"id":1,"name":"down_begin"})"), entry);
        // The begin reads "a: downloading" whether or not the entry started over first.
        EXPECT_EQ(eventLine(BoardEvent::Began, *entry), "a: downloading");
    }
}

TEST_F(DownloadBoardTest, TellsWhyAnEntryFailedAndKeepsAFailureThroughTheStopThatFollows) {
    board.add(1, "http://h/a", ResumeFigures());
    board.add(2, "http://h/b", ResumeFigures());
    board.add(3, "http://h/c", ResumeFigures());
    board.add(4, "https://h/d", ResumeFigures());
    // Entry 2 gets a local path before it fails, and its reason below names that path.
    apply(R"({"id":2,"name":"down_recv_name","nameSvr":"b","pathLoc":"/ro/b"})", 2);
    // Code 1 with HTTP status 404 is recorded as an Http failure, and the reason is kept as sent.
    EXPECT_EQ(apply(R"({"code":1,"id":1,"name":"down_error","reason":"HTTP 404 Not Found",)"
                    R"("status":404})"),
              BoardEvent::Failed);
    // Code 2 on an entry with a path is a LocalFile failure; the reason becomes "the file /ro/b
    // cannot be written: " followed by the message's reason.
    EXPECT_EQ(apply(R"({"code":2,"id":2,"name":"down_error","reason":"permission denied"})", 2),
              BoardEvent::Failed);
    // The stop that follows a failure yields None and leaves the entry Failed.
    EXPECT_EQ(apply(R"({"id":2,"name":"down_stoped"})", 2), BoardEvent::None);
    // With no reason in the message, the reason becomes "the transfer failed".
    EXPECT_EQ(apply(R"({"code":1,"id":3,"name":"down_error"})", 3), BoardEvent::Failed);
    apply(R"({"code":1,"id":4,"name":"down_error","reason":"certificate verification failed"})", 4);

    EXPECT_EQ(board.entries()[0].state, EntryState::Failed);
    EXPECT_EQ(board.entries()[0].reason, "HTTP 404 Not Found");
    EXPECT_EQ(board.entries()[0].failure, Network::FailureKind::Http);
    EXPECT_EQ(board.entries()[1].state, EntryState::Failed);
    EXPECT_EQ(board.entries()[1].reason, "the file /ro/b cannot be written: permission denied");
    EXPECT_EQ(board.entries()[1].failure, Network::FailureKind::LocalFile);
    EXPECT_EQ(board.entries()[2].reason, "the transfer failed") << "a message without a reason";
    EXPECT_EQ(board.entries()[3].reason,
              "certificate verification failed (--insecure-tls accepts it)");
}

TEST_F(DownloadBoardTest, IgnoresMessagesOfNoEntry) {
    board.add(1, "http://h/a", ResumeFigures());
    // One message without an id, one with an id no entry has, and one whose id is the string "1",
    // which does not match the integer id 1.
    for (const char* text : {R"({"name":"queue_end"})", R"({"id":7,"name":"down_begin"})",
                             R"({"id":"1","name":"down_begin"})"}) {
        DownloadEntry* entry = nullptr;
        EXPECT_EQ(board.apply(parse(text), entry), BoardEvent::None) << text;
        EXPECT_EQ(entry, nullptr) << text;
    }
    // None of the three messages changed the one entry.
    EXPECT_EQ(first().state, EntryState::Waiting);
}

TEST_F(DownloadBoardTest, ClosesWhatNeverEndedAsStoppedOnAStopAndAsFailedOtherwise) {
    // The same three entries are closed once as after a stop and once as after an unrequested end,
    // each time on a fresh board.
    for (const bool stopRequested : {true, false}) {
        DownloadBoard fresh;
        fresh.add(1, "http://h/a", ResumeFigures());
        fresh.add(2, "http://h/b", ResumeFigures());
        fresh.add(3, "http://h/c", ResumeFigures());
        DownloadEntry* entry = nullptr;
        fresh.apply(parse(R"({"id":1,"name":"down_begin"})"), entry);
        // Entry 1 is running, entry 2 never began and entry 3 is complete, so two entries are
        // open.
        fresh.apply(parse(R"({"id":3,"name":"down_complete","time":"00:00:00"})"), entry);

        // Only the two open entries are returned and closed; the complete one is left as it was.
        const std::vector<DownloadEntry*> closed = fresh.closeOpenEntries(stopRequested);
        ASSERT_EQ(closed.size(), 2u);
        const EntryState expected = stopRequested ? EntryState::Stopped : EntryState::Failed;
        EXPECT_EQ(fresh.entries()[0].state, expected);
        EXPECT_EQ(fresh.entries()[1].state, expected);
        EXPECT_EQ(fresh.entries()[2].state, EntryState::Complete);
        if (!stopRequested) {
            // When not stopped, the reason tells whether the entry had begun (entry 1) or never
            // started (entry 2).
            EXPECT_EQ(fresh.entries()[0].reason, "the transfer ended before the file was complete");
            EXPECT_EQ(fresh.entries()[1].reason, "the queue ended without starting it");
        }
    }
}

// The counts are kept as entries change, not recounted: each change must take the entry's old
// figures out and its new ones in, whether a message made it or the caller did.
class DownloadBoardCountsTest : public DownloadBoardTest {
protected:
    std::vector<std::int32_t> runningIds() const {
        std::vector<std::int32_t> ids;
        for (const DownloadEntry* entry : board.running()) {
            ids.push_back(entry->id);
        }
        return ids;
    }

    // done, running, waiting, failed, stopped; received, on disk, total; lengths unknown.
    static std::vector<std::int64_t> figuresOf(const BoardCounts& c) {
        // Nine figures in one vector, so a single comparison checks them all at once.
        return {c.done,     c.running, c.waiting, c.failed,        c.stopped,
                c.received, c.onDisk,  c.total,   c.lengthsUnknown};
    }
};

TEST_F(DownloadBoardCountsTest, FollowEveryMessageAndKeepTheRunningEntriesInTheListsOrder) {
    // Entry 1 brings kept figures 500 of 1000; entries 2 and 3 have no length yet.
    board.add(1, "http://h/a", ResumeFigures{"/d/a", 500, 1000, false, {}, 0});
    board.add(2, "http://h/b", ResumeFigures());
    board.add(3, "http://h/c", ResumeFigures());
    // Three waiting; 500 on disk and 1000 in total from entry 1's kept figures; 2 lengths unknown
    // (entries 2 and 3); nothing received yet.
    EXPECT_EQ(figuresOf(board.counts()),
              (std::vector<std::int64_t>{0, 0, 3, 0, 0, 0, 500, 1000, 2}));

    apply(R"({"id":3,"len":300,"name":"down_recv_size"})", 3);
    apply(R"({"id":3,"name":"down_begin"})", 3);
    apply(R"({"id":1,"name":"down_begin"})");
    // Entry 3 began before entry 1, yet running() lists 1 first.
    EXPECT_EQ(runningIds(), (std::vector<std::int32_t>{1, 3}))
        << "the list's order, not the begins'";
    apply(R"({"id":1,"lenLoc":700,"name":"down_process"})");
    apply(R"({"id":3,"lenLoc":100,"name":"down_process"})", 3);
    // Received is bytes since each begin: (700-500)+100 = 300. On disk 700+100 = 800; total
    // 1000+300 = 1300; only entry 2's length is still unknown.
    EXPECT_EQ(figuresOf(board.counts()),
              (std::vector<std::int64_t>{0, 2, 1, 0, 0, 300, 800, 1300, 1}));

    apply(R"({"id":3,"name":"down_complete","time":"00:00:01"})", 3);
    apply(R"({"code":1,"id":2,"name":"down_error","reason":"HTTP 404 Not Found"})", 2);
    EXPECT_EQ(runningIds(), (std::vector<std::int32_t>{1}));
    // Entry 3's completion raises its lenLoc to 300: on disk 700+300 = 1000, received 200+300 =
    // 500. Entry 2 failed, so its unknown length no longer counts, and lengthsUnknown drops to 0.
    EXPECT_EQ(figuresOf(board.counts()),
              (std::vector<std::int64_t>{1, 1, 0, 1, 0, 500, 1000, 1300, 0}))
        << "a failed entry's length counts in no total";

    // A stop closes only the one running entry, moving it from running to stopped; all byte
    // figures stay.
    const std::vector<DownloadEntry*> closed = board.closeOpenEntries(true);
    EXPECT_EQ(closed.size(), 1u);
    EXPECT_TRUE(runningIds().empty());
    EXPECT_EQ(figuresOf(board.counts()),
              (std::vector<std::int64_t>{1, 0, 0, 1, 1, 500, 1000, 1300, 0}));
    // open() is 0 once nothing runs or waits.
    EXPECT_EQ(board.counts().open(), 0);
}

TEST_F(DownloadBoardCountsTest, TakeInWhatTheCallerChangesInTheEntryHandedOutLast) {
    // As get skips a complete file: the state is set on the entry that add() returned.
    board.add(1, "http://h/a", ResumeFigures{"/d/a", 1000, 1000, true, {}, 0}).state =
        EntryState::Skipped;
    // The Skipped state set through add()'s returned reference counts as done, with its 1000 bytes
    // on disk and in the total, but nothing received.
    EXPECT_EQ(figuresOf(board.counts()),
              (std::vector<std::int64_t>{1, 0, 0, 0, 0, 0, 1000, 1000, 0}));

    // As get keeps the recorded file when the server's copy is not newer: the figures are set on
    // the entry that apply() handed out, after the message.
    board.add(2, "http://h/b", ResumeFigures());
    DownloadEntry* entry = nullptr;
    // An unchanged completion yields Unchanged and hands out the entry; its lengths are filled in
    // afterwards by the caller.
    ASSERT_EQ(board.apply(parse(R"({"id":2,"name":"down_complete","unchanged":true})"), entry),
              BoardEvent::Unchanged);
    // These lengths, set through the pointer after apply() returned, must reach counts() without
    // any further call telling the board.
    entry->lenLoc = 400;
    entry->lenSvr = 400;
    // Done 2; on disk and total 1000+400 = 1400.
    EXPECT_EQ(figuresOf(board.counts()),
              (std::vector<std::int64_t>{2, 0, 0, 0, 0, 0, 1400, 1400, 0}));
    board.add(3, "http://h/c", ResumeFigures());
    // The next add() counts a new waiting entry with an unknown length and keeps the 1400 from the
    // entry changed before.
    EXPECT_EQ(figuresOf(board.counts()),
              (std::vector<std::int64_t>{2, 0, 1, 0, 0, 0, 1400, 1400, 1}))
        << "an entry handed out before stays counted as it was left";
}

TEST_F(DownloadBoardCountsTest, SendMessagesOfAnIdTakenTwiceToTheFirstEntry) {
    board.add(1, "http://h/a", ResumeFigures());
    // A second entry reuses id 1; messages with that id reach only the first.
    board.add(1, "http://h/b", ResumeFigures());
    apply(R"({"id":1,"name":"down_begin"})");
    EXPECT_EQ(first().state, EntryState::Running);
    EXPECT_EQ(board.entries()[1].state, EntryState::Waiting);
    // The second entry stays counted as waiting.
    EXPECT_EQ(board.counts().waiting, 1);
}

TEST(DownloadBoardNameTest, NamesAnEntryAfterTheLastSegmentOfItsAddress) {
    // The query and fragment are dropped even when the query holds a slash; a trailing slash gives
    // the folder's name; percent-escapes decode to UTF-8; an address with no path, or only "/",
    // gets "download".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://h/a/b.iso", "b.iso"}, {"http://h/a/b.iso?x=/y#z", "b.iso"},
        {"http://h/a/dir/", "dir"},    {"http://h/%E4%B8%AD%E6%96%87.bin", "中文.bin"},
        {"http://h", "download"},      {"http://h/", "download"},
    };
    for (const auto& [url, name] : cases) {
        EXPECT_EQ(DownloadBoard::nameFromUrl(url), name) << url;
    }
}

}  // namespace
