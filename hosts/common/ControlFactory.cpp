#include "hosts/common/ControlFactory.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include "control/CDownloaderPartition.h"
#include "control/CommandFolderChooser.h"
#include "hosts/common/RegisteredControl.h"

std::shared_ptr<IDownloaderPartition> createControl(platform::Apartment& page,
                                                    const HostOptions& options) {
    auto chooser = CommandFolderChooser::forHost(options.folderChooser);
    std::shared_ptr<IDownloaderPartition> control =
        options.progId.empty() ? CDownloaderPartition::create(page, std::move(chooser))
                               : createRegisteredControl(page, options.progId, std::move(chooser));
    if (control == nullptr) {
        std::fprintf(stderr, "%s: the control could not be created\n",
                     program_invocation_short_name);
    }
    return control;
}
