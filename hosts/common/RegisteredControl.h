#pragma once
// The control made through the class registry, as a page's container makes it, instead of the
// one linked into the host.
#include <memory>
#include <string>

#include "control/FolderChooser.h"
#include "control/IDownloaderPartition.h"
#include "platform/Apartment.h"

// Creates the object registered under `progId` in `page`, on the page's thread, and hands it
// `chooser` through its site. Null, with the reason on standard error, when the registration is
// missing or broken or the module fails.
std::shared_ptr<IDownloaderPartition> createRegisteredControl(
    platform::Apartment& page, const std::string& progId, std::shared_ptr<FolderChooser> chooser);
