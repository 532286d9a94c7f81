#include "control/SiteFolderChooser.h"

#include <typeinfo>
#include <utility>

#include "src/Biz/Log.h"

SiteFolderChooser::SiteFolderChooser(std::shared_ptr<platform::CallQueue> page)
    : page_(std::move(page)) {}

void SiteFolderChooser::attach(std::weak_ptr<IObjectWithSite> control) {
    control_ = std::move(control);
}

bool SiteFolderChooser::choose(std::u16string& folder) {
    const std::shared_ptr<FolderChooser> chooser = siteChooser();
    if (chooser == nullptr) {
        VLOG_DEBUG("宿主未提供文件夹选择器,取消选择");
        return false;
    }
    return chooser->choose(folder);
}

std::shared_ptr<FolderChooser> SiteFolderChooser::siteChooser() const {
    std::shared_ptr<void> service;
    // The site belongs to the page's thread; the control is held there only, so that its last
    // release can never happen on this thread.
    page_->call([&] {
        if (const auto control = control_.lock(); control != nullptr) {
            control->GetSite(typeid(FolderChooser), service);
        }
    });
    return service == nullptr ? nullptr
                              : std::shared_ptr<FolderChooser>(
                                    service, static_cast<FolderChooser*>(service.get()));
}
