// The module object and the class factory inside this program: the unload rule, the identifiers
// served, and the creation rules.
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>

#include <gtest/gtest.h>

#include "component/Settings.h"
#include "control/CVantrelAppModule.h"
#include "control/IObjectSafety.h"
#include "control/IObjectWithSite.h"
#include "control/ModuleIdentifiers.h"
#include "platform/ClassFactory.h"
#include "platform/InterfaceTable.h"
#include "tests/control/ControlFixture.h"

namespace {

using platform::HRESULT;

// The fixture adds helpers that fetch the class factory from the module singleton and create
// controls through it on the fixture's apartment.
class ClassFactoryTest : public ControlFixture {
protected:
    std::shared_ptr<platform::IClassFactory> factory() {
        std::shared_ptr<void> object;
        // Each call asks the module afresh, so each returned pointer is one more factory reference
        // counted against unloading.
        EXPECT_EQ(platform::S_OK, module.getClassObject(CLSID_DownloaderPartition,
                                                        platform::IID_IClassFactory, object));
        return std::static_pointer_cast<platform::IClassFactory>(object);
    }

    // static_pointer_cast relies on iid matching T, so callers must pass matching pairs.
    template <class T>
    std::shared_ptr<T> create(const platform::Guid& iid) {
        std::shared_ptr<void> object;
        EXPECT_EQ(platform::S_OK, factory()->CreateInstance(apartment, iid, object));
        return std::static_pointer_cast<T>(object);
    }

    // The module is one shared instance, so the tests restore its counts to allow unloading before
    // they end.
    CVantrelAppModule& module = CVantrelAppModule::instance();
};

TEST_F(ClassFactoryTest, ServesOnlyItsClassAndOnlyAsAClassFactory) {
    std::shared_ptr<void> object;
    // Only CLSID_DownloaderPartition is served. For that class, IUnknown is answered, while the
    // control's own interface is refused and the out pointer stays null.
    EXPECT_EQ(platform::CLASS_E_CLASSNOTAVAILABLE,
              module.getClassObject(IID_IDownloaderPartition, platform::IID_IClassFactory, object));
    EXPECT_EQ(platform::E_NOINTERFACE,
              module.getClassObject(CLSID_DownloaderPartition, IID_IDownloaderPartition, object));
    EXPECT_EQ(nullptr, object);
    EXPECT_EQ(platform::S_OK,
              module.getClassObject(CLSID_DownloaderPartition, platform::IID_IUnknown, object));
    EXPECT_NE(nullptr, object);
}

TEST_F(ClassFactoryTest, TheModuleMayGoOnlyWhenNoLockNoFactoryAndNoControlHoldsIt) {
    ASSERT_EQ(platform::S_OK, module.canUnloadNow());

    auto held = factory();
    // A live factory reference keeps the module loaded.
    EXPECT_EQ(platform::S_FALSE, module.canUnloadNow());
    // The lock outlives the factory that took it, and a fresh factory's LockServer(false) releases
    // it, because the lock is counted on the module.
    held->LockServer(true);
    held.reset();
    EXPECT_EQ(platform::S_FALSE, module.canUnloadNow());
    factory()->LockServer(false);
    EXPECT_EQ(platform::S_OK, module.canUnloadNow());

    auto control = create<IDownloaderPartition>(IID_IDownloaderPartition);
    ASSERT_NE(nullptr, control);
    control.reset();
    // The interface table keeps the released control, and with it the module.
    EXPECT_EQ(platform::S_FALSE, module.canUnloadNow());
    // After tearDown drops the table's reference to the control, the module may unload again.
    platform::InterfaceTable::tearDown();
    EXPECT_EQ(platform::S_OK, module.canUnloadNow());
}

TEST_F(ClassFactoryTest, AnswersEachInterfaceOfTheControl) {
    // Each view is requested through its own CreateInstance call on the fixture's apartment.
    auto control = create<IDownloaderPartition>(platform::IID_IUnknown);
    ASSERT_NE(nullptr, control);
    std::u16string version;
    EXPECT_EQ(platform::S_OK, control->Version(version));

    auto withSite = create<IObjectWithSite>(IID_IObjectWithSite);
    ASSERT_NE(nullptr, withSite);
    std::shared_ptr<void> site;
    EXPECT_EQ(platform::E_FAIL, withSite->GetSite(typeid(ISite), site));

    auto safety = create<IObjectSafety>(IID_IObjectSafety);
    ASSERT_NE(nullptr, safety);
    std::uint32_t supported = 0;
    std::uint32_t enabled = 0;
    EXPECT_EQ(platform::S_OK,
              safety->GetInterfaceSafetyOptions(typeid(IDownloaderPartition), supported, enabled));
    EXPECT_EQ(IObjectSafety::kSafeForUntrustedCaller, supported);
}

TEST_F(ClassFactoryTest, BuildsNothingForAnUnknownInterfaceAnotherThreadOrAClosedApartment) {
    std::shared_ptr<void> object;
    // A refused interface leaves nothing behind that holds the module.
    EXPECT_EQ(platform::E_NOINTERFACE,
              factory()->CreateInstance(apartment, platform::IID_IClassFactory, object));
    EXPECT_EQ(platform::S_OK, module.canUnloadNow());

    HRESULT offThread = platform::S_OK;
    std::thread([&] {
        // A creation request from another thread is refused with RPC_E_WRONG_THREAD.
        offThread = factory()->CreateInstance(apartment, IID_IDownloaderPartition, object);
    }).join();
    EXPECT_EQ(platform::RPC_E_WRONG_THREAD, offThread);

    platform::Apartment closed;
    closed.shutDown();
    // A closed apartment gives RPC_E_DISCONNECTED, a null object, and still no hold on the module.
    EXPECT_EQ(platform::RPC_E_DISCONNECTED,
              factory()->CreateInstance(closed, IID_IDownloaderPartition, object));
    EXPECT_EQ(nullptr, object);
    EXPECT_EQ(platform::S_OK, module.canUnloadNow());
}

// Offers a folder chooser that answers one fixed folder.
class FixedChooser final : public FolderChooser {
public:
    bool choose(std::u16string& folder) override {
        ++calls;
        folder = u"/chosen";
        return true;
    }
    int calls = 0;
};

class ChooserSite final : public ISite {
public:
    explicit ChooserSite(std::shared_ptr<FolderChooser> chooser) : chooser_(std::move(chooser)) {}
    HRESULT QueryInterface(std::type_index iid, std::shared_ptr<void>& object) override {
        if (iid != typeid(FolderChooser)) {
            return platform::E_NOINTERFACE;
        }
        // The aliasing constructor shares ownership of chooser_ while pointing at its
        // FolderChooser part, so the receiver can cast the void pointer back to FolderChooser.
        object = std::shared_ptr<void>(chooser_, static_cast<FolderChooser*>(chooser_.get()));
        return platform::S_OK;
    }

private:
    std::shared_ptr<FolderChooser> chooser_;
};

TEST_F(ClassFactoryTest, OpenFolderAsksTheChooserTheSiteOffersAndCancelsWithoutOne) {
    auto control = create<IDownloaderPartition>(IID_IDownloaderPartition);
    ASSERT_NE(nullptr, control);
    // Without a site, open_folder succeeds but leaves the folder setting empty.
    EXPECT_EQ(platform::S_OK, control->postMessage(u"{\"name\":\"open_folder\"}"));
    EXPECT_EQ(u"", Settings::instance().folder());

    auto chooser = std::make_shared<FixedChooser>();
    auto withSite = std::dynamic_pointer_cast<IObjectWithSite>(control);
    ASSERT_NE(nullptr, withSite);
    ASSERT_EQ(platform::S_OK, withSite->SetSite(std::make_shared<ChooserSite>(chooser)));
    EXPECT_EQ(platform::S_OK, control->postMessage(u"{\"name\":\"open_folder\"}"));
    // With the site in place, the chooser is asked once and its answer becomes the folder in
    // Settings.
    EXPECT_EQ(1, chooser->calls);
    EXPECT_EQ(u"/chosen", Settings::instance().folder());
}

}  // namespace
