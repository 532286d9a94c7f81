#pragma once
// The handler of "open_folder": the user picks the download folder in the host's chooser.
#include <json/value.h>

#include <memory>
#include <string>

#include "control/FolderChooser.h"
#include "platform/CallQueue.h"

class OpenFolderHandler {
public:
    // `page` is the apartment the handler runs in; `chooser` may be null, and every choice is
    // then cancelled.
    OpenFolderHandler(std::shared_ptr<platform::CallQueue> page,
                      std::shared_ptr<FolderChooser> chooser);

    // Returns once the chooser has closed; meanwhile the page's thread keeps running what reaches
    // it, deliveries included. A chosen folder replaces the Folder setting; a cancel changes
    // nothing. Reads nothing from `message` and sends nothing.
    void operator()(Json::Value& message) const;

private:
    bool choose(std::u16string& folder) const;

    std::shared_ptr<platform::CallQueue> page_;
    std::shared_ptr<FolderChooser> chooser_;
};
