/*
 * Runs a Downloader against a local test server and checks three things: the JSON messages it
 * posts to the page, the bytes it leaves on disk, and the requests the server received. The
 * job_test::JobTest fixture supplies server_, recorder_, root_, folder() and the run, begin, watch
 * and wait helpers. DownloaderTest adds two item builders on top: fileItem for a fresh download
 * and resumeItem for an entry rebuilt from an "add_file" record with a local path and lengths.
 * Small helpers reduce the recorded messages to names, counts and first matches. Settings such as
 * cookie, folder, retry and part interval are set through Settings::instance() before a run.
 */
#include <json/writer.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "component/Downloader.h"
#include "component/Settings.h"
#include "component/Validator.h"
#include "support/FileWriter.h"
#include "support/Text.h"
#include "tests/component/JobFixture.h"
#include "tests/fixtures/Files.h"
#include "tests/fixtures/GeneratedContent.h"

namespace {

using job_test::isSet;
using job_test::Messages;
using job_test::newToken;
using vantrel::test::content;
using vantrel::test::kVersionShift;
using vantrel::test::readFile;
using vantrel::test::writeFile;

// Keeps bytes that std::isalnum accepts, plus '.', '-' and '_', and turns every other byte into
// %XX with uppercase hex. This lets a raw Content-Disposition value, with its quotes, spaces and
// semicolons, travel inside the test server's query string; for example a space (0x20) becomes
// "%20".
std::string percentEncode(const std::string& text) {
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // The cast to unsigned char keeps std::isalnum away from negative values and gives the two
        // nibble lookups a 0..255 range: byte 0xE4 gives hex[14] and hex[4], so "%E4".
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '.' || c == '-' || c == '_') {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

// Message names in the order they were recorded, so whole sequences can be compared as vectors of
// strings.
std::vector<std::string> names(const Messages& messages) {
    std::vector<std::string> out;
    for (const Json::Value& message : messages) {
        out.push_back(message["name"].asString());
    }
    return out;
}

// How many recorded messages carry this name; 0 when there is none.
long countOf(const Messages& messages, const std::string& name) {
    const std::vector<std::string> all = names(messages);
    return std::count(all.begin(), all.end(), name);
}

// The first message of that name, or null.
Json::Value first(const Messages& messages, const std::string& name) {
    for (const Json::Value& message : messages) {
        if (message["name"] == name) {
            return message;
        }
    }
    // Indexing this null value yields null fields, so a message that never came shows up as a
    // failed comparison instead of a crash.
    return Json::Value();
}

// Sorted so comparisons against a literal vector do not depend on directory order. The error_code
// form makes a folder that does not exist yield an empty list instead of throwing, which the
// "nothing was created" checks rely on.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        out.push_back(entry.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

using DownloaderStopsAtStart = job_test::StopsAtStart<Downloader>;

// Fixture for one Downloader per test; derived suites add a parameter type and reuse its item
// builders and end checks.
class DownloaderTest : public job_test::JobTest {
protected:
    // Absolute path of a name inside the download folder; expected "pathLoc" values and files to
    // read are built with it.
    std::string inFolder(const std::string& name) const { return folder() + "/" + name; }

    // Sets only the id and the server URL, leaving the name, the path and both lengths for the job
    // to fill in, as for a download that has never run.
    std::shared_ptr<DownItem> fileItem(const std::string& target, std::int32_t id = 1) {
        auto item = std::make_shared<DownItem>();
        item->id = id;
        item->fileUrl = server_.url(target);
        return item;
    }

    // A record read from "add_file", as the page sends it to resume.
    std::shared_ptr<DownItem> resumeItem(const std::string& target, const std::string& path,
                                         const Json::Value& lenLoc, std::int64_t lenSvr) {
        // The item goes through DownItem::fromJson rather than being filled field by field, so the
        // tests also exercise how the record is parsed, including a lenLoc given as text.
        Json::Value message(Json::objectValue);
        message["name"] = "add_file";
        message["id"] = 3;
        message["fileUrl"] = server_.url(target);
        message["pathLoc"] = path;
        message["lenLoc"] = lenLoc;
        message["lenSvr"] = Json::Int64{lenSvr};
        auto item = std::make_shared<DownItem>();
        item->fromJson(message);
        return item;
    }

    using JobTest::run;
    // Shorthand that runs the fixture's own job_; the inherited run(job, item) stays visible for
    // tests that build another job.
    void run(const std::shared_ptr<DownItem>& item) { run(job_, item); }

    // A file's run ends as every run does, with one "down_stoped" when it was stopped.
    void expectEndOrder(bool stopped) {
        // expectRunEnd checks the end every run shares; this adds that "down_stoped" appears
        // exactly once after a stop and never otherwise.
        expectRunEnd(stopped);
        EXPECT_EQ(countOf(messages(), "down_stoped"), stopped ? 1 : 0);
    }

    // Fresh for each test; tests that need a job stopping at its start, or several runs, build
    // their own.
    std::shared_ptr<Downloader> job_ = std::make_shared<Downloader>();
};

// Checks the "down_part" rule over the messages that follow "down_begin": a part comes right
// before the "down_process" of the block on which lenLoc has gone `interval` past the last part.
void expectPartsAtTheirBlocks(const Messages& all, std::int64_t interval) {
    // mark is the lenLoc of the last part, starting at 0 whatever lenLoc the run resumed from.
    std::int64_t mark = 0;
    std::int64_t last = -1;
    bool begun = false;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Json::Value& m = all[i];
        begun = begun || m["name"] == "down_begin";
        // Progress messages before "down_begin" are skipped, such as the 0% one sent when the
        // request goes out.
        if (!begun || m["name"] != "down_process") {
            continue;
        }
        const std::int64_t lenLoc = m["lenLoc"].asInt64();
        EXPECT_GT(lenLoc, last) << "every block adds bytes";
        last = lenLoc;
        // A block is due when it carries lenLoc at least `interval` past the mark. With an
        // interval of 1048576, a block reaching 1100000 is due, and the next one is due at 2148576
        // or beyond. With an interval of 0 or -1, every block is due, because lenLoc only grows.
        const bool due = lenLoc - mark >= interval;
        // i is at least 1 here, since "down_begin" came at an earlier index, so all[i - 1] is
        // always in range.
        EXPECT_EQ(all[i - 1]["name"] == "down_part", due) << "at lenLoc " << lenLoc;
        if (due) {
            mark = lenLoc;
        }
    }
}

// A fresh 3000000-byte file: the fixed head of request progress, size, name and begin, then
// progress and parts, then the final 100% progress and "down_complete".
TEST_F(DownloaderTest, ANewFileSendsTheWholeSequence) {
    auto item = fileItem("/file/3000000", 5);
    run(item);

    const Messages all = messages();
    // Six is the least a correct run can send: the four head messages, at least one later
    // progress, and "down_complete".
    ASSERT_GE(all.size(), 6u);
    for (const Json::Value& m : all) {
        EXPECT_EQ(m["id"], 5) << m;
    }
    EXPECT_EQ(all[0]["name"], "down_process") << "the request has gone out";
    EXPECT_EQ(all[0]["percent"], "0%");
    EXPECT_EQ(all[0]["lenLoc"], 0);
    EXPECT_EQ(all[1]["name"], "down_recv_size");
    EXPECT_EQ(all[1]["len"], 3000000);
    // The size text: 3000000 / 1048576 = 2.861, shown with two decimals as "2.86 MB".
    EXPECT_EQ(all[1]["size"], "2.86 MB");
    EXPECT_EQ(all[2]["name"], "down_recv_name");
    EXPECT_EQ(all[2]["nameSvr"], "3000000");
    EXPECT_EQ(all[2]["pathLoc"], inFolder("3000000"));
    EXPECT_EQ(all[3]["name"], "down_begin");
    // "down_begin" carries nothing but its id and name.
    EXPECT_EQ(all[3].size(), 2u);

    // Stops before the last message, which is "down_complete" and has its own fields.
    for (std::size_t i = 4; i + 1 < all.size(); ++i) {
        const std::string name = all[i]["name"].asString();
        ASSERT_TRUE(name == "down_process" || name == "down_part") << all[i];
        if (name == "down_part") {
            EXPECT_EQ(all[i].size(), 2u);
            continue;
        }
        // getMemberNames comes out sorted by key, so this literal list is in alphabetical order,
        // not send order.
        EXPECT_EQ(all[i].getMemberNames(),
                  (std::vector<std::string>{"id", "lenLoc", "name", "percent", "sizeLoc",
                                            "sizeRecv", "speed", "time"}));
        EXPECT_EQ(all[i]["sizeLoc"], all[i]["sizeRecv"]);
        EXPECT_TRUE(all[i]["lenLoc"].isIntegral());
        EXPECT_TRUE(std::regex_match(all[i]["speed"].asString(), std::regex(".+/s")));
    }
    // Parts fall on the first block boundary past each interval, so their count depends on the
    // block sizes (two with small blocks); the rule itself is checked block by block.
    EXPECT_GE(countOf(all, "down_part"), 1);
    expectPartsAtTheirBlocks(all, 1048576);
    // The message just before "down_complete" must be the final progress, showing the whole length
    // at 100%.
    const Json::Value& lastProgress = all[all.size() - 2];
    EXPECT_EQ(lastProgress["lenLoc"], 3000000);
    EXPECT_EQ(lastProgress["percent"], "100%");
    EXPECT_EQ(all.back()["name"], "down_complete");
    EXPECT_TRUE(std::regex_match(all.back()["time"].asString(), std::regex(R"(\d\d+:\d\d:\d\d)")))
        << all.back();

    EXPECT_EQ(readFile(inFolder("3000000")), content(0, 3000000));
    EXPECT_EQ(item->lenLoc, 3000000);
    EXPECT_EQ(item->lenSvr, 3000000);
    EXPECT_EQ(item->nameSvr, u"3000000");
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    // A fresh download sends no Range, since there are no local bytes to continue from.
    EXPECT_EQ(requests[0].headers.count("range"), 0u);
    EXPECT_EQ(requests[0].headers.count("content-type"), 0u);
    expectEndOrder(false);
}

TEST_F(DownloaderTest, TheCookieSettingGoesWithTheRequest) {
    // Any cookie stored in Settings must reach the server as the request's Cookie header,
    // unchanged.
    Settings::instance().setCookie("session=42");
    run(fileItem("/file/10"));
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers.at("cookie"), "session=42");
}

// ---- names: "nameCustom" and Content-Disposition, hostile ones included ----

struct NameCase {
    // Used as the generated test name, so it must be unique and made only of identifier
    // characters.
    const char* label;
    std::string disposition;  // raw header value; empty sends none
    std::string nameCustom;
    std::string expected;  // the file's name inside the download folder
};

class DownloaderNames : public DownloaderTest, public testing::WithParamInterface<NameCase> {};

TEST_P(DownloaderNames, TheFileLandsInsideTheDownloadFolder) {
    const NameCase& c = GetParam();
    std::string target = "/file/3000/fallback.bin";
    if (!c.disposition.empty()) {
        // The header value is handed to the test server percent-encoded under "cd"; without it the
        // server sends no Content-Disposition, and the name comes from the URL's last segment,
        // "fallback.bin".
        target += "?cd=" + percentEncode(c.disposition);
    }
    auto item = fileItem(target);
    // An empty nameCustom converts to an empty wide string, which lets the server's or the URL's
    // name apply.
    item->nameCustom = Korbex::utf8ToWide(c.nameCustom);
    run(item);

    const Json::Value named = first(messages(), "down_recv_name");
    EXPECT_EQ(named["nameSvr"], c.expected);
    EXPECT_EQ(named["pathLoc"], inFolder(c.expected));
    EXPECT_EQ(item->pathLoc, Korbex::utf8ToWide(inFolder(c.expected)));
    EXPECT_EQ(readFile(inFolder(c.expected)), content(0, 3000));
    // Only the download folder may exist under the root; a name with path steps that had been
    // followed would leave another entry there.
    EXPECT_EQ(entries(root_.path()), std::vector<std::string>{"down"}) << "nothing escaped";
    EXPECT_EQ(entries(folder()), std::vector<std::string>{c.expected});
    EXPECT_EQ(messages().back()["name"], "down_complete");
}

// The cases expect the custom name to win over the header. Path steps, slashes, backslashes and
// leading folders are cut down to the last component, and control bytes are dropped. A name left
// empty or made only of dots falls back to "fallback.bin" from the URL.
INSTANTIATE_TEST_SUITE_P(
    Names, DownloaderNames,
    testing::Values(
        NameCase{"Custom", "", "2014 report", "2014 report"},
        NameCase{"CustomOverServer", "attachment; filename=x.bin", "mine.dat", "mine.dat"},
        NameCase{"HostileCustom", "", "../up.txt", "up.txt"},
        NameCase{"Quoted", "attachment; filename=\"a b.zip\"", "", "a b.zip"},
        NameCase{"Escaped", "attachment; filename=report%202.pdf", "", "report 2.pdf"},
        NameCase{"Utf8", "attachment; filename=%E4%B8%AD.txt", "", "\xE4\xB8\xAD.txt"},
        NameCase{"ParentSteps", "attachment; filename=\"../../evil.txt\"", "", "evil.txt"},
        NameCase{"EscapedSlashes", "attachment; filename=..%2F..%2Fevil2.txt", "", "evil2.txt"},
        NameCase{"Backslashes", "attachment; filename=..\\..\\evil3.txt", "", "evil3.txt"},
        NameCase{"Absolute", "attachment; filename=/etc/cron.d/job", "", "job"},
        NameCase{"ControlCharacters", "attachment; filename=a%0Ab%01.txt", "", "ab.txt"},
        NameCase{"OnlyDots", "attachment; filename=\"..\"", "", "fallback.bin"},
        NameCase{"OnlyControls", "attachment; filename=%0D%0A", "", "fallback.bin"},
        NameCase{"NoFilename", "attachment", "", "fallback.bin"}),
    [](const auto& testInfo) { return std::string(testInfo.param.label); });

// ---- errors ----

TEST_F(DownloaderTest, ARefusedStatusIsCodeOneAndCreatesNoFile) {
    // A 404 is expected to end as "down_error" code 1 before any size or begin is reported.
    run(fileItem("/file/3000?status=404"));
    const Messages all = messages();
    EXPECT_EQ(countOf(all, "down_begin"), 0);
    EXPECT_EQ(countOf(all, "down_recv_size"), 0);
    ASSERT_EQ(all.back()["name"], "down_error");
    EXPECT_EQ(all.back()["code"], 1u);
    // Not even the download folder may have been created for a refused request.
    EXPECT_TRUE(entries(root_.path()).empty());
    expectEndOrder(false);
}

TEST_F(DownloaderTest, AFolderThatCannotBeCreatedIsCodeTwoThenStopped) {
    // A plain file named "blocker" makes any folder path beneath it impossible to create.
    ASSERT_TRUE(writeFile(root_.file("blocker"), "a file where a folder should be"));
    Settings::instance().setFolder(Korbex::utf8ToWide(root_.file("blocker/down")));
    auto item = fileItem("/file/3000");
    run(item);
    const Messages all = messages();
    const std::vector<std::string> order = names(all);
    ASSERT_GE(order.size(), 2u);
    // The last two names; the size check above keeps this iterator arithmetic in range.
    const std::vector<std::string> tail(order.end() - 2, order.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"down_error", "down_stoped"}));
    EXPECT_EQ(first(all, "down_error")["code"], 2u);
    EXPECT_EQ(countOf(all, "down_begin"), 0);
    // No byte was counted, since no file could be opened.
    EXPECT_EQ(item->lenLoc, 0);
    expectEndOrder(true);
}

// ---- resume ----

struct ResumeCase {
    const char* label;
    // Compared with the 500000 the page reports as lenLoc; -1 leaves the path empty.
    int localBytes;  // bytes of 'y' on disk before the run; -1: no file
    bool lenLocAsText;
    bool resumes;  // Range header sent and the old bytes kept
};

class DownloaderResume : public DownloaderTest, public testing::WithParamInterface<ResumeCase> {};

TEST_P(DownloaderResume, AsksForTheRestOnlyWhenTheDiskHoldsTheStart) {
    const ResumeCase& c = GetParam();
    const std::string path = root_.file("page/part.bin");
    // The path lies outside the download folder, so only its parent folder is made here.
    ASSERT_EQ(::mkdir(root_.file("page").c_str(), 0700), 0);
    if (c.localBytes >= 0) {
        ASSERT_TRUE(writeFile(path, std::string(static_cast<std::size_t>(c.localBytes), 'y')));
    }
    // The same lenLoc as a number or as the text "500000"; both must give the same resume.
    const Json::Value lenLoc = c.lenLocAsText ? Json::Value("500000") : Json::Value(500000);
    auto item = resumeItem("/file/1000000", path, lenLoc, 1000000);
    run(item);

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto range = requests[0].headers.find("range");
    if (c.resumes) {
        ASSERT_NE(range, requests[0].headers.end());
        EXPECT_EQ(range->second, "bytes=500000-");
        // On a resume the first 500000 'y' bytes stay and the rest comes from the server. A longer
        // file (600000) also ends at exactly 1000000 bytes, with its 'y' bytes past 500000
        // overwritten.
        EXPECT_EQ(readFile(path), std::string(500000, 'y') + content(500000, 500000));
    } else {
        EXPECT_EQ(range, requests[0].headers.end());
        // Without a resume the whole body is written from offset 0 over whatever was there.
        EXPECT_EQ(readFile(path), content(0, 1000000));
    }
    const Messages all = messages();
    // A resume keeps the page's lenSvr and path, so the size is never reported again and the name
    // message repeats the page's path.
    EXPECT_EQ(countOf(all, "down_recv_size"), 0) << "the page's length stands";
    EXPECT_EQ(first(all, "down_recv_name")["pathLoc"], path) << "the page's path stands";
    EXPECT_EQ(first(all, "down_recv_name")["nameSvr"], "1000000");
    EXPECT_EQ(all.back()["name"], "down_complete");
    EXPECT_EQ(item->lenLoc, 1000000);
    expectEndOrder(false);
}

// The run resumes only when the disk holds at least lenLoc bytes: 600000 and 500000 do, 400000 and
// a missing file do not.
INSTANTIATE_TEST_SUITE_P(Cases, DownloaderResume,
                         testing::Values(ResumeCase{"LongerFile", 600000, false, true},
                                         ResumeCase{"EqualFile", 500000, false, true},
                                         ResumeCase{"LenLocAsText", 600000, true, true},
                                         ResumeCase{"ShorterFile", 400000, false, false},
                                         ResumeCase{"NoFile", -1, false, false}),
                         [](const auto& testInfo) { return std::string(testInfo.param.label); });

// The file resumes at 2097152, which is two intervals of 1048576 past zero.
TEST_F(DownloaderTest, AResumeFromFarAlongReportsAPartAfterTheFirstBlock) {
    const std::string path = root_.file("part.bin");
    ASSERT_TRUE(writeFile(path, content(0, 2097152)));
    run(resumeItem("/file/3000000", path, Json::Value(2097152), 3000000));
    const Messages all = messages();
    const std::vector<std::string> order = names(all);
    const auto begin = std::find(order.begin(), order.end(), "down_begin");
    ASSERT_NE(begin, order.end());
    const auto index = static_cast<std::size_t>(begin - order.begin());
    ASSERT_LT(index + 1, all.size());
    // Since the mark starts at 0, not at the resume point, the very first block is already due, so
    // a part directly follows "down_begin".
    EXPECT_EQ(all[index + 1]["name"], "down_part");
    EXPECT_EQ(readFile(path), content(0, 3000000));
}

// ---- a path the page names is created exclusively when it was free ----

struct PathCase {
    const char* label;
    const char* atAdd;  // the page's own file when the entry is added; null: nothing there
    const char* atRun;  // a file put there after the entry was added; null: none
    std::int64_t lenLoc;
    bool written;  // the download lands there; otherwise "down_error" 2 and the file is kept
};

class DownloaderNamedPath : public DownloaderTest, public testing::WithParamInterface<PathCase> {};

TEST_P(DownloaderNamedPath, WritesOnlyIntoAFileThatWasThereWhenAddedOrThatItCreates) {
    const PathCase& c = GetParam();
    const std::string path = inFolder("named.bin");
    // The download folder is made here because the named path lies inside it and the files below
    // are written before the run.
    ASSERT_EQ(::mkdir(folder().c_str(), 0700), 0);
    if (c.atAdd != nullptr) {
        ASSERT_TRUE(writeFile(path, c.atAdd));
    }
    // The item is built before atRun is written, so the path's state when the entry was added is
    // what atAdd left.
    auto item = resumeItem("/file/3000", path, Json::Value(Json::Int64{c.lenLoc}), 3000);
    if (c.atRun != nullptr) {
        ASSERT_TRUE(writeFile(path, c.atRun));
    }
    // With lenLoc 0, the page's own file, or one replacing it, is written over from zero. A file
    // that was absent at add time and is present now is refused.
    run(item);

    const Messages all = messages();
    if (c.written) {
        EXPECT_EQ(all.back()["name"], "down_complete");
        EXPECT_EQ(readFile(path), content(0, 3000));
        expectEndOrder(false);
        return;
    }
    const Json::Value error = first(all, "down_error");
    EXPECT_EQ(error["code"], 2u);
    EXPECT_EQ(error["kind"], "file");
    EXPECT_EQ(error["reason"], "a file appeared at pathLoc after the entry was added");
    EXPECT_EQ(countOf(all, "down_begin"), 0);
    // The file that appeared keeps exactly its own bytes.
    EXPECT_EQ(readFile(path), c.atRun) << "someone else's file is never written into";
    // One request still goes out before the refusal, and it carries no Range even when the page
    // reports lenLoc 10.
    ASSERT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(server_.requests()[0].headers.count("range"), 0u)
        << "a file that appeared holds none of the entry's bytes";
    expectEndOrder(true);
}

INSTANTIATE_TEST_SUITE_P(Cases, DownloaderNamedPath,
                         testing::Values(PathCase{"FreeIsCreated", nullptr, nullptr, 0, true},
                                         PathCase{"ThePagesOwnFileStartsOverFromZero",
                                                  "earlier bytes", nullptr, 0, true},
                                         PathCase{"ThePagesOwnFileReplacedMeanwhileStartsOver",
                                                  "earlier bytes", "newer bytes", 0, true},
                                         PathCase{"AFileThatAppearedIsKept", nullptr,
                                                  "the user's own bytes", 0, false},
                                         PathCase{"AFileThatAppearedIsNotResumed", nullptr,
                                                  "the user's own bytes", 10, false}),
                         [](const auto& testInfo) { return std::string(testInfo.param.label); });

// The file a try created is the entry's own: a further try that starts again from 0 opens it.
TEST_F(DownloaderTest, ATryAfterABreakOpensTheFileTheRunCreated) {
    // One retry allows a second request once the first breaks.
    Settings::instance().setRetry(1);
    const std::string path = inFolder("named.bin");
    // close=0 is expected to cut the body before any byte, so both tries fail as transfers.
    auto item = resumeItem("/file/3000?close=0", path, Json::Value(0), 3000);
    run(item);
    EXPECT_EQ(server_.requests().size(), 2u);
    const Json::Value error = first(messages(), "down_error");
    // Code 1 shows that the second try opened the file the first try created; treating that file
    // as one that appeared would end as code 2 and a stop.
    EXPECT_EQ(error["code"], 1u) << error;
    expectEndOrder(false);
}

// ---- stops ----

TEST_F(DownloaderTest, AStopDuringTheTransferSendsNothingMoreButStopped) {
    // The count of recorded messages at the moment the hook asks for a stop; every message after
    // that point must be the single "down_stoped".
    std::size_t stoppedAt = 0;
    recorder_->hook = [this, &stoppedAt](const Json::Value& m) {
        // Waits for a progress with bytes on disk, so the stop lands mid-transfer and a partial
        // file is left.
        if (stoppedAt == 0 && m["name"] == "down_process" && m["lenLoc"].asInt64() > 0) {
            stoppedAt = messages().size();
            job_->stop();  // on the worker, so the messages after it are known exactly
        }
    };
    auto item = fileItem("/file/3000000?slow=5");
    run(item);

    const Messages all = messages();
    ASSERT_GT(stoppedAt, 0u);
    const std::vector<std::string> order = names(all);
    ASSERT_LE(stoppedAt, order.size());
    const std::vector<std::string> after(order.begin() + static_cast<long>(stoppedAt), order.end());
    EXPECT_EQ(after, std::vector<std::string>{"down_stoped"});
    EXPECT_GT(item->lenLoc, 0);
    EXPECT_LT(item->lenLoc, 3000000);
    // The local name keeps the query text "?slow=5" from the URL. The partial file holds exactly
    // lenLoc bytes, which is what a later resume relies on.
    EXPECT_EQ(readFile(inFolder("3000000?slow=5")),
              content(0, static_cast<std::size_t>(item->lenLoc.load())))
        << "the partial bytes stay, as many as lenLoc counts";
    expectEndOrder(true);
}

// begin returns without waiting, so the stop comes from the test thread while the worker is still
// transferring.
TEST_F(DownloaderTest, AStopFromAnotherThreadEndsTheRun) {
    auto item = fileItem("/file/3000000?slow=5");
    watch(job_);
    begin(job_, item);
    // Polls the recorded messages until some bytes have landed.
    ASSERT_TRUE(recorder_->waitFor([](const Messages& all) {
        return std::any_of(all.begin(), all.end(), [](const Json::Value& m) {
            return m["name"] == "down_process" && m["lenLoc"].asInt64() > 0;
        });
    }));
    job_->stop();
    job_->stop();  // repeated stops change nothing
    // Waits for this one run to finish before reading the messages and the file.
    waitRunsEnded(1);
    const Messages all = messages();
    EXPECT_EQ(countOf(all, "down_error"), 0);
    EXPECT_EQ(countOf(all, "down_complete"), 0);
    EXPECT_LT(item->lenLoc, 3000000);
    EXPECT_EQ(readFile(inFolder("3000000?slow=5")),
              content(0, static_cast<std::size_t>(item->lenLoc.load())));
    expectEndOrder(true);
}

TEST_F(DownloaderTest, AStopBeforeTheRequestSendsOnlyStopped) {
    // With this job variant, the stop is expected before any request or file, so "down_stoped" is
    // the only message.
    auto job = std::make_shared<DownloaderStopsAtStart>();
    run(job, fileItem("/file/3000"));
    EXPECT_EQ(names(messages()), std::vector<std::string>{"down_stoped"});
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_TRUE(entries(root_.path()).empty());
    expectEndOrder(true);
}

TEST_F(DownloaderTest, AReusedJobStartsCleanAndTheFirstStopKeepsItsId) {
    // One job object runs twice; the second run must not inherit the first run's stop.
    auto job = std::make_shared<DownloaderStopsAtStart>();
    auto second = fileItem("/file/3000", 2);
    const auto secondToken = newToken();
    // Started again from inside `finished`, as the task manager may, before the first run's
    // token is set.
    onFinished = [job, second, secondToken] {
        job->item = second;
        job->doneEvent = secondToken;
        job->start();
    };
    run(job, fileItem("/file/3000", 1));
    // Both runs must end, and the second one must set its own token.
    waitRunsEnded(2);
    EXPECT_TRUE(isSet(secondToken));

    const Messages all = messages();
    std::vector<std::string> ofFirst;
    std::vector<std::string> ofSecond;
    // Messages are split by item id: 1 for the first run, anything else for the second.
    for (const Json::Value& m : all) {
        (m["id"] == 1 ? ofFirst : ofSecond).push_back(m["name"].asString());
    }
    EXPECT_EQ(ofFirst, std::vector<std::string>{"down_stoped"});
    ASSERT_FALSE(ofSecond.empty());
    EXPECT_EQ(ofSecond.back(), "down_complete");
    EXPECT_EQ(std::count(ofSecond.begin(), ofSecond.end(), "down_stoped"), 0);
    // The second run downloaded all 3000 bytes, so it was not cut short by the earlier stop.
    EXPECT_EQ(second->lenLoc, 3000);
}

// ---- every run ends with finished and its token ----

enum class Outcome { Success, Error, Stop, OpenFailure };

// Each row chooses how the run ends and the last message it must send.
struct EndCase {
    const char* label;
    Outcome outcome;
    const char* lastMessage;
};

class DownloaderEnds : public DownloaderTest, public testing::WithParamInterface<EndCase> {};

TEST_P(DownloaderEnds, WithFinishedThenTheTokenWhateverTheOutcome) {
    const EndCase& c = GetParam();
    // Success and OpenFailure use the fixture's job; Stop swaps in the job that stops at its
    // start.
    std::shared_ptr<Downloader> job = job_;
    std::string target = "/file/3000";
    if (c.outcome == Outcome::Error) {
        target += "?status=500";
    } else if (c.outcome == Outcome::Stop) {
        job = std::make_shared<DownloaderStopsAtStart>();
    } else if (c.outcome == Outcome::OpenFailure) {
        // A file named "down" at the root takes the place of the download folder, so opening the
        // target fails.
        ASSERT_TRUE(writeFile(root_.file("down"), "a file where the folder should be"));
    }
    run(job, fileItem(target));
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().back()["name"], c.lastMessage);
    // A local-file failure ends with a stop, like an explicit stop; a server error does not.
    const bool stopped = c.outcome == Outcome::Stop || c.outcome == Outcome::OpenFailure;
    expectEndOrder(stopped);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, DownloaderEnds,
                         testing::Values(EndCase{"Success", Outcome::Success, "down_complete"},
                                         EndCase{"Error", Outcome::Error, "down_error"},
                                         EndCase{"Stop", Outcome::Stop, "down_stoped"},
                                         EndCase{"OpenFailure", Outcome::OpenFailure,
                                                 "down_stoped"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.label); });

// ---- mends ----

TEST_F(DownloaderTest, AShortTransferIsCodeOneWithTheBytesOnDiskCounted) {
    // close=100000 is expected to cut the body after 100000 bytes, so the transfer ends short of
    // its length.
    auto item = fileItem("/file/3000000?close=100000");
    run(item);
    const Messages all = messages();
    ASSERT_EQ(all.back()["name"], "down_error");
    EXPECT_EQ(all.back()["code"], 1u);
    EXPECT_EQ(countOf(all, "down_complete"), 0);
    // lenLoc counts exactly the bytes on disk, so a later resume can ask for the rest from there.
    EXPECT_EQ(item->lenLoc, 100000);
    EXPECT_EQ(readFile(inFolder("3000000?close=100000")), content(0, 100000));
    expectEndOrder(false);
}

// A file the job creates carries the validator and the unfinished mark whenever bytes of an
// unfinished body may be on disk, and neither once it is complete, whether or not its bytes ever
// left the writer's buffer before the end.
TEST_F(DownloaderTest, ACreatedFileIsMarkedExactlyWhileItIsUnfinished) {
    // complete says whether the body is expected to arrive whole; the close values cut it at
    // 100000 or 2000000 bytes.
    struct Case {
        const char* target;
        bool complete;
    };
    const Case cases[] = {
        {"/file/4096/small.bin?v=1", true},
        {"/file/3000000/big.bin?v=1", true},
        {"/file/3000000/cut.bin?v=1&close=100000", false},
        {"/file/3000000/cutlate.bin?v=1&close=2000000", false},
    };
    std::filesystem::create_directories(folder());
    const std::string probe = inFolder("probe");
    ASSERT_TRUE(writeFile(probe, ""));
    // A false return from keepValidator on an empty probe file is taken as a folder without
    // extended attributes, and the test is skipped.
    if (!keepValidator(Korbex::utf8ToWide(probe), "probe")) {
        GTEST_SKIP() << "no extended attributes in the download folder";
    }
    int runs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto item = fileItem(c.target);
        // A new job per case; runs counts the ended runs across the loop for waitRunsEnded.
        const auto job = std::make_shared<Downloader>();
        watch(job);
        begin(job, item);
        waitRunsEnded(++runs);
        ASSERT_FALSE(item->pathLoc.empty());
        // The unfinished mark is present only for the cut cases.
        EXPECT_EQ(isUnfinished(item->pathLoc), !c.complete);
        // An empty validator means none is stored, which is expected only once a file is complete.
        EXPECT_EQ(readValidator(item->pathLoc).empty(), c.complete);
    }
}

// A zero-length body still reports its size as "0byte", sends one begin and leaves an empty file.
TEST_F(DownloaderTest, AnEmptyFileCompletes) {
    auto item = fileItem("/file/0/empty.txt");
    run(item);
    const Messages all = messages();
    const Json::Value size = first(all, "down_recv_size");
    EXPECT_EQ(size["len"], 0);
    EXPECT_EQ(size["size"], "0byte");
    EXPECT_EQ(countOf(all, "down_begin"), 1);
    EXPECT_EQ(all.back()["name"], "down_complete");
    struct stat info {};
    // stat tells an empty file apart from a missing one, which readFile alone might not.
    ASSERT_EQ(::stat(inFolder("empty.txt").c_str(), &info), 0) << "the empty file exists";
    EXPECT_EQ(info.st_size, 0);
    expectEndOrder(false);
}

// ignorerange is expected to make the server answer the ranged request with the whole body.
TEST_F(DownloaderTest, AWholeBodyToARangedRequestStartsTheFileOver) {
    const std::string path = root_.file("part.bin");
    // Longer than the file: a splice would leave old bytes behind the body.
    ASSERT_TRUE(writeFile(path, std::string(1200000, 'y')));
    auto item = resumeItem("/file/1000000?ignorerange=1", path, Json::Value(500000), 1000000);
    run(item);
    ASSERT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(server_.requests()[0].headers.at("range"), "bytes=500000-");
    // The file starts over at offset 0 and is cut to 1000000 bytes, with none of the 1200000 'y'
    // bytes left.
    EXPECT_EQ(readFile(path), content(0, 1000000));
    EXPECT_EQ(item->lenLoc, 1000000);
    EXPECT_EQ(messages().back()["name"], "down_complete");
}

// badrange is expected to make the server answer with a part starting at an offset other than
// 500000.
TEST_F(DownloaderTest, ABodyFromAnotherOffsetIsCodeOneAndWritesNothing) {
    const std::string path = root_.file("part.bin");
    ASSERT_TRUE(writeFile(path, std::string(600000, 'y')));
    auto item = resumeItem("/file/1000000?badrange=1", path, Json::Value(500000), 1000000);
    run(item);
    const Messages all = messages();
    EXPECT_EQ(countOf(all, "down_begin"), 0);
    ASSERT_EQ(all.back()["name"], "down_error");
    EXPECT_EQ(all.back()["code"], 1u);
    // The refused part writes nothing, so the 600000 local bytes are unchanged.
    EXPECT_EQ(readFile(path), std::string(600000, 'y'));
    EXPECT_EQ(item->lenLoc, 500000) << "the resume figures stay good";
    expectEndOrder(false);
}

// ---- parts that disagree with their range ----

// A part that ends before what its range announced is a failed transfer, resumable from the bytes
// on disk; one that carries more than its range is refused as that, and none of its bytes count.
struct BadPartCase {
    // The row name, also printed in place of the row on failure.
    const char* label;
    std::string query;
    std::string reason;
    // In LengthPastItsRange, the chunk counts are added to the 1000000 bytes on disk before the
    // run.
    std::int64_t lenLoc;  // after the run, from 1000000 on disk before it
};

// Makes gtest print only the row's label when a row fails, instead of a byte dump of the struct.
void PrintTo(const BadPartCase& row, std::ostream* out) {
    *out << row.label;
}

class DownloaderBadPart : public DownloaderTest, public testing::WithParamInterface<BadPartCase> {};

TEST_P(DownloaderBadPart, FailsAsCodeOneAndCountsOnlyTrustedBytes) {
    const BadPartCase& c = GetParam();
    const std::string path = root_.file("part.bin");
    ASSERT_TRUE(writeFile(path, content(0, 1000000)));
    // The request resumes at 1000000 of 3000000, and the query selects how the part is bent.
    auto item = resumeItem("/file/3000000?" + c.query, path, Json::Value(1000000), 3000000);
    run(item);
    const Messages all = messages();
    EXPECT_EQ(countOf(all, "down_complete"), 0);
    ASSERT_EQ(all.back()["name"], "down_error");
    EXPECT_EQ(all.back()["code"], 1u);
    EXPECT_EQ(all.back()["reason"], c.reason);
    EXPECT_EQ(item->lenLoc, c.lenLoc);
    const std::string onDisk = readFile(path);
    // Nothing may be written past the 3000000-byte range that was announced.
    EXPECT_LE(onDisk.size(), 3000000u) << "nothing is written past the range";
    EXPECT_TRUE(onDisk.substr(0, static_cast<std::size_t>(c.lenLoc)) ==
                content(0, static_cast<std::size_t>(c.lenLoc)));
    expectEndOrder(false);
}

// partcut=115808 keeps what arrived, so lenLoc is 1000000 + 115808 = 1115808. A part longer than
// its range counts none of its bytes, so lenLoc stays at 1000000.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloaderBadPart,
    testing::Values(BadPartCase{"ChunkedEndsBeforeItsRange", "chunked=1&partcut=115808",
                                "the server's part ended before the end of its range", 1115808},
                    BadPartCase{"LengthPastItsRange", "partextra=100",
                                "the server sent more than the range it announced", 1000000},
                    BadPartCase{"ChunkedPastItsRange", "chunked=1&partextra=100",
                                "the server sent more than the range it announced", 1000000}),
    [](const auto& testInfo) { return std::string(testInfo.param.label); });

// A shorter part than asked for is legal: the run takes it and asks for the rest from where it
// ended, with the same validator, telling the page of one begin; no try is spent on it.
TEST_F(DownloaderTest, AShorterPartIsTakenAndTheRestAskedFor) {
    const std::string path = root_.file("part.bin");
    // The local start is content from kVersionShift, paired with the validator "v1" when the
    // filesystem can store it.
    ASSERT_TRUE(writeFile(path, content(kVersionShift, 1000000)));
    const bool marked = keepValidator(Korbex::utf8ToWide(path), "\"v1\"");
    // span=500000 is expected to cap each part at 500000 bytes, so the 2000000 missing bytes take
    // four requests.
    auto item = resumeItem("/file/3000000?v=1&span=500000", path, Json::Value(1000000), 3000000);
    run(item);

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 4u);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i].headers.at("range"),
                  "bytes=" + std::to_string(1000000 + 500000 * i) + "-");
        // If-Range is checked only when the validator could be stored on the file.
        if (marked) {
            ASSERT_EQ(requests[i].headers.count("if-range"), 1u);
            EXPECT_EQ(requests[i].headers.at("if-range"), "\"v1\"");
        }
    }
    const Messages all = messages();
    EXPECT_EQ(all.back()["name"], "down_complete");
    EXPECT_EQ(countOf(all, "down_error"), 0);
    EXPECT_EQ(countOf(all, "down_begin"), 1);
    EXPECT_EQ(countOf(all, "down_recv_name"), 1);
    EXPECT_EQ(item->lenLoc, 3000000);
    EXPECT_TRUE(readFile(path) == content(kVersionShift, 3000000));
    expectEndOrder(false);
}

// Files of the process may not grow past `limit` bytes while it lives: writes beyond fail, as on
// a full disk.
class FileSizeLimit {
public:
    // Changes only the soft limit and ignores SIGXFSZ, so a write past the limit fails with an
    // error instead of ending the process.
    explicit FileSizeLimit(rlim_t limit) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // The previous handler is kept so the destructor can put it back.
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        // The hard limit is left as it was, which lets the destructor raise the soft limit back to
        // its saved value.
        limited.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        // The limit is lifted before the handler is put back, so no write between the two can
        // raise the signal.
        std::signal(SIGXFSZ, previous_);
    }
    // Not copyable: each instance alone holds the saved limit and handler it restores.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
};

// A failed write is a failure of the local file, as one that cannot be opened is.
TEST_F(DownloaderTest, AFailedWriteIsCodeTwoAndCountsNoUnwrittenByte) {
    auto item = fileItem("/file/3000000/full.bin");
    {
        // A limit of 0 makes every write fail. The scope ends before the checks, so the test's own
        // file reads and writes run without it.
        const FileSizeLimit full(0);
        run(item);
    }
    const Messages all = messages();
    ASSERT_EQ(all.back()["name"], "down_error");
    EXPECT_EQ(all.back()["code"], 2u);
    EXPECT_EQ(all.back()["reason"], "file too large") << "the write's own cause is told";
    // With no byte written, no part may be reported.
    EXPECT_EQ(countOf(all, "down_part"), 0) << "no checkpoint for bytes that are not on disk";
    EXPECT_EQ(item->lenLoc, 0);
    const Messages::const_reverse_iterator lastProgress = std::find_if(
        all.rbegin(), all.rend(), [](const Json::Value& m) { return m["name"] == "down_process"; });
    ASSERT_NE(lastProgress, all.rend());
    // The last progress sent must show lenLoc back at 0, so the page's count matches the disk.
    EXPECT_EQ((*lastProgress)["lenLoc"], 0) << "the page learns the corrected count";
    expectEndOrder(false);
}

class DownloaderParts : public DownloaderTest, public testing::WithParamInterface<int> {};

// Run with part intervals of 262144, 0 and -1; for 0 and -1 the helper expects a part before every
// block.
TEST_P(DownloaderParts, EachPartIsOnDiskWhenItIsReported) {
    Settings::instance().setFilePart(GetParam());
    auto item = fileItem("/file/3000000/parts.bin");
    std::vector<std::pair<std::int64_t, std::int64_t>> seen;  // file size, lenLoc
    recorder_->hook = [&seen, item](const Json::Value& m) {
        if (m["name"] == "down_part") {
            // The file size is read at the moment each part is reported, to show its bytes are on
            // disk by then, not just buffered.
            seen.emplace_back(Korbex::IO::fileSize(item->pathLoc), item->lenLoc.load());
        }
    };
    run(item);
    ASSERT_FALSE(seen.empty());
    for (const auto& [size, lenLoc] : seen) {
        EXPECT_EQ(size, lenLoc);
    }
    expectPartsAtTheirBlocks(messages(), GetParam());
    EXPECT_EQ(messages().back()["name"], "down_complete");
}

INSTANTIATE_TEST_SUITE_P(Intervals, DownloaderParts, testing::Values(262144, 0, -1));

TEST_F(DownloaderTest, AFileWhollyOnDiskCompletesWithoutARequest) {
    const std::string path = root_.file("done.bin");
    ASSERT_TRUE(writeFile(path, content(0, 3000)));
    // lenLoc "3000" equals lenSvr, so nothing is left to fetch: the run sends no request and only
    // "down_complete", with a time of "00:00:00".
    auto item = resumeItem("/file/3000", path, Json::Value("3000"), 3000);
    run(item);
    EXPECT_EQ(names(messages()), std::vector<std::string>{"down_complete"});
    EXPECT_EQ(messages()[0]["time"], "00:00:00");
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_EQ(readFile(path), content(0, 3000));
    expectEndOrder(false);
}

}  // namespace
