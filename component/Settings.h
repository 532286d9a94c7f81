#pragma once
// The process-wide settings: written by the control ("init", the folder chooser) on the page's
// thread, read by the queue and the runs on theirs. A run takes a snapshot when it starts, so a
// write applies to what starts afterwards and never to a run under way.
#include <cstdint>
#include <mutex>
#include <string>

// One reading of every setting, taken whole: never half of one write and half of another.
struct SettingsValues {
    static constexpr std::int32_t kDefaultThreadCount = 1;
    static constexpr std::int32_t kDefaultFilePart = 0x100000;

    // Entries that may run at the same time; the queue reads it once at its start.
    std::int32_t threadCount = kDefaultThreadCount;
    // Bytes received between two checkpoint reports of a run.
    std::int32_t filePart = kDefaultFilePart;
    // Further tries of an entry after a transient failure (a dropped connection, a time-out, a
    // 5xx, 408 or 429); 0 makes the first failure final.
    std::int32_t retry = 0;
    // The most bytes per second an entry receives; 0 for no limit.
    std::int64_t maxSpeed = 0;
    // Download folder; empty for the current folder.
    std::u16string folder;
    // Value of the Cookie request header, UTF-8 as the page sent it; empty sends none.
    std::string cookie;
};

class Settings {
public:
    static constexpr std::int32_t kDefaultThreadCount = SettingsValues::kDefaultThreadCount;
    static constexpr std::int32_t kDefaultFilePart = SettingsValues::kDefaultFilePart;

    static Settings& instance();

    // Every setting as it stands now.
    SettingsValues snapshot() const;
    // Writes every setting at once, as an "init" does.
    void replace(SettingsValues values);
    void restoreDefaults() { replace(SettingsValues{}); }

    std::int32_t threadCount() const { return snapshot().threadCount; }
    void setThreadCount(std::int32_t count);
    std::int32_t filePart() const { return snapshot().filePart; }
    void setFilePart(std::int32_t bytes);
    std::int32_t retry() const { return snapshot().retry; }
    void setRetry(std::int32_t tries);
    std::int64_t maxSpeed() const { return snapshot().maxSpeed; }
    void setMaxSpeed(std::int64_t bytesPerSecond);
    std::u16string folder() const { return snapshot().folder; }
    void setFolder(std::u16string folder);
    std::string cookie() const { return snapshot().cookie; }
    void setCookie(std::string cookie);

    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

private:
    Settings() = default;
    ~Settings() = default;

    mutable std::mutex lock_;
    SettingsValues values_;
};
