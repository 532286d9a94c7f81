/*
 * Answers the control's queries for host services: a FolderChooser when one was given,
 * E_NOINTERFACE for all else.
 */
#include "hosts/common/HostSite.h"

#include <typeinfo>
#include <utility>

HostSite::HostSite(std::shared_ptr<FolderChooser> chooser) : chooser_(std::move(chooser)) {}

platform::HRESULT HostSite::QueryInterface(std::type_index iid, std::shared_ptr<void>& object) {
    object.reset();
    if (iid != typeid(FolderChooser) || chooser_ == nullptr) {
        return platform::E_NOINTERFACE;
    }
    // Shares ownership with chooser_ while pointing at it as FolderChooser.
    object = std::shared_ptr<void>(chooser_, static_cast<FolderChooser*>(chooser_.get()));
    return platform::S_OK;
}
