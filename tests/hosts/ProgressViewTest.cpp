/*
 * Drives ProgressView with protocol messages parsed from JSON text and checks what reaches an
 * in-memory stream in plain mode and in terminal mode. Each message goes through
 * DownloadBoard::apply, which updates one entry and names the event, and the view then shows that
 * event together with the whole board for its totals. In terminal mode a block of live lines is
 * redrawn in place with cursor escapes, while plain mode prints one stamped line per reported
 * event. Text given to tell goes to a separate error stream.
 */
#include "hosts/get/ProgressView.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <cstdio>
#include <memory>
#include <string>

#include "hosts/get/ProgressLine.h"

namespace {

// Output written to memory, read back as text.
class Capture {
public:
    // open_memstream updates data_ and size_ only on a flush or close; data_ and size_ are
    // declared before file_, so they are already initialised when their addresses are handed over
    // here.
    Capture() : file_(open_memstream(&data_, &size_)) {}
    ~Capture() {
        // Closed before the buffer is freed, because closing can still update data_.
        std::fclose(file_);
        std::free(data_);
    }
    std::FILE* file() { return file_; }
    std::string text() {
        // Flushing first makes data_ and size_ cover everything written so far.
        std::fflush(file_);
        return std::string(data_, size_);
    }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};

class ProgressViewTest : public ::testing::Test {
protected:
    // Parses the text, lets the board apply it and shows the resulting event; a parse failure or a
    // message that leaves entry null stops the test through the assertions.
    void deliver(ProgressView& view, const std::string& text) {
        Json::CharReaderBuilder builder;
        const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        Json::Value message;
        std::string errors;
        ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &message, &errors));
        DownloadEntry* entry = nullptr;
        const BoardEvent event = board.apply(message, entry);
        ASSERT_NE(entry, nullptr);
        view.show(event, *entry, board);
    }

    void progress(ProgressView& view, std::int64_t lenLoc) {
        // Only lenLoc varies; percent, speed and time are fixed markers so that the expected lines
        // can spell them out.
        deliver(view, R"({"id":1,"name":"down_process","percent":"x","speed":"s","time":"t",)"
                      R"("lenLoc":)" +
                          std::to_string(lenLoc) + "}");
    }

    // Sets the server length to 1000, names the file, starts it, reports progress in steps of 50
    // up to 1000, completes it and then calls finish.
    void runToTheEnd(ProgressView& view) {
        deliver(view, R"({"id":1,"len":1000,"name":"down_recv_size"})");
        deliver(view, R"({"id":1,"name":"down_recv_name","nameSvr":"a.bin","pathLoc":"/d/a.bin"})");
        deliver(view, R"({"id":1,"name":"down_begin"})");
        for (std::int64_t len = 50; len <= 1000; len += 50) {
            progress(view, len);
        }
        deliver(view, R"({"id":1,"name":"down_complete","time":"00:00:01"})");
        view.finish();
    }

    DownloadBoard board;
    Capture out;
};

TEST_F(ProgressViewTest, PlainOutputTellsEachEventAndEachTenthBelowTheWholeOnce) {
    board.add(1, "http://h/a.bin", ResumeFigures());
    ProgressView view(out.file(), false, 80);
    view.setStamp([] { return std::string("12:00:00 "); });
    runToTheEnd(view);

    std::string expected = "12:00:00 a.bin: downloading\n";
    // Reports at 50, 150 and so on print nothing: only the first report reaching each tenth from
    // 100 to 900 gets a line, and 1000 is left to the completion line.
    for (int tenth = 1; tenth < 10; ++tenth) {
        const std::string lenLoc = std::to_string(tenth * 100);
        expected += "12:00:00 a.bin: x (" + lenLoc + " bytes / 1000 bytes, s, t left)\n";
    }
    expected += "12:00:00 a.bin: complete, 1000 bytes in 00:00:01\n";
    EXPECT_EQ(out.text(), expected);
}

TEST_F(ProgressViewTest, ATerminalGetsALiveLineRedrawnInPlaceAndCleared) {
    board.add(1, "http://h/a.bin", ResumeFigures());
    ProgressView view(out.file(), true, 80);
    runToTheEnd(view);

    const std::string text = out.text();
    EXPECT_NE(text.find("a.bin"), std::string::npos);
    EXPECT_NE(text.find("[--"), std::string::npos) << "a live bar is drawn";
    // Moves up two rows, clears that row, moves down one and clears it, then moves back up one,
    // leaving the cursor at the top of the cleared block.
    EXPECT_EQ(eraseRows(2), "\x1b[2F\x1b[2K\x1b[1E\x1b[2K\x1b[1F");
    EXPECT_NE(text.find(eraseRows(2)), std::string::npos)
        << "and redrawn in place with the totals line";
    EXPECT_NE(text.find("a.bin: complete, 1000 bytes in 00:00:01\n"), std::string::npos);
    // Nothing live is left below the last line.
    EXPECT_TRUE(text.ends_with("a.bin: complete, 1000 bytes in 00:00:01\n")) << text;
}

TEST_F(ProgressViewTest, AFailureIsToldOnlyOnTheSideWithTheLiveLinesDrawnAgainBelowIt) {
    board.add(1, "http://h/a.bin", ResumeFigures());
    board.add(2, "http://h/b.bin", ResumeFigures());
    Capture errors;
    // The fourth argument is the error stream that tell writes to.
    ProgressView view(out.file(), true, 80, errors.file());
    deliver(view, R"({"id":1,"name":"down_begin"})");
    deliver(view, R"({"code":1,"id":2,"name":"down_error","reason":"HTTP 404 Not Found"})");
    const std::size_t before = out.text().size();
    view.tell("b.bin failed", board);

    EXPECT_EQ(errors.text(), "b.bin failed\n");
    const std::string after = out.text().substr(before);
    EXPECT_TRUE(after.starts_with(eraseRows(2))) << "the live lines go first";
    EXPECT_NE(after.find("a.bin"), std::string::npos) << "and comes back";
    // Showing the failed event through deliver wrote nothing that names b.bin to the output
    // stream.
    EXPECT_EQ(out.text().find("b.bin"), std::string::npos) << "the failure is told once";
}

TEST_F(ProgressViewTest, TheTotalsLineCountsWhatIsDoneWaitingAndFailed) {
    // The five entries end up as 1 and 4 running, 2 done, 3 failed, and 5 never begun, which
    // counts as waiting.
    for (std::int32_t id = 1; id <= 5; ++id) {
        board.add(id, "http://h/" + std::to_string(id) + ".bin", ResumeFigures());
    }
    ProgressView view(out.file(), true, 120);
    deliver(view, R"({"id":1,"name":"down_begin"})");
    deliver(view, R"({"id":2,"name":"down_begin"})");
    deliver(view, R"({"id":2,"name":"down_complete","time":"00:00:01"})");
    deliver(view, R"({"code":1,"id":3,"name":"down_error","reason":"HTTP 404 Not Found"})");
    deliver(view, R"({"id":4,"name":"down_begin"})");
    const std::string text = out.text();
    // The last redraw cleared the running line and the totals line before drawing three.
    const std::string last = text.substr(text.rfind(eraseRows(2)));
    EXPECT_NE(last.find("total: 1 done, 2 running, 1 waiting, 1 failed"), std::string::npos)
        << last;
    EXPECT_NE(last.find("1.bin"), std::string::npos) << last;
    EXPECT_NE(last.find("4.bin"), std::string::npos) << last;
    // Entries 1 and 4 never received a down_recv_size message, so their remaining time shows as
    // dashes.
    EXPECT_NE(last.find("-- left"), std::string::npos) << "no length is known yet: " << last;
}

TEST_F(ProgressViewTest, ANarrowedTerminalIsClearedRowByRowAndRedrawnToItsWidth) {
    board.add(1, "http://h/a.bin", ResumeFigures());
    std::size_t columns = 100;
    ProgressView view(out.file(), true, 80);
    // This callback overrides the 80 columns given to the constructor and is read again by the
    // redraw below.
    view.setColumns([&columns] { return columns; });
    deliver(view, R"({"id":1,"len":1000,"name":"down_recv_size"})");
    deliver(view, R"({"id":1,"name":"down_begin"})");
    const std::size_t before = out.text().size();
    columns = 40;
    view.redraw(board);

    const std::string after = out.text().substr(before);
    // The running line and the totals line, both wider than 40 columns, now take at least two
    // rows each: clearing two rows would leave copies behind.
    ASSERT_TRUE(after.starts_with("\x1b[")) << after;
    // The number after the escape introducer is how many rows the erase moves up; it is read from
    // the leading sequence.
    const int rows = std::stoi(after.substr(2));
    EXPECT_GE(rows, 4) << after;
    ASSERT_TRUE(after.starts_with(eraseRows(static_cast<std::size_t>(rows)))) << after;
    const std::string drawn = after.substr(eraseRows(static_cast<std::size_t>(rows)).size());
    std::size_t lines = 0;
    // Each drawn line ends with an erase-to-end-of-line sequence and a newline, and every line
    // must fit in 39 columns, one under the new width.
    for (std::size_t start = 0, end = 0; (end = drawn.find("\x1b[K\n", start)) != std::string::npos;
         start = end + 4, ++lines) {
        EXPECT_LE(displayColumns(drawn.substr(start, end - start)), 39u) << drawn;
    }
    EXPECT_EQ(lines, 2u) << drawn;

    deliver(view, R"({"id":1,"name":"down_stoped"})");
    view.finish();
    EXPECT_TRUE(out.text().ends_with("a.bin: stopped at 0 bytes / 1000 bytes\n")) << out.text();
}

TEST_F(ProgressViewTest, ASilencedViewShowsNothingButWhatItIsTold) {
    board.add(1, "http://h/a.bin", ResumeFigures());
    Capture errors;
    // The plain and the terminal view write to the same streams in turn, so the expected error
    // text holds two tells.
    for (const bool terminal : {false, true}) {
        ProgressView view(out.file(), terminal, 80, errors.file());
        view.silence();
        runToTheEnd(view);
        view.tell("told", board);
    }
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(errors.text(), "told\ntold\n");
}

}  // namespace

TEST_F(ProgressViewTest, TheLiveLinesKeepWithinTheTerminalsHeight) {
    for (std::int32_t id = 1; id <= 5; ++id) {
        board.add(id, "http://h/" + std::to_string(id) + ".bin", ResumeFigures());
    }
    ProgressView view(out.file(), true, 80);
    std::size_t rows = 4;
    // With four rows only three lines are drawn, yet the totals still count all five running
    // entries.
    view.setRows([&rows] { return rows; });
    for (std::int32_t id = 1; id <= 5; ++id) {
        deliver(view, R"({"id":)" + std::to_string(id) + R"(,"name":"down_begin"})");
    }
    // The lines drawn after the last erase.
    const auto lastDrawn = [this] {
        const std::string text = out.text();
        // Starts after the last full-row clear, skips the cursor move back up if one follows it,
        // then counts the line endings written after that point.
        std::size_t at = text.rfind("\x1b[2K") + 4;
        if (text.compare(at, 2, "\x1b[") == 0) {
            at = text.find('F', at) + 1;
        }
        std::size_t lines = 0;
        for (; (at = text.find("\x1b[K\n", at)) != std::string::npos; at += 4) {
            ++lines;
        }
        return lines;
    };
    EXPECT_EQ(lastDrawn(), 3u) << "two running lines and the totals in four rows";
    EXPECT_NE(out.text().rfind("5 running"), std::string::npos);
    rows = 1;
    view.redraw(board);
    // One row leaves no room for any line, not even the totals.
    EXPECT_EQ(lastDrawn(), 0u) << "no room for a line";
}
