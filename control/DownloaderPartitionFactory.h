#pragma once
// The class object of DownloaderPartition.
#include <memory>

#include "platform/ClassFactory.h"

class DownloaderPartitionFactory final : public platform::IClassFactory {
public:
    // Builds a control in `home` on home's thread with its creation steps, counts it as a lock
    // of the module for as long as it lives, and answers the interface `iid`: IID_IUnknown or
    // IID_IDownloaderPartition (both IDownloaderPartition*), IID_IObjectWithSite or
    // IID_IObjectSafety. E_NOINTERFACE for any other, before anything is built;
    // RPC_E_WRONG_THREAD off home's thread; RPC_E_DISCONNECTED when home has shut down;
    // E_OUTOFMEMORY or E_FAIL when the control cannot be built. The control's "open_folder"
    // asks the control's site for a FolderChooser.
    platform::HRESULT CreateInstance(platform::Apartment& home, const platform::Guid& iid,
                                     std::shared_ptr<void>& object) override;
    platform::HRESULT LockServer(bool lock) override;
};
