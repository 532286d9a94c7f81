#pragma once
// The module's registry scripts under the classes root, with %MODULE% (the module's full path)
// and %APPID% (the application identifier) still to be replaced.
#include <vector>

#include "platform/RegistryScript.h"

namespace RegistryScripts {

// Script 101: the application identifier.
std::vector<platform::RegistryScriptKey> applicationId();
// Script 103: the class DownloaderPartition with its program identifiers.
std::vector<platform::RegistryScriptKey> controlClass();
// The type library's registration: its help string and the module that describes it.
std::vector<platform::RegistryScriptKey> typeLibrary();

}  // namespace RegistryScripts
