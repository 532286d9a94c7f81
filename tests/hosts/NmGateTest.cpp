/*
 * Tests NmGate, which vets each page message before the control gets it. vet returns a Verdict:
 * forward holds the text to pass on, refusal holds a message_refused object naming the offending
 * key, and neither is set when the message is dropped. The gate is built from NmRoots, the folders
 * a page may write in, and from the page's host, and it keeps state across calls, as the cookie
 * tests show. outcome folds a verdict into one comparable string.
 */
#include "hosts/nm/NmGate.h"

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "component/Validator.h"
#include "hosts/nm/NmJson.h"
#include "hosts/nm/NmOrigin.h"
#include "support/Text.h"
#include "tests/fixtures/TempDir.h"

namespace {

using vantrel::test::TempDir;

// Reads forwarded text back for inspection; parse errors are not collected, only flagged by the
// expectation.
Json::Value parse(const std::string& text) {
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, nullptr)) << text;
    return value;
}

// A gate for a page of 127.0.0.1 that may write in <tmp>/root.
class NmGateTest : public ::testing::Test {
protected:
    NmGateTest() {
        std::filesystem::create_directories(dir.file("root"));
        std::filesystem::create_directories(dir.file("out"));
    }

    // The text the control gets, or "refused <key>", or "dropped".
    std::string outcome(const std::string& message, bool busy = false) {
        const NmGate::Verdict verdict = gate.vet(message, busy);
        EXPECT_FALSE(verdict.forward && verdict.refusal) << message;
        if (verdict.refusal) {
            EXPECT_EQ((*verdict.refusal)["name"].asString(), "message_refused");
            // Every refusal must carry a non-empty reason, whatever key it names.
            EXPECT_FALSE((*verdict.refusal)["reason"].asString().empty());
            return "refused " + (*verdict.refusal)["key"].asString();
        }
        return verdict.forward ? *verdict.forward : "dropped";
    }

    std::string root(const std::string& name = "") const {
        return dir.file("root") + (name.empty() ? "" : "/" + name);
    }
    std::string out(const std::string& name) const { return dir.file("out/" + name); }

    TempDir dir;
    // Members are built in declaration order, so dir already exists when its path is handed to the
    // gate.
    NmGate gate{NmRoots({dir.file("root")}), "127.0.0.1"};
};

TEST_F(NmGateTest, PathsOutsideTheRootsAreRefused) {
    struct Case {
        std::string message;
        std::string outcome;  // "forward" or "refused <key>" or "dropped"
    };
    const std::string url = R"("fileUrl":"http://127.0.0.1/a")";
    // Relative paths and non-text values are refused like paths outside the root, and the
    // refusal's key is the field's path, as "files[0].pathLoc". An add_folder with a lenLoc, even
    // the text "5", has its pathLoc and file paths checked as local ones; one without a lenLoc
    // keeps the page's own paths.
    const Case cases[] = {
        {R"({"name":"init","config":{"Folder":")" + root() + R"("}})", "forward"},
        {R"({"name":"init","config":{"Folder":")" + out("") + R"("}})", "refused Folder"},
        {R"({"name":"init","config":{"Folder":5}})", "refused Folder"},
        {R"({"name":"init","config":{"Debug":true,"LogFile":")" + out("log") + R"("}})",
         "refused LogFile"},
        {R"({"name":"init","config":[1]})", "refused config"},
        {R"({"name":"init","config":{}})", "forward"},
        {R"({"name":"add_file","id":1,)" + url + "}", "forward"},
        {R"({"name":"add_file","id":1,)" + url + R"(,"pathLoc":")" + root("a") + R"("})",
         "forward"},
        {R"({"name":"add_file","id":1,)" + url + R"(,"pathLoc":")" + out("a") + R"("})",
         "refused pathLoc"},
        {R"({"name":"add_file","id":1,)" + url + R"(,"pathLoc":"a"})", "refused pathLoc"},
        {R"({"name":"add_file","id":1,)" + url + R"(,"pathLoc":["/x"]})", "refused pathLoc"},
        // A new folder is placed under the download folder by the control: its paths are the
        // page's own, not local ones.
        {R"({"name":"add_folder","id":2,"pathLoc":"/photos","files":[{)" + url +
             R"(,"pathLoc":"/photos/a.jpg"}]})",
         "forward"},
        {R"({"name":"add_folder","id":2,"lenLoc":5,"pathLoc":")" + root("p") + R"(","files":[{)" +
             url + R"(,"pathLoc":")" + out("a.jpg") + R"("}]})",
         "refused files[0].pathLoc"},
        {R"({"name":"add_folder","id":2,"lenLoc":"5","pathLoc":")" + out("p") + R"("})",
         "refused pathLoc"},
        {R"({"name":"start_queue"})", "forward"},
        {R"({"name":"no_such_message"})", "dropped"},
        {R"([{"name":"start_queue"}])", "dropped"},
        {"not json", "dropped"},
    };
    for (const Case& c : cases) {
        const std::string got = outcome(c.message);
        // A forward is only checked to look like a JSON object, because the gate may rewrite the
        // text it passes on.
        if (c.outcome == "forward") {
            EXPECT_TRUE(got.rfind("{", 0) == 0) << c.message << " -> " << got;
        } else {
            EXPECT_EQ(got, c.outcome) << c.message;
        }
    }
}

// The user's own files inside the roots: a page may name an existing file only to resume a
// download the control has not finished, and never as a log to write over.
TEST_F(NmGateTest, ExistingFilesAreWrittenOnlyWhenUnfinished) {
    // Each file holds "the user's", 10 bytes, which the lenLoc cases below rely on.
    for (const char* name : {"mine.txt", "part.bin", "p/mine.jpg", "p/part.jpg", "p/done.jpg"}) {
        std::filesystem::create_directories(std::filesystem::path(root(name)).parent_path());
        std::ofstream(root(name)) << "the user's";
    }
    // Only these two files are marked unfinished. link.bin points at part.bin but is still
    // refused, so a link is not followed to an unfinished file.
    ASSERT_TRUE(markUnfinished(Korbex::utf8ToWide(root("part.bin")), true));
    ASSERT_TRUE(markUnfinished(Korbex::utf8ToWide(root("p/part.jpg")), true));
    std::filesystem::create_symlink(root("part.bin"), root("link.bin"));
    struct Case {
        std::string message;
        std::string outcome;
    };
    const std::string url = R"("fileUrl":"http://127.0.0.1/a")";
    const auto addFile = [&](const std::string& path, const std::string& lenLoc) {
        return R"({"name":"add_file","id":1,)" + url + R"(,"lenLoc":)" + lenLoc +
               R"(,"pathLoc":")" + root(path) + R"("})";
    };
    const auto folderFile = [&](const std::string& path, const std::string& extra = "") {
        return R"({"name":"add_folder","id":2,"lenLoc":5,"pathLoc":")" + root("p") +
               R"(","files":[{)" + url + R"(,"pathLoc":")" + root(path) + R"(")" + extra + "}]}";
    };
    // An existing file may be opened only when it is marked unfinished; a folder, a plain file or
    // a link is refused whatever lenLoc says. A file the page calls done also passes: complete
    // must be the boolean true, or lenLoc must equal both the real size, 10, and lenSvr, which may
    // be given as text. A LogFile must not name any existing file, even an unfinished one.
    const Case cases[] = {
        {addFile("mine.txt", "0"), "refused pathLoc"},
        {addFile("mine.txt", "5"), "refused pathLoc"},
        {addFile("link.bin", "5"), "refused pathLoc"},
        {addFile("p", "0"), "refused pathLoc"},
        {addFile("part.bin", "5"), "forward"},
        {addFile("new.bin", "0"), "forward"},
        {folderFile("p/mine.jpg"), "refused files[0].pathLoc"},
        {folderFile("p/part.jpg"), "forward"},
        {folderFile("p/new.jpg"), "forward"},
        // A file the page calls complete is skipped by the control, never opened.
        {folderFile("p/done.jpg", R"(,"complete":true)"), "forward"},
        {folderFile("p/mine.jpg", R"(,"complete":"yes")"), "refused files[0].pathLoc"},
        // So is one already as long as the server's ("the user's" is 10 bytes).
        {folderFile("p/done.jpg", R"(,"lenLoc":10,"lenSvr":"10")"), "forward"},
        {folderFile("p/mine.jpg", R"(,"lenLoc":11,"lenSvr":11)"), "refused files[0].pathLoc"},
        {folderFile("p/mine.jpg", R"(,"lenLoc":10,"lenSvr":20)"), "refused files[0].pathLoc"},
        {folderFile("p/mine.jpg", R"(,"lenLoc":0,"lenSvr":0)"), "refused files[0].pathLoc"},
        {R"({"name":"init","config":{"LogFile":")" + root("mine.txt") + R"("}})",
         "refused LogFile"},
        {R"({"name":"init","config":{"LogFile":")" + root("part.bin") + R"("}})",
         "refused LogFile"},
        {R"({"name":"init","config":{"LogFile":")" + root("new.log") + R"("}})", "forward"},
    };
    for (const Case& c : cases) {
        const std::string got = outcome(c.message);
        if (c.outcome == "forward") {
            EXPECT_EQ(got.front(), '{') << c.message << " -> " << got;
        } else {
            EXPECT_EQ(got, c.outcome) << c.message;
        }
    }
}

// Nothing in the page's text reaches the refusal but values read from it: it is always JSON.
TEST_F(NmGateTest, ARefusalIsJsonWhateverThePageWrote) {
    // Comments sit where a naive scan would misread quotes and braces, and one id is an object
    // carrying comments of its own.
    const std::string cases[] = {
        R"({"name":/*"}*/"add_file",/**/"id":/*x*/3,"pathLoc":/*"*/")" + out("a") + R"("//e
})",
        R"({"name":"add_file","id":{"x":/*c*/1},"pathLoc":")" + out("a") + R"("})",
        R"({"name":"init","config":/*c*/{"Folder":/*d*/")" + out("") + R"("}})",
    };
    for (const std::string& message : cases) {
        const NmGate::Verdict verdict = gate.vet(message, false);
        ASSERT_TRUE(verdict.refusal) << message;
        // The writer's defaults write every comment a value carries.
        const std::string told = Json::writeString(Json::StreamWriterBuilder(), *verdict.refusal);
        EXPECT_EQ(told.find("/*"), std::string::npos) << told;
        EXPECT_EQ(told.find("//"), std::string::npos) << told;
        Json::Value again;
        // Reading the refusal back through nmParseObject shows it is a well-formed object.
        EXPECT_TRUE(nmParseObject(told, again)) << told;
    }
}

TEST(NmGate, AMessageTooLongIsRefusedWithAReason) {
    // A message that is too long gives no text to read a name or id from, so the refusal has an
    // empty message and no id, and its reason names the 64 MiB limit.
    const Json::Value told = NmGate::tooLongRefusal();
    EXPECT_EQ(told["name"].asString(), "message_refused");
    EXPECT_EQ(told["message"].asString(), "");
    EXPECT_FALSE(told.isMember("id"));
    EXPECT_NE(told["reason"].asString().find("64 MiB"), std::string::npos);
}

TEST_F(NmGateTest, DeeplyNestedTextIsDropped) {
    // 1200 levels exceed the nesting the gate's parser accepts, so the message is dropped, not
    // refused, whether the nesting is at the top or inside a field.
    const std::string deep = std::string(1200, '[') + std::string(1200, ']');
    EXPECT_EQ(outcome(deep), "dropped");
    EXPECT_EQ(outcome(R"({"name":"add_file","id":1,"fileUrl":)" + deep + "}"), "dropped");
}

TEST_F(NmGateTest, AnInitWithoutFolderGetsTheFirstRoot) {
    // With no Folder in config, the forwarded init gains the first root in canonical form and
    // keeps its other keys.
    const Json::Value sent = parse(outcome(R"({"name":"init","config":{"ThreadCount":2}})"));
    EXPECT_EQ(sent["config"]["Folder"].asString(), std::filesystem::canonical(root()).string());
    EXPECT_EQ(sent["config"]["ThreadCount"].asInt(), 2);
}

TEST_F(NmGateTest, ARefusalNamesTheMessageItsIdAndThePath) {
    const NmGate::Verdict verdict =
        gate.vet(R"({"name":"add_file","id":7,"pathLoc":")" + out("x") + R"("})", false);
    ASSERT_TRUE(verdict.refusal);
    const Json::Value& told = *verdict.refusal;
    EXPECT_EQ(told["message"].asString(), "add_file");
    EXPECT_EQ(told["id"].asInt(), 7);
    EXPECT_EQ(told["key"].asString(), "pathLoc");
    EXPECT_EQ(told["value"].asString(), out("x"));
}

TEST_F(NmGateTest, TheCookieGoesOnlyToThePagesOwnHost) {
    const std::string withCookie = R"({"name":"init","config":{"Cookie":"s=1"}})";
    const auto addFile = [](const std::string& url) {
        return R"({"name":"add_file","id":1,"fileUrl":")" + url + R"("})";
    };
    const auto addFolder = [](const std::string& url) {
        return R"({"name":"add_folder","id":2,"files":[{"fileUrl":")" + url + R"("}]})";
    };
    // Before any Cookie is set, a download from another host passes.
    EXPECT_EQ(outcome(addFile("http://other.example/a")).front(), '{');
    ASSERT_EQ(outcome(withCookie).front(), '{');
    EXPECT_EQ(outcome(addFile("http://127.0.0.1:8080/a")).front(), '{');
    EXPECT_EQ(outcome(addFile("http://other.example/a")), "refused fileUrl");
    EXPECT_EQ(outcome(addFile("http://127.0.0.1@other.example/a")), "refused fileUrl");
    EXPECT_EQ(outcome(addFolder("http://other.example/a")), "refused files[0].fileUrl");
    // Without the Cookie, other hosts are fine again.
    ASSERT_EQ(outcome(R"({"name":"init","config":{"Cookie":""}})").front(), '{');
    EXPECT_EQ(outcome(addFile("http://other.example/a")).front(), '{');
}

TEST_F(NmGateTest, NoCookieWhileDownloadsFromOtherHostsStillRun) {
    const std::string withCookie = R"({"name":"init","config":{"Cookie":"s=1"}})";
    ASSERT_EQ(outcome(R"({"name":"add_file","id":1,"fileUrl":"http://other.example/a"})").front(),
              '{');
    // After a download from another host has been let through, a Cookie is refused while the
    // caller passes busy as true and is forwarded when it passes false.
    EXPECT_EQ(outcome(withCookie, true), "refused Cookie");
    EXPECT_EQ(outcome(withCookie, false).front(), '{');
}

TEST(NmGate, APageWithoutHostGetsNoCookie) {
    TempDir dir;
    // With an empty page host, a Cookie is refused under the key Cookie even though no download
    // has been queued.
    NmGate gate(NmRoots({dir.path()}), "");
    const NmGate::Verdict verdict = gate.vet(R"({"name":"init","config":{"Cookie":"s=1"}})", false);
    ASSERT_TRUE(verdict.refusal);
    EXPECT_EQ((*verdict.refusal)["key"].asString(), "Cookie");
}

TEST(NmUrlHost, FindsTheHostPart) {
    // Hosts are lowercased and stripped of user info, port, path, query and fragment, and an IPv6
    // host keeps its brackets. An "@" in the query does not count, but a backslash does not end
    // the host part, so "example.com\\@evil" yields evil. A space or a missing scheme gives an
    // empty host.
    const std::pair<const char*, const char*> cases[] = {
        {"http://Example.COM/a", "example.com"},
        {"https://user:pw@example.com:8443/a?b#c", "example.com"},
        {"http://127.0.0.1:8080", "127.0.0.1"},
        {"http://[::1]:8080/a", "[::1]"},
        {"http://example.com?x=@evil", "example.com"},
        {"http://example.com\\@evil/", "evil"},
        {"http://exa mple.com/", ""},
        {"example.com/a", ""},
        {"", ""},
    };
    for (const auto& [url, host] : cases) {
        EXPECT_EQ(nmUrlHost(url), host) << url;
    }
}

}  // namespace
