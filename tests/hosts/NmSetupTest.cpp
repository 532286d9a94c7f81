/*
 * Tests installing the native messaging host and loading its settings. parseNmInstall turns a
 * command line into an NmInstallRequest. nmManifestFolder picks the folder a browser reads
 * manifests from, nmManifest writes the manifest text, and runNmInstall writes or removes it on
 * disk. loadNmSettings reads the allowed roots and options. Functions that need the environment
 * read it through an NmEnvironment, so the tests supply fixed variables instead of the process's
 * own.
 */
#include "hosts/nm/NmInstall.h"

#include <json/reader.h>
#include <json/value.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosts/nm/NmSettings.h"
#include "platform/Registry.h"
#include "tests/fixtures/Files.h"
#include "tests/fixtures/TempDir.h"

namespace {

using vantrel::test::readFile;
using vantrel::test::TempDir;
using vantrel::test::writeFile;

// A name missing from the map reads as an empty string, so unset and empty variables look the same
// to the code under test.
NmEnvironment environment(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) {
        const auto found = values.find(name);
        return found == values.end() ? std::string() : found->second;
    };
}

NmInstallRequest parsed(const std::vector<std::string>& args) {
    NmInstallRequest request;
    std::string error;
    EXPECT_TRUE(parseNmInstall(args, request, error)) << error;
    return request;
}

TEST(NmInstall, EachBrowserLooksInItsOwnFolder) {
    const NmEnvironment env = environment({{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg"}});
    // --user gives the same folder as no scope flag, and --system gives a fixed folder under /etc
    // or /usr/lib. --user-data-dir puts the manifest inside that profile. XDG_CONFIG_HOME replaces
    // ~/.config for the browsers that look there, while firefox uses .mozilla under HOME.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--install", "chromium"}, "/cfg/chromium/NativeMessagingHosts"},
        {{"--install", "chromium", "--system"}, "/etc/chromium/native-messaging-hosts"},
        {{"--install", "chromium", "--user-data-dir", "/p"}, "/p/NativeMessagingHosts"},
        {{"--install", "chrome", "--user"}, "/cfg/google-chrome/NativeMessagingHosts"},
        {{"--install", "chrome", "--system"}, "/etc/opt/chrome/native-messaging-hosts"},
        {{"--uninstall", "firefox"}, "/home/u/.mozilla/native-messaging-hosts"},
        {{"--install", "firefox", "--system"}, "/usr/lib/mozilla/native-messaging-hosts"},
    };
    for (const auto& [args, folder] : cases) {
        EXPECT_EQ(nmManifestFolder(parsed(args), env).string(), folder) << args.at(1);
    }
}

TEST(NmInstall, BadCommandsAreRefused) {
    // Refused: a missing or unknown browser, an unknown or dangling option, --user-data-dir for
    // firefox or together with --system, and extension ids of the wrong form, including an origin
    // URL and a braced id that is not a full GUID.
    const std::vector<std::string> cases[] = {
        {"--install"},
        {"--install", "opera"},
        {"--install", "chromium", "--bogus"},
        {"--install", "firefox", "--user-data-dir", "/p"},
        {"--install", "chromium", "--system", "--user-data-dir", "/p"},
        {"--install", "chromium", "--user-data-dir"},
        {"--install", "chromium", "--extension-id", "abc"},
        {"--install", "chromium", "--extension-id", "ppappjncgjocdefecdhjigbbhjdijlnq"},
        {"--install", "chromium", "--extension-id", "ppappjncgjocdefecdhjigbbhjdijln"},
        {"--install", "chrome", "--extension-id", "chrome-extension://x/"},
        {"--install", "firefox", "--extension-id", "no-at-sign"},
        {"--install", "firefox", "--extension-id", "a@b\",\"x"},
        {"--install", "firefox", "--extension-id", "{1234}"},
    };
    for (const std::vector<std::string>& args : cases) {
        NmInstallRequest request;
        std::string error;
        EXPECT_FALSE(parseNmInstall(args, request, error)) << args.back();
        EXPECT_FALSE(error.empty());
    }
    // An extension origin given as the only argument is not taken as an install command.
    EXPECT_FALSE(isNmInstallCommand({"chrome-extension://abc/"}));
}

TEST(NmInstall, TakesWellFormedExtensionIds) {
    const std::vector<std::string> cases[] = {
        {"--install", "chromium", "--extension-id", "abcdefghijklmnopabcdefghijklmnop"},
        {"--install", "firefox", "--extension-id", "my-addon@example.org"},
        {"--install", "firefox", "--extension-id", "{01234567-89ab-cdef-0123-456789ABCDEF}"},
    };
    for (const std::vector<std::string>& args : cases) {
        EXPECT_EQ(parsed(args).extensionIds, std::vector<std::string>{args.back()});
    }
}

TEST(NmInstall, ARelativeUserDataDirIsTakenFromTheWorkingFolder) {
    const NmInstallRequest request = parsed({"--install", "chromium", "--user-data-dir", "p/q"});
    EXPECT_EQ(request.userDataDir, std::filesystem::current_path() / "p/q");
}

Json::Value manifestOf(const std::vector<std::string>& args) {
    // The host path is fixed so the manifest's path member can be compared exactly.
    const std::string text = nmManifest(parsed(args), "/opt/bin/vantrel-nm-host");
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, nullptr));
    return value;
}

constexpr char kOtherId[] = "abcdefghijklmnopabcdefghijklmnop";

TEST(NmInstall, TheManifestAllowsTheExtensionInEachBrowsersTerms) {
    const Json::Value chromium = manifestOf({"--install", "chromium", "--extension-id", kOtherId});
    EXPECT_EQ(chromium["name"].asString(), kNmHostName);
    EXPECT_EQ(chromium["type"].asString(), "stdio");
    EXPECT_EQ(chromium["path"].asString(), "/opt/bin/vantrel-nm-host");
    // The built-in extension comes first and each --extension-id follows it. The two browser kinds
    // use different member names, and each manifest carries only its own.
    ASSERT_EQ(chromium["allowed_origins"].size(), 2u);
    EXPECT_EQ(chromium["allowed_origins"][0].asString(),
              std::string("chrome-extension://") + kNmChromiumExtensionId + "/");
    EXPECT_EQ(chromium["allowed_origins"][1].asString(),
              std::string("chrome-extension://") + kOtherId + "/");
    EXPECT_FALSE(chromium.isMember("allowed_extensions"));

    const Json::Value firefox = manifestOf({"--install", "firefox"});
    ASSERT_EQ(firefox["allowed_extensions"].size(), 1u);
    EXPECT_EQ(firefox["allowed_extensions"][0].asString(), kNmFirefoxExtensionId);
    EXPECT_FALSE(firefox.isMember("allowed_origins"));
}

TEST(NmInstall, InstallsAndUninstalls) {
    TempDir dir;
    const NmEnvironment env = environment({{"HOME", dir.path()}});
    const std::string manifest = dir.file("p/NativeMessagingHosts/org.vantrel.host.json");
    EXPECT_EQ(runNmInstall(parsed({"--install", "chromium", "--user-data-dir", dir.file("p")}), env,
                           "/opt/h"),
              0);
    EXPECT_NE(readFile(manifest).find("\"/opt/h\""), std::string::npos);
    EXPECT_EQ(runNmInstall(parsed({"--uninstall", "chromium", "--user-data-dir", dir.file("p")}),
                           env, "/opt/h"),
              0);
    EXPECT_FALSE(std::filesystem::exists(manifest));
    // Nothing left to remove is not a success.
    EXPECT_NE(runNmInstall(parsed({"--uninstall", "chromium", "--user-data-dir", dir.file("p")}),
                           env, "/opt/h"),
              0);

    // A package's link is neither written through nor removed.
    ASSERT_TRUE(writeFile(dir.file("packaged.json"), "{}"));
    // The manifest path is now a link to a file elsewhere. Both install and uninstall fail,
    // leaving the link and its target as they were.
    std::filesystem::create_symlink(dir.file("packaged.json"), manifest);
    for (const char* command : {"--install", "--uninstall"}) {
        EXPECT_NE(runNmInstall(parsed({command, "chromium", "--user-data-dir", dir.file("p")}), env,
                               "/opt/h"),
                  0)
            << command;
        EXPECT_TRUE(std::filesystem::is_symlink(manifest)) << command;
        EXPECT_EQ(readFile(dir.file("packaged.json")), "{}") << command;
    }
}

TEST(NmSettings, DefaultsToTheUsersDownloadFolder) {
    TempDir dir;
    std::string error;
    const std::optional<NmSettings> plain =
        loadNmSettings(environment({{"HOME", dir.path()}}), error);
    ASSERT_TRUE(plain) << error;
    // With no settings file and no user-dirs.dirs, the only root is Downloads under HOME.
    EXPECT_EQ(plain->roots, std::vector<std::filesystem::path>{dir.file("Downloads")});

    std::filesystem::create_directories(dir.file(".config"));
    // XDG_DOWNLOAD_DIR in user-dirs.dirs, with $HOME expanded, replaces the default; the comment
    // line is skipped.
    ASSERT_TRUE(
        writeFile(dir.file(".config/user-dirs.dirs"),
                  "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n"));
    const std::optional<NmSettings> xdg =
        loadNmSettings(environment({{"HOME", dir.path()}}), error);
    ASSERT_TRUE(xdg) << error;
    EXPECT_EQ(xdg->roots, std::vector<std::filesystem::path>{dir.file("Fetched")});
}

TEST(NmSettings, ReadsTheSettingsFile) {
    TempDir dir;
    const NmEnvironment env =
        environment({{"HOME", dir.path()}, {"XDG_CONFIG_HOME", dir.file("c")}});
    struct Case {
        std::string text;
        bool usable;
    };
    // Settings are usable only when roots is an array of absolute paths and insecureTls is a
    // boolean. A non-object, broken JSON or deep nesting is refused, and error is set exactly when
    // no settings come back.
    const Case cases[] = {
        {R"({"roots":["/a","/b"],"folderChooser":"pick","insecureTls":true})", true},
        {R"({"roots":["relative"]})", false},
        {R"({"roots":"/a"})", false},
        {R"({"insecureTls":"yes"})", false},
        {R"([1])", false},
        {"{not json", false},
        {R"({"roots":)" + std::string(1200, '[') + std::string(1200, ']') + "}", false},
    };
    std::filesystem::create_directories(dir.file("c/vantrel"));
    for (const Case& c : cases) {
        ASSERT_TRUE(writeFile(dir.file("c/vantrel/host.json"), c.text));
        std::string error;
        const std::optional<NmSettings> settings = loadNmSettings(env, error);
        EXPECT_EQ(settings.has_value(), c.usable) << c.text;
        EXPECT_EQ(error.empty(), c.usable) << c.text;
    }
    // The first, valid text is written again so its values can be checked field by field.
    ASSERT_TRUE(writeFile(dir.file("c/vantrel/host.json"), cases[0].text));
    std::string error;
    const std::optional<NmSettings> settings = loadNmSettings(env, error);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->roots, (std::vector<std::filesystem::path>{"/a", "/b"}));
    EXPECT_EQ(settings->folderChooser, "pick");
    EXPECT_TRUE(settings->insecureTls);
}

// Where each program keeps its configuration, under one user's environment.
std::map<std::string, std::string> configPlaces(const NmEnvironment& env) {
    // A request left at its defaults is checked as the chromium one, as the expected table shows.
    NmInstallRequest chrome;
    chrome.browser = NmBrowser::Chrome;
    return {
        {"registry (vantrel-regsvr, the control)",
         platform::Registry::root(platform::RegistryScope::User, env)},
        {"settings (vantrel-nm-host)", nmSettingsPath(env).string()},
        {"chromium manifest (vantrel-nm-host)", nmManifestFolder(NmInstallRequest(), env).string()},
        {"chrome manifest (vantrel-nm-host)", nmManifestFolder(chrome, env).string()},
    };
}

struct ConfigCase {
    const char* name;
    std::string xdgConfigHome;
    std::string base;  // where every program's configuration lies then
};

class ConfigFolderTest : public ::testing::TestWithParam<ConfigCase> {};

// A relative XDG_CONFIG_HOME is invalid, and every program takes ~/.config instead alike.
TEST_P(ConfigFolderTest, EveryProgramTakesTheSameConfigurationFolder) {
    const NmEnvironment env =
        environment({{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", GetParam().xdgConfigHome}});
    // All four places derive from one configuration folder, so a single map comparison checks them
    // together for each XDG_CONFIG_HOME.
    const std::map<std::string, std::string> expected = {
        {"registry (vantrel-regsvr, the control)", GetParam().base + "/vantrel/registry"},
        {"settings (vantrel-nm-host)", GetParam().base + "/vantrel/host.json"},
        {"chromium manifest (vantrel-nm-host)", GetParam().base + "/chromium/NativeMessagingHosts"},
        {"chrome manifest (vantrel-nm-host)",
         GetParam().base + "/google-chrome/NativeMessagingHosts"},
    };
    EXPECT_EQ(configPlaces(env), expected);
}

// Each row names the base every place should share: the value as given when absolute, otherwise
// .config under HOME.
INSTANTIATE_TEST_SUITE_P(Cases, ConfigFolderTest,
                         ::testing::Values(ConfigCase{"absolute", "/cfg", "/cfg"},
                                           ConfigCase{"unset", "", "/home/ann/.config"},
                                           ConfigCase{"relative", "cfg", "/home/ann/.config"}),
                         [](const auto& row) { return std::string(row.param.name); });

// The install said "wrote cfg/chromium/..." and left the manifest where no browser looks.
TEST(NmInstall, WithARelativeXdgConfigHomeWritesWhereTheBrowserLooks) {
    TempDir dir;
    const NmEnvironment env =
        environment({{"HOME", dir.path()}, {"XDG_CONFIG_HOME", "vantrel-relative-config"}});
    // The manifest lands under HOME/.config, and no folder named after the relative value appears
    // in the working folder.
    EXPECT_EQ(runNmInstall(parsed({"--install", "chromium"}), env, "/opt/h"), 0);
    EXPECT_NE(readFile(dir.file(".config/chromium/NativeMessagingHosts/org.vantrel.host.json"))
                  .find("\"/opt/h\""),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists("vantrel-relative-config"));
}

}  // namespace
