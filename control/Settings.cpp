/*
 * Implements the settings singleton: numbers live in atomics read without a lock, while the folder
 * and cookie texts share textLock_, so each getter copies a whole text under it.
 */
#include "control/Settings.h"

#include <utility>

Settings& Settings::instance() {
    // Never destroyed: detached job threads may still read it while the process exits.
    static Settings* const settings = new Settings();
    return *settings;
}

std::u16string Settings::folder() const {
    std::lock_guard guard(textLock_);
    return folder_;
}

void Settings::setFolder(std::u16string folder) {
    std::lock_guard guard(textLock_);
    folder_ = std::move(folder);
}

std::string Settings::cookie() const {
    std::lock_guard guard(textLock_);
    return cookie_;
}

void Settings::setCookie(std::string cookie) {
    std::lock_guard guard(textLock_);
    cookie_ = std::move(cookie);
}

// Each atomic is reset on its own before the lock is taken, so a concurrent reader may briefly see
// some settings reset and others not.
void Settings::restoreDefaults() {
    threadCount_.store(kDefaultThreadCount);
    filePart_.store(kDefaultFilePart);
    retry_.store(0);
    maxSpeed_.store(0);
    std::lock_guard guard(textLock_);
    folder_.clear();
    cookie_.clear();
}
