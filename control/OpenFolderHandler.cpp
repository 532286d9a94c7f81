#include "control/OpenFolderHandler.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "component/Settings.h"
#include "src/Biz/Log.h"
#include "support/Text.h"

OpenFolderHandler::OpenFolderHandler(std::shared_ptr<platform::CallQueue> page,
                                     std::shared_ptr<FolderChooser> chooser)
    : page_(std::move(page)), chooser_(std::move(chooser)) {}

void OpenFolderHandler::operator()(Json::Value& /*message*/) const {
    if (chooser_ == nullptr) {
        VLOG_DEBUG("没有文件夹选择器,取消选择文件夹");
        return;
    }
    std::u16string folder;
    if (!choose(folder)) {
        VLOG_DEBUG("取消选择文件夹");
        return;
    }
    folder.erase(std::find(folder.begin(), folder.end(), u'\0'), folder.end());
    VLOG_DEBUG("选择文件夹:" << Korbex::wideToUtf8(folder));
    Settings::instance().setFolder(std::move(folder));
}

// The chooser waits for the user on a thread of its own, so that the page's thread goes on
// delivering: a worker that waits for it must not wait for the user too.
bool OpenFolderHandler::choose(std::u16string& folder) const {
    bool chosen = false;
    // Set by a task on the page's thread; shared, since a pump that ends early (the apartment
    // shut down) leaves the task behind.
    const auto closed = std::make_shared<bool>(false);
    {
        std::jthread dialog([&] {
            chosen = chooser_->choose(folder);
            page_->post([closed] { *closed = true; });
        });
        page_->runUntil([&closed] { return *closed; });
    }
    return chosen;
}
