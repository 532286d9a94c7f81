#pragma once
// The settings of vantrel-nm-host. The browser starts it with arguments of its own, so they come
// from a file: host.json in the folder vantrel of the user's configuration (platform::configHome:
// $XDG_CONFIG_HOME when absolute, else ~/.config), e.g.
//   {"roots": ["/home/me/Downloads", "/data/incoming"], "folderChooser": "zenity ...",
//    "insecureTls": false}
// A missing file means the defaults: the user's download folder as the only root.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Files.h"

struct NmSettings {
    std::vector<std::filesystem::path> roots;
    std::string folderChooser;  // command for "open_folder"; empty picks the desktop's dialog
    bool insecureTls = false;
};

// Where the settings come from: the process's environment, or a test's.
using NmEnvironment = platform::Environment;

// Where the settings file lies.
std::filesystem::path nmSettingsPath(const NmEnvironment& env);

// The user's download folder: XDG_DOWNLOAD_DIR of user-dirs.dirs, else ~/Downloads.
std::filesystem::path nmDownloadFolder(const NmEnvironment& env);

// The settings, or nothing with `error` set when the file exists but cannot be used.
std::optional<NmSettings> loadNmSettings(const NmEnvironment& env, std::string& error);
