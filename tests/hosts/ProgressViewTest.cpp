#include "hosts/ProgressView.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// Output written to memory, read back as text.
class Capture {
public:
    Capture() : file_(open_memstream(&data_, &size_)) {}
    ~Capture() {
        std::fclose(file_);
        std::free(data_);
    }
    std::FILE* file() { return file_; }
    std::string text() {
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
        deliver(view, R"({"id":1,"name":"down_process","percent":"x","speed":"s","time":"t",)"
                      R"("lenLoc":)" +
                          std::to_string(lenLoc) + "}");
    }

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
    runToTheEnd(view);

    std::string expected = "a.bin: downloading\n";
    for (int tenth = 1; tenth < 10; ++tenth) {
        const std::string lenLoc = std::to_string(tenth * 100);
        expected += "a.bin: x (" + lenLoc + "bytes / 1000bytes, s, t left)\n";
    }
    expected += "a.bin: complete, 1000bytes in 00:00:01\n";
    EXPECT_EQ(out.text(), expected);
}

TEST_F(ProgressViewTest, ATerminalGetsALiveLineRedrawnInPlaceAndCleared) {
    board.add(1, "http://h/a.bin", ResumeFigures());
    ProgressView view(out.file(), true, 80);
    runToTheEnd(view);

    const std::string text = out.text();
    EXPECT_NE(text.find("a.bin"), std::string::npos);
    EXPECT_NE(text.find("[--"), std::string::npos) << "a live bar is drawn";
    EXPECT_NE(text.find("\x1b[1F\x1b[J"), std::string::npos) << "and redrawn in place";
    EXPECT_NE(text.find("a.bin: complete, 1000bytes in 00:00:01\n"), std::string::npos);
    // Nothing live is left below the last line.
    EXPECT_TRUE(text.ends_with("a.bin: complete, 1000bytes in 00:00:01\n")) << text;
}

}  // namespace
