/*
 * Builds DownloaderPartition controls for the class factory protocol and forwards server locks to
 * the module. CreateInstance checks the interface, the apartment's thread and its state before
 * building anything. It then creates a SiteFolderChooser on the apartment's queue, attaches the
 * new control to it, and registers the control with the module so it keeps the library loaded. The
 * requested interface is answered through interfaceOf.
 */
#include "control/DownloaderPartitionFactory.h"

#include <new>

#include "control/CDownloaderPartition.h"
#include "control/CVantrelAppModule.h"
#include "control/ModuleIdentifiers.h"
#include "control/SiteFolderChooser.h"
#include "src/Biz/Log.h"

using platform::HRESULT;

namespace {

// The requested interface of `control`, as shared_ptr<void> holding exactly that interface.
std::shared_ptr<void> interfaceOf(const std::shared_ptr<CDownloaderPartition>& control,
                                  const platform::Guid& iid) {
    if (iid == IID_IObjectWithSite) {
        // Aliasing constructor: the pointer is cast to the interface's base subobject while
        // ownership stays shared with `control`, so the control lives as long as any interface
        // handed out.
        return std::shared_ptr<void>(control, static_cast<IObjectWithSite*>(control.get()));
    }
    if (iid == IID_IObjectSafety) {
        return std::shared_ptr<void>(control, static_cast<IObjectSafety*>(control.get()));
    }
    // Reached for IID_IUnknown and IID_IDownloaderPartition alike.
    return std::shared_ptr<void>(control, static_cast<IDownloaderPartition*>(control.get()));
}

bool served(const platform::Guid& iid) {
    return iid == platform::IID_IUnknown || iid == IID_IDownloaderPartition ||
           iid == IID_IObjectWithSite || iid == IID_IObjectSafety;
}

}  // namespace

HRESULT DownloaderPartitionFactory::CreateInstance(platform::Apartment& home,
                                                   const platform::Guid& iid,
                                                   std::shared_ptr<void>& object) {
    object.reset();
    // Checked first: a control once built stays registered, so it must not be built in vain.
    if (!served(iid)) {
        return platform::E_NOINTERFACE;
    }
    if (!home.isCurrentThread()) {
        return platform::RPC_E_WRONG_THREAD;
    }
    if (home.isShutDown()) {
        return platform::RPC_E_DISCONNECTED;
    }
    std::shared_ptr<CDownloaderPartition> control;
    try {
        const auto chooser = std::make_shared<SiteFolderChooser>(home.queue());
        control = CDownloaderPartition::create(home, chooser);
        if (control != nullptr) {
            // The chooser is handed to the control before the control exists, so the control is
            // attached to it only afterwards.
            chooser->attach(control);
        }
    } catch (const std::bad_alloc&) {
        VLOG_DEBUG("创建控件失败:内存不足");
        return platform::E_OUTOFMEMORY;
    }
    if (control == nullptr) {
        return platform::E_FAIL;
    }
    CVantrelAppModule::instance().trackObject(control);
    object = interfaceOf(control, iid);
    return platform::S_OK;
}

HRESULT DownloaderPartitionFactory::LockServer(bool lock) {
    CVantrelAppModule& module = CVantrelAppModule::instance();
    if (lock) {
        module.lock();
    } else {
        module.unlock();
    }
    return platform::S_OK;
}
