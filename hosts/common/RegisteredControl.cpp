/*
 * Makes the control by its registered name in the page's apartment and reports a failed creation
 * on standard error, with the result code in hex. When the control has a site interface, it gets a
 * site that carries the folder chooser.
 */
#include "hosts/common/RegisteredControl.h"

#include <cstdio>

#include "control/IObjectWithSite.h"
#include "control/ModuleIdentifiers.h"
#include "hosts/common/HostSite.h"
#include "platform/ProgIdActivation.h"

std::shared_ptr<IDownloaderPartition> createRegisteredControl(
    platform::Apartment& page, const std::string& progId, std::shared_ptr<FolderChooser> chooser) {
    std::shared_ptr<void> object;
    std::string error;
    const platform::HRESULT result =
        platform::createInstanceFromProgId(progId, page, IID_IDownloaderPartition, object, error);
    if (platform::FAILED(result)) {
        std::fprintf(stderr, "vantrel-host: cannot create \"%s\": %s (0x%08X)\n", progId.c_str(),
                     error.c_str(), static_cast<unsigned>(result));
        return nullptr;
    }
    // The object was requested under IID_IDownloaderPartition, so the untyped pointer is cast to
    // that interface without a check.
    auto control = std::static_pointer_cast<IDownloaderPartition>(std::move(object));
    // The site is the container's way to offer services; the folder chooser is one.
    if (const auto withSite = std::dynamic_pointer_cast<IObjectWithSite>(control)) {
        withSite->SetSite(std::make_shared<HostSite>(std::move(chooser)));
    }
    return control;
}
