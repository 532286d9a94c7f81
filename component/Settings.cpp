/*
 * Guards one SettingsValues with one mutex: snapshot copies it whole under the lock, and each
 * setter changes one field under the same lock, so a snapshot never sees half of a replace.
 */
#include "component/Settings.h"

#include <utility>

Settings& Settings::instance() {
    // Never destroyed: detached job threads may still read it while the process exits.
    static Settings* const settings = new Settings();
    return *settings;
}

SettingsValues Settings::snapshot() const {
    const std::lock_guard guard(lock_);
    // Returned by value, so the caller reads its own copy with no lock held.
    return values_;
}

// A setter racing with replace lands either before it and is overwritten, or after it and is kept.
void Settings::replace(SettingsValues values) {
    const std::lock_guard guard(lock_);
    values_ = std::move(values);
}

void Settings::setThreadCount(std::int32_t count) {
    const std::lock_guard guard(lock_);
    values_.threadCount = count;
}

void Settings::setFilePart(std::int32_t bytes) {
    const std::lock_guard guard(lock_);
    values_.filePart = bytes;
}

void Settings::setRetry(std::int32_t tries) {
    const std::lock_guard guard(lock_);
    values_.retry = tries;
}

void Settings::setMaxSpeed(std::int64_t bytesPerSecond) {
    const std::lock_guard guard(lock_);
    values_.maxSpeed = bytesPerSecond;
}

void Settings::setFolder(std::u16string folder) {
    const std::lock_guard guard(lock_);
    values_.folder = std::move(folder);
}

void Settings::setCookie(std::string cookie) {
    const std::lock_guard guard(lock_);
    values_.cookie = std::move(cookie);
}
