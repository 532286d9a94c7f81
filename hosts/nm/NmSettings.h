#pragma once
// The settings of vantrel-nm-host. The browser starts it with arguments of its own, so they come
// from a file: $XDG_CONFIG_HOME/vantrel/host.json (else ~/.config/vantrel/host.json), e.g.
//   {"roots": ["/home/me/Downloads", "/data/incoming"], "folderChooser": "zenity ...",
//    "insecureTls": false}
// A missing file means the defaults: the user's download folder as the only root.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct NmSettings {
    std::vector<std::filesystem::path> roots;
    std::string folderChooser;  // command for "open_folder"; empty picks the desktop's dialog
    bool insecureTls = false;
};

// Reads an environment variable; empty when it is not set.
using NmEnvironment = std::function<std::string(const char* name)>;

// The process's own environment.
std::string nmProcessEnvironment(const char* name);

// $HOME, else the user's home from the password database.
std::filesystem::path nmHomeFolder(const NmEnvironment& env);
// $XDG_CONFIG_HOME, else ~/.config.
std::filesystem::path nmConfigFolder(const NmEnvironment& env);

// Where the settings file lies.
std::filesystem::path nmSettingsPath(const NmEnvironment& env);

// The user's download folder: XDG_DOWNLOAD_DIR of user-dirs.dirs, else ~/Downloads.
std::filesystem::path nmDownloadFolder(const NmEnvironment& env);

// The settings, or nothing with `error` set when the file exists but cannot be used.
std::optional<NmSettings> loadNmSettings(const NmEnvironment& env, std::string& error);
