/*
 * Builds the host's settings from the user's download folder as the sole default root, with
 * host.json laid over it. The folder is the first absolute XDG_DOWNLOAD_DIR in user-dirs.dirs,
 * else home/Downloads. A missing settings file keeps the defaults; other read failures, bad JSON
 * or a wrongly typed field fail the whole load, with the file's path put before the error.
 */
#include "hosts/nm/NmSettings.h"

#include <json/reader.h>
#include <json/value.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "hosts/common/LineSplitter.h"

namespace fs = std::filesystem;

namespace {

// The value of XDG_DOWNLOAD_DIR in a user-dirs.dirs line, "$HOME" expanded; empty when absent.
std::string downloadDirOf(const std::string& line, const fs::path& home) {
    const std::string key = "XDG_DOWNLOAD_DIR=\"";
    // A line starting with anything but blanks and the key, such as a "#" comment, yields nothing.
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) {
        return {};
    }
    const std::size_t end = line.rfind('"');
    // For XDG_DOWNLOAD_DIR="$HOME/Dl" the key spans 18 characters, so the value runs from index 18
    // to the last quote; with no closing quote the last quote is the opening one and nothing is
    // returned.
    if (end <= start + key.size() - 1) {
        return {};
    }
    std::string value = line.substr(start + key.size(), end - start - key.size());
    // Only a leading $HOME is replaced: with home /home/u, "$HOME/Dl" becomes "/home/u/Dl".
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
    // Cleared so the file's list replaces the default root; an empty list leaves none.
    settings.roots.clear();
    for (const Json::Value& root : list) {
        // One non-text or relative entry fails the whole load.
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
bool readJson(const std::string& text, Json::Value& value, std::string& error) {
    try {
        const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
        return reader->parse(text.data(), text.data() + text.size(), &value, &error);
    } catch (const Json::Exception& exception) {
        error = exception.what();
        return false;
    }
}

}  // namespace

fs::path nmSettingsPath(const NmEnvironment& env) {
    return fs::path(platform::configHome(env)) / "vantrel" / "host.json";
}

fs::path nmDownloadFolder(const NmEnvironment& env) {
    const fs::path home = platform::homeFolder(env);
    std::string text;
    // Missing or unreadable, the file names no folder: the default stands.
    platform::readWholeFile(fs::path(platform::configHome(env)) / "user-dirs.dirs", text,
                            platform::AtLink::Follow);
    LineSplitter lines;
    std::vector<InputMessage> all = lines.feed(text);
    // finish yields a final line that has no newline, so it is checked too.
    for (InputMessage& last : lines.finish()) {
        all.push_back(std::move(last));
    }
    for (const InputMessage& line : all) {
        const std::string value = downloadDirOf(line.text, home);
        // Relative values are skipped; the first absolute one wins.
        if (!value.empty() && fs::path(value).is_absolute()) {
            return value;
        }
    }
    return home / "Downloads";
}

std::optional<NmSettings> loadNmSettings(const NmEnvironment& env, std::string& error) {
    NmSettings settings;
    // Set before reading, so a missing file or one without "roots" keeps it.
    settings.roots = {nmDownloadFolder(env)};
    const fs::path path = nmSettingsPath(env);
    std::string text;
    // A settings file is the user's own: a link there (to a shared configuration) is followed.
    if (const int failed = platform::readWholeFile(path, text, platform::AtLink::Follow);
        failed != 0) {
        // Only a missing file means defaults; any other errno stops the host.
        if (failed == ENOENT) {
            return settings;
        }
        error = path.string() + ": cannot read: " + std::strerror(failed);
        return std::nullopt;
    }
    Json::Value file;
    // The field checks run only on parsed JSON, and the error text of either gets the path put
    // before it.
    if (!readJson(text, file, error) || !readSettings(file, settings, error)) {
        error = path.string() + ": " + error;
        return std::nullopt;
    }
    return settings;
}
