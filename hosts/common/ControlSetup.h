#pragma once
// What a host makes its control with: from vantrel-host's command line, or from vantrel-nm-host's
// settings file.
#include <string>

struct ControlSetup {
    std::string folderChooser;  // command for "open_folder"; empty picks the desktop's dialog
    bool insecureTls = false;
    std::string progId;  // when set, the control comes from the class registry
};
