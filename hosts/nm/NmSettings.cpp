#include "hosts/nm/NmSettings.h"

#include <json/reader.h>
#include <json/value.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// The value of XDG_DOWNLOAD_DIR in a user-dirs.dirs line, "$HOME" expanded; empty when absent.
std::string downloadDirOf(const std::string& line, const fs::path& home) {
    const std::string key = "XDG_DOWNLOAD_DIR=\"";
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) {
        return {};
    }
    const std::size_t end = line.rfind('"');
    if (end <= start + key.size() - 1) {
        return {};
    }
    std::string value = line.substr(start + key.size(), end - start - key.size());
    if (value.rfind("$HOME", 0) == 0) {
        value = home.string() + value.substr(5);
    }
    return value;
}

bool readRoots(const Json::Value& list, NmSettings& settings, std::string& error) {
    if (!list.isArray()) {
        error = "\"roots\" is not a list";
        return false;
    }
    settings.roots.clear();
    for (const Json::Value& root : list) {
        if (!root.isString() || !fs::path(root.asString()).is_absolute()) {
            error = "every entry of \"roots\" must be an absolute path";
            return false;
        }
        settings.roots.emplace_back(root.asString());
    }
    return true;
}

bool readSettings(const Json::Value& file, NmSettings& settings, std::string& error) {
    if (!file.isObject()) {
        error = "the file does not hold a JSON object";
        return false;
    }
    if (file.isMember("roots") && !readRoots(file["roots"], settings, error)) {
        return false;
    }
    if (file.isMember("folderChooser")) {
        if (!file["folderChooser"].isString()) {
            error = "\"folderChooser\" is not a text";
            return false;
        }
        settings.folderChooser = file["folderChooser"].asString();
    }
    if (file.isMember("insecureTls")) {
        if (!file["insecureTls"].isBool()) {
            error = "\"insecureTls\" is not true or false";
            return false;
        }
        settings.insecureTls = file["insecureTls"].asBool();
    }
    return true;
}

// The reader throws when the nesting passes its limit.
bool readJson(std::istream& in, Json::Value& value, std::string& error) {
    try {
        return Json::parseFromStream(Json::CharReaderBuilder(), in, &value, &error);
    } catch (const Json::Exception& exception) {
        error = exception.what();
        return false;
    }
}

}  // namespace

fs::path nmHomeFolder(const NmEnvironment& env) {
    const std::string home = env("HOME");
    if (!home.empty()) {
        return home;
    }
    const passwd* user = getpwuid(getuid());
    return user != nullptr && user->pw_dir != nullptr ? fs::path(user->pw_dir) : fs::path("/");
}

fs::path nmConfigFolder(const NmEnvironment& env) {
    const std::string config = env("XDG_CONFIG_HOME");
    return config.empty() ? nmHomeFolder(env) / ".config" : fs::path(config);
}

std::string nmProcessEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

fs::path nmSettingsPath(const NmEnvironment& env) {
    return nmConfigFolder(env) / "vantrel" / "host.json";
}

fs::path nmDownloadFolder(const NmEnvironment& env) {
    const fs::path home = nmHomeFolder(env);
    std::ifstream dirs(nmConfigFolder(env) / "user-dirs.dirs");
    std::string line;
    while (std::getline(dirs, line)) {
        const std::string value = downloadDirOf(line, home);
        if (!value.empty() && fs::path(value).is_absolute()) {
            return value;
        }
    }
    return home / "Downloads";
}

std::optional<NmSettings> loadNmSettings(const NmEnvironment& env, std::string& error) {
    NmSettings settings;
    settings.roots = {nmDownloadFolder(env)};
    const fs::path path = nmSettingsPath(env);
    std::ifstream in(path);
    if (!in) {
        return settings;
    }
    Json::Value file;
    if (!readJson(in, file, error)) {
        error = path.string() + ": " + error;
        return std::nullopt;
    }
    if (!readSettings(file, settings, error)) {
        error = path.string() + ": " + error;
        return std::nullopt;
    }
    return settings;
}
