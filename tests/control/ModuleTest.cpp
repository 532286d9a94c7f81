// The shared module as hosts meet it: loaded with a real dlopen, registered through its entry
// points into temporary registry scopes, and asked for controls by program identifier.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control/IDownloaderPartition.h"
#include "control/ModuleIdentifiers.h"
#include "platform/Apartment.h"
#include "platform/ClassResult.h"
#include "platform/ClassesRoot.h"
#include "platform/ModuleEntryPoints.h"
#include "platform/ModuleLibrary.h"
#include "platform/PageCallback.h"
#include "platform/ProgIdActivation.h"
#include "platform/Registry.h"
#include "platform/Utf.h"
#include "tests/fixtures/Files.h"
#include "tests/fixtures/RegistryRoots.h"
#include "tests/fixtures/TempDir.h"

namespace {

using platform::HRESULT;
using platform::RegistryHive;
using platform::RegistryScope;

// Path of the class's key relative to the registry root; it must name the same class identifier
// that expectedRegistration writes, because the tests use it to look up and break that key.
constexpr char kClassKey[] = "CLSID\\{19799DD1-7357-49DE-AE5D-E7A010A3172C}";

std::string modulePath() {
    // weakly_canonical turns the build-time path into an absolute form with dot segments and
    // symbolic links resolved. The registration tests compare this exact string with the module
    // path the module writes, so any other spelling of the same file would fail them.
    return std::filesystem::weakly_canonical(VANTREL_MODULE_PATH).string();
}

// The module under test, loaded once for the whole program as a host loads it.
const platform::ModuleLibrary& module() {
    // The lambda runs once on first use. The library is created with new and never deleted, so the
    // module is never unloaded while the program runs. A failed load is recorded as a test
    // failure, but the object is still returned, so each later symbol lookup fails on its own.
    static const platform::ModuleLibrary* const loaded = [] {
        auto* library = new platform::ModuleLibrary;
        std::string error;
        EXPECT_EQ(platform::S_OK, library->load(modulePath(), error)) << error;
        return library;
    }();
    return *loaded;
}

template <class F>
F& entry(const char* name) {
    // Looks up an exported symbol by name and returns it as the function type F. A missing export
    // is reported as a failure that names the symbol.
    F* function = module().function<F>(name);
    EXPECT_NE(nullptr, function) << name;
    return *function;
}

// Each wrapper calls one exported entry point directly, as a host does after dlopen, and hands
// back its HRESULT unchanged so tests compare it with the platform's codes.
HRESULT registerServer() {
    return entry<platform::DllRegisterServerFn>(platform::kDllRegisterServer)();
}
HRESULT unregisterServer() {
    return entry<platform::DllUnregisterServerFn>(platform::kDllUnregisterServer)();
}
HRESULT install(bool on, const char16_t* commandLine) {
    // The install flag reaches the module as 1 or 0. commandLine may be null, and the InstallWord
    // cases pass null on purpose.
    return entry<platform::DllInstallFn>(platform::kDllInstall)(on ? 1 : 0, commandLine);
}
HRESULT canUnloadNow() {
    return entry<platform::DllCanUnloadNowFn>(platform::kDllCanUnloadNow)();
}

RegistryHive read(RegistryScope scope) {
    // The whole hive of one scope is read. A failed read is recorded as a failure, and the hive is
    // still returned so the caller's own comparison runs too.
    RegistryHive hive;
    EXPECT_EQ(platform::S_OK, platform::Registry::read(scope, hive));
    return hive;
}

HRESULT edit(RegistryScope scope, const std::function<void(RegistryHive&)>& change) {
    // Registry::update is given a lambda that applies the caller's change and always answers S_OK,
    // so every edit is submitted without the caller handling result codes.
    return platform::Registry::update(scope, [&](RegistryHive& hive) {
        change(hive);
        return platform::S_OK;
    });
}

// Exactly what one registration writes, written out by hand.
RegistryHive expectedRegistration() {
    // The canonical module path appears twice: as the in-process server and as the type library's
    // file. Both must match what modulePath yields, because the hive comparison is exact.
    const std::string module = modulePath();
    const std::string appId = "{0D2988C1-C2C5-4477-8941-085E5E8C767A}";
    const std::string classId = "{19799DD1-7357-49DE-AE5D-E7A010A3172C}";
    const std::string libId = "{A95279C9-AB29-482A-B0DE-4C142105ED73}";
    const std::string cls = std::string("CLSID\\") + classId;
    RegistryHive hive;
    hive.setValue("AppID\\" + appId, "", "Vantrel2x64");
    hive.setValue("AppID\\Vantrel64.DLL", "AppID", appId);
    // The versioned identifier reaches the class through its CLSID subkey, and the
    // version-independent identifier reaches the versioned one through CurVer.
    // TheProgramIdentifiersResolveToTheClassAndItsModule resolves both of these paths.
    hive.setValue("Korbex.DownloaderPartition64.1", "", "DownloaderPartition Class");
    hive.setValue("Korbex.DownloaderPartition64.1\\CLSID", "", classId);
    hive.setValue("Korbex.DownloaderPartition64", "", "DownloaderPartition Class");
    hive.setValue("Korbex.DownloaderPartition64\\CurVer", "", "Korbex.DownloaderPartition64.1");
    hive.setValue(cls, "", "DownloaderPartition Class");
    hive.setValue(cls + "\\ProgID", "", "Korbex.DownloaderPartition64.1");
    hive.setValue(cls + "\\VersionIndependentProgID", "", "Korbex.DownloaderPartition64");
    // Programmable carries no value, so it is created as a bare key; leaving it out would make the
    // exact hive comparison fail.
    hive.createKey(cls + "\\Programmable");
    hive.setValue(cls + "\\InprocServer32", "", module);
    hive.setValue(cls + "\\InprocServer32", "ThreadingModel", "Apartment");
    hive.setValue(cls + "\\TypeLib", "", libId);
    hive.setValue(cls + "\\Version", "", "1.0");
    hive.setValue("TypeLib\\" + libId + "\\1.0", "", "VantrelApp 1.0 类型库");
    hive.setValue("TypeLib\\" + libId + "\\1.0\\409\\linux64", "", module);
    hive.setValue("TypeLib\\" + libId + "\\1.0\\FLAGS", "", "0");
    return hive;
}

class ModuleRegistration : public ::testing::Test {
protected:
    // A fresh RegistryRoots is built before each test body and destroyed after it. The tests rely
    // on both scopes starting empty, as the check of the user scope after a machine registration
    // shows.
    vantrel::test::RegistryRoots roots;
};

TEST_F(ModuleRegistration, RegistersExactlyTheScriptsKeysForTheMachine) {
    // The plain registration entry writes only to the machine scope. The user scope must stay
    // empty.
    ASSERT_EQ(platform::S_OK, registerServer());
    EXPECT_EQ(expectedRegistration(), read(RegistryScope::Machine));
    EXPECT_TRUE(read(RegistryScope::User).empty());
}

struct InstallCase {
    // The command line handed to DllInstall, paired with the scope where the registration is
    // expected to land.
    const char16_t* commandLine;
    RegistryScope scope;
};

class InstallWord : public ModuleRegistration, public ::testing::WithParamInterface<InstallCase> {};

TEST_P(InstallWord, OnlyTheWholeWordUserInAnyCaseInstallsForTheUser) {
    const RegistryScope scope = GetParam().scope;
    // The opposite scope is worked out so the test can check that nothing leaked into it.
    // Uninstalling with the same command line must then remove the class key from the scope that
    // was chosen.
    const RegistryScope other =
        scope == RegistryScope::User ? RegistryScope::Machine : RegistryScope::User;
    ASSERT_EQ(platform::S_OK, install(true, GetParam().commandLine));
    EXPECT_EQ(expectedRegistration(), read(scope));
    EXPECT_TRUE(read(other).empty());

    ASSERT_EQ(platform::S_OK, install(false, GetParam().commandLine));
    EXPECT_FALSE(read(scope).hasKey(kClassKey));
}

// Only the exact word "user", in any mix of letter case, selects the user scope. A longer word
// ("users"), a prefix ("use"), a leading or trailing space, the empty string and a null pointer
// all fall back to the machine scope.
INSTANTIATE_TEST_SUITE_P(Words, InstallWord,
                         ::testing::Values(InstallCase{u"user", RegistryScope::User},
                                           InstallCase{u"USER", RegistryScope::User},
                                           InstallCase{u"uSeR", RegistryScope::User},
                                           InstallCase{u"users", RegistryScope::Machine},
                                           InstallCase{u"use", RegistryScope::Machine},
                                           InstallCase{u" user", RegistryScope::Machine},
                                           InstallCase{u"user ", RegistryScope::Machine},
                                           InstallCase{u"", RegistryScope::Machine},
                                           InstallCase{nullptr, RegistryScope::Machine}));

TEST_F(ModuleRegistration, APerUserInstallDoesNotSendLaterRegistrationsToTheUser) {
    // A per-user install is not remembered. The later plain registration still fills the machine
    // scope exactly as expected.
    ASSERT_EQ(platform::S_OK, install(true, u"user"));
    ASSERT_EQ(platform::S_OK, registerServer());
    EXPECT_EQ(expectedRegistration(), read(RegistryScope::Machine));
}

TEST_F(ModuleRegistration, TheProgramIdentifiersResolveToTheClassAndItsModule) {
    ASSERT_EQ(platform::S_OK, registerServer());
    // ClassesRoot is loaded after registration and gives the view that activation reads. Both
    // program identifiers must resolve to CLSID_DownloaderPartition, and the server path must come
    // back exactly as modulePath.
    platform::ClassesRoot classes;
    ASSERT_EQ(platform::S_OK, classes.load());
    for (const std::string progId :
         {"Korbex.DownloaderPartition64", "Korbex.DownloaderPartition64.1"}) {
        platform::Guid clsid;
        std::string error;
        ASSERT_EQ(platform::S_OK, platform::classIdFromProgId(classes, progId, clsid, error))
            << error;
        EXPECT_EQ(CLSID_DownloaderPartition, clsid) << progId;
    }
    std::string current;
    ASSERT_TRUE(classes.readValue("Korbex.DownloaderPartition64\\CurVer", "", current));
    EXPECT_EQ("Korbex.DownloaderPartition64.1", current);
    std::string server;
    std::string error;
    ASSERT_EQ(platform::S_OK,
              platform::inprocServerOf(classes, CLSID_DownloaderPartition, server, error));
    EXPECT_EQ(modulePath(), server);
    std::string model;
    ASSERT_TRUE(
        classes.readValue(std::string(kClassKey) + "\\InprocServer32", "ThreadingModel", model));
    EXPECT_EQ("Apartment", model);
}

TEST_F(ModuleRegistration, UnregistrationRemovesTheClassAndKeepsTheSharedKeysAndOthersEntries) {
    // Foreign entries are planted under CLSID and AppID first. Unregistration must then delete
    // only the module's own keys, keep these shared parent keys because others still use them, and
    // leave the foreign entries untouched.
    edit(RegistryScope::Machine, [](RegistryHive& hive) {
        hive.setValue("CLSID\\{00000000-0000-0000-0000-000000000001}", "", "someone else");
        hive.setValue("AppID\\{00000000-0000-0000-0000-000000000002}", "", "someone else");
    });
    ASSERT_EQ(platform::S_OK, registerServer());
    ASSERT_EQ(platform::S_OK, unregisterServer());
    const RegistryHive hive = read(RegistryScope::Machine);
    EXPECT_FALSE(hive.hasKey(kClassKey));
    EXPECT_FALSE(hive.hasKey("Korbex.DownloaderPartition64"));
    EXPECT_FALSE(hive.hasKey("Korbex.DownloaderPartition64.1"));
    EXPECT_FALSE(hive.hasKey("AppID\\{0D2988C1-C2C5-4477-8941-085E5E8C767A}"));
    EXPECT_FALSE(hive.hasKey("AppID\\Vantrel64.DLL"));
    EXPECT_FALSE(hive.hasKey("TypeLib\\{A95279C9-AB29-482A-B0DE-4C142105ED73}"));
    EXPECT_TRUE(hive.hasKey("CLSID"));
    EXPECT_TRUE(hive.hasKey("AppID"));
    EXPECT_TRUE(hive.hasKey("CLSID\\{00000000-0000-0000-0000-000000000001}"));
    EXPECT_TRUE(hive.hasKey("AppID\\{00000000-0000-0000-0000-000000000002}"));
}

TEST_F(ModuleRegistration, RegistrationReplacesTheClassKeyWhole) {
    // A stale server path and an extra Stale subkey sit under the class key. After registration
    // the machine hive must equal the expected one exactly, so the class key is replaced as a
    // whole rather than merged.
    edit(RegistryScope::Machine, [](RegistryHive& hive) {
        hive.setValue(std::string(kClassKey) + "\\InprocServer32", "", "/old/module.so");
        hive.setValue(std::string(kClassKey) + "\\Stale", "", "left from an old version");
    });
    ASSERT_EQ(platform::S_OK, registerServer());
    EXPECT_EQ(expectedRegistration(), read(RegistryScope::Machine));
}

TEST_F(ModuleRegistration, AFailedInstallReturnsTheFailureAndLeavesNothingWritten) {
    // A regular file is created where a folder would be needed, and the user root is placed
    // beneath it. The per-user registry therefore cannot be created, and the failure must neither
    // be hidden nor spill into a machine registry file.
    const std::string blocker = roots.folder().file("not-a-folder");
    ASSERT_TRUE(vantrel::test::writeFile(blocker, "x"));
    roots.setUserRoot(blocker + "/registry");
    EXPECT_TRUE(platform::FAILED(install(true, u"user")));
    EXPECT_FALSE(std::filesystem::exists(platform::Registry::filePath(RegistryScope::Machine)));
}

// The test's thread plays the page's thread; the page's callback records what it is handed.
class ModuleCreation : public ModuleRegistration {
protected:
    ~ModuleCreation() override {
        // The page callback is cleared before the control is released, because the callback's
        // lambda captures this fixture and appends to its received vector.
        if (control != nullptr) {
            control->recvMessage(nullptr);
        }
    }

    HRESULT create(const std::string& progId, std::string& error) {
        std::shared_ptr<void> object;
        // Activation runs on the page apartment and yields an untyped object, which is cast to the
        // requested interface. The broken cases expect control to be null after a failed call.
        const HRESULT result = platform::createInstanceFromProgId(
            progId, page, IID_IDownloaderPartition, object, error);
        control = std::static_pointer_cast<IDownloaderPartition>(object);
        return result;
    }

    platform::Apartment page;
    std::vector<std::string> received;
    // Each text the control delivers is converted to UTF-8 and stored in received; the callback
    // always answers S_OK.
    platform::PageCallbackPtr callback =
        platform::makePageCallback([this](const std::u16string& text) {
            received.push_back(platform::toUtf8(text));
            return platform::S_OK;
        });
    std::shared_ptr<IDownloaderPartition> control;
};

TEST_F(ModuleCreation, AControlCreatedByProgramIdentifierAnswersThePageAndKeepsTheModule) {
    ASSERT_EQ(platform::S_OK, registerServer());
    std::string error;
    ASSERT_EQ(platform::S_OK, create("Korbex.DownloaderPartition64", error)) << error;
    ASSERT_NE(nullptr, control);

    std::u16string version;
    EXPECT_EQ(platform::S_OK, control->Version(version));
    EXPECT_EQ(u"1,2,56,31650", version);
    // The callback is installed before init is posted, and received is checked as soon as
    // postMessage returns. So the load_complete reply must be delivered within that call, on this
    // thread, as exactly one message.
    ASSERT_EQ(platform::S_OK, control->recvMessage(callback));
    ASSERT_EQ(platform::S_OK,
              control->postMessage(u"{\"name\":\"init\",\"config\":{\"ThreadCount\":2}}"));
    ASSERT_EQ(1u, received.size());
    EXPECT_NE(std::string::npos, received[0].find("\"load_complete\""));

    // Controls live on until the runtime is torn down, so the module must stay.
    control->recvMessage(nullptr);
    control.reset();
    EXPECT_EQ(platform::S_FALSE, canUnloadNow());
}

TEST_F(ModuleCreation, TheUsersRegistrationWinsOverTheMachines) {
    // Both scopes are registered, and the machine scope's server path then points at a missing
    // file. Creation still succeeds, which shows the user scope is consulted first. Breaking the
    // user scope's path then makes creation fail with the user's path named in the error.
    ASSERT_EQ(platform::S_OK, registerServer());
    ASSERT_EQ(platform::S_OK, install(true, u"user"));
    edit(RegistryScope::Machine, [](RegistryHive& hive) {
        hive.setValue(std::string(kClassKey) + "\\InprocServer32", "", "/missing/machine.so");
    });
    std::string error;
    EXPECT_EQ(platform::S_OK, create("Korbex.DownloaderPartition64", error)) << error;

    edit(RegistryScope::User, [](RegistryHive& hive) {
        hive.setValue(std::string(kClassKey) + "\\InprocServer32", "", "/missing/user.so");
    });
    EXPECT_EQ(platform::CO_E_DLLNOTFOUND, create("Korbex.DownloaderPartition64", error));
    EXPECT_NE(std::string::npos, error.find("/missing/user.so")) << error;
}

// The file of the C library: a real shared library that exports none of a module's entries.
std::string libraryWithoutEntries() {
    Dl_info info{};
    // dladdr on the address of getpid yields the file of the shared object that defines it, which
    // is the C library here.
    return ::dladdr(reinterpret_cast<void*>(&::getpid), &info) != 0 ? info.dli_fname : "";
}

struct BrokenCase {
    // what names the case, and is also turned into the test's name below. breakIt edits the
    // machine hive and may use the temporary folder. expected is the HRESULT that creation must
    // return.
    const char* what;
    std::function<void(RegistryHive&, const std::string& folder)> breakIt;
    HRESULT expected;
    const char* told;  // a part of the error text
};

class BrokenRegistration : public ModuleCreation,
                           public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenRegistration, FailsWithAClearErrorAndNoObject) {
    // The module is registered correctly first, and text.so is written for the case that points
    // the server at a file that is not a library. Only then is the machine hive broken, so each
    // case damages exactly one step of the resolution.
    ASSERT_EQ(platform::S_OK, registerServer());
    const std::string folder = roots.folder().path();
    ASSERT_TRUE(vantrel::test::writeFile(roots.folder().file("text.so"), "not a library"));
    edit(RegistryScope::Machine, [&](RegistryHive& hive) { GetParam().breakIt(hive, folder); });
    std::string error;
    EXPECT_EQ(GetParam().expected, create("Korbex.DownloaderPartition64", error));
    EXPECT_EQ(nullptr, control);
    EXPECT_NE(std::string::npos, error.find(GetParam().told)) << error;
}

// The in-process server subkey of the class. It is defined before the instantiation below, so it
// is initialized first within this file, and the case lambdas read it only when a test runs.
const std::string kServerKey = std::string(kClassKey) + "\\InprocServer32";

// The cases follow the order of resolution: program identifier, CurVer, versioned identifier,
// class identifier text, class key, in-process server, threading model, module file, loading,
// exports and class object. Each case breaks one link and expects that link's own code and
// wording.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenRegistration,
    ::testing::Values(
        BrokenCase{"nothing registered",
                   [](RegistryHive& h, const std::string&) {
                       h.deleteTree("Korbex.DownloaderPartition64");
                   },
                   platform::CO_E_CLASSSTRING, "no program identifier"},
        BrokenCase{"no current version",
                   [](RegistryHive& h, const std::string&) {
                       h.deleteTree("Korbex.DownloaderPartition64\\CurVer");
                   },
                   platform::CO_E_CLASSSTRING, "names no class"},
        BrokenCase{"current version not registered",
                   [](RegistryHive& h, const std::string&) {
                       h.deleteTree("Korbex.DownloaderPartition64.1");
                   },
                   platform::CO_E_CLASSSTRING, "not registered"},
        BrokenCase{"class text is no identifier",
                   [](RegistryHive& h, const std::string&) {
                       h.setValue("Korbex.DownloaderPartition64.1\\CLSID", "",
                                  "DownloaderPartition");
                   },
                   platform::CO_E_CLASSSTRING, "no class identifier"},
        BrokenCase{"class key missing",
                   [](RegistryHive& h, const std::string&) { h.deleteTree(kClassKey); },
                   platform::REGDB_E_CLASSNOTREG, "is not registered"},
        BrokenCase{"no in-process server",
                   [](RegistryHive& h, const std::string&) { h.deleteTree(kServerKey); },
                   platform::REGDB_E_CLASSNOTREG, "no in-process module"},
        BrokenCase{"empty module path",
                   [](RegistryHive& h, const std::string&) { h.setValue(kServerKey, "", ""); },
                   platform::REGDB_E_CLASSNOTREG, "no in-process module"},
        BrokenCase{"free threading",
                   [](RegistryHive& h, const std::string&) {
                       // Only Apartment is accepted. A Free threading model is refused, and the
                       // error quotes the value it found.
                       h.setValue(kServerKey, "ThreadingModel", "Free");
                   },
                   platform::REGDB_E_BADTHREADINGMODEL, "\"Free\""},
        BrokenCase{"module file missing",
                   [](RegistryHive& h, const std::string& folder) {
                       h.setValue(kServerKey, "", folder + "/gone.so");
                   },
                   platform::CO_E_DLLNOTFOUND, "gone.so"},
        BrokenCase{"module is no library",
                   [](RegistryHive& h, const std::string& folder) {
                       h.setValue(kServerKey, "", folder + "/text.so");
                   },
                   platform::CO_E_ERRORINDLL, "text.so"},
        BrokenCase{"module without entry points",
                   [](RegistryHive& h, const std::string&) {
                       h.setValue(kServerKey, "", libraryWithoutEntries());
                   },
                   platform::CO_E_ERRORINDLL, "exports no DllGetClassObject"},
        BrokenCase{"module serves another class",
                   [](RegistryHive& h, const std::string&) {
                       // The versioned identifier is pointed at another class whose server is the
                       // real module. The module loads and exports its entry points, but has no
                       // class object for that identifier.
                       const std::string other = "{00000000-0000-0000-0000-0000000000AA}";
                       h.setValue("Korbex.DownloaderPartition64.1\\CLSID", "", other);
                       h.setValue("CLSID\\" + other + "\\InprocServer32", "", modulePath());
                   },
                   platform::CLASS_E_CLASSNOTAVAILABLE, "has no class object"}),
    [](const ::testing::TestParamInfo<BrokenCase>& param) {
        // Every character other than a letter or digit becomes an underscore, so that gtest
        // accepts the name; for example "class text is no identifier" becomes
        // "class_text_is_no_identifier".
        std::string name = param.param.what;
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
        return name;
    });

TEST_F(ModuleCreation, AnUnreadableRegistryIsAClearErrorToo) {
    std::filesystem::create_directories(roots.userRoot());
    // The user registry file holds only "{", which cannot be read as a registry. Creation must
    // report REGDB_E_READREGDB rather than treating the class as unregistered.
    ASSERT_TRUE(vantrel::test::writeFile(platform::Registry::filePath(RegistryScope::User), "{"));
    std::string error;
    EXPECT_EQ(platform::REGDB_E_READREGDB, create("Korbex.DownloaderPartition64", error));
    EXPECT_NE(std::string::npos, error.find("cannot be read")) << error;
}

// Unmapping the module would leave its never-destroyed statics and any detached worker pointing
// into nothing. A copy of the file is a module of its own, loaded nowhere else.
TEST(ModuleLifetime, TheModuleStaysMappedAfterItsLastHandleGoes) {
    const vantrel::test::TempDir folder;
    // The inner scope loads the copy, checks that an export resolves, and then destroys its only
    // handle. dlopen with RTLD_NOLOAD returns a handle only if the object is still resident and
    // never loads it anew. Because that call takes a reference, the handle is closed again when it
    // is found.
    const std::string copy = folder.file("copy.so");
    std::filesystem::copy_file(modulePath(), copy);
    {
        platform::ModuleLibrary library;
        std::string error;
        ASSERT_EQ(platform::S_OK, library.load(copy, error)) << error;
        ASSERT_NE(nullptr,
                  library.function<platform::DllCanUnloadNowFn>(platform::kDllCanUnloadNow));
    }
    void* stillThere = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(nullptr, stillThere);
    if (stillThere != nullptr) {
        ::dlclose(stillThere);
    }
}

}  // namespace
