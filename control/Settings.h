#pragma once
// The process-wide settings: filled by "init" and the folder chooser on the page's thread, read by
// the queue and the jobs on theirs. Each write applies to what starts afterwards.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class Settings {
public:
    static constexpr std::int32_t kDefaultThreadCount = 1;
    static constexpr std::int32_t kDefaultFilePart = 0x100000;

    static Settings& instance();

    // Entries that may run at the same time; the queue reads it once at its start.
    std::int32_t threadCount() const { return threadCount_.load(); }
    void setThreadCount(std::int32_t count) { threadCount_.store(count); }

    // Bytes received between two checkpoint reports of a job.
    std::int32_t filePart() const { return filePart_.load(); }
    void setFilePart(std::int32_t bytes) { filePart_.store(bytes); }

    // Download folder; a copy is always the old or the new text, never a mixture.
    std::u16string folder() const;
    void setFolder(std::u16string folder);

    // Further tries of an entry after a transient failure (a dropped connection, a time-out, a
    // 5xx, 408 or 429); 0 makes the first failure final.
    std::int32_t retry() const { return retry_.load(); }
    void setRetry(std::int32_t tries) { retry_.store(tries); }

    // The most bytes per second an entry receives; 0 for no limit.
    std::int64_t maxSpeed() const { return maxSpeed_.load(); }
    void setMaxSpeed(std::int64_t bytesPerSecond) { maxSpeed_.store(bytesPerSecond); }

    // Value of the Cookie request header, UTF-8 as the page sent it; empty sends none.
    std::string cookie() const;
    void setCookie(std::string cookie);

    void restoreDefaults();

    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

private:
    Settings() = default;
    ~Settings() = default;

    std::atomic<std::int32_t> threadCount_{kDefaultThreadCount};
    std::atomic<std::int32_t> filePart_{kDefaultFilePart};
    std::atomic<std::int32_t> retry_{0};
    std::atomic<std::int64_t> maxSpeed_{0};
    mutable std::mutex textLock_;
    std::u16string folder_;
    std::string cookie_;
};
