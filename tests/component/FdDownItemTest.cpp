/*
 * Checks how FdDownItem::fromJson reads an "add_folder" message. A message without lenLoc is taken
 * as a new folder: it gets a free name under the download folder set in Settings, each file's path
 * is rebuilt beneath it, file ids become list positions, and one "init_end" report goes out
 * through TaskMgr's sender. A folder begun before keeps its paths as sent and reports nothing. The
 * fixture points Settings at a temporary folder and routes the sender into a Sent recorder,
 * undoing both in TearDown. Parameterised suites cover odd file lists, folder names and file
 * paths.
 */
#include <json/value.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "component/FdDownItem.h"
#include "component/Settings.h"
#include "component/TaskMgr.h"
#include "support/Text.h"
#include "tests/fixtures/Files.h"
#include "tests/fixtures/TempDir.h"

namespace {

using Korbex::utf8ToWide;

// What reading a folder sends to the page, on the reading thread.
class Sent {
public:
    // Locked because the sender may call this on the reading thread while the test thread calls
    // messages().
    void record(const Json::Value& message) {
        const std::lock_guard lock(mutex_);
        messages_.push_back(message);
    }
    // Returns a copy taken under the lock, so callers iterate after the lock is released.
    std::vector<Json::Value> messages() const {
        const std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    // Mutable so that the const messages() can still lock it.
    mutable std::mutex mutex_;
    std::vector<Json::Value> messages_;
};

Json::Value fileEntry(const std::string& path, std::int64_t lenSvr, std::int32_t id = 99) {
    Json::Value file(Json::objectValue);
    file["id"] = id;
    file["pathLoc"] = path;
    file["lenSvr"] = Json::Int64{lenSvr};
    file["fileUrl"] = "http://host/" + std::to_string(lenSvr);
    return file;
}

// Carries no lenLoc, so fromJson treats it as a new folder. lenSvr 4608 is 4.5 × 1024, which the
// report shows as "4.50 KB". The "files" array only comes into being on the first append, so an
// empty list leaves no "files" key at all.
Json::Value folderMessage(const std::string& nameLoc, const std::string& pathLoc,
                          const std::vector<Json::Value>& files) {
    Json::Value message(Json::objectValue);
    message["name"] = "add_folder";
    message["id"] = 12;
    message["nameLoc"] = nameLoc;
    message["pathLoc"] = pathLoc;
    message["lenSvr"] = 4608;
    for (const Json::Value& file : files) {
        message["files"].append(file);
    }
    return message;
}

class FdDownItemTest : public testing::Test {
protected:
    void SetUp() override {
        Settings::instance().setFolder(utf8ToWide(dl()));
        // The lambda holds its own copy of the shared pointer, so the recorder stays alive as long
        // as the sender does.
        TaskMgr::instance().setSender([sent = sent_](Json::Value& m) { sent->record(m); });
    }
    void TearDown() override {
        // Both are singletons that outlive the test, so the sender and folder are reset here to
        // keep this test's recorder and temporary folder out of later tests.
        TaskMgr::instance().setSender({});
        Settings::instance().restoreDefaults();
    }

    // fromJson does all placing and sending as a side effect of reading.
    std::shared_ptr<FdDownItem> read(const Json::Value& message) {
        auto folder = std::make_shared<FdDownItem>();
        folder->fromJson(message);
        return folder;
    }

    std::vector<Json::Value> sent() const { return sent_->messages(); }

    // The download folder: a new folder is made in it, under a free name.
    std::string dl() const { return dir_.path(); }

    // Each fixture instance has its own TempDir, which serves as the download folder.
    vantrel::test::TempDir dir_;
    std::shared_ptr<Sent> sent_ = std::make_shared<Sent>();
};

// kind 1 marks a folder record; its files are read with kind 0, as checked below.
TEST_F(FdDownItemTest, StartsEmptyAsAFolder) {
    const FdDownItem folder;
    EXPECT_EQ(folder.kind, 1);
    EXPECT_TRUE(folder.files.empty());
    EXPECT_EQ(folder.errors, 0);
    EXPECT_EQ(folder.success, 0);
}

TEST_F(FdDownItemTest, ANewFolderIsPlacedAndReportedInInitEnd) {
    Json::Value message = folderMessage(
        "Photos", "E:\\Home\\Photos",
        {fileEntry("E:\\Home\\Photos\\2014\\a.jpg", 1536, 7),
         fileEntry("E:\\Home\\Photos\\b.tar.gz", 3072, 7), fileEntry("E:\\Home\\Photos\\c", 0)});
    // Set to show that these values pass through into "init_end"; the count read from "success"
    // goes out under the key "succes".
    message["errors"] = 3;
    message["success"] = 4;
    message["fileUrl"] = "http://host/folder";
    const auto folder = read(message);

    // The entries carried ids 7, 7 and 99; after reading they are 0, 1 and 2.
    ASSERT_EQ(folder->files.size(), 3u);
    // Each path loses the old folder prefix, has its backslashes turned into '/', and is joined to
    // the placed folder: "E:\Home\Photos\2014\a.jpg" becomes dl() + "/Photos/2014/a.jpg".
    const std::vector<std::u16string> placed = {utf8ToWide(dl() + "/Photos/2014/a.jpg"),
                                                utf8ToWide(dl() + "/Photos/b.tar.gz"),
                                                utf8ToWide(dl() + "/Photos/c")};
    for (std::size_t i = 0; i < placed.size(); ++i) {
        EXPECT_EQ(folder->files[i]->id, static_cast<std::int32_t>(i)) << "ids are positions";
        EXPECT_EQ(folder->files[i]->kind, 0);
        EXPECT_EQ(folder->files[i]->pathLoc, placed[i]);
        EXPECT_TRUE(folder->files[i]->pathIsNew) << "the folder was made just now";
    }
    EXPECT_EQ(folder->pathLoc, utf8ToWide(dl() + "/Photos"));
    EXPECT_EQ(folder->errors, 3);
    EXPECT_EQ(folder->success, 4);

    const std::vector<Json::Value> all = sent();
    ASSERT_EQ(all.size(), 1u);
    const Json::Value& initEnd = all[0];
    // getMemberNames lists keys in sorted order, so this compares the report's exact key set.
    EXPECT_EQ(
        initEnd.getMemberNames(),
        (std::vector<std::string>{"errors", "ext", "fileUrl", "files", "id", "lenLoc", "lenSvr",
                                  "name", "nameLoc", "pathLoc", "sizeLoc", "sizeSvr", "succes"}));
    EXPECT_EQ(initEnd["name"], "init_end");
    EXPECT_EQ(initEnd["id"], 12);
    EXPECT_EQ(initEnd["nameLoc"], "Photos");
    EXPECT_EQ(initEnd["pathLoc"], dl() + "/Photos");
    EXPECT_EQ(initEnd["lenSvr"], 4608);
    // 4608 / 1024 = 4.5, printed with two decimals.
    EXPECT_EQ(initEnd["sizeSvr"], "4.50 KB");
    EXPECT_EQ(initEnd["lenLoc"], 0);
    EXPECT_EQ(initEnd["fileUrl"], "http://host/folder");
    EXPECT_EQ(initEnd["errors"], 3);
    EXPECT_EQ(initEnd["succes"], 4);

    const Json::Value& files = initEnd["files"];
    ASSERT_EQ(files.size(), 3u);
    const Json::Value& first = files[0];
    EXPECT_EQ(first.getMemberNames(),
              (std::vector<std::string>{"ext", "fileUrl", "lenLoc", "lenSvr", "nameLoc", "pathLoc",
                                        "sizeLoc", "sizeSvr"}))
        << "no id: the page knows a file by its position";
    EXPECT_EQ(first["nameLoc"], "a.jpg");
    EXPECT_EQ(first["ext"], ".jpg");
    EXPECT_EQ(first["sizeSvr"], "1.50 KB");
    EXPECT_EQ(first["fileUrl"], "http://host/1536");
    // The extension starts at the last dot: "b.tar.gz" gives ".gz", and "c", with no dot, gives an
    // empty text.
    EXPECT_EQ(files[1]["ext"], ".gz");
    EXPECT_EQ(files[2]["ext"], "");
    for (Json::ArrayIndex i = 0; i < files.size(); ++i) {
        EXPECT_EQ(files[i]["pathLoc"], Korbex::wideToUtf8(placed[i]));
    }
}

// A folder begun before tells of each file whether it stood on disk when the folder was added.
TEST_F(FdDownItemTest, AFolderBegunBeforeTellsWhichOfItsFilesAreNew) {
    // lenLoc 5 makes this a folder begun before, so its paths stand as sent; begun.bin is written
    // first so that exactly one of the two files is already on disk.
    ASSERT_TRUE(vantrel::test::writeFile(dir_.file("begun.bin"), "bytes"));
    Json::Value message = folderMessage(
        "F", dl(), {fileEntry(dir_.file("begun.bin"), 10), fileEntry(dir_.file("new.bin"), 10)});
    message["lenLoc"] = 5;
    const auto folder = read(message);
    ASSERT_EQ(folder->files.size(), 2u);
    EXPECT_FALSE(folder->files[0]->pathIsNew);
    EXPECT_TRUE(folder->files[1]->pathIsNew);
}

TEST_F(FdDownItemTest, AFolderBegunBeforeKeepsItsPathsAndSendsNothing) {
    Json::Value message =
        folderMessage("Photos", "/old/Photos", {fileEntry("/old/Photos/../../a.jpg", 10)});
    // Given as text, lenLoc is still read as the number 5000, and a lenLoc above 0 marks the
    // folder as begun before, so the ".." path below is kept untouched.
    message["lenLoc"] = "5000";
    message["succes"] = 4;  // its own "init_end" spelling is not read back
    message["errors"] = 2;
    const auto folder = read(message);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(folder->lenLoc, 5000);
    EXPECT_EQ(folder->pathLoc, u"/old/Photos");
    ASSERT_EQ(folder->files.size(), 1u);
    EXPECT_EQ(folder->files[0]->pathLoc, u"/old/Photos/../../a.jpg");
    // success stays 0 because only the key "success" is read; errors comes through as sent.
    EXPECT_EQ(folder->success, 0);
    EXPECT_EQ(folder->errors, 2);
}

// count is the number of file records fromJson is expected to make.
struct FilesCase {
    const char* label;
    Json::Value files;  // null: no "files" key
    std::size_t count;
};

class FdDownItemFiles : public FdDownItemTest, public testing::WithParamInterface<FilesCase> {};

// The folder has no lenLoc, so every case still sends one "init_end"; that report carries "files"
// only when records were made, and a record made from a non-object entry has an empty path.
TEST_P(FdDownItemFiles, OddFileListsLeaveAUsableRecord) {
    Json::Value message = folderMessage("F", "/old/F", {});
    if (!GetParam().files.isNull()) {
        message["files"] = GetParam().files;
    }
    const auto folder = read(message);
    EXPECT_EQ(folder->files.size(), GetParam().count);
    const std::vector<Json::Value> all = sent();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].isMember("files"), GetParam().count > 0);
    for (const auto& file : folder->files) {
        EXPECT_TRUE(file->pathLoc.empty()) << "an entry that is no object has no place";
    }
}

// Takes the values by copy and moves each one into the array.
Json::Value arrayOf(std::vector<Json::Value> values) {
    Json::Value array(Json::arrayValue);
    for (Json::Value& value : values) {
        array.append(std::move(value));
    }
    return array;
}

// Only the last case yields records, one per element (3 and null give 2); a "files" value that is
// an object or a text yields none.
INSTANTIATE_TEST_SUITE_P(Lists, FdDownItemFiles,
                         testing::Values(FilesCase{"Absent", Json::Value(), 0},
                                         FilesCase{"EmptyArray", Json::Value(Json::arrayValue), 0},
                                         FilesCase{"AnObject", Json::Value(Json::objectValue), 0},
                                         FilesCase{"AText", Json::Value("a.jpg"), 0},
                                         FilesCase{"ElementsThatAreNoObjects",
                                                   arrayOf({Json::Value(3), Json::Value()}), 2}),
                         [](const auto& testInfo) { return std::string(testInfo.param.label); });

// ---- placement: the folder's name ----

// A new folder never merges into one the user had, nor into another new folder of the same name:
// each takes a free variant of the name, made at once so that no later entry can take it.
TEST_F(FdDownItemTest, ANewFolderTakesAFreeNameBesideTheUsersFolder) {
    // The user's own "Photos" folder, with a file in it, already stands in the download folder.
    const std::string users = dl() + "/Photos";
    ASSERT_TRUE(std::filesystem::create_directory(users));
    ASSERT_TRUE(vantrel::test::writeFile(users + "/a.jpg", "the user's own"));

    // Both messages name the same folder. The first takes "Photos (1)", and because that folder is
    // made on disk at once, the second finds it taken and goes on to "Photos (2)".
    const auto first = read(folderMessage("Photos", "/p", {fileEntry("/p/a.jpg", 5)}));
    const auto second = read(folderMessage("Photos", "/p", {fileEntry("/p/a.jpg", 5)}));

    EXPECT_EQ(first->pathLoc, utf8ToWide(dl() + "/Photos (1)"));
    EXPECT_EQ(first->files[0]->pathLoc, utf8ToWide(dl() + "/Photos (1)/a.jpg"));
    EXPECT_EQ(second->pathLoc, utf8ToWide(dl() + "/Photos (2)"));
    EXPECT_EQ(sent().at(0)["nameLoc"], "Photos (1)");
    EXPECT_TRUE(std::filesystem::is_directory(dl() + "/Photos (2)"));
    EXPECT_EQ(vantrel::test::readFile(users + "/a.jpg"), "the user's own");
}

struct NameCase {
    const char* label;
    std::string nameLoc;
    std::string oldPath;
    std::string placed;  // the folder's name under the download folder
};

class FdDownItemName : public FdDownItemTest, public testing::WithParamInterface<NameCase> {};

// Only the last usable component of nameLoc is kept, so "../../etc" becomes "etc" and
// "/etc/cron.d" becomes "cron.d"; the folder and its files are then placed under that name.
TEST_P(FdDownItemName, TheFolderLiesDirectlyInTheDownloadFolder) {
    const NameCase& c = GetParam();
    const auto folder =
        read(folderMessage(c.nameLoc, c.oldPath, {fileEntry(c.oldPath + "/a.jpg", 5)}));
    EXPECT_EQ(folder->pathLoc, utf8ToWide(dl() + "/" + c.placed));
    EXPECT_EQ(folder->nameLoc, utf8ToWide(c.placed));
    EXPECT_EQ(folder->files[0]->pathLoc, utf8ToWide(dl() + "/" + c.placed + "/a.jpg"));
    EXPECT_EQ(sent().at(0)["nameLoc"], c.placed);
    EXPECT_EQ(sent().at(0)["pathLoc"], dl() + "/" + c.placed);
}

// Control characters are dropped ("ph\x01o\ntos" gives "photos"). A name that is empty or only
// dots falls back to the last component of the old path ("E:\Home\Pics\" gives "Pics"), and with
// neither usable the name is "download".
INSTANTIATE_TEST_SUITE_P(
    Names, FdDownItemName,
    testing::Values(NameCase{"Plain", "Photos", "/home/u/Photos", "Photos"},
                    NameCase{"Blanks", "My Photos", "/home/u/x", "My Photos"},
                    NameCase{"Utf8", "\xE7\x85\xA7\xE7\x89\x87", "/home/u/x",
                             "\xE7\x85\xA7\xE7\x89\x87"},
                    NameCase{"EndsWithBackslash", "Photos\\", "/home/u/x", "Photos"},
                    NameCase{"EndsWithSlash", "Photos/", "/home/u/x", "Photos"},
                    NameCase{"ParentSteps", "../../etc", "/home/u/x", "etc"},
                    NameCase{"Absolute", "/etc/cron.d", "/home/u/x", "cron.d"},
                    NameCase{"WindowsParents", "..\\..\\Windows", "/home/u/x", "Windows"},
                    NameCase{"ControlCharacters", "ph\x01o\ntos", "/home/u/x", "photos"},
                    NameCase{"OnlyDotsTakesTheOldName", "..", "/home/u/Photos", "Photos"},
                    NameCase{"EmptyTakesTheOldName", "", "E:\\Home\\Pics\\", "Pics"},
                    NameCase{"NothingUsable", "/", "", "download"}),
    [](const auto& testInfo) { return std::string(testInfo.param.label); });

// ---- placement: the files' paths ----

struct PathCase {
    const char* label;
    std::string oldFolder;
    std::string filePath;
    std::string placed;  // under /dl/F; empty: the file has no place and is not fetched
};

class FdDownItemPath : public FdDownItemTest, public testing::WithParamInterface<PathCase> {};

// With an empty expected path, rfind finds no '/', npos + 1 wraps to 0 and substr(0) gives "", so
// the report's nameLoc must then be empty too.
TEST_P(FdDownItemPath, EveryFileStaysInsideThePlacedFolder) {
    const PathCase& c = GetParam();
    const auto folder = read(folderMessage("F", c.oldFolder, {fileEntry(c.filePath, 5)}));
    // Placed paths sit under dl() + "/F" because every message here names the folder "F".
    const std::string expected = c.placed.empty() ? "" : dl() + "/F/" + c.placed;
    ASSERT_EQ(folder->files.size(), 1u);
    EXPECT_EQ(folder->files[0]->pathLoc, utf8ToWide(expected));
    const Json::Value report = sent().at(0)["files"][0];
    EXPECT_EQ(report["pathLoc"], expected);
    EXPECT_EQ(report["nameLoc"], expected.substr(expected.rfind('/') + 1));
}

// The old folder is stripped only as a whole leading component, so "/home/u/Photos2/a.jpg" gets no
// place while an unrelated "/else/b.txt" keeps its whole path. Each ".." case, even one written
// with blanks, leaves the file without a place, as do a relative path with no old folder, the
// folder itself, an empty path and a 256-character name.
INSTANTIATE_TEST_SUITE_P(
    Paths, FdDownItemPath,
    testing::Values(
        PathCase{"Posix", "/home/u/Photos", "/home/u/Photos/2014/a.jpg", "2014/a.jpg"},
        PathCase{"Windows", "E:\\Home\\Photos", "E:\\Home\\Photos\\2014\\a.jpg", "2014/a.jpg"},
        PathCase{"OldFolderEndsWithSeparator", "/home/u/Photos/", "/home/u/Photos/a.jpg", "a.jpg"},
        PathCase{"DoubledSeparatorsAndDots", "/p", "/p//x/./a.jpg", "x/a.jpg"},
        PathCase{"OnlyTheFirstOccurrenceGoes", "/p", "/p/p/a.jpg", "p/a.jpg"},
        PathCase{"EmptyOldFolderKeepsTheWholePath", "", "/x/a.jpg", "x/a.jpg"},
        PathCase{"OtherFolderKeepsTheWholePath", "/home/u/Photos", "/else/b.txt", "else/b.txt"},
        PathCase{"ControlCharactersInAName", "/p", "/p/a\nb\x01.txt", "ab.txt"},
        PathCase{"GluedOntoTheFolderName", "/home/u/Photos", "/home/u/Photos2/a.jpg", ""},
        PathCase{"RelativeWithoutFolder", "", "a.jpg", ""},
        PathCase{"ParentSteps", "/p", "/p/../../etc/passwd", ""},
        PathCase{"ParentStepsInside", "/p", "/p/sub/../../x", ""},
        PathCase{"WindowsParentSteps", "E:\\p", "E:\\p\\..\\..\\x", ""},
        PathCase{"BlankParentStep", "/p", "/p/ .. /x", ""},
        PathCase{"TheFolderItself", "/p", "/p", ""},
        PathCase{"TheFolderWithASeparator", "/p", "/p/", ""}, PathCase{"EmptyPath", "/p", "", ""},
        PathCase{"NameTooLong", "/p", "/p/" + std::string(256, 'n'), ""}),
    [](const auto& testInfo) { return std::string(testInfo.param.label); });

// Named in full, so that the page is told where its files really are.
TEST_F(FdDownItemTest, AnEmptyDownloadFolderPlacesInTheCurrentOne) {
    // An empty folder setting means the current directory. The test moves there and back around
    // the read, and expects the placed paths to name that directory in full.
    Settings::instance().setFolder(u"");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dl());
    const auto folder = read(folderMessage("F", "/p", {fileEntry("/p/a.jpg", 5)}));
    std::filesystem::current_path(before);
    EXPECT_EQ(folder->pathLoc, utf8ToWide(dl() + "/F"));
    EXPECT_EQ(folder->files[0]->pathLoc, utf8ToWide(dl() + "/F/a.jpg"));
}

}  // namespace
