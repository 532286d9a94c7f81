/*
 * Tests the registry on three levels. RegistryHive is an in-memory tree of backslash-separated
 * keys with case-insensitive names, a default value and named values per key, and a text form that
 * reads back to an equal hive. Registry reads one JSON file per scope under a root set by
 * variables or by defaults, and update runs an edit on a loaded hive, writing only after a
 * successful change. ClassesRoot loads both scopes and lets a user key stand in place of the same
 * machine key. The RegistryRoots fixture supplies the roots the file tests expect.
 */
#include "platform/Registry.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ClassResult.h"
#include "platform/ClassesRoot.h"
#include "platform/RegistryHive.h"
#include "tests/fixtures/Files.h"
#include "tests/fixtures/RegistryRoots.h"

namespace {

using platform::RegistryHive;
using platform::RegistryScope;

TEST(RegistryHive, CreatesParentsAndFindsNamesInAnyLetterCase) {
    RegistryHive hive;
    ASSERT_TRUE(hive.setValue("CLSID\\{ABC}\\InprocServer32", "ThreadingModel", "Apartment"));
    EXPECT_TRUE(hive.hasKey("CLSID"));
    // setValue created both parent keys. Lookups match them in any letter case.
    EXPECT_TRUE(hive.hasKey("clsid\\{abc}"));
    std::string data;
    ASSERT_TRUE(hive.readValue("Clsid\\{Abc}\\INPROCSERVER32", "threadingmodel", data));
    EXPECT_EQ("Apartment", data);
    // The case a name was created with is kept.
    EXPECT_EQ(std::vector<std::string>{"InprocServer32"}, hive.subkeys("CLSID\\{abc}"));
    // The empty path names the hive's top, so this lists the top-level keys.
    EXPECT_EQ(std::vector<std::string>{"CLSID"}, hive.subkeys(""));
}

TEST(RegistryHive, KeepsTheDefaultValueApartFromNamedValues) {
    RegistryHive hive;
    hive.setValue("Key", "", "default");
    hive.setValue("Key", "Named", "one");
    // "NAMED" matches "Named", so it overwrites that value. The key ends with two values: the
    // default and one named value.
    hive.setValue("Key", "NAMED", "two");
    std::string data;
    ASSERT_TRUE(hive.readValue("Key", "", data));
    EXPECT_EQ("default", data);
    ASSERT_TRUE(hive.readValue("Key", "named", data));
    EXPECT_EQ("two", data);
    EXPECT_EQ(2u, hive.values("Key").size());
    EXPECT_TRUE(hive.deleteValue("Key", "Named"));
    EXPECT_FALSE(hive.readValue("Key", "Named", data));
    EXPECT_FALSE(hive.readValue("Missing", "", data));
    EXPECT_FALSE(hive.deleteValue("Missing", ""));
}

TEST(RegistryHive, DeletesATreeAndNothingThatOnlySharesItsNamesBeginning) {
    RegistryHive hive;
    for (const char* key : {"CLSID\\{A}\\InprocServer32", "CLSID\\{A}\\ProgID", "CLSID\\{A}2",
                            "CLSID\\{A}.x", "CLSID\\{B}"}) {
        hive.createKey(key);
    }
    // Deletion matches whole path parts, so "{A}2" and "{A}.x" survive even though their names
    // begin with "{A}".
    EXPECT_TRUE(hive.deleteTree("clsid\\{a}"));
    EXPECT_FALSE(hive.hasKey("CLSID\\{A}"));
    EXPECT_FALSE(hive.hasKey("CLSID\\{A}\\ProgID"));
    EXPECT_EQ((std::vector<std::string>{"{A}.x", "{A}2", "{B}"}), hive.subkeys("CLSID"));
    // Deleting a tree that is no longer there reports false.
    EXPECT_FALSE(hive.deleteTree("CLSID\\{A}"));
}

TEST(RegistryHive, RefusesPathsWithEmptyNames) {
    RegistryHive hive;
    // The rows are: the empty path, a leading separator, a trailing separator and a doubled
    // separator, each of which yields an empty name.
    for (const char* key : {"", "\\CLSID", "CLSID\\", "CLSID\\\\{A}"}) {
        EXPECT_FALSE(hive.createKey(key)) << key;
        EXPECT_FALSE(hive.setValue(key, "", "x")) << key;
    }
    EXPECT_TRUE(hive.empty());
}

TEST(RegistryHive, ItsTextReadsBackToTheSameKeys) {
    RegistryHive hive;
    hive.setValue("TypeLib\\{A}\\1.0", "", "VantrelApp 1.0 类型库");
    // The key path has three parts, the middle one holding a quote, and the data holds a newline,
    // so the text form must escape both.
    hive.setValue("AppID\\Quote\"Back\\slash", "Name", "line\nfeed");
    hive.createKey("Empty");
    RegistryHive read;
    ASSERT_TRUE(RegistryHive::fromText(hive.toText(), read));
    EXPECT_EQ(hive, read);
}

TEST(RegistryHive, TextThatHoldsNoRegistryIsRefusedAndChangesNothing) {
    RegistryHive hive;
    hive.createKey("Kept");
    const RegistryHive before = hive;
    // After the empty text, the rows are: a value that is a number, a key ending in a separator, a
    // wrong format tag, keys given as an array, and text cut off before its end.
    for (const std::string& text : {
             std::string(""),
             std::string("{\"format\":\"vantrel-registry 1\",\"keys\":{\"A\":{\"v\":1}}}"),
             std::string("{\"format\":\"vantrel-registry 1\",\"keys\":{\"A\\\\\":{}}}"),
             std::string("{\"format\":\"other\",\"keys\":{}}"),
             std::string("{\"format\":\"vantrel-registry 1\",\"keys\":[]}"),
             std::string("{\"format\":\"vantrel-registry 1\",\"keys\":{\"A\":{}"),
         }) {
        EXPECT_FALSE(RegistryHive::fromText(text, hive)) << text;
        // A refused text leaves the target hive exactly as it was, not half filled.
        EXPECT_EQ(before, hive);
    }
}

class RegistryFiles : public ::testing::Test {
protected:
    static RegistryHive read(RegistryScope scope) {
        RegistryHive hive;
        EXPECT_EQ(platform::S_OK, platform::Registry::read(scope, hive));
        return hive;
    }

    static platform::HRESULT setValue(RegistryScope scope, const std::string& key,
                                      const std::string& name, const std::string& data) {
        // update hands the edit a hive loaded from the scope's file. An edit that answers failure
        // here makes update return it.
        return platform::Registry::update(scope, [&](RegistryHive& hive) {
            return hive.setValue(key, name, data) ? platform::S_OK : platform::E_INVALIDARG;
        });
    }

    vantrel::test::RegistryRoots roots;
};

TEST_F(RegistryFiles, EachScopeIsOneFileUnderTheRootItsVariableNames) {
    // Registry::root reports the fixture's machine root, and filePath is the root followed by
    // "/classes.json".
    EXPECT_EQ(roots.machineRoot(), platform::Registry::root(RegistryScope::Machine));
    EXPECT_EQ(roots.userRoot() + "/classes.json",
              platform::Registry::filePath(RegistryScope::User));
    // A scope with no file yet reads as an empty hive with S_OK.
    EXPECT_TRUE(read(RegistryScope::Machine).empty());

    ASSERT_EQ(platform::S_OK, setValue(RegistryScope::Machine, "A\\B", "", "machine"));
    ASSERT_EQ(platform::S_OK, setValue(RegistryScope::User, "A\\B", "", "user"));
    std::string data;
    // The same key holds different data in each scope, so the scopes are kept in separate files.
    EXPECT_TRUE(read(RegistryScope::Machine).readValue("A\\B", "", data));
    EXPECT_EQ("machine", data);
    EXPECT_TRUE(read(RegistryScope::User).readValue("A\\B", "", data));
    EXPECT_EQ("user", data);
}

struct DefaultRootCase {
    const char* xdgConfigHome;  // null: unset
    const char* home;
    const char* userRoot;
};

// Sets or unsets one environment variable, and restores it when it goes.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        // Remembers the old value only if the variable was set, so the destructor can tell
        // restoring apart from unsetting.
        if (const char* old = std::getenv(name); old != nullptr) {
            saved_ = old;
        }
        set(value);
    }
    // Restores the saved value, or unsets the variable if there was none before.
    ~ScopedVariable() { set(saved_ ? saved_->c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void set(const char* value) {
        if (value != nullptr) {
            ::setenv(name_, value, 1);
        } else {
            ::unsetenv(name_);
        }
    }

    const char* name_;
    std::optional<std::string> saved_;
};

class DefaultRoots : public ::testing::TestWithParam<DefaultRootCase> {};

TEST_P(DefaultRoots, WithoutTheVariablesTheRootsAreTheSystemsAndTheUsersConfiguration) {
    // Unsetting both registry variables makes Registry::root fall back to its defaults.
    const ScopedVariable machine("VANTREL_MACHINE_REGISTRY", nullptr);
    const ScopedVariable user("VANTREL_USER_REGISTRY", nullptr);
    const ScopedVariable home("HOME", GetParam().home);
    const ScopedVariable config("XDG_CONFIG_HOME", GetParam().xdgConfigHome);
    // The machine root does not depend on HOME or XDG_CONFIG_HOME.
    EXPECT_EQ("/var/lib/vantrel/registry", platform::Registry::root(RegistryScope::Machine));
    EXPECT_EQ(GetParam().userRoot, platform::Registry::root(RegistryScope::User));
}

INSTANTIATE_TEST_SUITE_P(
    Roots, DefaultRoots,
    ::testing::Values(DefaultRootCase{nullptr, "/home/ann", "/home/ann/.config/vantrel/registry"},
                      DefaultRootCase{"/cfg", "/home/ann", "/cfg/vantrel/registry"},
                      // A relative configuration folder is not valid and is ignored.
                      DefaultRootCase{"cfg", "/home/ann", "/home/ann/.config/vantrel/registry"}));

TEST_F(RegistryFiles, AWriteReplacesTheFileWholeAndLeavesNoTemporaryFile) {
    ASSERT_EQ(platform::S_OK, setValue(RegistryScope::User, "A", "", "1"));
    ASSERT_EQ(platform::S_OK, setValue(RegistryScope::User, "B", "", "2"));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(roots.userRoot())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // Only the data file and its lock file remain, so each write's temporary file was renamed
    // away.
    EXPECT_EQ((std::vector<std::string>{"classes.json", "classes.lock"}), names);
    const RegistryHive hive = read(RegistryScope::User);
    EXPECT_TRUE(hive.hasKey("A"));
    EXPECT_TRUE(hive.hasKey("B"));
}

TEST_F(RegistryFiles, AFailedEditOrAnEditThatChangesNothingWritesNothing) {
    // The trailing separator makes setValue fail, so update returns E_INVALIDARG.
    EXPECT_EQ(platform::E_INVALIDARG, setValue(RegistryScope::Machine, "Bad\\", "", "x"));
    EXPECT_EQ(platform::E_ABORT,
              platform::Registry::update(RegistryScope::Machine, [](RegistryHive& hive) {
                  hive.createKey("Half");
                  return platform::E_ABORT;
              }));
    EXPECT_EQ(platform::S_OK, platform::Registry::update(RegistryScope::Machine, [](RegistryHive&) {
                  return platform::S_OK;
              }));
    // None of the three edits created the file: one failed, one aborted and one changed nothing.
    EXPECT_FALSE(std::filesystem::exists(platform::Registry::filePath(RegistryScope::Machine)));
}

TEST_F(RegistryFiles, AFileThatHoldsNoRegistryIsReportedAndNeverOverwritten) {
    std::filesystem::create_directories(roots.userRoot());
    const std::string path = platform::Registry::filePath(RegistryScope::User);
    ASSERT_TRUE(vantrel::test::writeFile(path, "{ not json"));
    RegistryHive hive;
    EXPECT_EQ(platform::REGDB_E_READREGDB, platform::Registry::read(RegistryScope::User, hive));
    // update refuses to run its edit on a file it cannot read, so the bad bytes are not replaced
    // by a fresh hive.
    EXPECT_EQ(platform::REGDB_E_READREGDB, setValue(RegistryScope::User, "A", "", "x"));
    EXPECT_EQ("{ not json", vantrel::test::readFile(path));
    platform::ClassesRoot classes;
    // ClassesRoot surfaces the same read error rather than treating the user scope as empty.
    EXPECT_EQ(platform::REGDB_E_READREGDB, classes.load());
}

TEST_F(RegistryFiles, ARootThatCannotBeCreatedFailsTheWrite) {
    // A regular file where a parent folder must go makes creating the user root fail. Either
    // failure code is accepted.
    const std::string blocker = roots.folder().file("a-file");
    ASSERT_TRUE(vantrel::test::writeFile(blocker, "x"));
    roots.setUserRoot(blocker + "/registry");
    const platform::HRESULT result = setValue(RegistryScope::User, "A", "", "x");
    EXPECT_TRUE(result == platform::REGDB_E_WRITEREGDB || result == platform::E_ACCESSDENIED)
        << std::hex << result;
    EXPECT_TRUE(platform::FAILED(result));
}

TEST_F(RegistryFiles, WritersTakeTurnsSoThatNoUpdateIsLost) {
    constexpr int kWriters = 4;
    constexpr int kKeysEach = 25;
    std::vector<std::thread> writers;
    // Four threads each add 25 keys to the same machine file. An update that read the file while
    // another was still writing would lose that other's keys.
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([w] {
            for (int k = 0; k < kKeysEach; ++k) {
                const std::string key = "W" + std::to_string(w) + "\\K" + std::to_string(k);
                EXPECT_EQ(platform::S_OK, setValue(RegistryScope::Machine, key, "", "x"));
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    const RegistryHive hive = read(RegistryScope::Machine);
    for (int w = 0; w < kWriters; ++w) {
        // Each writer's key must list all 25 subkeys, so no update was lost.
        EXPECT_EQ(static_cast<std::size_t>(kKeysEach),
                  hive.subkeys("W" + std::to_string(w)).size());
    }
}

TEST_F(RegistryFiles, TheUsersKeyHidesTheMachinesValuesAndTheMachinesShowsWhereTheUserHasNone) {
    // Return values go unchecked here. A failed write would show in the lookups below.
    setValue(RegistryScope::Machine, "CLSID\\{A}\\InprocServer32", "", "/machine/a.so");
    setValue(RegistryScope::Machine, "CLSID\\{A}\\InprocServer32", "ThreadingModel", "Apartment");
    setValue(RegistryScope::Machine, "CLSID\\{B}\\InprocServer32", "", "/machine/b.so");
    setValue(RegistryScope::User, "CLSID\\{A}\\InprocServer32", "", "/user/a.so");
    platform::ClassesRoot classes;
    ASSERT_EQ(platform::S_OK, classes.load());
    std::string data;
    ASSERT_TRUE(classes.readValue("CLSID\\{A}\\InprocServer32", "", data));
    // Where both scopes have the key, the user's default value wins.
    EXPECT_EQ("/user/a.so", data);
    // The user's key stands whole: the machine's value of the same key does not show through.
    EXPECT_FALSE(classes.readValue("CLSID\\{A}\\InprocServer32", "ThreadingModel", data));
    // A key that only the machine scope has shows through, matched in any letter case.
    ASSERT_TRUE(classes.readValue("clsid\\{b}\\inprocserver32", "", data));
    EXPECT_EQ("/machine/b.so", data);
    EXPECT_TRUE(classes.hasKey("CLSID\\{B}"));
    EXPECT_FALSE(classes.hasKey("CLSID\\{C}"));
}

}  // namespace
