#pragma once
// The host's site for a control it created through the class registry: the services the host
// offers the control.
#include <memory>
#include <typeindex>

#include "control/FolderChooser.h"
#include "control/IObjectWithSite.h"

class HostSite final : public ISite {
public:
    // `chooser` may be null: the site then offers no chooser and "open_folder" cancels.
    explicit HostSite(std::shared_ptr<FolderChooser> chooser);

    // FolderChooser when the host has one; E_NOINTERFACE otherwise.
    platform::HRESULT QueryInterface(std::type_index iid, std::shared_ptr<void>& object) override;

private:
    std::shared_ptr<FolderChooser> chooser_;
};
