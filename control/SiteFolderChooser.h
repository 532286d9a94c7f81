#pragma once
// The folder chooser of a control made by the class factory: the host offers its chooser as a
// service of the control's site, as a page's container would.
#include <memory>
#include <string>

#include "control/FolderChooser.h"
#include "control/IObjectWithSite.h"
#include "platform/CallQueue.h"

class SiteFolderChooser final : public FolderChooser {
public:
    // `page` is the control's apartment, where its site is read.
    explicit SiteFolderChooser(std::shared_ptr<platform::CallQueue> page);

    // The control whose site offers the chooser; call it on the page's thread before any
    // message reaches the control.
    void attach(std::weak_ptr<IObjectWithSite> control);

    // Asks the site's FolderChooser; cancels when the control, its site or the service is gone.
    bool choose(std::u16string& folder) override;

private:
    std::shared_ptr<FolderChooser> siteChooser() const;

    std::shared_ptr<platform::CallQueue> page_;
    std::weak_ptr<IObjectWithSite> control_;
};
