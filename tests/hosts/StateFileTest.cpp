#include "hosts/StateFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/fixtures/Files.h"
#include "tests/fixtures/TempDir.h"

namespace {

using vantrel::test::readFile;
using vantrel::test::TempDir;
using vantrel::test::writeFile;

class StateFileTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file(StateFile::kFileName);
};

TEST_F(StateFileTest, AMissingFileIsAnEmptyState) {
    StateFile state(path);
    std::string error;
    EXPECT_TRUE(state.load(error)) << error;
    EXPECT_EQ(state.find("http://h/a"), nullptr);
}

TEST_F(StateFileTest, KeepsFiguresPerAddressAcrossASaveAndALoad) {
    const ResumeFigures a{dir.file("a.bin"), 1048576, 3000000, false};
    const ResumeFigures b{dir.file("中文.bin"), 500, 500, true};
    StateFile written(path);
    written.set("http://h/a", a);
    written.set("http://h/b?x=1", b);
    std::string error;
    ASSERT_TRUE(written.save(error)) << error;

    StateFile read(path);
    ASSERT_TRUE(read.load(error)) << error;
    ASSERT_NE(read.find("http://h/a"), nullptr);
    EXPECT_EQ(*read.find("http://h/a"), a);
    ASSERT_NE(read.find("http://h/b?x=1"), nullptr);
    EXPECT_EQ(*read.find("http://h/b?x=1"), b);
}

TEST_F(StateFileTest, ReplacesTheFileWholeAndLeavesNoTemporaryFileBehind) {
    StateFile state(path);
    std::string error;
    state.set("http://h/a", ResumeFigures{"p", 1, 2, false});
    ASSERT_TRUE(state.save(error)) << error;
    state.set("http://h/a", ResumeFigures{"p", 2, 2, true});
    ASSERT_TRUE(state.save(error)) << error;

    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
    StateFile read(path);
    ASSERT_TRUE(read.load(error));
    EXPECT_TRUE(read.find("http://h/a")->complete);
}

TEST_F(StateFileTest, WritesNothingWhenNothingChanged) {
    StateFile state(path);
    std::string error;
    state.set("http://h/a", ResumeFigures{"p", 1, 2, false});
    ASSERT_TRUE(state.save(error));
    // Changed behind the state's back: an unchanged save must leave it alone.
    ASSERT_TRUE(writeFile(path, "{\"files\":{}}"));
    state.set("http://h/a", ResumeFigures{"p", 1, 2, false});
    ASSERT_TRUE(state.save(error));
    EXPECT_EQ(readFile(path), "{\"files\":{}}");
}

TEST_F(StateFileTest, AFileThatIsNoStateIsReportedAndReplacedOnSave) {
    for (const char* text : {"not json", "[1,2]", "{\"files\":3}"}) {
        ASSERT_TRUE(writeFile(path, text));
        StateFile state(path);
        std::string error;
        EXPECT_FALSE(state.load(error)) << text;
        EXPECT_NE(error.find("not a state file"), std::string::npos) << error;
        state.set("http://h/a", ResumeFigures{"p", 1, 2, false});
        EXPECT_TRUE(state.save(error)) << error;
        EXPECT_TRUE(state.load(error)) << error;
        EXPECT_NE(state.find("http://h/a"), nullptr);
    }
}

TEST_F(StateFileTest, SkipsRecordsOfTheWrongShape) {
    ASSERT_TRUE(writeFile(path, R"({"files":{
        "http://h/good": {"pathLoc":"p","lenLoc":1,"lenSvr":2},
        "http://h/text": {"pathLoc":"p","lenLoc":"1","lenSvr":2},
        "http://h/negative": {"pathLoc":"p","lenLoc":-1,"lenSvr":2},
        "http://h/nopath": {"lenLoc":1,"lenSvr":2},
        "http://h/array": [1]}})"));
    StateFile state(path);
    std::string error;
    ASSERT_TRUE(state.load(error)) << error;
    EXPECT_NE(state.find("http://h/good"), nullptr);
    EXPECT_FALSE(state.find("http://h/good")->complete);
    for (const char* url :
         {"http://h/text", "http://h/negative", "http://h/nopath", "http://h/array"}) {
        EXPECT_EQ(state.find(url), nullptr) << url;
    }
}

TEST_F(StateFileTest, ReportsAFolderThatCannotBeWritten) {
    StateFile state(dir.file("missing/folder/") + StateFile::kFileName);
    state.set("http://h/a", ResumeFigures{"p", 1, 2, false});
    std::string error;
    EXPECT_FALSE(state.save(error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
}

}  // namespace
