/*
 * Checks the process-wide Settings record: its defaults, that set values stay until
 * restoreDefaults, that instance() returns one object, and that copies of its text fields or of
 * its whole record are never a mixture while another thread rewrites them. The fixture restores
 * defaults around each test because the record outlives every test.
 */
#include "component/Settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

class SettingsTest : public ::testing::Test {
protected:
    // Restoring on both sides keeps a value set by one test from leaking into the next one that
    // reads the shared singleton.
    void SetUp() override { Settings::instance().restoreDefaults(); }
    void TearDown() override { Settings::instance().restoreDefaults(); }

    Settings& settings = Settings::instance();
};

TEST_F(SettingsTest, StartsWithDefaultsWhenNothingWasSet) {
    EXPECT_EQ(settings.threadCount(), 1);
    // 1048576 is 1024 * 1024 bytes.
    EXPECT_EQ(settings.filePart(), 1048576);
    EXPECT_EQ(settings.folder(), u"");
    EXPECT_EQ(settings.cookie(), "");
}

TEST_F(SettingsTest, KeepsWhatWasSetUntilDefaultsAreRestored) {
    settings.setThreadCount(5);
    settings.setFilePart(4096);
    // Non-ASCII text checks that the UTF-16 folder and the byte-string cookie come back byte for
    // byte as they were set.
    settings.setFolder(u"/tmp/下载");
    settings.setCookie("sid=\xE4\xB8\x8B; lang=zh");

    EXPECT_EQ(settings.threadCount(), 5);
    EXPECT_EQ(settings.filePart(), 4096);
    EXPECT_EQ(settings.folder(), u"/tmp/下载");
    EXPECT_EQ(settings.cookie(), "sid=\xE4\xB8\x8B; lang=zh");

    settings.restoreDefaults();
    EXPECT_EQ(settings.threadCount(), Settings::kDefaultThreadCount);
    EXPECT_EQ(settings.filePart(), Settings::kDefaultFilePart);
    EXPECT_TRUE(settings.folder().empty());
    EXPECT_TRUE(settings.cookie().empty());
}

TEST_F(SettingsTest, IsOneRecordForTheWholeProcess) {
    settings.setThreadCount(3);
    EXPECT_EQ(&Settings::instance(), &settings);
    EXPECT_EQ(Settings::instance().threadCount(), 3);
}

// A reader racing the page's rewrites must see one of the texts whole, never a mixture.
TEST_F(SettingsTest, CopiesAreNeverTornByAConcurrentRewrite) {
    // The lengths differ widely, 7 against 5000 and 3 against 7000, so a copy taken halfway
    // through a rewrite cannot equal any of the accepted texts.
    const std::u16string shortFolder(7, u'a');
    const std::u16string longFolder(5000, u'b');
    const std::string shortCookie(3, 'c');
    const std::string longCookie(7000, 'd');
    std::atomic<bool> readersDone{false};

    std::thread writer([&] {
        for (bool flip = false; !readersDone.load(); flip = !flip) {
            settings.setFolder(flip ? shortFolder : longFolder);
            settings.setCookie(flip ? longCookie : shortCookie);
        }
    });
    std::vector<std::thread> readers;
    std::atomic<int> torn{0};
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                const auto folder = settings.folder();
                const auto cookie = settings.cookie();
                // An empty text is accepted because a reader may copy before the writer's first
                // set, when SetUp has left both fields empty.
                const bool folderWhole =
                    folder.empty() || folder == shortFolder || folder == longFolder;
                const bool cookieWhole =
                    cookie.empty() || cookie == shortCookie || cookie == longCookie;
                if (!folderWhole || !cookieWhole) {
                    ++torn;
                }
            }
        });
    }
    // Readers are joined before the flag is set so that the writer keeps rewriting through all
    // 40000 reads; its loop only ends on the flag.
    for (auto& reader : readers) {
        reader.join();
    }
    readersDone.store(true);
    writer.join();

    EXPECT_EQ(torn.load(), 0);
}

// A run's snapshot holds one "init" whole: never the folder of one and the cookie of another.
TEST_F(SettingsTest, ASnapshotNeverMixesTwoReplacements) {
    SettingsValues first;
    first.threadCount = 2;
    first.retry = 3;
    first.folder = u"/first";
    first.cookie = "a=1";
    SettingsValues second;
    second.threadCount = 4;
    second.maxSpeed = 5000;
    second.folder = u"/second";
    second.cookie = "b=2";
    // Compares the five fields set across the two records, so a snapshot taking threadCount from
    // one and folder or cookie from the other matches neither.
    const auto isOf = [](const SettingsValues& seen, const SettingsValues& values) {
        return seen.threadCount == values.threadCount && seen.retry == values.retry &&
               seen.maxSpeed == values.maxSpeed && seen.folder == values.folder &&
               seen.cookie == values.cookie;
    };
    // Replacing once before the writer starts means every snapshot should equal first or second,
    // never the defaults.
    settings.replace(first);
    std::atomic<bool> readerDone{false};
    std::thread writer([&] {
        for (bool flip = false; !readerDone.load(); flip = !flip) {
            settings.replace(flip ? first : second);
        }
    });
    int mixed = 0;
    for (int i = 0; i < 20000; ++i) {
        const SettingsValues seen = settings.snapshot();
        mixed += isOf(seen, first) || isOf(seen, second) ? 0 : 1;
    }
    readerDone.store(true);
    writer.join();

    EXPECT_EQ(mixed, 0);
}

}  // namespace
