/*
 * Builds the host's control: the built-in one when no program identifier is set, or one from the
 * class registry otherwise. Both are given the folder chooser made from the setup's command, and a
 * failure is reported on standard error under the program's short name.
 */
#include "hosts/common/ControlFactory.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include "control/CDownloaderPartition.h"
#include "control/CommandFolderChooser.h"
#include "hosts/common/RegisteredControl.h"

std::shared_ptr<IDownloaderPartition> createControl(platform::Apartment& page,
                                                    const ControlSetup& setup) {
    auto chooser = CommandFolderChooser::forHost(setup.folderChooser);
    std::shared_ptr<IDownloaderPartition> control =
        setup.progId.empty() ? CDownloaderPartition::create(page, std::move(chooser))
                             : createRegisteredControl(page, setup.progId, std::move(chooser));
    if (control == nullptr) {
        std::fprintf(stderr, "%s: the control could not be created\n",
                     program_invocation_short_name);
    }
    return control;
}
