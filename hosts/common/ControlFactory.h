#pragma once
// The one place where the host makes its control, as any host would.
#include <memory>

#include "control/IDownloaderPartition.h"
#include "hosts/common/ControlSetup.h"
#include "platform/Apartment.h"

// Creates a control that lives in `page`, on the page's thread, with the folder chooser that the
// setup names. Null, with a diagnostic, when no control can be made.
std::shared_ptr<IDownloaderPartition> createControl(platform::Apartment& page,
                                                    const ControlSetup& setup);
