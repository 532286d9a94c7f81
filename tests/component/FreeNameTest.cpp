/*
 * Tests the helpers that pick a free file name for a download and create the file there.
 * numberedName puts " (n)" before the last extension and keeps the result within 255 UTF-8 bytes
 * by cutting the stem at whole characters. visibleName swaps a leading dot for an underscore.
 * createFreeFile tries names in order and creates the first one nothing already uses, running
 * through a FileWriter that the caller closes. The fixture gives each test its own "down" folder,
 * which is also the root passed to the create call, and reads back what was written.
 */
#include <sys/stat.h>

#include <filesystem>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "component/LocalName.h"
#include "platform/Utf.h"
#include "support/FileWriter.h"
#include "tests/fixtures/Files.h"
#include "tests/fixtures/TempDir.h"

namespace {

using Korbex::IO::FileFault;
using Korbex::IO::FileWriter;
using vantrel::test::readFile;
using vantrel::test::writeFile;

// Builds long names for the byte-limit cases; a times of zero or less gives an empty string.
std::u16string repeated(const std::u16string& part, int times) {
    std::u16string text;
    for (int i = 0; i < times; ++i) {
        text += part;
    }
    return text;
}

// One numberedName case: the name gives the test its suffix, and numbered is the exact result
// expected for given and index.
struct NumberedCase {
    const char* name;
    std::u16string given;
    int index;
    std::u16string numbered;
};

class NumberedName : public testing::TestWithParam<NumberedCase> {};

TEST_P(NumberedName, NumbersTheStemWithin255Bytes) {
    const std::u16string numbered = numberedName(GetParam().given, GetParam().index);
    EXPECT_EQ(numbered, GetParam().numbered);
    const std::string bytes = platform::toUtf8(numbered);
    EXPECT_LE(bytes.size(), 255u);
    EXPECT_EQ(platform::fromUtf8(bytes), numbered) << "no character may be cut in two";
}

// Limit cases are worked in bytes: 251 x plus ".bin" is 255, so " (1)" leaves room for 247 x
// (247+4+4), and " (10000)" for 243. 83 three-byte characters plus ".bin" make 253, and with "
// (12)" only 82 fit (246+5+4=255). "a" plus 125 two-byte characters is 255, and 124 would give
// 249+8, so 123 remain. An extension of 251 bytes cannot be kept, so the suffix goes at the very
// end and the tail is trimmed (2+249+4).
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberedName,
    testing::Values(NumberedCase{"IndexZeroIsTheName", u"report.pdf", 0, u"report.pdf"},
                    NumberedCase{"Extension", u"report.pdf", 1, u"report (1).pdf"},
                    NumberedCase{"OnlyTheLastExtension", u"a.tar.gz", 2, u"a.tar (2).gz"},
                    NumberedCase{"NoExtension", u"README", 3, u"README (3)"},
                    NumberedCase{"LeadingDotIsNoExtension", u".bashrc", 1, u".bashrc (1)"},
                    NumberedCase{"TrailingDot", u"a.", 1, u"a (1)."},
                    NumberedCase{"AsciiAtTheLimit", repeated(u"x", 251) + u".bin", 1,
                                 repeated(u"x", 247) + u" (1).bin"},
                    NumberedCase{"LargeIndexAtTheLimit", repeated(u"x", 251) + u".bin", 10000,
                                 repeated(u"x", 243) + u" (10000).bin"},
                    NumberedCase{"ThreeByteCharactersAtTheLimit", repeated(u"\u4e2d", 83) + u".bin",
                                 12, repeated(u"\u4e2d", 82) + u" (12).bin"},
                    NumberedCase{"FourByteCharactersAtTheLimit",
                                 repeated(u"\U0001F600", 62) + u".txt", 1,
                                 repeated(u"\U0001F600", 61) + u" (1).txt"},
                    NumberedCase{"CutsWholeCharactersOnly",
                                 u"a" + repeated(u"\u00e9", 125) + u".bin", 1,
                                 u"a" + repeated(u"\u00e9", 123) + u" (1).bin"},
                    NumberedCase{"ExtensionTooLongToKeep", u"a." + repeated(u"e", 250), 1,
                                 u"a." + repeated(u"e", 249) + u" (1)"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Only the first character changes, so "..x" keeps its second dot, and an empty name stays empty.
TEST(VisibleName, ReplacesOnlyALeadingDot) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u".bashrc", u"_bashrc"}, {u".vantrel-state.json", u"_vantrel-state.json"},
        {u"..x", u"_.x"},         {u"a.b", u"a.b"},
        {u"report", u"report"},   {u"", u""},
    };
    for (const auto& [given, visible] : cases) {
        EXPECT_EQ(visibleName(given), visible) << platform::toUtf8(given);
    }
}

class CreateFreeFile : public testing::Test {
protected:
    // Every fixture file lives under down/, which SetUp creates before each test.
    std::string at(const std::string& name) const { return dir_.file("down/" + name); }
    void put(const std::string& name, const std::string& bytes) const {
        ASSERT_TRUE(writeFile(at(name), bytes));
    }
    // Creates the free variant of `name` and returns the name it got; empty on failure.
    std::string create(const std::string& name) {
        std::u16string path;
        if (!createFreeFile(writer_, folder(), platform::fromUtf8(name), path, root())) {
            return "";
        }
        EXPECT_TRUE(writer_.close());
        // createFreeFile returns the full path; skipping the folder and one separator leaves the
        // bare name the cases compare.
        return platform::toUtf8(path.substr(folder().size() + 1));
    }
    std::u16string folder() const { return platform::fromUtf8(dir_.file("down")); }
    // The root is the download folder itself.
    std::u16string root() const { return folder(); }

    void SetUp() override { std::filesystem::create_directory(dir_.file("down")); }

    vantrel::test::TempDir dir_;
    FileWriter writer_;
};

// One create case: the names already placed in the folder, the name asked for, and the name the
// file must get.
struct TakenCase {
    const char* name;
    std::vector<std::string> taken;  // files already in the folder
    std::string wanted;
    std::string created;
};

class CreateFreeFileTaken : public CreateFreeFile, public testing::WithParamInterface<TakenCase> {};

// Each taken file holds "kept <name>", so any overwrite shows up; the new file must exist and be
// empty.
TEST_P(CreateFreeFileTaken, CreatesTheFirstFreeNameAndLeavesTakenOnesAlone) {
    for (const std::string& name : GetParam().taken) {
        put(name, "kept " + name);
    }
    EXPECT_EQ(create(GetParam().wanted), GetParam().created);
    EXPECT_EQ(readFile(at(GetParam().created)), "");
    for (const std::string& name : GetParam().taken) {
        EXPECT_EQ(readFile(at(name)), "kept " + name);
    }
}

// Gives count names: stem+ext, then stem (1)+ext up to stem (count-1)+ext; for example ("a",
// ".bin", 3) gives a.bin, a (1).bin, a (2).bin.
std::vector<std::string> numberedTaken(const std::string& stem, const std::string& ext, int count) {
    std::vector<std::string> names{stem + ext};
    for (int i = 1; i < count; ++i) {
        names.push_back(stem + " (" + std::to_string(i) + ")" + ext);
    }
    return names;
}

// Each taken dot name is retried in its visibleName form and then numbered from there.
// ManyTakenVariants fills a.bin through a (299).bin, so the search has to reach index 300.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreateFreeFileTaken,
    testing::Values(
        TakenCase{"FreeName", {}, "report.pdf", "report.pdf"},
        TakenCase{"TakenName", {"report.pdf"}, "report.pdf", "report (1).pdf"},
        TakenCase{"FirstGapIsUsed",
                  {"report.pdf", "report (1).pdf", "report (3).pdf"},
                  "report.pdf",
                  "report (2).pdf"},
        TakenCase{"NoExtension", {"README"}, "README", "README (1)"},
        TakenCase{"Dotfile", {".bashrc"}, ".bashrc", "_bashrc"},
        TakenCase{"DotfileTakenVisibly", {".bashrc", "_bashrc"}, ".bashrc", "_bashrc (1)"},
        TakenCase{
            "StateFileName", {".vantrel-state.json"}, ".vantrel-state.json", "_vantrel-state.json"},
        TakenCase{"ManyTakenVariants", numberedTaken("a", ".bin", 300), "a.bin", "a (300).bin"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A link to a file, a dangling link, a folder and a FIFO each count as taken, so creation lands on
// a (4).bin. Nothing is written through a link: the target keeps its bytes, the dangling target is
// never made, and the FIFO stays a FIFO.
TEST_F(CreateFreeFile, ALinkAFolderOrAFifoTakesTheNameAndStaysUntouched) {
    ASSERT_TRUE(writeFile(dir_.file("secret"), "the user's bytes"));
    std::filesystem::create_symlink(dir_.file("secret"), at("a.bin"));
    std::filesystem::create_symlink(dir_.file("nowhere"), at("a (1).bin"));
    std::filesystem::create_directory(at("a (2).bin"));
    ASSERT_EQ(::mkfifo(at("a (3).bin").c_str(), 0600), 0);

    EXPECT_EQ(create("a.bin"), "a (4).bin");
    EXPECT_EQ(readFile(dir_.file("secret")), "the user's bytes");
    EXPECT_FALSE(std::filesystem::exists(dir_.file("nowhere")));
    EXPECT_TRUE(std::filesystem::is_fifo(at("a (3).bin")));
}

// The sub link points at the temp root, so a.bin must not appear there. The Link fault stops the
// search at once instead of moving on to numbered names, and path stays empty.
TEST_F(CreateFreeFile, AFaultOtherThanATakenNameEndsTheSearch) {
    std::filesystem::create_directory_symlink(dir_.path(), at("sub"));
    std::u16string path;
    EXPECT_FALSE(createFreeFile(writer_, folder() + u"/sub", u"a.bin", path, root()));
    EXPECT_EQ(writer_.error().fault, FileFault::Link);
    EXPECT_TRUE(path.empty());
    EXPECT_FALSE(std::filesystem::exists(dir_.file("a.bin")));
}

// Takes all kFreeNameTries names, x through x (kFreeNameTries-1), so every try hits Exists; the
// writer is left closed.
TEST_F(CreateFreeFile, GivesUpWhenEveryNameIsTaken) {
    for (const std::string& name : numberedTaken("x", "", kFreeNameTries)) {
        put(name, "");
    }
    std::u16string path;
    EXPECT_FALSE(createFreeFile(writer_, folder(), u"x", path, root()));
    EXPECT_EQ(writer_.error().fault, FileFault::Exists);
    EXPECT_FALSE(writer_.isOpen());
}

// Pickers racing on one folder: each file is created by exactly one of them.
TEST_F(CreateFreeFile, ConcurrentPickersNeverGetTheSameName) {
    // Eight threads making 25 picks each: 200 files race for one name.
    constexpr int kThreads = 8;
    constexpr int kPicksEach = 25;
    std::vector<std::vector<std::u16string>> picked(kThreads);
    // The latch holds every thread until all have their writers, so the picks really overlap.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            FileWriter writer;
            start.arrive_and_wait();
            for (int i = 0; i < kPicksEach; ++i) {
                std::u16string path;
                if (createFreeFile(writer, folder(), u"race.bin", path, root())) {
                    const std::string mark = std::to_string(t);
                    // Each file holds its creator's thread number; a file two threads both opened
                    // would fail the read-back below.
                    writer.write(mark.data(), static_cast<std::int32_t>(mark.size()));
                    writer.close();
                    picked[static_cast<std::size_t>(t)].push_back(path);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::set<std::u16string> distinct;
    for (int t = 0; t < kThreads; ++t) {
        const auto& paths = picked[static_cast<std::size_t>(t)];
        // Every pick must succeed, and 200 distinct paths show that no name went to two threads.
        EXPECT_EQ(paths.size(), static_cast<std::size_t>(kPicksEach));
        for (const std::u16string& path : paths) {
            distinct.insert(path);
            EXPECT_EQ(readFile(platform::toUtf8(path)), std::to_string(t));
        }
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kPicksEach));
}

}  // namespace
