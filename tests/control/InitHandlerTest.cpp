/*
 * Checks how an "init" message posted to a control changes the process-wide Settings and what the
 * page gets back. Before each case, the fixture writes earlier values that no case uses. Each case
 * then compares all four settings and the page's last text with what is expected. The tests cover
 * usable and unusable configs and switching the log on. They also check that waiting entries are
 * dropped and that an entry already running keeps its folder.
 */
#include "control/InitHandler.h"

#include <gtest/gtest.h>
#include <json/writer.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "component/Settings.h"
#include "tests/control/ControlFixture.h"
#include "tests/control/HeldAnswer.h"
#include "tests/fixtures/Files.h"
#include "tests/fixtures/TempDir.h"

namespace {

// The only text the page should get for an applied init; it ends in the one line feed that written
// messages carry.
const std::u16string kLoadComplete =
    u"{\"browser\":\"ie32\",\"name\":\"load_complete\",\"version\":\"1,2,56,31650\"}\n";

// One posted message and the four settings expected to be stored after it.
struct StoredCase {
    const char* label;
    const char* message;
    std::int32_t threadCount;
    std::int32_t filePart;
    std::u16string folder;
    std::string cookie;
};

class InitHandlerTest : public ControlFixture {
protected:
    // Each case, posted after the earlier settings: stored as it says, answered once.
    void expectStored(const std::vector<StoredCase>& cases) {
        for (const StoredCase& c : cases) {
            SCOPED_TRACE(c.label);
            // Restoring the earlier values before every case makes each case stand alone, so a
            // field left unwritten would show up as 4, 7, "/chosen/before" or "old=1".
            useEarlierSettings();
            // The count taken before the post lets the check below require exactly one answer per
            // applied init.
            const std::size_t before = page->count();
            post(*control, c.message);

            const Settings& settings = Settings::instance();
            EXPECT_EQ(c.threadCount, settings.threadCount());
            EXPECT_EQ(c.filePart, settings.filePart());
            EXPECT_EQ(c.folder, settings.folder());
            EXPECT_EQ(c.cookie, settings.cookie());
            // ASSERT, so that texts().back() below is known to be this case's answer.
            ASSERT_EQ(before + 1, page->count());
            EXPECT_EQ(kLoadComplete, page->texts().back());
        }
    }

    void SetUp() override {
        ControlFixture::SetUp();
        control = createControl();
        ASSERT_NE(nullptr, control);
        useEarlierSettings();
    }

    // Values that no "init" below writes, so that every field shows whether it was overwritten.
    static void useEarlierSettings() {
        Settings& settings = Settings::instance();
        settings.setThreadCount(4);
        settings.setFilePart(7);
        settings.setFolder(u"/chosen/before");
        settings.setCookie("old=1");
    }

    std::shared_ptr<CDownloaderPartition> control;
};

TEST_F(InitHandlerTest, OverwritesEverySettingAndAnswersLoadComplete) {
    // In "only ThreadCount 9", 9 is stored as 5 while the omitted fields become 1048576, "" and ""
    // rather than the earlier values. So an init rewrites every setting and caps ThreadCount above
    // but not below, as the cases for 0 and -2 show. A present null gives 0 or empty, unlike an
    // omitted key; 2.9 becomes 2, false becomes 0, and 12 and true become the texts "12" and
    // "true".
    const std::vector<StoredCase> cases = {
        {"only ThreadCount 9", R"({"name":"init","config":{"ThreadCount":9}})", 5, 1048576, u"",
         ""},
        {"ThreadCount 3", R"({"name":"init","config":{"ThreadCount":3}})", 3, 1048576, u"", ""},
        {"ThreadCount 5", R"({"name":"init","config":{"ThreadCount":5}})", 5, 1048576, u"", ""},
        {"ThreadCount 6", R"({"name":"init","config":{"ThreadCount":6}})", 5, 1048576, u"", ""},
        {"ThreadCount 0 has no lower bound", R"({"name":"init","config":{"ThreadCount":0}})", 0,
         1048576, u"", ""},
        {"negative ThreadCount", R"({"name":"init","config":{"ThreadCount":-2}})", -2, 1048576, u"",
         ""},
        {"FilePart unchanged", R"({"name":"init","config":{"FilePart":524288}})", 1, 524288, u"",
         ""},
        {"FilePart not rounded", R"({"name":"init","config":{"FilePart":1000001}})", 1, 1000001,
         u"", ""},
        {"every key",
         R"({"name":"init","config":{"Folder":"/srv/下载","Cookie":"sid=a b","ThreadCount":2,)"
         R"("FilePart":4096,"Debug":false,"LogFile":""}})",
         2, 4096, u"/srv/下载", "sid=a b"},
        {"present null reads as empty, false or 0",
         R"({"name":"init","config":{"Folder":null,"Cookie":null,"ThreadCount":null,)"
         R"("FilePart":null,"Debug":null}})",
         0, 0, u"", ""},
        {"library conversions",
         R"({"name":"init","config":{"Folder":12,"Cookie":true,"ThreadCount":2.9,"FilePart":false}})",
         2, 0, u"12", "true"},
        {"other keys ignored", R"({"name":"init","config":{"Theme":"dark","ThreadCount":2}})", 2,
         1048576, u"", ""},
        {"Folder cut at an escaped NUL", R"({"name":"init","config":{"Folder":"/a\u0000/b"}})", 1,
         1048576, u"/a", ""},
    };
    expectStored(cases);
}

// Numbers and booleans as text are read as an entry's lengths are; a text that holds none leaves
// only its own setting at the default (not at the earlier value), and the rest still applies.
TEST_F(InitHandlerTest, ReadsNumbersAndBooleansGivenAsText) {
    // Text is read like a number: " 2abc" gives 2 and "+4096" gives 4096, and "9" is capped to 5
    // just as the number 9 is. "many", "", "4294967296", "- 5" and "+" each fall back to the
    // default for their own key only, such as 1 for ThreadCount. Other keys in the same config are
    // still applied.
    const std::vector<StoredCase> cases = {
        {"ThreadCount as text", R"({"name":"init","config":{"ThreadCount":"3"}})", 3, 1048576, u"",
         ""},
        {"FilePart as text", R"({"name":"init","config":{"FilePart":"524288"}})", 1, 524288, u"",
         ""},
        {"read as lengths are",
         R"({"name":"init","config":{"ThreadCount":" 2abc","FilePart":"+4096"}})", 2, 4096, u"",
         ""},
        {"fraction cut", R"({"name":"init","config":{"ThreadCount":"2.9"}})", 2, 1048576, u"", ""},
        {"text capped as numbers are", R"({"name":"init","config":{"ThreadCount":"9"}})", 5,
         1048576, u"", ""},
        {"negative text stored", R"({"name":"init","config":{"ThreadCount":"-2"}})", -2, 1048576,
         u"", ""},
        {"unreadable text keeps the default, the rest applies",
         R"({"name":"init","config":{"ThreadCount":"many","FilePart":4096,"Folder":"/new",)"
         R"("Cookie":"c=1"}})",
         1, 4096, u"/new", "c=1"},
        {"empty text", R"({"name":"init","config":{"FilePart":"","ThreadCount":2}})", 2, 1048576,
         u"", ""},
        {"text beyond 32 bits",
         R"({"name":"init","config":{"FilePart":"4294967296","ThreadCount":"2"}})", 2, 1048576, u"",
         ""},
        {"sign without digits", R"({"name":"init","config":{"FilePart":"- 5","ThreadCount":"+"}})",
         1, 1048576, u"", ""},
        {"Debug as text", R"({"name":"init","config":{"Debug":"false","ThreadCount":"3"}})", 3,
         1048576, u"", ""},
        {"unreadable Debug, the rest applies",
         R"({"name":"init","config":{"Debug":"yes","ThreadCount":2,"Folder":"/new"}})", 2, 1048576,
         u"/new", ""},
    };
    expectStored(cases);
}

TEST_F(InitHandlerTest, IgnoresAnInitWithoutAUsableConfig) {
    // Unlike an unreadable text, any of these rejects the whole config. This includes an array
    // Folder beside a valid ThreadCount, and a JSON number beyond 32 bits such as 1e12 or
    // 4294967296, which as text would only reset its own key.
    const std::vector<const char*> messages = {
        R"({"name":"init"})",
        R"({"name":"init","config":null})",
        R"({"name":"init","config":{}})",
        R"({"name":"init","config":[]})",
        R"({"name":"init","config":[{"ThreadCount":2}]})",
        R"({"name":"init","config":"ThreadCount=2"})",
        R"({"name":"init","config":2})",
        R"({"name":"init","config":{"Folder":["/new"],"ThreadCount":2}})",
        R"({"name":"init","config":{"Cookie":{"sid":1},"ThreadCount":2}})",
        R"({"name":"init","config":{"Folder":["/new"],"ThreadCount":"2"}})",
        R"({"name":"init","config":{"ThreadCount":["2"],"Folder":"/new"}})",
        R"({"name":"init","config":{"FilePart":1e12,"ThreadCount":2}})",
        R"({"name":"init","config":{"ThreadCount":4294967296}})",
    };
    // The earlier values are not restored inside the loop, because no message here should change
    // them.
    for (const char* message : messages) {
        SCOPED_TRACE(message);
        post(*control, message);
        const Settings& settings = Settings::instance();
        EXPECT_EQ(4, settings.threadCount());
        EXPECT_EQ(7, settings.filePart());
        EXPECT_EQ(u"/chosen/before", settings.folder());
        EXPECT_EQ("old=1", settings.cookie());
    }
    // A rejected init gets no answer at all, so after all thirteen posts the page has received
    // nothing.
    EXPECT_EQ(0u, page->count());
}

TEST_F(InitHandlerTest, SwitchesTheLogOnOnlyWithDebugAndAFile) {
    struct LogCase {
        const char* label;
        Json::Value debug;
        const char* logFile;  // under the test's folder; empty names none
        bool written;
    };
    // The log is written only when Debug reads as true and a file is named; "true", " TRUE " and
    // "1" as text all count as true, while "false" and "yes" do not. Each case uses its own file,
    // so an earlier case's log cannot satisfy a later one.
    const LogCase cases[] = {
        {"debug without a file", true, "", false},
        {"a file without debug", false, "off/vantrel.log", false},
        {"debug and a file", true, "日志/vantrel.log", true},
        {"debug as text", "true", "text/vantrel.log", true},
        {"debug as text in capitals with blanks", " TRUE ", "capitals/vantrel.log", true},
        {"debug as a number in text", "1", "number/vantrel.log", true},
        {"debug false as text", "false", "false/vantrel.log", false},
        {"debug text that is no boolean", "yes", "yes/vantrel.log", false},
    };
    const vantrel::test::TempDir dir;
    for (const LogCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The first case names no file, so the path is empty and the existence check below is
        // skipped.
        const std::string path = *c.logFile != '\0' ? dir.file(c.logFile) : "";
        Json::Value config;
        config["Debug"] = c.debug;
        config["LogFile"] = path;
        config["ThreadCount"] = 3;
        Json::Value message;
        message["name"] = "init";
        message["config"] = config;
        post(*control, Json::writeString(Json::StreamWriterBuilder(), message));

        EXPECT_EQ(3, Settings::instance().threadCount());
        EXPECT_EQ(kLoadComplete, page->texts().back());
        if (!path.empty()) {
            EXPECT_EQ(c.written, std::filesystem::exists(path));
        }
        if (c.written) {
            // A written log must hold this fixed text from the handler.
            EXPECT_NE(std::string::npos, vantrel::test::readFile(path).find("日志创建成功"));
        }
    }
}

// Both unreadable texts, "many" and the empty one, must each leave a log line naming their key and
// fall back to the class's default constants.
TEST_F(InitHandlerTest, LogsEachTextItCannotRead) {
    const vantrel::test::TempDir dir;
    const std::string path = dir.file("unreadable.log");
    Json::Value message;
    message["name"] = "init";
    message["config"]["Debug"] = "true";
    message["config"]["LogFile"] = path;
    message["config"]["ThreadCount"] = "many";
    message["config"]["FilePart"] = "";
    post(*control, Json::writeString(Json::StreamWriterBuilder(), message));

    EXPECT_EQ(kLoadComplete, page->texts().back());
    const std::string log = vantrel::test::readFile(path);
    EXPECT_NE(std::string::npos, log.find("init:配置项无法读取,使用默认值,ThreadCount")) << log;
    EXPECT_NE(std::string::npos, log.find("init:配置项无法读取,使用默认值,FilePart")) << log;
    EXPECT_EQ(Settings::kDefaultThreadCount, Settings::instance().threadCount());
    EXPECT_EQ(Settings::kDefaultFilePart, Settings::instance().filePart());
}

TEST_F(InitHandlerTest, DropsTheEntriesStillWaiting) {
    // Port 1 on loopback is not expected to answer, but the entry never starts: the init between
    // the add and start_queue drops it.
    post(*control, R"({"name":"add_file","id":5,"fileUrl":"http://127.0.0.1:1/refused"})");
    post(*control, R"({"name":"init","config":{"ThreadCount":1}})");
    post(*control, R"({"name":"start_queue"})");
    // Four messages are awaited: the init's load_complete and the three queue messages; no entry
    // message for id 5 appears among them.
    pumpUntilIdle([&] { return page->count() == 4; });
    EXPECT_EQ(
        (std::vector<std::string>{"load_complete", "queue_begin", "queue_complete", "queue_end"}),
        page->names());
}

// The folder is fixed when an entry starts: an "init" that names another one while the entry
// waits for its server's answer serves later entries only.
TEST_F(InitHandlerTest, AnEntryUnderWayKeepsTheFolderItStartedWith) {
    const vantrel::test::TempDir dir;
    const std::string first = dir.file("first");
    const std::string second = dir.file("second");
    std::filesystem::create_directories(first);
    std::filesystem::create_directories(second);
    std::atomic<bool> asked{false};
    // onRequest runs on the server's thread, so it only sets an atomic flag and posts an empty
    // task to wake the apartment.
    HeldAnswer server(std::string(3000, 'x'), [&asked, queue = apartment.queue()] {
        asked = true;
        queue->post([] {});  // wakes the page's thread to look
    });
    const auto init = [this](const std::string& folder) {
        Json::Value message;
        message["name"] = "init";
        message["config"]["Folder"] = folder;
        post(*control, Json::writeString(Json::StreamWriterBuilder(), message));
    };
    // The order matters: the first folder is set before the entry starts, and the second only
    // after the server has received the request and while it holds the answer.
    init(first);
    Json::Value add;
    add["name"] = "add_file";
    add["id"] = 1;
    add["fileUrl"] = server.url("/held.bin");
    post(*control, Json::writeString(Json::StreamWriterBuilder(), add));
    post(*control, R"({"name":"start_queue"})");
    // runUntil waits only for the request to arrive, not for the task manager to be idle, while
    // the answer is still held.
    apartment.runUntil([&asked] { return asked.load(); });

    init(second);
    server.release();
    pumpUntilIdle([&] {
        const std::vector<std::string> names = page->names();
        return std::find(names.begin(), names.end(), "queue_end") != names.end();
    });

    const std::vector<Json::Value> messages = page->messages();
    const auto named = std::find_if(messages.begin(), messages.end(), [](const Json::Value& m) {
        return m["name"] == "down_recv_name";
    });
    ASSERT_NE(messages.end(), named);
    EXPECT_EQ(first + "/held.bin", (*named)["pathLoc"].asString());
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                            [](const Json::Value& m) { return m["name"] == "down_complete"; }));
    std::error_code missing;
    // The error_code overload reports a missing file through its message instead of throwing.
    EXPECT_EQ(3000U, std::filesystem::file_size(first + "/held.bin", missing)) << missing.message();
    // Nothing of the entry may land in the folder named while it was under way.
    EXPECT_TRUE(std::filesystem::is_empty(second));
}

}  // namespace
