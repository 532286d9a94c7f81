// vantrel-regsvr and vantrel-host --progid run as child processes against temporary registry
// scopes, which they find through the environment they inherit.
#include <dlfcn.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Registry.h"
#include "platform/RegistryHive.h"
#include "tests/control/ChildProcess.h"
#include "tests/fixtures/Files.h"
#include "tests/fixtures/RegistryRoots.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TestServer.h"

namespace {

using platform::RegistryScope;
using vantrel::test::runChild;

// The same class key that registration writes. registered needs both this key and the program
// identifier's key to count a scope as registered.
constexpr char kClassKey[] = "CLSID\\{19799DD1-7357-49DE-AE5D-E7A010A3172C}";
constexpr char kProgId[] = "Korbex.DownloaderPartition64";

bool registered(RegistryScope scope) {
    platform::RegistryHive hive;
    EXPECT_EQ(platform::S_OK, platform::Registry::read(scope, hive));
    return hive.hasKey(kClassKey) && hive.hasKey(kProgId);
}

vantrel::test::ChildOutcome regsvr(std::vector<std::string> args) {
    // The child inherits this process's environment, which is how it finds the temporary registry
    // scopes of the live RegistryRoots.
    return runChild(VANTREL_REGSVR_PATH, args);
}

struct RegsvrCase {
    // told is searched for in standard output and standard error joined together. machine and user
    // say which scopes must hold the registration afterwards.
    std::vector<std::string> args;  // "MODULE" stands for the module's path
    int exitCode;
    const char* told;  // on standard output, or standard error for a failure
    bool machine;
    bool user;
};

class Regsvr : public ::testing::TestWithParam<RegsvrCase> {
protected:
    vantrel::test::RegistryRoots roots;
};

TEST_P(Regsvr, CallsTheEntryPointsItsOptionsNameAndTellsWhatCameOfThem) {
    std::vector<std::string> args = GetParam().args;
    // Each "MODULE" placeholder is swapped for the built module's path before the child runs.
    for (std::string& arg : args) {
        if (arg == "MODULE") {
            arg = VANTREL_MODULE_PATH;
        }
    }
    const auto outcome = regsvr(args);
    EXPECT_EQ(GetParam().exitCode, outcome.exitCode) << outcome.err;
    EXPECT_NE(std::string::npos, (outcome.out + outcome.err).find(GetParam().told))
        << outcome.out << outcome.err;
    EXPECT_EQ(GetParam().machine, registered(RegistryScope::Machine));
    EXPECT_EQ(GetParam().user, registered(RegistryScope::User));
}

// The file of the C library: a shared library without a module's entry points.
std::string libraryWithoutEntries() {
    Dl_info info{};
    return ::dladdr(reinterpret_cast<void*>(&::getpid), &info) != 0 ? info.dli_fname : "";
}

// Without -n, the plain registration entry is called and writes the machine scope, and -i:user
// adds a user install on top. With -n, only DllInstall is called, and its word picks the scope.
// Usage errors exit 1, a module that cannot be loaded exits 3, and a missing entry point exits 4.
INSTANTIATE_TEST_SUITE_P(
    Options, Regsvr,
    ::testing::Values(
        RegsvrCase{{"MODULE"}, 0, "DllRegisterServer in ", true, false},
        RegsvrCase{{"-n", "-i:user", "MODULE"}, 0, "DllInstall in ", false, true},
        RegsvrCase{{"-n", "-I:USER", "MODULE"}, 0, "succeeded", false, true},
        RegsvrCase{{"-i:user", "MODULE"}, 0, "DllRegisterServer in ", true, true},
        RegsvrCase{{"-n", "-i", "MODULE"}, 0, "DllInstall in ", true, false},
        RegsvrCase{{"-u", "MODULE"}, 0, "DllUnregisterServer in ", false, false},
        RegsvrCase{{"-n", "MODULE"}, 1, "-n needs -i", false, false},
        RegsvrCase{{}, 1, "no module named", false, false},
        RegsvrCase{{"MODULE", "MODULE"}, 1, "more than one module", false, false},
        RegsvrCase{{"-x", "MODULE"}, 1, "unknown option -x", false, false},
        RegsvrCase{{"/no/such/module.so"}, 3, "failed to load", false, false},
        RegsvrCase{{libraryWithoutEntries()}, 4, "DllRegisterServer was not found", false, false}));

TEST(RegsvrUnregistration, RemovesWhatTheSameScopeHolds) {
    vantrel::test::RegistryRoots roots;
    // Both scopes are registered first. Uninstalling with -n -i:user must then empty only the user
    // scope, and a plain -u afterwards empties the machine scope.
    ASSERT_EQ(0, regsvr({VANTREL_MODULE_PATH}).exitCode);
    ASSERT_EQ(0, regsvr({"-n", "-i:user", VANTREL_MODULE_PATH}).exitCode);

    const auto outcome = regsvr({"-u", "-n", "-i:user", VANTREL_MODULE_PATH});
    EXPECT_EQ(0, outcome.exitCode) << outcome.err;
    EXPECT_NE(std::string::npos, outcome.out.find("DllInstall in ")) << outcome.out;
    EXPECT_TRUE(registered(RegistryScope::Machine));
    EXPECT_FALSE(registered(RegistryScope::User));

    EXPECT_EQ(0, regsvr({"-u", VANTREL_MODULE_PATH}).exitCode);
    EXPECT_FALSE(registered(RegistryScope::Machine));
}

TEST(RegsvrFailure, TellsTheModulesResultAndExitsWithFailure) {
    vantrel::test::RegistryRoots roots;
    // The user root is placed beneath a regular file, so the module's install fails. The tool
    // exits 5 and reports the module's HRESULT, whose hexadecimal form begins with 8 because the
    // failure bit is set.
    const std::string blocker = roots.folder().file("not-a-folder");
    ASSERT_TRUE(vantrel::test::writeFile(blocker, "x"));
    roots.setUserRoot(blocker + "/registry");
    const auto outcome = regsvr({"-n", "-i:user", VANTREL_MODULE_PATH});
    EXPECT_EQ(5, outcome.exitCode);
    EXPECT_NE(std::string::npos, outcome.err.find("DllInstall in ")) << outcome.err;
    EXPECT_NE(std::string::npos, outcome.err.find("failed. Return code was: 0x8")) << outcome.err;
}

TEST(HostByProgramIdentifier, AnswersInitAfterRegistrationAndFailsClearlyAfterUnregistration) {
    vantrel::test::RegistryRoots roots;
    const std::string init = "{\"name\":\"init\",\"config\":{\"ThreadCount\":2}}\n";
    ASSERT_EQ(0, regsvr({VANTREL_MODULE_PATH}).exitCode);

    // The host resolves the program identifier, passes the init line from standard input, and
    // prints the load_complete reply. After unregistration it must exit 2 with nothing on standard
    // output and an error that quotes the identifier.
    auto outcome = runChild(VANTREL_HOST_PATH, {"--progid", kProgId}, init);
    EXPECT_EQ(0, outcome.exitCode) << outcome.err;
    EXPECT_NE(std::string::npos, outcome.out.find("\"name\":\"load_complete\"")) << outcome.out;

    ASSERT_EQ(0, regsvr({"-u", VANTREL_MODULE_PATH}).exitCode);
    outcome = runChild(VANTREL_HOST_PATH, {"--progid", kProgId}, init);
    EXPECT_EQ(2, outcome.exitCode);
    EXPECT_EQ("", outcome.out);
    EXPECT_NE(std::string::npos, outcome.err.find("\"Korbex.DownloaderPartition64\""))
        << outcome.err;
    EXPECT_NE(std::string::npos, outcome.err.find("is registered")) << outcome.err;
}

// The module runs its own queue: a host that waited on its own would leave at the end of input
// while the module's download still ran.
TEST(HostByProgramIdentifier, WaitsAtTheEndOfInputForTheModulesQueue) {
    vantrel::test::RegistryRoots roots;
    vantrel::test::TestServer server;
    vantrel::test::TempDir dir;
    ASSERT_EQ(0, regsvr({VANTREL_MODULE_PATH}).exitCode);
    // Three input lines set the download folder, add one file from the test server and start the
    // queue. The host must stay until down_complete and queue_end have been printed, and the saved
    // file must hold all 300000 bytes.
    const std::string input = "{\"name\":\"init\",\"config\":{\"Folder\":\"" + dir.path() +
                              "\"}}\n{\"name\":\"add_file\",\"id\":1,\"fileUrl\":\"" +
                              server.url("/file/300000") + "\"}\n{\"name\":\"start_queue\"}\n";

    const auto outcome = runChild(VANTREL_HOST_PATH, {"--progid", kProgId}, input);
    EXPECT_EQ(0, outcome.exitCode) << outcome.err;
    EXPECT_NE(std::string::npos, outcome.out.find("\"name\":\"down_complete\"")) << outcome.out;
    EXPECT_NE(std::string::npos, outcome.out.find("\"name\":\"queue_end\"")) << outcome.out;
    EXPECT_EQ(300000u, vantrel::test::readFile(dir.file("300000")).size());
}

}  // namespace
